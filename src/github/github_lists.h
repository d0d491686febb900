// GitHub repository lists: the signed-in user's own, and any user's or organisation's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "core/hosts.h"
#include "hosting/host_error.h"
#include "hosting/http_client.h"
#include "hosting/owner_repo.h"

namespace qel {

// The signed-in user's repositories (with `with_orgs` also those of their organisations and
// collaborations), newest push first: pages of 100, at most 20 pages. A 401 is the token message;
// the first failing page fails the whole list.
Expected<std::vector<OwnerRepo>, HostError> github_user_repos(const HttpClient& client,
                                                              const Hosts& hosts,
                                                              const std::string& token,
                                                              bool with_orgs);

// The repositories that `owner` (a user or an organisation) owns, newest push first: pages of
// 100, at most 10 pages. The owner text goes into the path as one percent-encoded segment; an
// empty owner names nobody (NotFound, nothing sent).
Expected<std::vector<OwnerRepo>, HostError> github_owner_repos(
    const HttpClient& client, const Hosts& hosts, std::string_view owner,
    const std::optional<std::string>& token);

}  // namespace qel
