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

Expected<UpdateOutcome, HostError> check_and_download_holding(const std::shared_ptr<Engine>& engine,
                                                              const std::string& id,
                                                              DownloadPermits& limit,
                                                              CheckMode mode, HeldPermit& permit,
                                                              std::optional<PendingSave>& pending) {
  Engine& eng = *engine;
  // The repository, the settings, the token.
  const std::optional<RepoEntry> found = find_repo(eng, id);
  if (!found) return unexpected(unknown_repo());
  const RepoEntry& repo = *found;
  const Settings settings = current_settings(eng);
  const std::optional<std::string> token = token_for_host(eng.hosts, settings, repo.host);
  const std::string label = repo_label(repo);
  // A host that is no DNS name is never contacted.
  if (!is_valid_host(repo.host))
    return unexpected(
        HostError::message(tr("Ungültiger Servername – dieses Repository wird nicht abgefragt.",
                              "Invalid server name – this repository is not contacted.")));
  if (eng.cancel_requested.load()) return unexpected(HostError::cancelled());

  // The branch head.
  auto heads =
      fetch_remote_heads(*eng.http_client, eng.hosts, repo.host, repo.owner, repo.name, token);
  if (!heads) return unexpected(std::move(heads.error()));
  // An empty kept branch counts as none, as everywhere else.
  const std::string branch = kept_branch(repo).value_or(heads->default_branch);
  std::optional<std::string> head_sha;
  for (const BranchHead& h : heads->heads) {
    if (h.name == branch) {
      head_sha = h.sha;
      break;
    }
  }
  if (!head_sha) return unexpected(HostError::branch_missing(branch));
  const std::string head = *head_sha;

  // The remote state; the first head seen counts as seen.
  const TimePoint checked_at = eng.now();
  eng.stored.with([&](AppConfig& c) {
    RepoEntry* r = stored_repo(eng, c, id);
    if (!r) return;
    r->remote.defaultBranch = heads->default_branch;
    r->remote.sha = head;
    r->remote.checkedAt = checked_at;
    r->remote.error.reset();
    if (!r->seenSha) {
      r->seenSha = head;
      r->seenAt = checked_at;
    }
  });

  // Metadata, save, tell the page. A check that ends without a download waits for the write
  // of this save at its very end (check_repo); one that downloads waits for it first.
  refresh_remote_meta(eng, id, head, repo, token);
  pending = begin_save(eng);
  emit_repo_updated(eng, id);

  // Watch-only repositories only report.
  if (mode != CheckMode::Force) {
    if (auto fresh = find_repo(eng, id); fresh && fresh->watchOnly)
      return compare_url(eng.hosts, *fresh) ? UpdateOutcome::Outdated : UpdateOutcome::Current;
  }

  // What is stored already.
  const VersionMatch before = match_versions(versions_of(eng, settings, repo, branch), head);
  if (before.newest_holds_head && mode != CheckMode::Force) return UpdateOutcome::Current;
  if (mode == CheckMode::CheckOnly) return UpdateOutcome::Outdated;
  if (!settings.backupDir)
    return unexpected(HostError::message(
        tr("Bitte zuerst einen Backup-Ordner festlegen.", "Please choose a backup folder first.")));

  finish_save(eng, *pending);
  pending.reset();

  // A download permit, held by the caller until the repository is idle again.
  set_repo_activity(eng, id, RepoActivity::queued());
  permit.emplace(limit.acquire());
  if (eng.cancel_requested.load()) return unexpected(HostError::cancelled());
  set_repo_activity(eng, id, RepoActivity::downloading(0, std::nullopt, 0));

  // The folder and the file names.
  const std::optional<fs::path> folder =
      repo_folder(*settings.backupDir, eng.hosts, repo.host, repo.owner, repo.name);
  if (!folder)
    return unexpected(HostError::message(
        tr("Für dieses Repository lässt sich im Backup-Ordner kein Ordner anlegen.",
           "This repository can’t have a folder in the backup folder.")));
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return unexpected(HostError::file(ec.message()));

  const std::string file_name = before.matching && before.newest_holds_head
                                    ? before.matching->fileName
                                    : version_file_name(repo.name, branch, eng.now(), head);
  const std::string partial_name = fill(".{}.part", {file_name});
  if (!fits_file_name(partial_name))
    return unexpected(
        HostError::file(std::make_error_code(std::errc::filename_too_long).message()));
  const fs::path final_path = *folder / file_name;
  const fs::path partial_path = *folder / partial_name;

  // The download.
  EmitRepoProgress progress(engine, id);
  auto bytes = download_archive(*eng.http_client, eng.hosts, repo.host, repo.owner, repo.name, head,
                                token, partial_path, std::ref(progress), eng.cancel_requested);
  if (!bytes) return unexpected(std::move(bytes.error()));

  // The final name; an older file of the same commit goes.
  fs::rename(partial_path, final_path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(partial_path, ignored);
    return unexpected(HostError::file(ec.message()));
  }
  if (before.matching && before.matching->path != final_path) {
    std::error_code ignored;
    fs::remove(before.matching->path, ignored);
  }

  // Shortcut file, pruning (never the file just stored), download time, save.
  write_repository_url(*folder, repo_web_url(eng.hosts, repo));
  const std::size_t pruned =
      prune_versions(versions_of(eng, settings, repo, branch), settings.keepVersions, file_name);
  stamp_repo(eng, id);
  // Written once the repository shows idle and the permit is back (check_repo waits for it
  // there): the next download need not wait for this write.
  pending = begin_save(eng);

  // Log, and the automatic classification.
  append_log(eng, "success", stored_message(before, head, *bytes, pruned), label);
  if (settings.aiAuto && stored_ai_api_key(settings) && !repo.ai && eng.ports.analyze_repo)
    eng.tasks().spawn([engine, id, fn = eng.ports.analyze_repo] { fn(engine, id); });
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
