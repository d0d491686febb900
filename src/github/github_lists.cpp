/*
 * Collects GitHub repository lists page by page into one vector. Both public functions supply an
 * address and a page limit to list_pages, which fetches, decodes and appends until a short page or
 * the limit ends the loop. An error on a page is returned at once and drops what was gathered
 * before.
 */
#include "github/github_lists.h"

#include <functional>

#include "core/lang.h"
#include "core/text.h"
#include "hosting/api_call.h"
#include "hosting/requests.h"

namespace qel {

namespace {

// Has to equal the per_page=100 in both addresses: with a larger number here, a full first page
// would already count as the last.
constexpr std::size_t kPageSize = 100;

// Pages 1 to `max_pages` of a GitHub list; `url_of(page)` gives each page's address. A page
// shorter than 100 entries is the last one. `refused`: the message for a refused token.
Expected<std::vector<OwnerRepo>, HostError> list_pages(
    const HttpClient& client, const std::optional<std::string>& token, int max_pages,
    const std::function<std::string(int)>& url_of, const std::optional<std::string>& refused) {
  std::vector<OwnerRepo> all;
  // With 250 repositories the pages hold 100, 100 and 50, and the third ends the loop; with
  // exactly 200, a third, empty page does. Reaching max_pages is no error, so a longer list is cut
  // off there.
  for (int page = 1; page <= max_pages; ++page) {
    auto answer = github_call(client, github_request(url_of(page), token), refused);
    if (!answer) return unexpected(std::move(answer).error());
    auto repos = decode_body(answer->body, read_owner_repos);
    if (!repos) return unexpected(std::move(repos).error());
    const std::size_t count = repos->size();
    all.insert(all.end(), std::make_move_iterator(repos->begin()),
               std::make_move_iterator(repos->end()));
    if (count < kPageSize) break;
  }
  return all;
}

}  // namespace

Expected<std::vector<OwnerRepo>, HostError> github_user_repos(const HttpClient& client,
                                                              const Hosts& hosts,
                                                              const std::string& token,
                                                              bool with_orgs) {
  const std::string affiliation = with_orgs ? "owner,collaborator,organization_member" : "owner";
  const std::string base = "https://" + hosts.github_api + "/user/repos?per_page=100&page=";
  // The lambda refers to local strings; list_pages calls it only before returning, while they
  // still exist.
  return list_pages(
      client, token, 20,
      [&](int page) {
        return base + std::to_string(page) + "&sort=pushed&affiliation=" + affiliation +
               "&visibility=all";
      },
      tr("Das GitHub-Token ist ungültig oder abgelaufen.",
         "The GitHub token is invalid or has expired."));
}

Expected<std::vector<OwnerRepo>, HostError> github_owner_repos(
    const HttpClient& client, const Hosts& hosts, std::string_view owner,
    const std::optional<std::string>& token) {
  if (owner.empty()) return unexpected(HostError::not_found());
  const std::string base = "https://" + hosts.github_api + "/users/" +
                           percent_encode_segment(owner) + "/repos?per_page=100&page=";
  // Without a message of its own, a 401 is left to the general status check in github_call.
  return list_pages(
      client, token, 10,
      [&](int page) { return base + std::to_string(page) + "&sort=pushed&type=owner"; },
      std::nullopt);
}

}  // namespace qel
