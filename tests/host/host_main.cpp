// qel_test_host: the real Engine and command dispatcher behind loopback HTTP, with recording
// fakes in place of the desktop, so that a browser can drive the real page in tests. Never part
// of the installed program.
//
//   qel_test_host [--state FILE] [--backup-dir] [start arguments of the program: --lang,
//                 --theme, --hidden]
//
// --backup-dir starts with the kit's backups folder as the backup folder (host_kit.h).
//
// Prints the page's address (with the per-run secret) on one line of standard output when it
// is ready, and ends at SIGINT or SIGTERM or when its standard input ends (its parent has gone).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "core/lang.h"
#include "core/start_args.h"
#include "host/host_kit.h"
#include "host/page_host.h"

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

    host::KitOptions options;
    if (!state_file.empty()) options.state_text = read_whole(state_file);
    options.preset_backup_dir = std::find(args.begin(), args.end(), "--backup-dir") != args.end();
    options.start_hidden = start_hidden(args);
    host::HostKit kit(options);

    host::PageHost host(kit.engine,
                        host::HostFakes{kit.app, kit.tray, kit.notifier, kit.autostart},
                        kit.events, host::random_secret(), read_whole(QEL_HOST_TRANSPORT_JS));
    host.add_routes(
        [&kit](const std::string& route, const test::SeenRequest& req, test::Reply& reply) {
          return kit.handle(route, req, reply);
        },
        [&kit](Json& out) { kit.record(out); });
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
  } catch (const std::exception& e) {
    std::cerr << "qel_test_host: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
