// The commands of the page's start: the snapshot, the ready signal, the language and the
// launcher's theme and language; and ending the program.
#include "commands/handlers.h"
#include "core/lang.h"
#include "core/start_args.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/save_config.h"
#include "engine/snapshot.h"
#include "engine/wire_json.h"

namespace qel {

CommandResult get_snapshot_command(CommandContext& ctx) {
  return CommandResult::json_text(build_snapshot_text(*ctx.engine));
}

CommandResult app_ready_command(CommandContext& ctx) {
  // exchange returns the old value, so only the first ready signal raises the toast; a later one,
  // such as after a page reload, skips it. Showing the window is not limited that way.
  if (!ctx.engine->ui_ready.exchange(true)) toast_kept_config_file(*ctx.engine);
  if (!ctx.engine->start_hidden) ctx.app->show_and_focus_window("main");
  return Json(nullptr);
}

CommandResult set_lang_command(CommandContext& ctx) {
  // Any value other than "en" selects German.
  const bool english = ctx.args.at("lang").get_ref<const std::string&>() == "en";
  if (english == lang_is_english()) return Json(nullptr);
  // Must come before the tray calls: rebuild_tray_menu uses the current language and would
  // otherwise build the old one again.
  set_lang_english(english);
  ctx.app->rebuild_tray_menu();
  update_tray_tooltip(*ctx.engine);
  return Json(nullptr);
}

CommandResult tolvarn_theme_command(CommandContext&) {
  return json_or_null(theme_from_args(remembered_start_args()));
}

CommandResult tolvarn_lang_command(CommandContext&) {
  return json_or_null(lang_from_args(remembered_start_args()));
}

CommandResult quit_app_command(CommandContext& ctx) {
  // Saved before the exit is requested, while the window still exists to be measured. exit_program
  // returns, so the null answer is still sent.
  ctx.app->save_window_geometry();
  ctx.app->exit_program(0);
  return Json(nullptr);
}

}  // namespace qel
