/*
 * Carries out one whole check run in the calling thread. run_check first lets own repositories,
 * found backups and shortcut files change the stored list, and only then copies the ids to check.
 * begin_run claims the shared run state, so one run at most gets past it. check_all collects the
 * results, the functions outside the unnamed namespace turn them into summary, log line and
 * notices without touching the engine, and finish_run publishes these. The stored list may change
 * during a run, so the steps work on copies and look up labels at the end.
 */
#include "engine/check_run.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "backup/folders.h"
#include "backup/url_file.h"
#include "core/lang.h"
#include "core/task_runner.h"
#include "core/text.h"
#include "engine/activity_log.h"
#include "engine/add_repos.h"
#include "engine/adopt.h"
#include "engine/check_repos.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/repo_views.h"
#include "engine/save_config.h"
#include "github/github_lists.h"
#include "gitlab/gitlab_lists.h"
#include "hosting/host_error.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

// The separator goes between items only: one item comes back unchanged, and an empty list gives an
// empty text.
std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

Json text_list(const std::vector<std::string>& items) {
  // Starting from an explicit array keeps an empty list an array in the payload.
  Json list = Json::array();
  for (const std::string& s : items) list.push_back(s);
  return list;
}

// A full name from a service list that can stand as one line of the text given to
// add_from_text: white space or a control character would let it read as more than one
// reference.
bool is_single_token(std::string_view full_name) {
  if (full_name.empty() || has_control_char(full_name)) return false;
  std::size_t pos = 0;
  // next_code_point moves `pos` past the character it returns, so the loop tests whole code points
  // and also finds white space outside ASCII.
  while (pos < full_name.size())
    if (is_unicode_space(next_code_point(full_name, pos))) return false;
  return true;
}

// The user's new own repositories from the GitHub and GitLab accounts, added through
// add_from_text without a check of their own (the run checks them).
void import_own_repos(const std::shared_ptr<Engine>& engine) {
  Engine& eng = *engine;
  // A copy, so no lock is held during the requests below.
  const Settings settings = current_settings(eng);
  if (!settings.githubAutoImport || !settings.backupDir) return;

  std::vector<std::pair<std::string, std::string>> services;  // host, token
  if (auto token = stored_github_token(settings))
    services.emplace_back(eng.hosts.github_web, *token);
  if (auto token = stored_gitlab_token(settings)) services.emplace_back(eng.hosts.gitlab, *token);
  if (services.empty()) return;

  // A repository stored only with a fixed branch does not count as known.
  const std::set<std::string> known = eng.stored.with([](AppConfig& c) {
    // The keys are collected once under the lock; the lookups below then need no lock, however
    // long the service lists are.
    std::set<std::string> keys;
    for (const RepoEntry& r : c.repos)
      if (!kept_branch(r)) keys.insert(repo_key(r));
    return keys;
  });
  const std::vector<std::string>& ignored = settings.githubImportIgnored;

  std::vector<std::string> links;
  for (const auto& [host, token] : services) {
    auto list =
        iequals_ascii(host, eng.hosts.github_web)
            ? github_user_repos(*eng.http_client, eng.hosts, token, settings.githubImportOrgs)
            : gitlab_user_projects(*eng.http_client, host, token, settings.githubImportOrgs);
    // A service that fails costs only its own list: the warning is logged and the other service is
    // still imported.
    if (!list) {
      append_log(eng, "warn",
                 fill("Eigene Repositories auf {} nicht abrufbar: {}",
                      {host, host_error_text(list.error())}));
      continue;
    }
    for (const OwnerRepo& repo : *list) {
      if (repo.fork && !settings.githubImportForks) continue;
      if (!repo.fullName || !is_single_token(*repo.fullName)) continue;
      // Looked up among the repo_key values in `known` and compared exactly with the ignored
      // entries, so it has to keep the same form as both.
      const std::string key = lower_key(host + ":" + *repo.fullName);
      if (known.count(key)) continue;
      bool is_ignored = false;
      for (const std::string& k : ignored) is_ignored = is_ignored || k == key;
      if (is_ignored) continue;
      // The link names the host, so a full name that exists on both services stays tied to the one
      // that listed it.
      links.push_back("https://" + host + "/" + *repo.fullName);
    }
  }
  if (links.empty()) return;

  const AddOutcome added = add_from_text(engine, join(links, "\n"), false);
  // Counts what add_from_text really added, which can be fewer than the links handed over; when
  // nothing was added, nothing is logged.
  if (!added.result.added.empty())
    append_log(eng, "success",
               fill("{} neue eigene Repositories automatisch hinzugefügt",
                    {std::to_string(added.result.added.size())}));
}

