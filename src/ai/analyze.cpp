/*
 * Takes one repository from its stored entry to a stored classification. The settings, the key and
 * a copy of the entry are read first, then the contents are gathered and sent through
 * claude_classify, and the outcome goes to the config, the log and an event. The entry is a copy
 * and the request can take minutes, so the answer is written back by looking the id up again. The
 * shared set `analyzing_ids` keeps two analyses of the same id apart.
 */
#include "ai/analyze.h"

#include <utility>

#include "ai/classify.h"
#include "ai/model_choice.h"
#include "ai/repo_contents.h"
#include "core/lang.h"
#include "core/text.h"
#include "engine/activity_log.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/repo_views.h"
#include "engine/save_config.h"

namespace qel {

namespace {

AnalysisError refusal(std::string text) { return AnalysisError{std::move(text), true}; }

// Holds the id in `analyzing_ids` until done() or the end of the scope.
class AnalyzingMark {
 public:
  AnalyzingMark(Engine& engine, std::string id) : engine_(engine), id_(std::move(id)) {}
  AnalyzingMark(const AnalyzingMark&) = delete;
  AnalyzingMark& operator=(const AnalyzingMark&) = delete;
  ~AnalyzingMark() { done(); }
  // `held_` limits the release to one erase. Without it the destructor would erase again after an
  // explicit done() and could take away the id that a newer analysis of the same repository has
  // inserted since.
  void done() {
    if (held_) engine_.analyzing_ids.with([&](std::set<std::string>& ids) { ids.erase(id_); });
    held_ = false;
  }

 private:
  Engine& engine_;
  std::string id_;
  bool held_ = true;
};

RepoFacts facts_of(const RepoEntry& repo, const std::string& branch, RepoContents contents) {
  RepoFacts f;
  f.owner = repo.owner;
  f.name = repo.name;
  f.branch = branch;
  f.description = repo.meta.description;
  f.language = repo.meta.language;
  f.stars = repo.meta.stars;
  f.archived = repo.meta.archived;
  f.listing = std::move(contents.listing);
  // Name and text are set together or not at all; without a README both stay absent and user_text
  // writes its line for that case.
  if (contents.readme) {
    f.readmeName = std::move(contents.readme->name);
    f.readmeText = std::move(contents.readme->text);
  }
  return f;
}

}  // namespace

Expected<AiInfo, AnalysisError> analyze_repo(Engine& engine, const std::string& id) {
  const Settings settings = current_settings(engine);
  const std::optional<std::string> key = stored_ai_api_key(settings);
  if (!key) {
    return unexpected(
        refusal(tr("Bitte in den Einstellungen unter „KI“ einen Claude-API-Key hinterlegen.",
                   "Please add a Claude API key under Settings → AI.")));
  }
  const std::optional<RepoEntry> repo = find_repo(engine, id);
  if (!repo) return unexpected(refusal(tr("Unbekanntes Repository.", "Unknown repository.")));
  // The insert is both the test and the claim, in one `with` call. A separate lookup before it
  // would let two callers pass for the same id.
  const bool inserted =
      engine.analyzing_ids.with([&](std::set<std::string>& ids) { return ids.insert(id).second; });
  if (!inserted) {
    return unexpected(
        refusal(tr("Die Analyse läuft bereits.", "The analysis is already running.")));
  }
  // Must come after the successful insert: a mark made by a refused call would erase the id of the
  // analysis that is still running.
  AnalyzingMark mark(engine, id);
  emit_repo_updated(engine, id);

  const std::string branch = effective_branch(*repo).value_or("main");
  RepoContents contents = gather_repo_contents(engine, settings, *repo, branch);
  // The stored version's short commit when there was one, readable or not; else the head.
  const std::optional<std::string> sha =
      contents.version_sha ? contents.version_sha : repo->remote.sha;
  const ModelChoice choice = choose_model(settings);
  // `contents` is moved away here, so `sha` has to be taken from it before this call.
  auto answer =
      claude_classify(*engine.http_client, classify_env(engine), *key, choice.model, choice.effort,
                      choice.structured, facts_of(*repo, branch, std::move(contents)));
  // Released before the "repo-updated" of either outcome, so that a listener reading
  // `analyzing_ids` on that event no longer finds this analysis there.
  mark.done();

  const std::string label = repo->owner + "/" + repo->name;
  if (!answer) {
    std::string text = std::move(answer.error());
    append_log(engine, "error", fill("KI-Analyse fehlgeschlagen: {}", {text}), label);
    emit_repo_updated(engine, id);
    return unexpected(AnalysisError{std::move(text), false});
  }

  const Classification& c = answer.value();
  AiInfo info{c.title, c.category, c.game, c.summary, c.tags, c.model, sha, c.analyzedAt};
  // Only `ai` of the entry that has the id now: other fields may have changed meanwhile.
  engine.stored.with([&](AppConfig& cfg) {
    // An id that was removed during the request matches no entry, and the answer is then not
    // stored.
    for (RepoEntry& r : cfg.repos) {
      if (r.id == id) {
        r.ai = info;
        break;
      }
    }
  });
  save_config(engine);
  append_log(
      engine, "success",
      fill("KI-Einordnung: {} ({} · {} + {} Tokens)",
           {c.title, c.model, std::to_string(c.inputTokens), std::to_string(c.outputTokens)}),
      label);
  emit_repo_updated(engine, id);
  return info;
}

// The result can be dropped because analyze_repo has by then logged the outcome itself; a refusal
// leaves no log entry.
void analyze_repo_task(const std::shared_ptr<Engine>& engine, const std::string& id) {
  (void)analyze_repo(*engine, id);
}

}  // namespace qel
