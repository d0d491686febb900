#include "commands/dispatcher.h"

#include <atomic>
#include <exception>
#include <utility>

#include "commands/command_table.h"
#include "commands/handlers.h"
#include "commands/task_lanes.h"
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

void send_result(const CommandReply& reply, CommandResult result) {
  const bool ok = result.has_value();
  reply(ok, std::move(result).reply_text());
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
                       read_command_args(shape, args), reply, nullptr};
    CommandResult result = Json(nullptr);
    try {
      result = shape.fn(ctx);
    } catch (const std::exception& e) {
      if (!ctx.later) throw;
      ctx.later(unexpected(std::string(e.what())));  // answers once, whoever is first
      return;
    }
    if (ctx.later) return;  // the command answers by itself
    ok = result.has_value();
    answer = std::move(result).reply_text();
  } catch (const ArgError& e) {
    answer = e.what();
  } catch (const std::exception& e) {
    answer = e.what();
  }
  reply(ok, std::move(answer));
}

}  // namespace

std::function<void(CommandResult)> answer_later(CommandContext& ctx) {
  auto once = std::make_shared<std::atomic<bool>>(false);
  ctx.later = [reply = ctx.reply, once](CommandResult result) {
    if (once->exchange(true)) return;
    send_result(reply, std::move(result));
  };
  return ctx.later;
}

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
  // The task runs in the lane of what it waits on, behind the lane's earlier tasks.
  TaskRunner& tasks = engine->tasks();
  const TaskLane lane = task_lane(*shape, args, engine->hosts);
  auto shared_reply = std::make_shared<CommandReply>(std::move(reply));
  try {
    tasks.spawn_in_lane(lane.name, lane.limit,
                        [shape, args = std::move(args), engine = std::move(engine),
                         app = std::move(app), shared_reply]() mutable {
                          run_call(*shape, args, std::move(engine), std::move(app),
                                   *shared_reply);
                        });
  } catch (const std::exception& e) {
    (*shared_reply)(false, e.what());  // no thread for the task
  }
  return true;
}

}  // namespace qel
