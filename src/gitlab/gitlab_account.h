// The GitLab account behind a token.
#pragma once

#include <string>
#include <string_view>

#include "core/expected.h"
#include "gitlab/gitlab_records.h"
#include "hosting/host_error.h"
#include "hosting/http_client.h"

namespace qel {

// GET /api/v4/user on `host` with `token`. A token the server does not know (404) is the
// message that the token is invalid; 401 and 403 are the usual token messages.
Expected<gitlab::User, HostError> gitlab_account(const HttpClient& client, std::string_view host,
                                                 const std::string& token);

}  // namespace qel
