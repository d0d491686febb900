/*
 * Holds the list of commands the page can call, finds one by name and reads its arguments. The
 * table is built once, on first use, and stays unchanged, because the name index points into it. A
 * spec found by name gives read_command_args the keys and kinds to read, and the resulting object
 * holds the keys the handlers look up.
 */
#include "commands/command_table.h"

#include <unordered_map>

#include "commands/account_commands.h"
#include "commands/arg_records.h"
#include "commands/backup_dir_commands.h"
#include "commands/clipboard_commands.h"
#include "commands/handlers.h"
#include "commands/links_commands.h"
#include "commands/list_commands.h"
#include "commands/list_file_commands.h"
#include "commands/repo_commands.h"
#include "commands/settings_commands.h"

namespace qel {

namespace {

constexpr CommandKind I = CommandKind::Immediate;
constexpr CommandKind T = CommandKind::Task;
constexpr CommandKind S = CommandKind::Starter;

ArgSpec text(const char* key) { return {key, ArgKind::Text}; }
ArgSpec opt_text(const char* key) { return {key, ArgKind::OptText}; }
ArgSpec flag(const char* key) { return {key, ArgKind::Flag}; }
// Keeps the address of `shape`, so it must outlive the table, as the function statics behind
// settings_input_spec and import_options_spec do. A temporary would leave a dangling pointer.
ArgSpec record(const char* key, const RecordSpec& shape) { return {key, ArgKind::Record, &shape}; }

std::vector<CommandSpec> build_table() {
  // Names for the two neighbouring booleans of a row, the app handle first and the Engine second,
  // which would be easy to swap as bare true and false.
  const bool app = true, no_app = false, eng = true, no_eng = false;
  // The order of a row's arguments decides which fault is reported: a set_paused call without `id`
  // and `paused` is rejected for `id`. A key must be spelled as its handler looks it up, such as
  // "input" for add_repos, since the compiler cannot check the match.
  return {
      {"get_snapshot", &get_snapshot_command, I, no_app, eng, {}},
      {"app_ready", &app_ready_command, I, no_app, eng, {}},
      {"set_lang", &set_lang_command, I, app, eng, {text("lang")}},
      {"tolvarn_theme", &tolvarn_theme_command, I, no_app, no_eng, {}},
      {"tolvarn_lang", &tolvarn_lang_command, I, no_app, no_eng, {}},
      {"save_settings", &save_settings_command, I, no_app, eng, {record("settings", settings_input_spec())}},
      {"ui_error", &ui_error_command, I, no_app, eng, {text("message")}},
      {"get_logs", &get_logs_command, I, no_app, eng, {}},
      {"set_paused", &set_paused_command, I, no_app, eng, {text("id"), flag("paused")}},
      {"set_watch_only", &set_watch_only_command, I, no_app, eng, {text("id"), flag("on")}},
      {"mark_seen", &mark_seen_command, I, no_app, eng, {opt_text("id")}},
      {"remove_repo", &remove_repo_command, I, no_app, eng, {text("id"), flag("deleteFiles")}},
      {"delete_version", &delete_version_command, I, no_app, eng, {text("id"), text("fileName")}},
      {"update_all", &update_all_command, S, no_app, eng, {flag("checkOnly")}},
      {"update_repo", &update_repo_command, S, no_app, eng, {text("id"), flag("force")}},
      {"cancel_run", &cancel_run_command, I, no_app, eng, {}},
      {"detect_repos", &detect_repos_command, I, no_app, no_eng, {text("text")}},
      {"import_list", &import_list_command, T, app, eng, {}},
      {"export_list", &export_list_command, T, app, eng, {}},
      {"open_url", &open_url_command, I, app, no_eng, {text("url")}},
      {"open_data_dir", &open_data_dir_command, I, app, eng, {}},
      {"open_backup_dir", &open_backup_dir_command, I, app, eng, {}},
      {"open_repo_folder", &open_repo_folder_command, I, app, eng, {text("id")}},
      {"reveal_version", &reveal_version_command, I, app, eng, {text("id"), text("fileName")}},
      {"read_clipboard", &read_clipboard_command, I, no_app, no_eng, {}},
      {"write_clipboard", &write_clipboard_command, I, no_app, no_eng, {text("text")}},
      {"github_connect", &github_connect_command, T, no_app, eng, {text("token")}},
      {"gitlab_connect", &gitlab_connect_command, T, no_app, eng, {text("token")}},
      {"github_disconnect", &github_disconnect_command, I, no_app, eng, {}},
      {"gitlab_disconnect", &gitlab_disconnect_command, I, no_app, eng, {}},
      {"set_import_options", &set_import_options_command, I, no_app, eng,
       {record("options", import_options_spec())}},
      {"list_my_repos", &list_my_repos_command, T, no_app, eng,
       {flag("withOrgs"), opt_text("host")}},
      {"list_owner_repos", &list_owner_repos_command, T, no_app, eng,
       {text("owner"), opt_text("host")}},
      {"choose_backup_dir", &choose_backup_dir_command, T, app, eng, {}},
      {"use_suggested_backup_dir", &use_suggested_backup_dir_command, I, no_app, eng, {}},
      {"scan_backup_dir", &scan_backup_dir_command, T, no_app, eng, {}},
      {"add_repos", &add_repos_command, T, no_app, eng, {text("input")}},
      {"quit_app", &quit_app_command, I, app, no_eng, {}},
      {"ai_list_models", &ai_list_models_command, T, no_app, eng, {opt_text("apiKey")}},
      {"ai_analyze", &ai_analyze_command, T, no_app, eng, {text("id")}},
      {"ai_analyze_missing", &ai_analyze_missing_command, S, no_app, eng, {}},
  };
}

}  // namespace

const std::vector<CommandSpec>& command_table() {
  // Initialised once even when several threads call at the same time. Nothing may add rows later:
  // a growing vector would move its elements and break the pointers that find_command hands out.
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  static const std::unordered_map<std::string_view, const CommandSpec*> by_name = [] {
    std::unordered_map<std::string_view, const CommandSpec*> m;
    // The views and pointers refer to the table's own names and rows, so nothing is copied. Names
    // must be unique: emplace keeps the first entry, and a later row with the same name could not
    // be found.
    for (const auto& c : command_table()) m.emplace(c.name, &c);
    return m;
  }();
  auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

Json read_command_args(const CommandSpec& shape, const CommandArgs& args) {
  Json out = Json::object();
  // Keys the spec does not list are ignored. With an empty list, as for get_snapshot, nothing is
  // looked up, so even a byte payload or unparsed text gives an empty object here.
  for (const auto& a : shape.args) {
    switch (a.kind) {
      case ArgKind::Text: out[a.key] = arg_text(shape.name, args, a.key); break;
      // The key is written even when nothing was sent: mark_seen without `id` gets {"id": null},
      // so a handler can look it up without testing for its presence.
      case ArgKind::OptText: out[a.key] = json_or_null(arg_opt_text(shape.name, args, a.key)); break;
      case ArgKind::Flag: out[a.key] = arg_flag(shape.name, args, a.key); break;
      // Needs a non-null `record` pointer, which the `record` helper sets and the other helpers
      // leave null.
      case ArgKind::Record: out[a.key] = arg_record(shape.name, args, a.key, *a.record); break;
    }
  }
  return out;
}

}  // namespace qel
