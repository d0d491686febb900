// What the engine needs of the desktop, as small interfaces. The desktop shell implements them;
// tests use recording fakes. A port that is null in the Engine stands for a missing service:
// its calls do nothing (and a question to it answers "no").
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/expected.h"

namespace qel {

class Engine;

// Delivers an event to every web view of the program. Called on any thread, after every lock of
// the engine is released; an implementation posts to the main loop as it needs. Delivery
// failures are the sink's own and are dropped.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // `json_payload` is one compact JSON value.
  virtual void emit(std::string name, std::string json_payload) = 0;
};

// Desktop notifications. Errors of the service are dropped by the implementation.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void show(const std::string& title, const std::string& body) = 0;
};

// The start-at-login entry (it starts the program with "--minimized").
class AutostartPort {
 public:
  virtual ~AutostartPort() = default;
  // Whether the entry is registered; none when the question fails.
  virtual std::optional<bool> is_enabled() = 0;
  // Nothing on success, else the service's error text.
  virtual Expected<void, std::string> enable() = 0;
  virtual Expected<void, std::string> disable() = 0;
};

// The tooltip of the tray icon "main". Before the icon exists, or when it refuses, the call
// changes nothing.
class TrayTooltip {
 public:
  virtual ~TrayTooltip() = default;
  virtual void set_tooltip(const std::string& text) = 0;
};

// The AI classification of one repository, which the check of a repository starts after a new
// backup as a task of its own (holding its own reference to the engine); it runs once and its
// result is the classification's own business.
using AnalyzeRepoFn = std::function<void(const std::shared_ptr<Engine>&, const std::string& id)>;

}  // namespace qel
