// Saving the stored state: the secrets into the credential store, everything else into
// config.json, which is replaced whole so that it always holds one complete state.
#pragma once

#include <filesystem>
#include <string>

#include "core/expected.h"
#include "core/group_commit.h"
#include "engine/engine.h"

namespace qel {

// Returns once config.json holds the state as it was at the call or later: saves that arrive
// while one is being written wait for it and are then served together by one write of the state
// as it is when that write begins. Writes never overlap. A failed write is logged once, however
// many callers it served, and its error text is returned to each of them (callers may ignore
// it); the state in memory never changes; a failed write leaves no temporary file behind. While
// config.json is kept as it was found (`keep_config_file`) only the secrets are saved. Blocks on
// file and credential-store work.
Expected<void, std::string> save_config(Engine& engine);

// save_config in two steps, for a caller that has other work to finish before it waits:
// `begin_save` gives what the caller changed so far a share in the next write, `finish_save`
// waits for that write (or does it) and returns what save_config would. Every begun save must be
// finished; until then the write it shares may not have begun.
using PendingSave = GroupCommit::Ticket;
PendingSave begin_save(Engine& engine);
Expected<void, std::string> finish_save(Engine& engine, const PendingSave& pending);

// The error toast that tells the page config.json is kept untouched in this run; nothing
// when it is not.
void toast_kept_config_file(Engine& engine);

// config.json.tmp next to config.json.
std::filesystem::path config_temp_path(const std::filesystem::path& config_file);

}  // namespace qel
