// A credential store whose first question, once armed, waits until the test opens the gate: the
// save of the state file that asks it is held in the middle of its write.
#pragma once

#include <condition_variable>
#include <mutex>

#include "support/fake_credential_store.h"

namespace qel::test {

class GatedCredentialStore : public FakeCredentialStore {
 public:
  bool reachable() override {
    {
      std::unique_lock lk(gate_m_);
      if (armed_) {
        armed_ = false;
        entered_ = true;
        cv_.notify_all();
        cv_.wait(lk, [&] { return open_; });
      }
    }
    return FakeCredentialStore::reachable();
  }
  void arm() {
    std::lock_guard lk(gate_m_);
    armed_ = true;
  }
  void wait_entered() {
    std::unique_lock lk(gate_m_);
    cv_.wait(lk, [&] { return entered_; });
  }
  void open() {
    std::lock_guard lk(gate_m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex gate_m_;
  std::condition_variable cv_;
  bool armed_ = false, entered_ = false, open_ = false;
};

}  // namespace qel::test
