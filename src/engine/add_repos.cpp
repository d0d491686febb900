/*
 * Turns pasted text into stored repositories and reports what became of each reference. The text
 * is scanned for references; owners are handed straight back, while repositories are verified
 * against their hosts in parallel. The outcomes are then taken one after another on the calling
 * thread, where each is sorted into owners, failures, duplicates or additions, and an addition
 * goes into the stored configuration. Saving, events and the optional check follow once at the
 * end, and only when something was added.
 */
#include "engine/add_repos.h"

#include <filesystem>
#include <mutex>
#include <utility>

#include "backup/folders.h"
#include "backup/version_files.h"
#include "core/lang.h"
#include "core/task_runner.h"
#include "core/text.h"
#include "engine/activity_log.h"
#include "engine/check_repos.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/repo_views.h"
#include "engine/save_config.h"
#include "gitlab/gitlab_lists.h"
#include "hosting/host_error.h"
#include "hosting/repo_refs.h"

namespace qel {

namespace {

// The end of one verification.
struct Verified {
  RepoRef ref;
  // After verify exactly one of heads and error is set; owner_path can be true only together with
  // an error.
  std::optional<RemoteHeads> heads;
  std::optional<HostError> error;
  bool owner_path = false;  // a GitLab group or user rather than a project
};

Verified verify(Engine& engine, const Settings& settings, const RepoRef& ref) {
  Verified v{ref, std::nullopt, std::nullopt, false};
  const std::optional<std::string> token = token_for_host(engine.hosts, settings, ref.host);
  auto heads =
      fetch_remote_heads(*engine.http_client, engine.hosts, ref.host, ref.owner, ref.name, token);
  if (heads) {
    v.heads = std::move(*heads);
    return v;
  }
  v.error = std::move(heads.error());
  // A path of two parts on a host other than the GitHub one may name a nested group instead of a
  // project, so a "not found" is asked again as an owner. A reference with a branch can only mean
  // a project and keeps its error.
  if (v.error->kind == HostError::Kind::NotFound &&
      !iequals_ascii(ref.host, engine.hosts.github_web) && !ref.branch) {
    auto projects =
        gitlab_owner_projects(*engine.http_client, ref.host, ref.owner + "/" + ref.name, token);
    // A failed lookup or an empty list leaves the first "not found" as the answer. The error stays
    // set in either case, which is why take_outcome tests owner_path before it.
    if (projects && !projects->empty()) v.owner_path = true;
  }
  return v;
}

// The first `count` code points of `text`.
std::string first_code_points(std::string_view text, std::size_t count) {
  // Stepping by whole code points means the cut never falls inside a character; an invalid byte
  // counts as one.
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) next_code_point(text, pos);
  return std::string(text.substr(0, pos));
}

// Where the versions of a repository and branch lie, in a form two repositories share exactly
// when their version files would mix: the folder below the backup folder and the branch as it
// stands in file names, ASCII case ignored (as list_versions reads it).
struct VersionPlace {
  std::filesystem::path folder;
  std::string branch;
  bool operator==(const VersionPlace&) const = default;
};

std::optional<VersionPlace> version_place(const Hosts& hosts, std::string_view host,
                                          std::string_view owner, std::string_view name,
                                          const std::optional<std::string>& branch) {
  if (!branch) return std::nullopt;
  // The empty base path gives a folder relative to the backup folder, so places can be compared
  // without knowing where the backups are.
  auto folder = repo_folder(std::filesystem::path(), hosts, host, owner, name);
  if (!folder) return std::nullopt;
  // Lower-casing makes the branches "Dev" and "dev" of one repository the same place, although
  // make_repo_id gives them different ids.
  return VersionPlace{std::move(*folder), ascii_lower(sanitize_file_name(*branch))};
}

std::string shared_files_text(const std::string& other_label) {
  return fill(tr("Die Sicherungen würden sich mit denen von „{}“ vermischen – gleicher Ordner "
                 "und gleicher Branch-Name.",
                 "Its backups would mix with those of “{}” – same folder and same branch name."),
              {other_label});
}

}  // namespace

