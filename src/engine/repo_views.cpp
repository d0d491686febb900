/*
 * Turns stored repositories into the views the page shows, joining each entry with the versions
 * found in its backup folder and with its live activity. Single views and whole lists both end in
 * view_of, which derives links, versions and status from an entry it owns and then moves that
 * entry's texts out. For a whole list the stored state, the activities and the analysing marks are
 * copied first and the folders read afterwards, so the disk work does not hold up users of the
 * stored state.
 */
#include "engine/repo_views.h"

#include <filesystem>

#include "backup/folders.h"
#include "core/task_runner.h"
#include "core/text.h"
#include "engine/engine.h"
#include "hosting/web_links.h"

namespace qel {

namespace {

// The list length from which for_each_piece may cut the list into as many as kViewRuns runs; a
// shorter list is read in one run.
constexpr std::size_t kParallelViewsFrom = 64;

}  // namespace

// Without a default case, a compiler that checks switches over enums can point out a status added
// later but not handled here. Outdated leaves the switch so that the function ends in a return on
// every path.
const char* status_word(RepoStatus status) {
  switch (status) {
    case RepoStatus::Error:
      return "error";
    case RepoStatus::Unknown:
      return "unknown";
    case RepoStatus::New:
      return "new";
    case RepoStatus::Seen:
      return "seen";
    case RepoStatus::Missing:
      return "missing";
    case RepoStatus::Current:
      return "current";
    case RepoStatus::Outdated:
      break;
  }
  return "outdated";
}

// The order of the tests is the rule: a stored error hides everything else, and a watch-only entry
// is answered before the versions are looked at, so it never counts as missing.
RepoStatus repo_status(const RepoEntry& entry, const std::vector<StoredVersion>& versions,
                       bool has_compare_link) {
  const RemoteState& remote = entry.remote;
  if (remote.error) return RepoStatus::Error;
  if (entry.watchOnly) {
    if (!remote.sha) return RepoStatus::Unknown;
    return has_compare_link ? RepoStatus::New : RepoStatus::Seen;
  }
  if (versions.empty()) return RepoStatus::Missing;
  if (!remote.sha) return RepoStatus::Unknown;
  // Only the first version counts, so the list must come newest first. Its commit is a short one,
  // hence the prefix test: a head of "a1b2c3d4e5" with a newest version "a1b2c3d" is current,
  // while the same commit on an older version leaves the entry outdated.
  if (remote.sha->starts_with(versions.front().sha)) return RepoStatus::Current;
  return RepoStatus::Outdated;
}

std::optional<std::string> kept_branch(const RepoEntry& entry) {
  if (!entry.branch || entry.branch->empty()) return std::nullopt;
  return entry.branch;
}

std::optional<std::string> effective_branch(const RepoEntry& entry) {
  if (auto kept = kept_branch(entry)) return kept;
  return entry.remote.defaultBranch;
}

std::string repo_web_url(const Hosts& hosts, const RepoEntry& entry) {
  return web_url(hosts, entry.host, entry.owner, entry.name, kept_branch(entry));
}

std::string repo_label(const RepoEntry& entry) { return entry.owner + "/" + entry.name; }

// Entries that differ only in letter case share a key: host "GitHub.com", owner "Octo" and name
// "Tool" give "github.com:octo/tool".
std::string repo_key(const RepoEntry& entry) {
  return lower_key(entry.host + ":" + entry.owner + "/" + entry.name);
}

std::optional<std::string> compare_url(const Hosts& hosts, const RepoEntry& entry) {
  if (!entry.seenSha || !entry.remote.sha) return std::nullopt;
  const std::string& seen = *entry.seenSha;
  const std::string& head = *entry.remote.sha;
  // Either commit may be stored in short form, so the prefix test runs both ways: "abc1234" and
  // "abc1234f00" are the same commit and give no link.
  if (seen.starts_with(head) || head.starts_with(seen)) return std::nullopt;
  std::string url = web_url(hosts, entry.host, entry.owner, entry.name, std::nullopt);
  // GitHub has its compare page directly under the repository, while the other hosts get the
  // GitLab form with "/-/". Seen "abc1234" and head "def5678" on GitHub end in
  // "/compare/abc1234...def5678"; the seen commit comes first, so the page shows what was added
  // since.
  url += iequals_ascii(entry.host, hosts.github_web) ? "/compare/" : "/-/compare/";
  url += seen;
  url += "...";
  url += head;
  return url;
}

namespace {

// The view of one entry, with its live activity and analysing mark already looked up. The
// entry is a copy of the stored one, whose texts move into the view.
RepoView view_of(Engine& engine, RepoEntry&& entry,
                 const std::optional<std::filesystem::path>& backup_dir, RepoActivity activity,
                 bool analyzing, ZoneDays& days) {
  RepoView v;
  v.effectiveBranch = effective_branch(entry);
  // Without a backup folder, a repository folder or an effective branch the versions stay empty,
  // which repo_status reports as missing unless an error or watch-only decides first.
  if (backup_dir) {
    if (auto folder = repo_folder(*backup_dir, engine.hosts, entry.host, entry.owner, entry.name)) {
      v.folder = utf8_lossy(folder->native());
      if (v.effectiveBranch)
        v.versions = list_folder_versions(*folder, entry.name, *v.effectiveBranch, &days);
    }
  }
  // The link comes before the status because its presence is what tells "new" from "seen" for
  // watch-only entries.
  v.compareUrl = compare_url(engine.hosts, entry);
  v.news = v.compareUrl.has_value();
  v.status = status_word(repo_status(entry, v.versions, v.news));
  for (const auto& version : v.versions) v.localSize += version.size;
  v.activity = std::move(activity);
  v.analyzing = analyzing;

  // Everything derived from the entry has to be worked out above the moves that follow: the links
  // and the key read host, owner and name, which are emptied further down.
  v.branch = kept_branch(entry);
  v.htmlUrl = repo_web_url(engine.hosts, entry);
  v.key = repo_key(entry);
  v.id = std::move(entry.id);
  v.owner = std::move(entry.owner);
  v.name = std::move(entry.name);
  v.paused = entry.paused;
  v.addedAt = entry.addedAt;
  v.meta = std::move(entry.meta);
  v.remote = std::move(entry.remote);
  v.watchOnly = entry.watchOnly;
  v.seenAt = entry.seenAt;
  v.ai = std::move(entry.ai);
  v.host = std::move(entry.host);
  return v;
}

std::optional<std::filesystem::path> backup_folder(const Settings& settings) {
  if (!settings.backupDir) return std::nullopt;
  return std::filesystem::path(*settings.backupDir);
}

}  // namespace

// Copies the entry because view_of takes its texts away, and the caller's entry has to stay whole.
RepoView repo_view(Engine& engine, const RepoEntry& entry, const Settings& settings) {
  RepoActivity activity = repo_activity(engine, entry.id);
  const bool analyzing = engine.analyzing_ids.with(
      [&](std::set<std::string>& ids) { return ids.count(entry.id) > 0; });
  ZoneDays days;
  return view_of(engine, RepoEntry(entry), backup_folder(settings), std::move(activity), analyzing,
                 days);
}

std::size_t visit_repo_views(Engine& engine, const std::function<void(std::size_t)>& sized,
                             const ViewVisitor& visit) {
  std::vector<RepoEntry> repos;
  Settings settings;
  // List and settings are copied in one go so that they belong to the same state; the folders are
  // then read from these copies.
  engine.stored.with([&](AppConfig& c) {
    repos = c.repos;
    settings = c.settings;
  });
  // The live marks of all entries at once, one lock after the other, rather than two locks per
  // entry taken by every reader.
  const ActivityMap activity = engine.activity_map.copy();
  const std::set<std::string> analyzing = engine.analyzing_ids.copy();
  const std::optional<std::filesystem::path> backup_dir = backup_folder(settings);
  // Comes before any reader starts, so that a receiver can make room for all views; an empty
  // function is allowed.
  if (sized) sized(repos.size());
  // Most of a view is reading its repository folder; a long list reads several runs of it at
  // once. Each entry of the copy is taken by one reader, which moves it into its view; the
  // entries of a run share the zone's offsets of the days their versions are from.
  return for_each_piece(repos.size(), kParallelViewsFrom, kViewRuns,
                        [&](std::size_t run, std::size_t begin, std::size_t end) {
                          ZoneDays days;
                          for (std::size_t i = begin; i < end; ++i) {
                            // Both look-ups need the id, so they come before the entry is moved
                            // into view_of. The activity is copied out of the map, which all
                            // readers share and none may change.
                            const auto it = activity.find(repos[i].id);
                            RepoActivity live =
                                it == activity.end() ? RepoActivity::idle() : it->second;
                            const bool marked = analyzing.count(repos[i].id) > 0;
                            visit(run, i,
                                  view_of(engine, std::move(repos[i]), backup_dir,
                                          std::move(live), marked, days));
                          }
                        });
}

// The vector gets its full size before the readers start and each writes only to its own index, so
// they need no lock and the list order is kept whichever finishes first.
std::vector<RepoView> repo_views(Engine& engine) {
  std::vector<RepoView> views;
  visit_repo_views(
      engine, [&](std::size_t count) { views.resize(count); },
      [&](std::size_t, std::size_t index, RepoView&& view) { views[index] = std::move(view); });
  return views;
}

}  // namespace qel
