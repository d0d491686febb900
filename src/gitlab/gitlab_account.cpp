/*
 * Asks a GitLab server who owns a token, with one request whose body becomes the user record.
 */
#include "gitlab/gitlab_account.h"

#include "core/lang.h"
#include "hosting/api_call.h"
#include "hosting/requests.h"

namespace qel {

Expected<gitlab::User, HostError> gitlab_account(const HttpClient& client, std::string_view host,
                                                 const std::string& token) {
  std::string url = "https://";
  url += host;
  url += "/api/v4/user";
  auto answer = gitlab_call(client, gitlab_request(std::move(url), token));
  // Must come before the general error return, which would otherwise pass on the plain NotFound.
  // Other kinds of error go through unchanged.
  if (!answer && answer.error().kind == HostError::Kind::NotFound) {
    return unexpected(
        HostError::message(tr("Das GitLab-Token ist ungültig.", "The GitLab token is invalid.")));
  }
  if (!answer) return unexpected(std::move(answer).error());
  return decode_body(answer->body, gitlab::user_from_body);
}

}  // namespace qel
