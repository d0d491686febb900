// The events that push the engine's state to the page, the repository activity, the tray
// tooltip and desktop notifications. Every event is sent after all locks are released; one that
// cannot be built or delivered is dropped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/live_state.h"
#include "engine/repo_views.h"

namespace qel {

// Sends one event with a compact JSON payload to the page; a failure is dropped.
void send_event(Engine& engine, std::string_view name, std::string json_payload);

// "snapshot" with build_snapshot (left out when it cannot be written), then the tray tooltip.
void emit_snapshot(Engine& engine);
// "run-state", then always "next-check" (an RFC 3339 time or null).
void emit_run_state(Engine& engine);
// "repo-updated" with the repository's view, or "repo-removed" when the id is not stored.
void emit_repo_updated(Engine& engine, std::string_view id);
// "repo-removed" with the id as a JSON text.
void emit_repo_removed(Engine& engine, std::string_view id);
// Stores a downloading activity for the id and sends "repo-progress" {id, activity}. The
// download's reporter decides how often (at most every 120 ms).
void emit_repo_progress(Engine& engine, std::string_view id, const RepoActivity& activity);
// "toast" {kind, text}.
void emit_toast(Engine& engine, std::string_view kind, std::string_view text);

// Writes the repository's activity (idle removes its entry), then emit_repo_updated.
void set_repo_activity(Engine& engine, std::string_view id, const RepoActivity& activity);

// "Qel – {n} Repositories" (German) or "Qel – {n} repositories" (English), then " · {u} mit
// Update" / " · {u} with updates", " · {e} Fehler" / " · {e} failed", or " · alles aktuell" /
// " · all up to date" when there are repositories and neither; in the current language.
std::string tray_tooltip_text(std::size_t repos, std::size_t updates, std::size_t failed);
// Counts the views ("outdated" and "missing" are updates, "error" failures) and sets the
// tooltip of the tray icon.
void update_tray_tooltip(Engine& engine);
// The same from views built a moment ago.
void update_tray_tooltip(Engine& engine, const std::vector<RepoView>& views);

// A desktop notification, when notifications are on in the current settings.
void notify(Engine& engine, const std::string& title, const std::string& body);

}  // namespace qel
