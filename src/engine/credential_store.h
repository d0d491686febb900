// The operating system's credential store, as a port: the engine keeps the three secrets there
// and never in the state file. Implementations: the Secret Service through libsecret, and a fake
// for tests.
//
// Every call must come back within a few seconds whatever the store does: an implementation
// that could wait for a prompt or a hung service cancels the call and reports a failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The product name under which every secret is kept.
inline constexpr const char* kCredentialService = "Qel";

struct SecretRead {
  enum class Status { Found, NoEntry, Failed };
  Status status = Status::Failed;
  std::string value;  // the password when Found
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Whether the store can be reached at all right now. When it cannot, the engine neither
  // writes nor deletes anything, so nothing stored before is lost.
  virtual bool reachable() = 0;
  // The password kept for the service "Qel" and `user`.
  virtual SecretRead read(std::string_view user) = 0;
  // Stores `value` for `user`, replacing what was there. False on failure.
  virtual bool write(std::string_view user, std::string_view value) = 0;
  // Deletes the credential of `user`. True also when there was none; false on failure.
  virtual bool remove(std::string_view user) = 0;
};

}  // namespace qel