// Brings every shortcut file up to date. The pairs are copied under the lock; the files are
// read and written after it is released, a long list in a few runs at once.
void refresh_shortcut_files(Engine& eng) {
  std::vector<std::pair<fs::path, std::string>> shortcuts;
  eng.stored.with([&](AppConfig& c) {
    // Without a backup folder the list stays empty and no file is written.
    if (!c.settings.backupDir) return;
    const fs::path backup_dir = *c.settings.backupDir;
    for (const RepoEntry& r : c.repos) {
      auto folder = repo_folder(backup_dir, eng.hosts, r.host, r.owner, r.name);
      if (folder) shortcuts.emplace_back(std::move(*folder), repo_web_url(eng.hosts, r));
    }
  });
  constexpr std::size_t kPiecesFrom = 256, kPieces = 8;
  for_each_piece(shortcuts.size(), kPiecesFrom, kPieces,
                 [&](std::size_t, std::size_t begin, std::size_t end) {
                   // Each piece touches only its own index range, and the list no longer changes,
                   // so the pieces need no lock among themselves.
                   for (std::size_t i = begin; i < end; ++i)
                     write_repository_url(shortcuts[i].first, shortcuts[i].second);
                 });
}

// Moves the schedule after the run and saves when the last full check moved.
void move_schedule(Engine& eng, const RunSummary& summary, bool reached) {
  // Read once, so the stamp and the retry time start from the same moment. A run cancelled at
  // 10:00 after one check ended Current stamps 10:00 and sets the override to 10:30;
  // next_check_time then answers 10:30, because the override comes before the interval.
  const TimePoint now = eng.now();
  auto stamp_full_check = [&] {
    eng.stored.with([&](AppConfig& c) {
      c.settings.lastFullCheck = now;
      sanitize_settings(c.settings);
    });
    // Called after `stored` is released: saving takes save_lock, which comes before `stored` in
    // the lock order.
    save_config(eng);
  };
  if (summary.offline || summary.cancelled) {
    eng.next_check_override.set(now + std::chrono::minutes(kRetryMinutes));
    if (reached) stamp_full_check();
  } else {
    // Stamped before the override is cleared. The other way round, next_check_time could for a
    // moment count from the old full check and report a run as due. A run over no repositories
    // ends here too unless it was cancelled.
    stamp_full_check();
    eng.next_check_override.set(std::nullopt);
  }
}

}  // namespace

Json run_summary_to_json(const RunSummary& s) {
  Json j = Json::object();
  j["trigger"] = s.trigger;
  j["checked"] = s.checked;
  j["updated"] = text_list(s.updated);
  j["outdated"] = text_list(s.outdated);
  j["failed"] = text_list(s.failed);
  j["cancelled"] = s.cancelled;
  j["offline"] = s.offline;
  return j;
}

RunSummary summarize_run(const std::string& trigger, const std::vector<RunResult>& results,
                         bool cancelled,
                         const std::function<std::string(const std::string&)>& label) {
  // Current, Busy and Cancelled show up only in `checked`. Updated A, Offline B and Busy C give
  // checked 3, updated [A], failed [B] and offline false.
  RunSummary s;
  s.trigger = trigger;
  s.checked = results.size();
  s.cancelled = cancelled;
  bool all_offline = true;
  for (const RunResult& r : results) {
    all_offline = all_offline && r.outcome == UpdateOutcome::Offline;
    switch (r.outcome) {
      case UpdateOutcome::Updated:
        s.updated.push_back(label(r.id));
        break;
      case UpdateOutcome::Outdated:
        s.outdated.push_back(label(r.id));
        break;
      case UpdateOutcome::Failed:
      case UpdateOutcome::Offline:
        s.failed.push_back(label(r.id));
        break;
      // Every outcome is listed and there is no default, so a compiler can warn here when the
      // enumeration grows.
      case UpdateOutcome::Current:
      case UpdateOutcome::Busy:
      case UpdateOutcome::Cancelled:
        break;
    }
  }
  // all_offline is still true when there were no results at all; the second test keeps such an
  // empty run from counting as offline.
  s.offline = all_offline && !s.failed.empty();
  return s;
}

