#include "engine/check_repo.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "backup/folders.h"
#include "backup/prune.h"
#include "backup/url_file.h"
#include "backup/version_files.h"
#include "core/lang.h"
#include "core/text.h"
#include "engine/activity_log.h"
#include "engine/archive_download.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/remote_meta.h"
#include "engine/repo_views.h"
#include "engine/save_config.h"
#include "hosting/remote_heads.h"
#include "hosting/repo_refs.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

// What the stored versions say about the head.
struct VersionMatch {
  bool list_empty = true;
  std::optional<StoredVersion> matching;  // the first version whose short commit begins the head
  bool newest_holds_head = false;
};

bool begins(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

VersionMatch match_versions(const std::vector<StoredVersion>& versions, std::string_view head) {
  VersionMatch m;
  m.list_empty = versions.empty();
  for (const StoredVersion& v : versions) {
    if (begins(head, v.sha)) {
      m.matching = v;
      break;
    }
  }
  m.newest_holds_head = !versions.empty() && begins(head, versions.front().sha);
  return m;
}

// The activity-log message of a stored version.
std::string stored_message(const VersionMatch& m, std::string_view head, std::uint64_t bytes,
                           std::size_t pruned) {
  const std::string size = format_size(bytes);
  const std::string commit(head.substr(0, 7));
  std::string text;
  if (m.list_empty)
    text = fill("Erste Sicherung erstellt ({})", {size});
  else if (!m.matching)
    text = fill("Neuer Stand {} gesichert ({})", {commit, size});
  else if (!m.newest_holds_head)
    text = fill("Repository wurde auf Stand {} zurückgesetzt – Sicherung aktualisiert ({})",
                {commit, size});
  else
    text = fill("Sicherung erneuert ({})", {size});
  if (pruned == 1)
    text += " – älteste Sicherung entfernt";
  else if (pruned >= 2)
    text += fill(" – {} alte Sicherungen entfernt", {std::to_string(pruned)});
  return text;
}

HostError unknown_repo() {
  return HostError::message(tr("Unbekanntes Repository.", "Unknown repository."));
}

using HeldPermit = std::optional<DownloadPermits::Permit>;

Expected<UpdateOutcome, HostError> check_and_download_holding(const std::shared_ptr<Engine>& engine,
                                                              const std::string& id,
                                                              DownloadPermits& limit,
                                                              CheckMode mode, HeldPermit& permit,
                                                              std::optional<PendingSave>& pending);

std::vector<StoredVersion> versions_of(const Engine& engine, const Settings& settings,
                                       const RepoEntry& repo, const std::string& branch) {
  if (!settings.backupDir) return {};
  return list_versions(*settings.backupDir, engine.hosts, repo.host, repo.owner, repo.name, branch);
}

}  // namespace

UpdateOutcome check_repo(const std::shared_ptr<Engine>& engine, const std::string& id,
                         DownloadPermits& limit, CheckMode mode, PendingSave* unsaved) {
  const bool taken = engine->activity_map.with(
      [&](ActivityMap& map) { return map.emplace(id, RepoActivity::checking()).second; });
  if (!taken) return UpdateOutcome::Busy;
  emit_repo_updated(*engine, id);

  // The permit is given back only once the repository shows idle again, so the page never
  // sees more downloads than there are permits.
  HeldPermit permit;
  std::optional<PendingSave> pending;
  UpdateOutcome outcome = UpdateOutcome::Failed;
  auto result = check_and_download_holding(engine, id, limit, mode, permit, pending);
  if (result) {
    outcome = *result;
  } else if (result.error().kind == HostError::Kind::Cancelled) {
    outcome = UpdateOutcome::Cancelled;
  } else {
    const HostError& error = result.error();
    const std::string text = host_error_text(error);
    const bool offline = error.kind == HostError::Kind::Offline;
    const std::string message = offline ? text + " (" + error.text + ")" : text;
    std::optional<std::string> label;
    if (auto fresh = find_repo(*engine, id)) label = repo_label(*fresh);
    const TimePoint now = engine->now();
    engine->stored.with([&](AppConfig& c) {
      if (RepoEntry* r = stored_repo(*engine, c, id)) {
        r->remote.error = text;
        r->remote.checkedAt = now;
      }
    });
    // The error is on disk before it is logged; this save covers an earlier one of the check.
    save_config(*engine);
    pending.reset();
    append_log(*engine, "error", message, label);
    outcome = offline ? UpdateOutcome::Offline : UpdateOutcome::Failed;
  }
  set_repo_activity(*engine, id, RepoActivity::idle());
  permit.reset();
  // The check is done but for the write of its save: a caller that takes it over lets the
  // next check start meanwhile, and one write serves every check waiting by then.
  if (pending) {
    if (unsaved)
      *unsaved = *pending;
    else
      finish_save(*engine, *pending);
  }
  return outcome;
}

