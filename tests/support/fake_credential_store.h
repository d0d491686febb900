// A credential store in memory that can be made unreachable or refusing, and counts its calls.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "engine/credential_store.h"

namespace qel::test {

class FakeCredentialStore : public CredentialStore {
 public:
  bool reachable_now = true;   // false: as if the keyring could not be reached
  bool refuse_writes = false;  // true: every write and delete fails
  bool fail_reads = false;     // true: every read fails

  bool reachable() override {
    std::lock_guard lk(m_);
    return reachable_now;
  }
  SecretRead read(std::string_view user) override {
    std::lock_guard lk(m_);
    ++reads_;
    if (!reachable_now || fail_reads) return {SecretRead::Status::Failed, {}};
    auto it = items_.find(std::string(user));
    if (it == items_.end()) return {SecretRead::Status::NoEntry, {}};
    return {SecretRead::Status::Found, it->second};
  }
  bool write(std::string_view user, std::string_view value) override {
    std::lock_guard lk(m_);
    ++writes_;
    if (!reachable_now || refuse_writes) return false;
    items_[std::string(user)] = std::string(value);
    return true;
  }
  bool remove(std::string_view user) override {
    std::lock_guard lk(m_);
    ++removes_;
    if (!reachable_now || refuse_writes) return false;
    items_.erase(std::string(user));
    return true;
  }

  // What the store holds for `user`.
  std::optional<std::string> item(const std::string& user) const {
    std::lock_guard lk(m_);
    auto it = items_.find(user);
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  void put(const std::string& user, const std::string& value) {
    std::lock_guard lk(m_);
    items_[user] = value;
  }
  int writes() const {
    std::lock_guard lk(m_);
    return writes_;
  }
  int removes() const {
    std::lock_guard lk(m_);
    return removes_;
  }

 private:
  mutable std::mutex m_;
  std::map<std::string, std::string> items_;
  int reads_ = 0, writes_ = 0, removes_ = 0;
};

}  // namespace qel::test
