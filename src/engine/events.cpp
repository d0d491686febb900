/*
 * Turns engine state into named JSON events for the page, and into tooltip and notification calls
 * on the engine's ports. State is copied out under its lock, built into text and handed to
 * send_event once that lock is gone. The activity map is shared: set_repo_activity and
 * emit_repo_progress write it before they send.
 */
#include "engine/events.h"

#include "core/json.h"
#include "core/lang.h"
#include "core/text.h"
#include "engine/repo_views.h"
#include "engine/snapshot.h"
#include "engine/wire_json.h"

namespace qel {

void send_event(Engine& engine, std::string_view name, std::string json_payload) {
  if (!engine.ports.events) return;
  try {
    // The sink gets strings of its own, so it may keep them after the caller's view has gone.
    engine.ports.events->emit(std::string(name), std::move(json_payload));
  } catch (...) {
    // A failed delivery is dropped.
  }
}

void emit_snapshot(Engine& engine) {
  const Snapshot snap = build_snapshot(engine);
  std::string payload;
  bool built = true;
  try {
    // Only the text building is guarded, so a failure costs the event but not the tooltip, which
    // needs just snap.repos.
    payload = snapshot_text(snap);
  } catch (const std::exception&) {
    built = false;  // a backup folder that is not UTF-8 cannot be written
  }
  if (built) send_event(engine, "snapshot", std::move(payload));
  // The views just built serve the tooltip too: each repository folder is listed once.
  update_tray_tooltip(engine, snap.repos);
}

void emit_run_state(Engine& engine) {
  const RunState run = engine.run_state.copy();
  send_event(engine, "run-state", to_compact(run_state_to_json(run)));
  send_event(engine, "next-check", to_compact(json_time_or_null(next_check_time(engine))));
}

void emit_repo_updated(Engine& engine, std::string_view id) {
  std::optional<RepoEntry> entry;
  Settings settings;
  // Entry and settings are copied under one lock, so both belong to the same moment; the pointer
  // must not leave the lambda.
  engine.stored.with([&](AppConfig& c) {
    if (const RepoEntry* r = stored_repo(engine, c, id)) {
      entry = *r;
      settings = c.settings;
    }
  });
  if (!entry) {
    emit_repo_removed(engine, id);
    return;
  }
  send_event(engine, "repo-updated", repo_view_text(repo_view(engine, *entry, settings)));
}

void emit_repo_removed(Engine& engine, std::string_view id) {
  send_event(engine, "repo-removed", to_compact(Json(std::string(id))));
}

void emit_repo_progress(Engine& engine, std::string_view id, const RepoActivity& activity) {
  // There is no idle check here: an idle activity would be stored and break the rule that absence
  // means idle.
  engine.activity_map.with([&](ActivityMap& m) { m[std::string(id)] = activity; });
  send_event(engine, "repo-progress", to_compact(repo_progress_to_json(id, activity)));
}

void emit_toast(Engine& engine, std::string_view kind, std::string_view text) {
  send_event(engine, "toast", to_compact(toast_to_json(kind, text)));
}

void set_repo_activity(Engine& engine, std::string_view id, const RepoActivity& activity) {
  engine.activity_map.with([&](ActivityMap& m) {
    if (activity.is_idle())
      m.erase(std::string(id));
    else
      m[std::string(id)] = activity;
  });
  emit_repo_updated(engine, id);
}

std::string tray_tooltip_text(std::size_t repos, std::size_t updates, std::size_t failed) {
  const std::string n = std::to_string(repos), u = std::to_string(updates),
                    e = std::to_string(failed);
  // For 3 repositories, 1 update and 0 failures the English text is "Qel – 3 repositories · 1 with
  // updates"; with 0 repositories only the first part remains.
  std::string text = qel::fill(tr("Qel – {} Repositories", "Qel – {} repositories"), {n});
  if (updates > 0) text += qel::fill(tr(" · {} mit Update", " · {} with updates"), {u});
  if (failed > 0) text += qel::fill(tr(" · {} Fehler", " · {} failed"), {e});
  if (repos > 0 && updates == 0 && failed == 0) text += tr(" · alles aktuell", " · all up to date");
  return text;
}

void update_tray_tooltip(Engine& engine, const std::vector<RepoView>& views) {
  if (!engine.ports.tray) return;
  std::size_t updates = 0, failed = 0;
  for (const auto& v : views) {
    // A view has one status, so it adds to at most one tally; other statuses count only in the
    // total.
    if (v.status == "outdated" || v.status == "missing") ++updates;
    if (v.status == "error") ++failed;
  }
  const std::string text = tray_tooltip_text(views.size(), updates, failed);
  try {
    engine.ports.tray->set_tooltip(text);
  } catch (...) {
    // A refused tooltip stays as it was.
  }
}

void update_tray_tooltip(Engine& engine) {
  // Checked before the overload checks it again, so no views are built without a tray.
  if (!engine.ports.tray) return;
  update_tray_tooltip(engine, repo_views(engine));
}

void notify(Engine& engine, const std::string& title, const std::string& body) {
  if (!engine.ports.notifier || !current_settings(engine).notifications) return;
  try {
    engine.ports.notifier->show(title, body);
  } catch (...) {
    // Errors of the notification service are dropped.
  }
}

}  // namespace qel
