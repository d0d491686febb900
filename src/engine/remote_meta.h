// The metadata refresh after a repository's check: description, stars, language, flags and
// avatar into its `meta`, the head commit's details into its `remote.commit`.
#pragma once

#include <optional>
#include <string>

#include "engine/records.h"

namespace qel {

class Engine;

// Asks the repository's service for its metadata and, when the stored details do not belong to
// `head` yet, for the head commit; both requests run at the same time, the commit request as a
// task of the engine's runner. `repo` is the caller's copy taken before it stored the new head;
// the stored repository is found again by `id`.
//
// Never fails and returns nothing: it neither logs, nor saves, nor sends events. On GitHub the
// repository request is conditional on the stored etag (304 only moves fetchedAt), and a rate
// limit (or a bare 403) pauses every GitHub refresh until the limit resets; while the pause
// holds it returns at once. A failed commit request leaves an empty record carrying `head`, so
// the same head is not asked for again. Blocking; holds no lock across a request.
void refresh_remote_meta(Engine& engine, const std::string& id, const std::string& head,
                         const RepoEntry& repo, const std::optional<std::string>& token);

}  // namespace qel
