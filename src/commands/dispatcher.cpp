#include "commands/dispatcher.h"

#include <exception>
#include <utility>

#include "commands/command_table.h"
#include "commands/handlers.h"
#include "core/lang.h"
#include "core/text.h"
#include "engine/engine.h"

namespace qel {

namespace {

// Stands in for the shell where there is none.
class NoShell final : public AppHandle {
 public:
  void show_and_focus_window(const std::string&) override {}
  void rebuild_tray_menu() override {}
  void save_window_geometry() override {}
  void exit_program(int) override {}
};

std::string engine_missing_text(std::string_view command) {
  return fill("command {} needs the engine, which is not registered yet", {command});
}

std::string not_available_text() {
  return tr("Dieser Befehl ist noch nicht verfügbar.", "This command is not available yet.");
}

// Reads the context values and the arguments in the order of the command's row, runs the
// command and answers. Never throws.
void run_call(const CommandSpec& shape, const CommandArgs& args, std::shared_ptr<Engine> engine,
              std::shared_ptr<AppHandle> app, const CommandReply& reply) {
  bool ok = false;
  std::string answer;
  try {
    if (shape.engine && !engine) throw ArgError(engine_missing_text(shape.name));
    CommandContext ctx{shape, shape.engine ? std::move(engine) : nullptr, std::move(app),
                       read_command_args(shape, args)};
    if (!shape.fn) {
      answer = not_available_text();
    } else {
      CommandResult result = shape.fn(ctx);
      ok = result.has_value();
      answer = ok ? to_compact(result.value()) : std::move(result.error());
    }
  } catch (const ArgError& e) {
    answer = e.what();
  } catch (const std::exception& e) {
    answer = e.what();
  }
  reply(ok, std::move(answer));
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return fill("Command {} not found", {name});
}

bool invoke_handler(std::string_view name, CommandArgs args, std::shared_ptr<Engine> engine,
                    std::shared_ptr<AppHandle> app, CommandReply reply) {
  const CommandSpec* shape = find_command(name);
  if (!shape) return false;
  if (!app) app = std::make_shared<NoShell>();

  if (shape->kind != CommandKind::Task) {
    run_call(*shape, args, std::move(engine), std::move(app), reply);
    return true;
  }
  // Every task command receives the Engine, whose runner carries the task; before the Engine
  // is registered the call is answered at once.
  if (!engine) {
    reply(false, engine_missing_text(shape->name));
    return true;
  }
  TaskRunner& tasks = engine->tasks();
  auto shared_reply = std::make_shared<CommandReply>(std::move(reply));
  try {
    tasks.spawn([shape, args = std::move(args), engine = std::move(engine), app = std::move(app),
                 shared_reply]() mutable {
      run_call(*shape, args, std::move(engine), std::move(app), *shared_reply);
    });
  } catch (const std::exception& e) {
    (*shared_reply)(false, e.what());  // no thread for the task
  }
  return true;
}

}  // namespace qel