Expected<UpdateOutcome, HostError> check_and_download(const std::shared_ptr<Engine>& engine,
                                                      const std::string& id, DownloadPermits& limit,
                                                      CheckMode mode) {
  HeldPermit permit;
  std::optional<PendingSave> pending;
  auto result = check_and_download_holding(engine, id, limit, mode, permit, pending);
  if (pending) finish_save(*engine, *pending);
  return result;
}

namespace {

// What one check works with, as it stood when the check began.
struct CheckInputs {
  RepoEntry repo;
  Settings settings;
  std::optional<std::string> token;
  std::string label;
};

// The branch a check follows and its head.
struct BranchTip {
  std::string default_branch;
  std::string branch;
  std::string head;
};

// Where a downloaded version goes: the partial file first, then its final name.
struct VersionPaths {
  fs::path folder;
  std::string file_name;
  fs::path final_path;
  fs::path partial_path;
};

// The repository, the settings, the token.
Expected<CheckInputs, HostError> check_inputs(Engine& eng, const std::string& id) {
  std::optional<RepoEntry> found = find_repo(eng, id);
  if (!found) return unexpected(unknown_repo());
  CheckInputs in;
  in.repo = std::move(*found);
  in.settings = current_settings(eng);
  in.token = token_for_host(eng.hosts, in.settings, in.repo.host);
  in.label = repo_label(in.repo);
  // A host that is no DNS name is never contacted.
  if (!is_valid_host(in.repo.host))
    return unexpected(
        HostError::message(tr("Ungültiger Servername – dieses Repository wird nicht abgefragt.",
                              "Invalid server name – this repository is not contacted.")));
  return in;
}

// The branch head.
Expected<BranchTip, HostError> fetch_branch_tip(Engine& eng, const CheckInputs& in) {
  const RepoEntry& repo = in.repo;
  auto heads =
      fetch_remote_heads(*eng.http_client, eng.hosts, repo.host, repo.owner, repo.name, in.token);
  if (!heads) return unexpected(std::move(heads.error()));
  // An empty kept branch counts as none, as everywhere else.
  BranchTip tip;
  tip.default_branch = heads->default_branch;
  tip.branch = kept_branch(repo).value_or(heads->default_branch);
  for (const BranchHead& h : heads->heads) {
    if (h.name == tip.branch) {
      tip.head = h.sha;
      return tip;
    }
  }
  return unexpected(HostError::branch_missing(tip.branch));
}

// The remote state; the first head seen counts as seen.
void record_remote_state(Engine& eng, const std::string& id, const BranchTip& tip) {
  const TimePoint checked_at = eng.now();
  eng.stored.with([&](AppConfig& c) {
    RepoEntry* r = stored_repo(eng, c, id);
    if (!r) return;
    r->remote.defaultBranch = tip.default_branch;
    r->remote.sha = tip.head;
    r->remote.checkedAt = checked_at;
    r->remote.error.reset();
    if (!r->seenSha) {
      r->seenSha = tip.head;
      r->seenAt = checked_at;
    }
  });
}

// The folder and the file names.
Expected<VersionPaths, HostError> version_paths(Engine& eng, const CheckInputs& in,
                                                const BranchTip& tip, const VersionMatch& before) {
  const RepoEntry& repo = in.repo;
  const std::optional<fs::path> folder =
      repo_folder(*in.settings.backupDir, eng.hosts, repo.host, repo.owner, repo.name);
  if (!folder)
    return unexpected(HostError::message(
        tr("Für dieses Repository lässt sich im Backup-Ordner kein Ordner anlegen.",
           "This repository can’t have a folder in the backup folder.")));
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return unexpected(HostError::file(ec.message()));

  VersionPaths paths;
  paths.folder = *folder;
  paths.file_name = before.matching && before.newest_holds_head
                        ? before.matching->fileName
                        : version_file_name(repo.name, tip.branch, eng.now(), tip.head);
  const std::string partial_name = fill(".{}.part", {paths.file_name});
  if (!fits_file_name(partial_name))
    return unexpected(
        HostError::file(std::make_error_code(std::errc::filename_too_long).message()));
  paths.final_path = *folder / paths.file_name;
  paths.partial_path = *folder / partial_name;
  return paths;
}

// The download under the partial name, then the final name; an older file of the same commit
// goes. Gives the size of the stored file.
Expected<std::uint64_t, HostError> download_version(const std::shared_ptr<Engine>& engine,
                                                    const std::string& id, const CheckInputs& in,
                                                    const std::string& head,
                                                    const VersionPaths& paths,
                                                    const VersionMatch& before) {
  Engine& eng = *engine;
  const RepoEntry& repo = in.repo;
  EmitRepoProgress progress(engine, id);
  auto bytes =
      download_archive(*eng.http_client, eng.hosts, repo.host, repo.owner, repo.name, head,
                       in.token, paths.partial_path, std::ref(progress), eng.cancel_requested);
  if (!bytes) return unexpected(std::move(bytes.error()));

  std::error_code ec;
  fs::rename(paths.partial_path, paths.final_path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(paths.partial_path, ignored);
    return unexpected(HostError::file(ec.message()));
  }
  if (before.matching && before.matching->path != paths.final_path) {
    std::error_code ignored;
    fs::remove(before.matching->path, ignored);
  }
  return *bytes;
}

// The shortcut file, pruning (never the file just stored) and the download time. Gives how
// many versions were pruned.
std::size_t tidy_after_download(Engine& eng, const std::string& id, const CheckInputs& in,
                                const BranchTip& tip, const VersionPaths& paths) {
  write_repository_url(paths.folder, repo_web_url(eng.hosts, in.repo));
  const std::size_t pruned = prune_versions(versions_of(eng, in.settings, in.repo, tip.branch),
                                            in.settings.keepVersions, paths.file_name);
  stamp_repo(eng, id);
  return pruned;
}

// Log, and the automatic classification.
void log_and_classify(const std::shared_ptr<Engine>& engine, const std::string& id,
                      const CheckInputs& in, const std::string& message) {
  Engine& eng = *engine;
  append_log(eng, "success", message, in.label);
  const Settings& settings = in.settings;
  if (settings.aiAuto && stored_ai_api_key(settings) && !in.repo.ai && eng.ports.analyze_repo)
    eng.tasks().spawn([engine, id, fn = eng.ports.analyze_repo] { fn(engine, id); });
}

Expected<UpdateOutcome, HostError> check_and_download_holding(const std::shared_ptr<Engine>& engine,
                                                              const std::string& id,
                                                              DownloadPermits& limit,
                                                              CheckMode mode, HeldPermit& permit,
                                                              std::optional<PendingSave>& pending) {
  Engine& eng = *engine;
  auto inputs = check_inputs(eng, id);
  if (!inputs) return unexpected(std::move(inputs.error()));
  const CheckInputs& in = *inputs;
  if (eng.cancel_requested.load()) return unexpected(HostError::cancelled());

  auto fetched = fetch_branch_tip(eng, in);
  if (!fetched) return unexpected(std::move(fetched.error()));
  const BranchTip& tip = *fetched;
  record_remote_state(eng, id, tip);

  // Metadata, save, tell the page. A check that ends without a download waits for the write
  // of this save at its very end (check_repo); one that downloads waits for it first.
  refresh_remote_meta(eng, id, tip.head, in.repo, in.token);
  pending = begin_save(eng);
  emit_repo_updated(eng, id);

  // Watch-only repositories only report.
  if (mode != CheckMode::Force) {
    if (auto fresh = find_repo(eng, id); fresh && fresh->watchOnly)
      return compare_url(eng.hosts, *fresh) ? UpdateOutcome::Outdated : UpdateOutcome::Current;
  }

  // What is stored already.
  const VersionMatch before =
      match_versions(versions_of(eng, in.settings, in.repo, tip.branch), tip.head);
  if (before.newest_holds_head && mode != CheckMode::Force) return UpdateOutcome::Current;
  if (mode == CheckMode::CheckOnly) return UpdateOutcome::Outdated;
  if (!in.settings.backupDir)
    return unexpected(HostError::message(
        tr("Bitte zuerst einen Backup-Ordner festlegen.", "Please choose a backup folder first.")));

  finish_save(eng, *pending);
  pending.reset();

  // A download permit, held by the caller until the repository is idle again.
  set_repo_activity(eng, id, RepoActivity::queued());
  permit.emplace(limit.acquire());
  if (eng.cancel_requested.load()) return unexpected(HostError::cancelled());
  set_repo_activity(eng, id, RepoActivity::downloading(0, std::nullopt, 0));

  auto paths = version_paths(eng, in, tip, before);
  if (!paths) return unexpected(std::move(paths.error()));
  auto bytes = download_version(engine, id, in, tip.head, *paths, before);
  if (!bytes) return unexpected(std::move(bytes.error()));

  const std::size_t pruned = tidy_after_download(eng, id, in, tip, *paths);
  // Written once the repository shows idle and the permit is back (check_repo waits for it
  // there): the next download need not wait for this write.
  pending = begin_save(eng);

  log_and_classify(engine, id, in, stored_message(before, tip.head, *bytes, pruned));
  return UpdateOutcome::Updated;
}

}  // namespace

