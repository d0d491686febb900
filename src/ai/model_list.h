// The list of models the user's Claude API key may use, and connecting the AI feature with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/json.h"
#include "engine/settings.h"
#include "engine/snapshot.h"
#include "hosting/http_client.h"

namespace qel {

class Engine;

inline constexpr int kModelListMaxPages = 10;
inline constexpr std::chrono::seconds kModelListTimeout{20};
inline constexpr const char* kEffortLevels[] = {"low", "medium", "high", "xhigh", "max"};

// One element of the answer's `data` array as a model; fields of another type count as
// missing (an empty id: the caller drops the model).
AiModel ai_model_from_element(const Json& element);

// Every model of up to ten pages of the model list, in the order delivered, those without an id
// left out. Fails with the text of the first page that fails; nothing of earlier pages is kept.
Expected<std::vector<AiModel>, std::string> fetch_ai_models(const HttpClient& client,
                                                            const std::string& api_base,
                                                            const std::string& api_key);

// The model to keep: `current` when listed; else the default model when listed, else the
// first one. An empty list keeps `current`.
std::string choose_ai_model(const std::string& current, const std::vector<AiModel>& models);

// Connects the AI feature: the key (`api_key` trimmed; blank, absent or the secret mask take
// the stored key), its model list, the stored key, models and chosen model, a save and a log
// entry. Nothing is stored when a page fails.
Expected<Snapshot, std::string> ai_list_models(Engine& engine,
                                               const std::optional<std::string>& api_key);

}  // namespace qel