std::string make_repo_id(const Hosts& hosts, std::string_view host, std::string_view owner,
                         std::string_view name, const std::optional<std::string>& kept_branch) {
  // Owner and name are folded so that spelling does not create a second entry, but the branch
  // keeps its case. "Team/App" on the GitHub host gives "team/app"; on a host "Forge" with the
  // kept branch "Dev" it gives "forge:team/app#Dev".
  std::string id = lower_key(owner) + "/" + lower_key(name);
  if (!iequals_ascii(host, hosts.github_web)) id = ascii_lower(host) + ":" + id;
  if (kept_branch) id += "#" + *kept_branch;
  return id;
}

std::string make_repo_label(std::string_view owner, std::string_view name,
                            const std::optional<std::string>& kept_branch) {
  std::string label = std::string(owner) + "/" + std::string(name);
  if (kept_branch) label += " (" + *kept_branch + ")";
  return label;
}

std::optional<BranchHead> resolve_branch(const std::vector<BranchHead>& heads,
                                         std::string_view branch) {
  const BranchHead* best = nullptr;
  for (const BranchHead& h : heads) {
    // The given branch may carry a path behind the branch name: "dev/ui/src" fits the head
    // "dev/ui". The added slash keeps a head "dev" from fitting "develop". Among several fits the
    // longest name wins, and no fit gives an empty result.
    const bool fits = h.name == branch || branch.starts_with(h.name + "/");
    if (fits && (!best || h.name.size() > best->name.size())) best = &h;
  }
  if (!best) return std::nullopt;
  return *best;
}

std::string nothing_recognised_text(const Hosts& hosts) {
  return tr("Das sieht nicht nach einem Repository aus. Erwartet wird z. B. " + hosts.github_web +
                "/owner/repo oder " + hosts.gitlab + "/gruppe/projekt.",
            "That doesn’t look like a repository. Expected e.g. " + hosts.github_web +
                "/owner/repo or " + hosts.gitlab + "/group/project.");
}

