// The GitHub account behind a token.
#pragma once

#include <string>

#include "core/expected.h"
#include "core/hosts.h"
#include "github/github_records.h"
#include "hosting/host_error.h"
#include "hosting/http_client.h"

namespace qel {

// GET /user with `token`. A refused token (401) is the token message.
Expected<ApiUser, HostError> github_account(const HttpClient& client, const Hosts& hosts,
                                            const std::string& token);

}  // namespace qel
