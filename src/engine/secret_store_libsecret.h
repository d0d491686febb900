// The credential store on the desktop's Secret Service (GNOME Keyring, KWallet) via libsecret.
#pragma once

#include <chrono>
#include <memory>

#include "engine/credential_store.h"

namespace qel {

// Each call is given `timeout`; a call that takes longer (a keyring that waits for an unlock
// prompt, a service that does not answer) is cancelled and fails, and the store then counts as
// unreachable for `backoff`, so a hung keyring costs one time-out and not one per secret and
// save. Safe to use from any thread; calls run one at a time on a private GLib main context, so
// they neither need nor disturb the program's main loop.
std::shared_ptr<CredentialStore> make_libsecret_store(
    std::chrono::milliseconds timeout = std::chrono::seconds(5),
    std::chrono::milliseconds backoff = std::chrono::seconds(60));

}  // namespace qel