namespace {

// Owners go back as they are; the repositories among the references.
std::vector<RepoRef> repos_among(const std::vector<RepoRef>& refs, AddResult& result) {
  std::vector<RepoRef> repos;
  for (const RepoRef& ref : refs) {
    if (ref.is_owner())
      result.owners.push_back({ref.host, ref.owner});
    else
      repos.push_back(ref);
  }
  return repos;
}

// Verification, at most 8 at a time; outcomes in the order they end.
std::vector<Verified> verify_all(Engine& eng, const Settings& settings,
                                 const std::vector<RepoRef>& repos) {
  std::mutex outcomes_mutex;
  std::vector<Verified> outcomes;
  for_each_bounded(repos, kMaxVerificationsInFlight, [&](const RepoRef& ref) {
    // The requests run outside the lock, so only the short push is serialised and the
    // verifications really overlap.
    Verified v = verify(eng, settings, ref);
    std::lock_guard lk(outcomes_mutex);
    outcomes.push_back(std::move(v));
  });
  return outcomes;
}

enum class Verdict { Added, Duplicate, SharesFiles };

// A verified repository joins the list unless it is there already or its version files would
// mix with those of one that is (whose label then goes to `other_label`).
Verdict store_repo(Engine& eng, const RepoRef& ref, const RemoteHeads& heads,
                   const std::optional<std::string>& kept, const std::string& id,
                   std::string& other_label) {
  // `kept` is empty for the default branch, so the real branch name has to be filled in before
  // looking up its commit and its version place.
  const std::string effective = kept.value_or(heads.default_branch);
  std::optional<std::string> sha;
  for (const BranchHead& h : heads.heads) {
    if (h.name == effective) {
      sha = h.sha;
      break;
    }
  }
  const auto place = version_place(eng.hosts, ref.host, ref.owner, ref.name, effective);

  Verdict verdict = Verdict::Added;
  const TimePoint now = eng.now();
  // The comparison and the insertion share one callback, so the list is not let go between finding
  // no clash and adding the entry.
  eng.stored.with([&](AppConfig& c) {
    // Ids are compared over the whole list first. A repository that is already there normally has
    // the same version place too, and a single pass could report it as a clash of files instead of
    // a duplicate.
    for (const RepoEntry& r : c.repos) {
      if (r.id == id) {
        verdict = Verdict::Duplicate;
        return;
      }
    }
    for (const RepoEntry& r : c.repos) {
      // Two empty optionals compare equal, so without this a repository with no usable folder
      // would seem to clash with a stored one that has none either.
      if (!place) break;
      // A stored repository that was never checked follows the default branch seen now.
      std::optional<std::string> branch = effective_branch(r);
      if (!branch) branch = heads.default_branch;
      if (version_place(eng.hosts, r.host, r.owner, r.name, branch) == place) {
        verdict = Verdict::SharesFiles;
        other_label = make_repo_label(r.owner, r.name, kept_branch(r));
        return;
      }
    }
    RepoEntry e;
    e.id = id;
    e.host = ref.host;
    e.owner = ref.owner;
    e.name = ref.name;
    e.branch = kept;
    e.addedAt = now;
    // The default branch is stored even when another branch is kept.
    e.remote.defaultBranch = heads.default_branch;
    e.remote.sha = sha;
    e.remote.checkedAt = now;
    e.watchOnly = c.settings.watchByDefault;
    // The commit found now counts as seen, so the entry starts with remote.sha and seenSha equal.
    // If no head has the effective name, both stay empty and seenAt is not set.
    e.seenSha = sha;
    if (sha) e.seenAt = now;
    c.repos.push_back(std::move(e));
  });
  return verdict;
}

// One outcome of the verification.
void take_outcome(Engine& eng, const Verified& v, AddOutcome& out) {
  AddResult& result = out.result;
  const RepoRef& ref = v.ref;
  const std::string written = ref.owner + "/" + ref.name;
  if (v.owner_path) {
    result.owners.push_back({ref.host, written});
    return;
  }
  if (v.error) {
    result.failed.push_back({written, host_error_text(*v.error)});
    return;
  }
  const RemoteHeads& heads = *v.heads;
  std::optional<std::string> kept;
  if (ref.branch) {
    auto chosen = resolve_branch(heads.heads, *ref.branch);
    if (!chosen) {
      result.failed.push_back({written, host_error_text(HostError::branch_missing(*ref.branch))});
      return;
    }
    // Naming the default branch is the same as naming none: with the default "main", a reference
    // to "main" and one without a branch get the same id, and the second is reported as a
    // duplicate.
    if (chosen->name != heads.default_branch) kept = chosen->name;
  }
  const std::string id = make_repo_id(eng.hosts, ref.host, ref.owner, ref.name, kept);
  const std::string label = make_repo_label(ref.owner, ref.name, kept);

  std::string other_label;
  switch (store_repo(eng, ref, heads, kept, id, other_label)) {
    case Verdict::Duplicate:
      result.duplicates.push_back(label);
      break;
    case Verdict::SharesFiles:
      result.failed.push_back({written, shared_files_text(other_label)});
      break;
    case Verdict::Added:
      result.added.push_back(label);
      out.added_ids.push_back(id);
      append_log(eng, "info", "Hinzugefügt", label);
      break;
  }
}

}  // namespace

AddOutcome add_from_text(const std::shared_ptr<Engine>& engine, std::string_view text, bool start) {
  Engine& eng = *engine;
  AddOutcome out;
  AddResult& result = out.result;

  // The scan; a text without any reference is one failure.
  const RefScan scan = parse_repo_refs(text, eng.hosts);
  if (scan.refs.empty()) {
    // A single rejected piece is quoted as it is; with none or several, the start of the whole
    // input stands in for them.
    const std::string input =
        scan.rejected.size() == 1 ? scan.rejected.front() : first_code_points(trim_ws(text), 80);
    result.failed.push_back({input, nothing_recognised_text(eng.hosts)});
    return out;
  }

  // One copy of the settings serves every verification of this call, so a change made meanwhile
  // does not affect the tokens in use.
  const Settings settings = current_settings(eng);
  const std::vector<RepoRef> repos = repos_among(scan.refs, result);
  // All verifications have ended before the first outcome is taken. Since they come in the order
  // they ended, the added labels may not follow the order of the text.
  for (const Verified& v : verify_all(eng, settings, repos)) take_outcome(eng, v, out);

  // One save and the events, then the check of the new repositories.
  if (!out.added_ids.empty()) {
    // The configuration is saved once for all additions, before the events announce them.
    save_config(eng);
    for (const std::string& id : out.added_ids) emit_repo_updated(eng, id);
    update_tray_tooltip(eng);
    // The settings are read afresh, because the backup folder may have been set or removed while
    // the hosts were being asked. Without a folder the repositories stay added but no check is
    // started.
    if (start && current_settings(eng).backupDir) add_check_task(engine, out.added_ids);
  }
  return out;
}

}  // namespace qel
