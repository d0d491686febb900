/*
 * Sends a request and turns both transport failures and error statuses into a HostError, so
 * callers get a response only when the status checks let it pass.
 */
#include "hosting/api_call.h"

#include "hosting/requests.h"

namespace qel {

Expected<HttpResponse, HostError> github_call(const HttpClient& client, const HttpRequest& request,
                                              const std::optional<std::string>& refused) {
  auto answer = client.send(request);
  if (!answer) return unexpected(error_chain_text(std::move(answer).error()));
  // Comes before the general check so that the caller's text wins for a 401.
  if (refused && answer->status == 401) return unexpected(HostError::message(*refused));
  if (auto err = github_status(answer->status, answer->headers)) return unexpected(*err);
  return std::move(answer).value();
}

// Takes no message for a refused token; gitlab_account swaps the returned error instead.
Expected<HttpResponse, HostError> gitlab_call(const HttpClient& client,
                                              const HttpRequest& request) {
  auto answer = client.send(request);
  if (!answer) return unexpected(error_chain_text(std::move(answer).error()));
  if (auto err = gitlab_status(answer->status)) return unexpected(*err);
  return std::move(answer).value();
}

}  // namespace qel
