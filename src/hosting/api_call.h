// The road of one API request shared by every GitHub and GitLab caller: send, judge the status,
// decode the body. A send that fails is `Offline` with the client's error chain, a refused status
// is the service's `HostError`, a body that does not decode is `Offline` with the reader's text.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/expected.h"
#include "core/json.h"
#include "hosting/host_error.h"
#include "hosting/http_client.h"

namespace qel {

// Sends a request built by `github_request`; ok statuses (2xx and 304) give the answer. With
// `refused`, a 401 (the token was refused) is that finished message instead of its status.
Expected<HttpResponse, HostError> github_call(
    const HttpClient& client, const HttpRequest& request,
    const std::optional<std::string>& refused = std::nullopt);
// Sends a request built by `gitlab_request`; 2xx gives the answer.
Expected<HttpResponse, HostError> gitlab_call(const HttpClient& client, const HttpRequest& request);

// `read(body)` with a reading error (JsonError) turned into `Offline` carrying its text.
template <class Read>
auto decode_body(std::string_view body, Read&& read) -> Expected<decltype(read(body)), HostError> {
  try {
    return read(body);
  } catch (const JsonError& e) {
    return unexpected(HostError::offline(std::string("error decoding response body: ") + e.what()));
  }
}

}  // namespace qel