std::string format_size(std::uint64_t bytes) {
  struct Unit {
    std::uint64_t below;
    std::uint64_t divisor;
    int decimals;
    const char* name;
  };
  static constexpr Unit kUnits[] = {
      {1024ULL, 1ULL, 0, "B"},
      {1048576ULL, 1024ULL, 0, "KB"},
      {1073741824ULL, 1048576ULL, 1, "MB"},
      {0, 1073741824ULL, 2, "GB"},
  };
  for (const Unit& u : kUnits) {
    if (u.below != 0 && bytes >= u.below) continue;
    unsigned __int128 scaled = bytes;
    for (int i = 0; i < u.decimals; ++i) scaled *= 10;
    std::uint64_t q = static_cast<std::uint64_t>(scaled / u.divisor);
    const unsigned __int128 twice_rest = (scaled % u.divisor) * 2;
    if (twice_rest > u.divisor || (twice_rest == u.divisor && (q % 2) == 1)) ++q;
    std::string digits = std::to_string(q);
    if (u.decimals > 0) {
      while (digits.size() <= static_cast<std::size_t>(u.decimals)) digits.insert(0, 1, '0');
      digits.insert(digits.size() - static_cast<std::size_t>(u.decimals), 1, ',');
    }
    return digits + " " + u.name;
  }
  return {};
}

}  // namespace qel
