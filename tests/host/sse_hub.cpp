#include "host/sse_hub.h"

#include <algorithm>
#include <chrono>

#include "core/json.h"

namespace qel::host {

void SseHub::emit(std::string name, std::string json_payload) {
  // The payload is compact JSON, so it holds no line break and fits one "data:" line.
  std::string message = "data: {\"event\":" + to_compact(Json(name)) +
                        ",\"payload\":" + json_payload + "}\n\n";
  {
    std::lock_guard lk(m_);
    for (auto& c : clients_) c->queue.push_back(message);
  }
  cv_.notify_all();
}

void SseHub::serve(test::Reply& reply) {
  auto client = std::make_shared<Client>();
  {
    std::lock_guard lk(m_);
    if (stopped_) {
      reply.send(503, "stopping");
      return;
    }
    clients_.push_back(client);
  }
  reply.status(200);
  reply.header("Content-Type", "text/event-stream");
  reply.header("Cache-Control", "no-store");
  // A comment first, so the stream opens at once in every browser.
  bool open = reply.flush_head() && reply.write(": open\n\n");
  std::unique_lock lk(m_);
  while (open && !stopped_) {
    // A comment now and then finds a client that has gone.
    if (!cv_.wait_for(lk, std::chrono::seconds(10),
                      [&] { return stopped_ || !client->queue.empty(); })) {
      lk.unlock();
      open = reply.write(": keep-alive\n\n");
      lk.lock();
      continue;
    }
    while (open && !client->queue.empty()) {
      std::string msg = std::move(client->queue.front());
      client->queue.pop_front();
      lk.unlock();
      open = reply.write(msg);
      lk.lock();
    }
  }
  std::erase(clients_, client);
  lk.unlock();
  reply.close_connection();
}

void SseHub::stop() {
  {
    std::lock_guard lk(m_);
    stopped_ = true;
  }
  cv_.notify_all();
}

}  // namespace qel::host
