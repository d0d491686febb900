/*
 * Fills secret fields the settings lack from the credential store, leaving them empty when the
 * store is null, unreachable or holds nothing usable.
 */
#include "engine/secrets.h"

namespace qel {

std::optional<SecretEntry> secret_entry(CredentialStore* store, std::string_view user) {
  if (!store || !store->reachable()) return std::nullopt;
  return SecretEntry(*store, std::string(user));
}

void load_missing_secrets(Settings& settings, CredentialStore* store) {
  for (const SecretSlot& slot : kSecretSlots) {
    std::optional<std::string>& value = settings.*slot.field;
    if (value) continue;
    // Asked anew per slot, so a store that one read made unreachable is not read again.
    auto entry = secret_entry(store, slot.user);
    if (!entry) continue;
    SecretRead read = entry->get_password();
    if (read.status == SecretRead::Status::Found && !read.value.empty())
      value = std::move(read.value);
  }
}

}  // namespace qel
