// The three secrets of the settings and their entries in the credential store.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "engine/credential_store.h"
#include "engine/settings.h"

namespace qel {

// One secret: its user name in the credential store and its settings key.
struct SecretSlot {
  const char* user;
  std::optional<std::string> Settings::*field;
};

// In the order in which they are loaded and saved.
inline constexpr std::array<SecretSlot, 3> kSecretSlots = {{
    {"github_token", &Settings::githubToken},
    {"gitlab_token", &Settings::gitlabToken},
    {"ai_api_key", &Settings::aiApiKey},
}};

// The credential-store entry of one secret, for the service "Qel".
class SecretEntry {
 public:
  SecretEntry(CredentialStore& store, std::string user) : store_(&store), user_(std::move(user)) {}
  const std::string& user() const { return user_; }
  SecretRead get_password() const { return store_->read(user_); }
  bool set_password(std::string_view value) const { return store_->write(user_, value); }
  // True also when there was no credential.
  bool delete_credential() const { return store_->remove(user_); }

 private:
  CredentialStore* store_;
  std::string user_;
};

// The entry for `user`; none when there is no store or it cannot be reached.
std::optional<SecretEntry> secret_entry(CredentialStore* store, std::string_view user);

// Fills each secret that `settings` lacks from the credential store when the store holds a
// non-empty password for it. A secret already present is kept and its entry not read.
void load_missing_secrets(Settings& settings, CredentialStore* store);

}  // namespace qel