// Failed, Offline, Busy and Cancelled are no proof of contact. A cancelled run made up of these
// alone leaves lastFullCheck as it was.
bool run_reached_any(const std::vector<RunResult>& results) {
  for (const RunResult& r : results) {
    if (r.outcome == UpdateOutcome::Current || r.outcome == UpdateOutcome::Outdated ||
        r.outcome == UpdateOutcome::Updated)
      return true;
  }
  return false;
}

RunLogLine run_summary_log(const RunSummary& s) {
  RunLogLine line;
  // The level depends on the failures alone, so a cancelled run with a failed check is a warning
  // too. The message tests `cancelled` first: a cancelled run whose checks all ended Offline is
  // logged as cancelled.
  line.level = s.failed.empty() ? "success" : "warn";
  if (s.cancelled)
    line.message = "Prüfung abgebrochen";
  else if (s.offline)
    line.message = fill("Keine Verbindung zu GitHub – neuer Versuch in {} Minuten",
                        {std::to_string(kRetryMinutes)});
  else
    line.message = fill("Prüfung abgeschlossen: {} aktualisiert, {} Fehler",
                        {std::to_string(s.updated.size()), std::to_string(s.failed.size())});
  return line;
}

// Gives two notices at most: one for new versions, one for failures. Outdated repositories are
// mentioned only when none was updated. A cancelled automatic run still reports what it got done.
std::vector<RunNotice> run_notices(const RunSummary& s) {
  std::vector<RunNotice> notices;
  if (s.trigger != kAutoTrigger || s.offline) return notices;

  if (const std::size_t n = s.updated.size(); n > 0) {
    const std::string count = std::to_string(n);
    const std::string title =
        n == 1 ? tr("1 Repository gesichert", "1 repository backed up")
               : fill(tr("{} Repositories gesichert", "{} repositories backed up"), {count});
    // Up to three names are written out. From four on, two are named and the rest counted: 5
    // updates give "a, b und 3 weitere". The rest is thus at least 2, and the plural wording fits.
    const std::string names =
        n < 4 ? join(s.updated, ", ")
              : fill(tr("{} und {} weitere", "{} and {} more"),
                     {join({s.updated[0], s.updated[1]}, ", "), std::to_string(n - 2)});
    notices.push_back({title, fill("{}: {}", {tr("Neue Stände", "New versions"), names})});
  } else if (const std::size_t m = s.outdated.size(); m > 0) {
    const std::string body =
        m == 1
            ? fill(tr("{} hat einen neuen Stand.", "{} has a new version."), {s.outdated[0]})
            : fill(tr("{} Repositories haben neue Stände.", "{} repositories have new versions."),
                   {std::to_string(m)});
    notices.push_back({tr("Updates verfügbar", "Updates available"), body});
  }
  if (!s.failed.empty())
    notices.push_back({tr("Einige Sicherungen sind fehlgeschlagen", "Some backups failed"),
                       fill("{}: {}", {tr("Betroffen", "Affected"), join(s.failed, ", ")})});
  return notices;
}

