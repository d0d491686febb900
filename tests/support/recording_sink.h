// An event sink that keeps every event it is given, in order.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/ports.h"

namespace qel::test {

struct RecordedEvent {
  std::string name;
  std::string payload;  // compact JSON
};

class RecordingSink : public EventSink {
 public:
  void emit(std::string name, std::string json_payload) override {
    std::lock_guard lk(m_);
    events_.push_back({std::move(name), std::move(json_payload)});
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard lk(m_);
    return events_;
  }
  std::vector<std::string> names() const {
    std::lock_guard lk(m_);
    std::vector<std::string> out;
    for (const auto& e : events_) out.push_back(e.name);
    return out;
  }
  // The payloads of the events of that name, in order.
  std::vector<std::string> payloads(const std::string& name) const {
    std::lock_guard lk(m_);
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e.payload);
    return out;
  }
  void clear() {
    std::lock_guard lk(m_);
    events_.clear();
  }

 private:
  mutable std::mutex m_;
  std::vector<RecordedEvent> events_;
};

}  // namespace qel::test
