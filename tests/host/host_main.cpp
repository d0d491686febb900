// qel_test_host: the real Engine and command dispatcher behind loopback HTTP, with recording
// fakes in place of the desktop, so that a browser can drive the real page in tests. Never part
// of the installed program.
//
//   qel_test_host [--state FILE] [start arguments of the program: --lang, --theme, --hidden]
//
// Prints the page's address (with the per-run secret) on one line of standard output when it
// is ready, and ends at SIGINT or SIGTERM or when its standard input ends (its parent has gone).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "ai/analyze.h"
#include "core/lang.h"
#include "core/start_args.h"
#include "engine/engine.h"
#include "engine/records.h"
#include "host/page_host.h"
#include "support/fake_credential_store.h"
#include "support/temp_dir.h"

#ifndef QEL_HOST_TRANSPORT_JS
#error "QEL_HOST_TRANSPORT_JS names the host's transport script"
#endif

namespace {

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qel;
  ArgList args(argv, argv + argc);
  std::string state_file;
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--state") state_file = args[i + 1];
  }

  // The signals that end the host are taken by sigwait below, in no other thread.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    remember_start_args(args);
    set_lang_english(lang_from_args(args) == std::optional<std::string>("en"));

    test::TempDir dir;
    std::filesystem::create_directories(dir / "program");
    std::filesystem::create_directories(dir / "data");

    auto events = std::make_shared<host::SseHub>();
    host::HostFakes fakes{std::make_shared<test::RecordingAppHandle>(),
                          std::make_shared<test::FakeTray>(),
                          std::make_shared<test::FakeNotifier>(),
                          std::make_shared<test::FakeAutostart>()};
    EngineInit init;
    init.paths = EnginePaths::in_data_dir(dir / "program", dir / "data", false);
    init.ports.events = events;
    init.ports.credentials = std::make_shared<test::FakeCredentialStore>();
    init.ports.notifier = fakes.notifier;
    init.ports.autostart = fakes.autostart;
    init.ports.tray = fakes.tray;
    init.ports.analyze_repo = analyze_repo_task;
    init.start_hidden = start_hidden(args);
    if (!state_file.empty()) {
      init.stored = app_config_from_text(read_whole(state_file), init.hosts.github_web);
    }
    auto engine = Engine::create(std::move(init));

    host::PageHost host(engine, fakes, events, host::random_secret(),
                        read_whole(QEL_HOST_TRANSPORT_JS));
    host.start();
    std::cout << host.url() << std::endl;

    std::thread([] {
      char buf[256];
      while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
      }
      ::kill(::getpid(), SIGTERM);
    }).detach();

    int sig = 0;
    sigwait(&stop_signals, &sig);
    host.stop();
    engine->tasks().stop();
    engine->tasks().wait_idle();
  } catch (const std::exception& e) {
    std::cerr << "qel_test_host: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
