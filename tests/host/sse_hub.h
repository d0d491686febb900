// The event channel of the test host: the Engine's event sink, delivering each event to every
// open server-sent-events stream as one message {"event": name, "payload": value}.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ports.h"
#include "support/http_server.h"

namespace qel::host {

class SseHub : public EventSink {
 public:
  void emit(std::string name, std::string json_payload) override;

  // Serves one stream on the connection's thread until the client goes or the hub stops.
  // The client counts as subscribed once the answer's head is out.
  void serve(test::Reply& reply);
  void stop();

 private:
  struct Client {
    std::deque<std::string> queue;
  };
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<Client>> clients_;
  bool stopped_ = false;
};

}  // namespace qel::host
