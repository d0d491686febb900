// The test host's web side: the page's assets, the command channel and the event channel on
// one loopback origin, every path below a per-run secret.
//
//   /<secret>/...                      the page's files from the asset table (HTML with the
//                                      policy header and the host's bridge script in front)
//   /<secret>/__host/bridge.js         the page's script interface with the host's channel
//                                      under it (messages over HTTP, events over SSE)
//   POST /<secret>/__host/message      one message of the script interface: a command
//                                      {kind:"invoke", cmd, args}, a window operation
//                                      {kind:"window", op} or {kind:"ready"}; answered with
//                                      {ok:true, value} or {ok:false, error}
//   GET  /<secret>/__host/events       server-sent events, one message per event
//   GET  /<secret>/__host/record       what the fakes behind the page recorded (JSON)
//   POST /<secret>/__host/log          test hook: an activity-log entry {level, message}
//   POST /<secret>/__host/state        test hook: a new state file text, then "snapshot"
//   /<secret>/__host/<other>           the routes given with `add_routes` (the kit's seeding
//                                      and scripting routes, host_kit.h)
//
// Any other path, or a path without the secret, gets 404 and tells nothing.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/app_handle.h"
#include "host/main_loop.h"
#include "host/sse_hub.h"
#include "support/http_server.h"
#include "support/recording_app_handle.h"
#include "support/test_engine.h"

namespace qel::host {

struct HostFakes {
  std::shared_ptr<test::RecordingAppHandle> app;
  std::shared_ptr<test::FakeTray> tray;
  std::shared_ptr<test::FakeNotifier> notifier;
  std::shared_ptr<test::FakeAutostart> autostart;
};

class PageHost {
 public:
  PageHost(std::shared_ptr<Engine> engine, HostFakes fakes, std::shared_ptr<SseHub> events,
           std::string secret, std::string transport_script);
  ~PageHost();

  // Further routes below __host/ (`route` is the path after it; true when answered) and further
  // members of the record. Set before `start`.
  using Routes = std::function<bool(const std::string& route, const test::SeenRequest&,
                                    test::Reply&)>;
  using Recorder = std::function<void(Json& record)>;
  void add_routes(Routes routes, Recorder recorder);

  // Starts listening; the page's address afterwards ("http://127.0.0.1:<port>/<secret>/").
  void start();
  std::string url() const;
  // Ends the event streams, the server and the main loop.
  void stop();

 private:
  void handle(const test::SeenRequest& req, test::Reply& reply);
  void message(const std::string& text, test::Reply& reply);
  void serve_page(const std::string& path, test::Reply& reply);
  std::string record_json();

  std::shared_ptr<Engine> engine_;
  HostFakes fakes_;
  std::shared_ptr<SseHub> events_;
  std::string secret_;
  std::string transport_script_;
  Routes routes_;
  Recorder recorder_;
  std::mutex window_mutex_;
  std::vector<std::string> window_ops_;  // the page's window operations, in order
  bool maximized_ = false;
  std::atomic<bool> stopping_{false};
  MainLoop main_loop_;
  std::unique_ptr<test::HttpServer> server_;
};

// 32 random bytes from the system, as 64 hex digits.
std::string random_secret();

}  // namespace qel::host
