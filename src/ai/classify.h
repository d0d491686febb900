// The classification of one repository through the Claude Messages API: one request, repaired
// when the service rejects a part of it, retried a bounded number of times on rate limits and
// overload, and the answer read into a Classification.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "ai/classify_answer.h"
#include "ai/classify_prompt.h"
#include "core/expected.h"
#include "core/time.h"
#include "hosting/http_client.h"

namespace qel {

class Engine;

inline constexpr int kClassifyMaxAttempts = 5;
inline constexpr int kClassifyRetryBelow = 3;  // waits after attempts 1 and 2 only
inline constexpr std::chrono::seconds kClassifyRetryStep{4};
inline constexpr std::chrono::seconds kClassifyTimeout{300};

// What a classification needs besides its arguments.
struct ClassifyEnv {
  std::string api_base;  // claude_api_base(hosts)
  // The pause before a retry. False: the program is stopping; the call ends with the error of
  // the answer that asked for the pause.
  std::function<bool(std::chrono::seconds)> sleep;
  std::function<TimePoint()> now;  // for analyzedAt
};

// The engine's hosts, its task runner's interruptible sleep and its clock.
ClassifyEnv classify_env(Engine& engine);

// Classifies one repository. `api_key` is trimmed and not empty; `effort` one of "low",
// "medium", "high", "xhigh", "max" or none. Sends at most five requests. Touches no stored
// state, logs nothing; fails with one text in the current language.
Expected<Classification, std::string> claude_classify(const HttpClient& client,
                                                      const ClassifyEnv& env,
                                                      const std::string& api_key,
                                                      const std::string& model,
                                                      const std::optional<std::string>& effort,
                                                      bool structured, const RepoFacts& facts);

}  // namespace qel
