/*
 * Turns the paged model list of the Claude API into AiModel records and connects the AI feature
 * with it. ai_list_models settles which key to use, fetch_ai_models walks the pages with that key
 * and maps each element, and choose_ai_model picks the model to keep. All requests finish before
 * the stored settings are touched, so a failed page leaves them as they were.
 */
#include "ai/model_list.h"

#include <algorithm>

#include "ai/claude_client.h"
#include "ai/json_member.h"
#include "core/lang.h"
#include "core/text.h"
#include "engine/activity_log.h"
#include "engine/engine.h"
#include "engine/save_config.h"
#include "engine/secret_mask.h"

namespace qel {

namespace {

// True when every member along `path` exists and the last is the boolean true.
bool path_true(const Json& root, std::initializer_list<std::string_view> path) {
  const Json* at = &root;
  for (std::string_view key : path) {
    at = json_member(*at, key);
    if (!at) return false;
  }
  return at->is_boolean() && at->get<bool>();
}

std::string string_or_empty(const Json& object, std::string_view key) {
  return json_string_member(object, key).value_or(std::string());
}

}  // namespace

AiModel ai_model_from_element(const Json& element) {
  AiModel m;
  m.id = string_or_empty(element, "id");
  m.displayName = string_or_empty(element, "display_name");
  m.createdAt = json_string_member(element, "created_at");
  // The general flag gates the levels: without it efforts stays empty even when a single level
  // says it is supported, and choose_model then sends no effort. Levels are added in the order of
  // kEffortLevels.
  if (path_true(element, {"capabilities", "effort", "supported"}))
    for (const char* level : kEffortLevels)
      if (path_true(element, {"capabilities", "effort", level, "supported"}))
        m.efforts.emplace_back(level);
  m.structuredOutputs = path_true(element, {"capabilities", "structured_outputs", "supported"});
  return m;
}

Expected<std::vector<AiModel>, std::string> fetch_ai_models(const HttpClient& client,
                                                            const std::string& api_base,
                                                            const std::string& api_key) {
  std::vector<AiModel> models;
  std::optional<std::string> after;
  for (int page = 0; page < kModelListMaxPages; ++page) {
    std::string url = api_base + "/models?limit=100";
    // The first page goes without a cursor; each later one names the last id of the page before
    // it.
    if (after) url += "&after_id=" + percent_encode_segment(*after);
    HttpRequest request = claude_request("GET", std::move(url), api_key);
    request.timeout = kModelListTimeout;

    auto answer = claude_send(client, request);
    if (!answer) return unexpected(std::move(answer.error().text));
    // Without this check an error body that is valid JSON but has no data array would pass as an
    // empty page, and the call would succeed with no models.
    if (answer->status < 200 || answer->status > 299)
      return unexpected(claude_error_text(answer->status, answer->body));
    Json body;
    try {
      body = parse_json_strict(answer->body);
    } catch (const JsonError& e) {
      return unexpected(std::string(e.what()));
    }

    if (const Json* data = json_member(body, "data"); data && data->is_array())
      for (const auto& element : *data) models.push_back(ai_model_from_element(element));
    const Json* more = json_member(body, "has_more");
    const Json* last = json_member(body, "last_id");
    // Going on needs both the flag and a string cursor; with the flag alone the next round would
    // fetch the same page again. A server that always reports more is stopped by the page limit.
    if (!(more && more->is_boolean() && more->get<bool>() && last && last->is_string())) break;
    after = last->get<std::string>();
  }
  std::erase_if(models, [](const AiModel& m) { return m.id.empty(); });
  return models;
}

std::string choose_ai_model(const std::string& current, const std::vector<AiModel>& models) {
  auto listed = [&](std::string_view id) {
    return std::any_of(models.begin(), models.end(), [&](const AiModel& m) { return m.id == id; });
  };
  // The empty list is ruled out here, which is what makes front() below valid.
  if (models.empty() || listed(current)) return current;
  if (listed(kDefaultAiModel)) return kDefaultAiModel;
  return models.front().id;
}

Expected<Snapshot, std::string> ai_list_models(Engine& engine,
                                               const std::optional<std::string>& api_key) {
  // The mask, or nothing typed, means the stored key.
  const std::optional<std::string> stored = stored_ai_api_key(current_settings(engine));
  std::optional<std::string> key = trimmed_secret(resolve_secret_input(api_key, stored));
  // Resolving and trimming can leave nothing, so the stored key gets a second chance before the
  // call gives up, still without a request.
  if (!key) key = stored;
  if (!key)
    return unexpected(tr("Bitte zuerst einen API-Key eingeben.", "Please enter an API key first."));

  auto models = fetch_ai_models(*engine.http_client, claude_api_base(engine.hosts), *key);
  if (!models) return unexpected(std::move(models).error());

  // Counted now because the list is moved into the settings below, and the log entry still needs
  // the number.
  const std::size_t count = models->size();
  engine.stored.with([&](AppConfig& c) {
    Settings& s = c.settings;
    s.aiApiKey = *key;
    // Must come before the next line, which moves the list away.
    s.aiModel = choose_ai_model(s.aiModel, *models);
    s.aiModels = std::move(*models);
    sanitize_settings(s);
  });
  save_config(engine);
  append_log(engine, "info",
             fill("Claude verbunden \u2013 {} Modelle verf\u00fcgbar", {std::to_string(count)}));
  return build_snapshot(engine);
}

}  // namespace qel
