/*
 * Joins the desktop shell and the Engine into one running program. The constructor makes the shell
 * with hooks that forward to the lifecycle functions, and a dispatcher that forwards page commands
 * to invoke_handler. The Engine, the window and the tray icon are made later, in app_setup, once
 * the main loop runs. Until then engine_ is null and the window and tray ports are null, so the
 * hooks read them afresh at each call.
 */
#include "shell/gtk/program.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ai/analyze.h"
#include "commands/dispatcher.h"
#include "engine/events.h"
#include "engine/secret_store_libsecret.h"
#include "engine/startup.h"
#include "hosting/http_client.h"
#include "shell/autostart.h"
#include "shell/gtk/app_handle.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/main_window.h"
#include "shell/gtk/shell_app.h"
#include "shell/lifecycle.h"
#include "shell/tray_menu.h"

namespace qel {

namespace {

#ifdef QEL_TEST_HOOKS
// Test builds only: QEL_TEST_ROUTES="host=port,host=port" sends the requests for those hosts to
// plain HTTP on loopback ports, so the desktop test can show a download under way.
void route_test_hosts(HttpClient& client, const char* routes) {
  std::string_view rest = routes ? routes : "";
  while (!rest.empty()) {
    std::string_view item = rest.substr(0, rest.find(','));
    // The extra 1 takes the comma along, and `min` covers the last item, which has none. With
    // "a=80,b" the first round removes 5 characters and leaves "b"; the second removes 1, and "b"
    // is skipped for want of a "=".
    rest.remove_prefix(std::min(rest.size(), item.size() + 1));
    auto eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    unsigned port = 0;
    auto digits = item.substr(eq + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // The port must be digits to the end and within 1 to 65535: "80x", "0" and "65536" each skip
    // their item, and the loop goes on with the next.
    if (ec != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535) continue;
    client.route_to_loopback(std::string(item.substr(0, eq)), static_cast<std::uint16_t>(port));
  }
}
#endif

// The tray icon's tooltip for the Engine: the icon is made after the Engine, and the Engine
// sets the tooltip from any thread.
class TooltipProxy : public TrayTooltip {
 public:
  explicit TooltipProxy(Shell& shell) : shell_(shell) {}
  void set_tooltip(const std::string& text) override {
    // The job captures the shell and not the proxy, which may be gone when it runs. The tray is
    // looked up inside the job, so a text that arrives before the icon exists is dropped.
    Shell& shell = shell_;
    run_on_main([&shell, text] {
      if (TrayPort* tray = shell.main_tray()) tray->set_tooltip(text);
    });
  }

 private:
  Shell& shell_;
};

// A shared_ptr that does not own: the shell outlives everything that holds one.
template <class T>
std::shared_ptr<T> borrowed(T& object) {
  // Aliasing an empty shared_ptr gives a pointer with no control block: `get` returns the object,
  // and dropping the last copy deletes nothing.
  return std::shared_ptr<T>(std::shared_ptr<T>(), &object);
}

class Program {
 public:
  explicit Program(ProgramStart start) : hidden_(start.start_hidden) {
    ShellHooks hooks;
    hooks.on_ready = [this] { app_setup(); };
    hooks.on_close_request = [this] { on_close_request(engine_.get(), ports()); };
    hooks.on_tray_menu = [this](const std::string& id) {
      on_tray_menu_event(engine_, ports(), id);
    };
    hooks.on_tray_click = [this] { on_tray_icon_click(ports()); };
    hooks.on_second_instance = [this](const SecondStart& s) { on_second_instance(ports(), s); };
    hooks.on_exit_request = [this] { on_exit_request(engine_.get(), ports()); };

    CommandDispatcher dispatch = [this](std::string cmd, std::string args, CommandReply reply) {
      // `reply` is passed without a move because it is still needed here: a false result means
      // that no handler took the command, and the page gets an error.
      if (!invoke_handler(cmd, CommandArgs::from_text(args), engine_, app_, reply)) {
        reply(false, command_not_found_text(cmd));
      }
    };
    shell_ = std::make_unique<Shell>(std::move(start.config), std::move(hooks), std::move(dispatch),
                                     std::move(start.guard), std::move(start.runtime_dir),
                                     std::vector<std::string>{"--minimized"});
    // The handle asks for the Engine through a function, since engine_ is still null here.
    app_ = std::make_shared<ShellAppHandle>(*shell_, [this] { return engine_; });
  }

  int run() { return shell_->run(); }

 private:
  LifecyclePorts ports() {
    LifecyclePorts p;
    p.window = shell_->main_window();
    p.tray = shell_->main_tray();
    p.opener = &shell_->opener();
    p.notifier = &shell_->notifier();
    p.exit_program = [this](int code) { shell_->exit(code); };
    return p;
  }

  // The order matters: the window needs the Engine's settings and web view folder, the tooltip
  // needs the tray icon, and the background work starts last, when window and tray exist.
  void app_setup() {
    try {
      EngineStart start;
      start.program_path = own_program_path();
      start.env = StartEnv::from_process();
      start.start_hidden = hidden_;
      start.ports.events = borrowed(shell_->events());
      start.ports.credentials = make_libsecret_store();
      start.ports.notifier = borrowed(shell_->notifier());
      start.ports.autostart = borrowed(shell_->autostart());
      start.ports.tray = std::make_shared<TooltipProxy>(*shell_);
      start.ports.analyze_repo = analyze_repo_task;
      engine_ = start_engine(std::move(start));
#ifdef QEL_TEST_HOOKS
      route_test_hosts(*engine_->http_client, std::getenv("QEL_TEST_ROUTES"));
#endif

      WindowPlacement placement =
          initial_window_placement(current_settings(*engine_).window, display_monitors());
      shell_->create_main_window(placement, engine_->webview_dir);
      shell_->create_tray(build_tray_menu(), shell_->config().product_name);
      update_tray_tooltip(*engine_);
      Shell* shell = shell_.get();
      start_background(engine_, [shell] { shell->show_main_window(); });
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qel: %s\n", e.what());
      // The loop is already running, so start-up fails by ending it: `run` then returns 101. If
      // start_engine threw, the exit hook gets a null Engine.
      shell_->exit(101);
    }
  }

  bool hidden_;
  std::unique_ptr<Shell> shell_;
  std::shared_ptr<Engine> engine_;
  std::shared_ptr<ShellAppHandle> app_;
};

}  // namespace

int run_program(ProgramStart start) {
  // Never destroyed: the process ends with _exit while background tasks may still run, and
  // they hold on to what the program made.
  auto* program = new Program(std::move(start));
  return program->run();
}

}  // namespace qel
