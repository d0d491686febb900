/*
 * Sends the classification request and decides after each answer whether to read it, repair the
 * request, wait or give up. The body and the fallback flag live across the attempts, so a repair
 * stays in force for the later ones, while the HttpRequest is built anew each time. A failure to
 * send or receive ends the call at once.
 */
#include "ai/classify.h"

#include "ai/claude_client.h"
#include "ai/classify_request.h"
#include "engine/engine.h"

namespace qel {

namespace {

bool retried_status(std::uint16_t status) {
  return status == 429 || status == 500 || status == 502 || status == 503 || status == 529;
}

}  // namespace

// The lambdas hold the engine by reference, so the result must not outlive it.
ClassifyEnv classify_env(Engine& engine) {
  ClassifyEnv env;
  env.api_base = claude_api_base(engine.hosts);
  env.sleep = [&engine](std::chrono::seconds d) { return engine.tasks().sleep_for(d); };
  env.now = [&engine] { return engine.now(); };
  return env;
}

Expected<Classification, std::string> claude_classify(const HttpClient& client,
                                                      const ClassifyEnv& env,
                                                      const std::string& api_key,
                                                      const std::string& model,
                                                      const std::optional<std::string>& effort,
                                                      bool structured, const RepoFacts& facts) {
  Json body = classify_body(model, effort, structured, facts);
  bool fallbacks = uses_fallbacks(model);
  // Repairs and waits share this counter. A 429 on attempt 3 ends the call even if attempts 1 and
  // 2 were spent on repairs.
  for (int attempt = 1;; ++attempt) {
    HttpRequest request = claude_request("POST", env.api_base + "/messages", api_key);
    if (fallbacks) request.header(kFallbackBetaHeader, kFallbackBeta);
    request.timeout = kClassifyTimeout;
    request.body = attempt_body(body, fallbacks);

    auto answer = claude_send(client, request);
    if (!answer) return unexpected(std::move(answer.error().text));
    const HttpResponse& r = *answer;
    if (r.status >= 200 && r.status <= 299)
      return read_classification(r.body, model, env.now ? env.now() : TimePoint{});

    // The attempt is checked before apply_fix_up because that call changes the body. FixUp::None
    // means nothing was removed, so sending again would only repeat the rejection.
    if (r.status == 400 && attempt < kClassifyMaxAttempts &&
        apply_fix_up(body, fallbacks, r.body) != FixUp::None)
      continue;
    if (retried_status(r.status) && attempt < kClassifyRetryBelow) {
      // Waits 4 seconds after attempt 1 and 8 after attempt 2; without a sleep function the retry
      // follows at once.
      if (!env.sleep || env.sleep(kClassifyRetryStep * attempt)) continue;
    }
    return unexpected(claude_error_text(r.status, r.body));
  }
}

}  // namespace qel
