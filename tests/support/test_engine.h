// An Engine for tests: its data folder in a temporary folder, a ManualClock, a recording event
// sink, an in-memory credential store, and recording fakes of the other desktop ports.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "engine/engine.h"
#include "support/fake_credential_store.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace qel::test {

class FakeTray : public TrayTooltip {
 public:
  void set_tooltip(const std::string& text) override {
    std::lock_guard lk(m_);
    tooltip_ = text;
  }
  std::optional<std::string> tooltip() const {
    std::lock_guard lk(m_);
    return tooltip_;
  }

 private:
  mutable std::mutex m_;
  std::optional<std::string> tooltip_;
};

class FakeNotifier : public Notifier {
 public:
  void show(const std::string& title, const std::string& body) override {
    std::lock_guard lk(m_);
    shown_.push_back(title + "\n" + body);
  }
  std::vector<std::string> shown() const {
    std::lock_guard lk(m_);
    return shown_;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> shown_;
};

class FakeAutostart : public AutostartPort {
 public:
  std::optional<bool> state = false;  // none: the question fails
  std::optional<std::string> failure;  // set: adding and removing fail with this text
  int changes = 0;                     // calls of enable and disable

  std::optional<bool> is_enabled() override { return state; }
  Expected<void, std::string> enable() override { return change(true); }
  Expected<void, std::string> disable() override { return change(false); }

 private:
  Expected<void, std::string> change(bool on) {
    ++changes;
    if (failure) return unexpected(*failure);
    state = on;
    return {};
  }
};

// 2025-03-01T12:00:00Z, the default start of a test clock.
TimePoint test_epoch();

// A stored repository with only its id, host, owner and name set.
RepoEntry stored_repo(const std::string& id, const std::string& host, const std::string& owner,
                      const std::string& name);

struct TestEngine {
  TempDir dir;  // data folder "data", program folder "program", backups where a test puts them
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(test_epoch());
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<FakeCredentialStore> secrets = std::make_shared<FakeCredentialStore>();
  std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
  std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
  std::shared_ptr<FakeAutostart> autostart = std::make_shared<FakeAutostart>();
  std::shared_ptr<Engine> engine;

  // Builds `engine` over `config`.
  explicit TestEngine(AppConfig config = AppConfig{});
  // Builds a new engine over `config` with the same folder, clock and fakes (a restart).
  void restart(AppConfig config);

  Engine& operator*() const { return *engine; }
  Engine* operator->() const { return engine.get(); }
};

}  // namespace qel::test
