/*
 * Asks the GitHub API who owns a token: one request, whose failure is returned at once and whose
 * body becomes the user record.
 */
#include "github/github_account.h"

#include "core/lang.h"
#include "hosting/api_call.h"
#include "hosting/requests.h"

namespace qel {

Expected<ApiUser, HostError> github_account(const HttpClient& client, const Hosts& hosts,
                                            const std::string& token) {
  // The text passed last replaces the general error on a 401.
  auto answer = github_call(
      client, github_request("https://" + hosts.github_api + "/user", token),
      tr("Das Token ist ungültig oder abgelaufen.", "The token is invalid or has expired."));
  if (!answer) return unexpected(std::move(answer).error());
  return decode_body(answer->body, api_user_from_body);
}

}  // namespace qel
