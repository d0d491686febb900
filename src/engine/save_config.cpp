#include "engine/save_config.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "core/file_write.h"
#include "engine/activity_log.h"
#include "engine/events.h"
#include "engine/records.h"
#include "engine/secrets.h"

namespace qel {

namespace {

const std::string kSaveFailure = "Einstellungen konnten nicht gespeichert werden: ";

std::string os_error(int err) { return std::strerror(err); }

// Brings each secret of `settings` into the credential store and takes it out of `settings`.
void store_secrets(Engine& engine, Settings& settings) {
  CredentialStore* store = engine.ports.credentials.get();
  for (std::size_t i = 0; i < kSecretSlots.size(); ++i) {
    const SecretSlot& slot = kSecretSlots[i];
    std::optional<std::string>& value = settings.*slot.field;
    if (value) engine.secrets_held[i] = true;
    if (auto entry = secret_entry(store, slot.user)) {
      if (!value) {
        // Only a secret cleared in this run loses its credential; one that is merely absent
        // (the store could not be read at start) keeps it.
        if (engine.secrets_held[i] && entry->delete_credential()) engine.secrets_held[i] = false;
      } else {
        const SecretRead held = entry->get_password();
        if (held.status != SecretRead::Status::Found || held.value != *value)
          entry->set_password(*value);  // a refusal leaves the secret in memory only
      }
    }
    value.reset();  // no secret is ever written into config.json
  }
}

// Nothing, or the error text of a failed save.
Expected<void, std::string> save_locked(Engine& engine) {
  // Under the lock the repositories are only compared with those written last time, and the
  // ones that changed copied; they become text after it.
  std::uint32_t version = 0;
  Settings settings;
  engine.stored.with([&](AppConfig& c) {
    version = c.version;
    settings = c.settings;
    engine.saved_repos.take(c.repos);
  });

  std::error_code ec;
  const std::filesystem::path folder = engine.config_file.parent_path();
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return unexpected(ec.message());
  }

  store_secrets(engine, settings);

  std::string text;
  try {
    text = app_config_text(version, settings, engine.saved_repos.text());
  } catch (const std::exception& e) {
    return unexpected(std::string(e.what()));
  }

  // A temporary file left behind by a failed write would hold the space a full disk lacks.
  const std::filesystem::path temp = config_temp_path(engine.config_file);
  if (auto written = write_file_synced(temp, text); !written) {
    ::unlink(temp.c_str());
    return written;
  }
  if (::rename(temp.c_str(), engine.config_file.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return unexpected(os_error(err));
  }
  sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
  return {};
}

}  // namespace

std::filesystem::path config_temp_path(const std::filesystem::path& config_file) {
  std::filesystem::path temp = config_file;
  temp.replace_extension(".json.tmp");
  return temp;
}

Expected<void, std::string> save_config(Engine& engine) {
  return finish_save(engine, begin_save(engine));
}

PendingSave begin_save(Engine& engine) {
  // Only the secrets are saved while config.json is kept; finish_save does that on its own.
  if (engine.keep_config_file.load()) return {};
  return engine.saves.join();
}

Expected<void, std::string> finish_save(Engine& engine, const PendingSave& pending) {
  // Waiting for another caller's write stands in for taking the save lock: no lock may be held.
  lock_order::check_may_take(LockRank::Save);
  if (pending.empty()) {  // config.json kept: logged once at start, told to the page when ready
    std::lock_guard save(engine.save_lock);
    Settings settings = engine.stored.copy().settings;
    store_secrets(engine, settings);
    return {};
  }
  return engine.saves.wait(pending, [&]() -> GroupCommit::Result {
    GroupCommit::Result saved;
    {
      std::lock_guard save(engine.save_lock);
      saved = save_locked(engine);
    }
    if (!saved) append_log(engine, "error", kSaveFailure + saved.error());
    return saved;
  });
}

void toast_kept_config_file(Engine& engine) {
  if (!engine.keep_config_file.load()) return;
  emit_toast(engine, "error", kSaveFailure + engine.kept_config_reason);
}

}  // namespace qel