namespace {

// The ids of the repositories a run checks: all that are not paused.
std::vector<std::string> unpaused_ids(Engine& eng) {
  return eng.stored.with([](AppConfig& c) {
    std::vector<std::string> out;
    for (const RepoEntry& r : c.repos)
      if (!r.paused) out.push_back(r.id);
    return out;
  });
}

// Marks the run as started, tells the page and logs it; false when another run got there first.
bool begin_run(Engine& eng, const std::string& trigger, std::size_t total) {
  // Test and claim happen under one hold of the lock, so of two callers arriving together exactly
  // one gets true.
  const bool started = eng.run_state.with([&](RunState& run) {
    if (run.running) return false;
    run.trigger = trigger;
    run.total = total;
    run.done = 0;
    run.startedAt = eng.now();
    run.running = true;
    run.cancelling = false;
    return true;
  });
  if (!started) return false;
  // Cleared only after the claim succeeded: a caller that lost must not take back a cancel meant
  // for the run that is going.
  eng.cancel_requested.exchange(false);
  emit_run_state(eng);
  const std::string count = repo_count_text(total);
  append_log(eng, "info",
             trigger == kAutoTrigger ? fill("Automatische Prüfung von {} gestartet", {count})
                                     : fill("Prüfung von {} gestartet", {count}));
  return true;
}

// The checks: at most 8 in work at a time, one download limit for the whole run. Each check
// counts, tells the page and keeps its result once its save is on disk; one at a time, so the
// count the page sees never goes back.
std::vector<RunResult> check_all(const std::shared_ptr<Engine>& engine,
                                 const std::vector<std::string>& ids, const Settings& settings,
                                 bool download) {
  Engine& eng = *engine;
  DownloadPermits limit(static_cast<std::ptrdiff_t>(settings.parallelDownloads));
  const CheckMode mode = download ? CheckMode::Normal : CheckMode::CheckOnly;
  std::vector<RunResult> results;
  results.reserve(ids.size());
  // for_each_check makes these calls one at a time and returns after the last, so `results` needs
  // no lock and keeps the order of completion.
  for_each_check(engine, ids, limit, mode, [&](const std::string& id, UpdateOutcome outcome) {
    eng.run_state.with([](RunState& run) { ++run.done; });
    emit_run_state(eng);
    results.push_back({id, outcome});
  });
  return results;
}

// The summary, labelled as the list stands now.
RunSummary labelled_summary(Engine& eng, const std::string& trigger,
                            const std::vector<RunResult>& results) {
  // begin_run cleared the flag, so a cancel seen here came later. One that arrives after the last
  // check still marks the run as cancelled.
  const bool cancelled = eng.cancel_requested.load();
  // Copied once under the lock, so labelling takes no lock per result.
  const std::map<std::string, std::string> labels = eng.stored.with([](AppConfig& c) {
    std::map<std::string, std::string> out;
    for (const RepoEntry& r : c.repos) out.emplace(r.id, r.owner + "/" + r.name);
    return out;
  });
  return summarize_run(trigger, results, cancelled, [&](const std::string& id) {
    auto it = labels.find(id);
    // A repository removed during the run is shown by its id.
    return it == labels.end() ? id : it->second;
  });
}

// The schedule moved, the log, the run's end on the page, and the notifications.
void finish_run(Engine& eng, const RunSummary& summary, const std::vector<RunResult>& results) {
  // Moved while the run still counts as running, so whoever sees it ended already finds the new
  // time for the next check.
  move_schedule(eng, summary, run_reached_any(results));
  const RunLogLine line = run_summary_log(summary);
  append_log(eng, line.level, line.message);

  // From here another run may begin, so everything after this that concerns the finished run is
  // taken from `summary`, not from the run state.
  eng.run_state.set(RunState{});
  emit_run_state(eng);
  emit_snapshot(eng);
  send_event(eng, "run-finished", to_compact(run_summary_to_json(summary)));

  for (const RunNotice& notice : run_notices(summary)) notify(eng, notice.title, notice.body);
}

}  // namespace

std::optional<RunSummary> run_check(const std::shared_ptr<Engine>& engine,
                                    const std::string& trigger, bool download) {
  Engine& eng = *engine;
  // Spares the preparations when a run is already going. It claims nothing: two callers can both
  // pass, and begin_run then decides between them.
  if (run_active(eng)) return std::nullopt;

  // Before the checks: own repositories, found backups, shortcut files.
  import_own_repos(engine);
  if (current_settings(eng).autoAdopt) adopt_backups(engine, false, false);
  refresh_shortcut_files(eng);

  // Read after the preparations, which can take a while, so the run uses the current settings and
  // its ids include repositories just imported or adopted.
  const Settings settings = current_settings(eng);
  const std::vector<std::string> ids = unpaused_ids(eng);
  if (!begin_run(eng, trigger, ids.size())) return std::nullopt;
  const std::vector<RunResult> results = check_all(engine, ids, settings, download);
  const RunSummary summary = labelled_summary(eng, trigger, results);
  finish_run(eng, summary, results);
  return summary;
}

void manual_check_task(const std::shared_ptr<Engine>& engine) {
  // The lambda copies the shared pointer, which keeps the engine alive until the run ends. The
  // result is dropped: when another run is going, the task just ends.
  engine->tasks().spawn([engine] { run_check(engine, kManualTrigger, true); });
}

void update_all_task(const std::shared_ptr<Engine>& engine, bool check_only) {
  // run_check takes the opposite sense, whether to download, hence the negation.
  engine->tasks().spawn([engine, check_only] { run_check(engine, kManualTrigger, !check_only); });
}

}  // namespace qel
