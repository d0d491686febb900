// Saving the stored state: the secrets into the credential store, everything else into
// config.json, which is replaced whole so that it always holds one complete state.
#pragma once

#include <filesystem>

#include "engine/engine.h"

namespace qel {

// Saves one at a time (under save_lock), each with the state as it is when its turn comes.
// Failures go to the activity log; the caller is never told, and the state in memory never
// changes; a failed write leaves no temporary file behind. While config.json is kept as it was
// found (`keep_config_file`) only the secrets are saved. Blocks on file and credential-store
// work.
void save_config(Engine& engine);

// The error toast that tells the page config.json is kept untouched in this run; nothing
// when it is not.
void toast_kept_config_file(Engine& engine);

// config.json.tmp next to config.json.
std::filesystem::path config_temp_path(const std::filesystem::path& config_file);

}  // namespace qel
