// One repository as the page shows it: its status word, stored versions, live activity, links
// and keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backup/version_files.h"
#include "core/hosts.h"
#include "core/time.h"
#include "engine/live_state.h"
#include "engine/records.h"
#include "engine/settings.h"

namespace qel {

class Engine;

struct RepoView {
  std::string id;
  std::string owner;
  std::string name;
  std::optional<std::string> branch;  // the kept branch; an empty one counts as none
  std::optional<std::string> effectiveBranch;
  bool paused = false;
  TimePoint addedAt{};
  std::string htmlUrl;
  RepoMeta meta;
  RemoteState remote;
  std::string status;  // one of the status words
  bool watchOnly = false;
  bool news = false;
  std::optional<std::string> compareUrl;
  std::optional<TimePoint> seenAt;
  RepoActivity activity;
  std::vector<StoredVersion> versions;  // of the effective branch, newest first
  std::uint64_t localSize = 0;
  std::optional<std::string> folder;
  std::optional<AiInfo> ai;
  bool analyzing = false;
  std::string host;
  std::string key;
};

// The status words, first match wins: a stored error; for watch-only repositories "unknown"
// (no head), "new" (a compare link) or "seen"; "missing" without versions; "unknown" without a
// head; "current" when the head begins with the newest version's short commit; else "outdated".
enum class RepoStatus { Error, Unknown, New, Seen, Missing, Current, Outdated };
const char* status_word(RepoStatus status);
RepoStatus repo_status(const RepoEntry& entry, const std::vector<StoredVersion>& versions,
                       bool has_compare_link);

// The kept branch; an empty one counts as none.
std::optional<std::string> kept_branch(const RepoEntry& entry);
// The kept branch, else the remote's default branch, else none.
std::optional<std::string> effective_branch(const RepoEntry& entry);
// The web link with the kept branch.
std::string repo_web_url(const Hosts& hosts, const RepoEntry& entry);
// owner "/" name as stored: how log entries and toasts name the repository.
std::string repo_label(const RepoEntry& entry);
// "{host}:{owner}/{name}", lower-cased.
std::string repo_key(const RepoEntry& entry);
// The link comparing the seen commit with the head; none without both, or when one is a prefix
// of the other.
std::optional<std::string> compare_url(const Hosts& hosts, const RepoEntry& entry);

// The view of one stored repository (lists its versions on disk anew).
RepoView repo_view(Engine& engine, const RepoEntry& entry, const Settings& settings);
// The views of all stored repositories, in list order.
std::vector<RepoView> repo_views(Engine& engine);

// The most runs of the list that repo_views reads at once.
inline constexpr std::size_t kViewRuns = 8;
// Builds the views of all stored repositories as repo_views does, but hands each to
// `visit(run, index, view)` on the reader that built it instead of keeping it: the list is cut
// into consecutive runs (one for a short list), numbered from 0, each read by one reader in list
// order. `sized(count)` is told the number of views before the first is built. Returns the
// number of runs. Blocking.
using ViewVisitor = std::function<void(std::size_t run, std::size_t index, RepoView&& view)>;
std::size_t visit_repo_views(Engine& engine, const std::function<void(std::size_t)>& sized,
                             const ViewVisitor& visit);

}  // namespace qel
