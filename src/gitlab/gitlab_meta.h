// The two GitLab API requests of a metadata refresh: the project and the head commit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "gitlab/gitlab_records.h"
#include "hosting/host_error.h"
#include "hosting/http_client.h"
#include "hosting/meta_rules.h"
#include "hosting/repo_meta.h"

namespace qel {

// GET https://{host}/api/v4/projects/{owner%2Fname}: description, stars, archived, private
// (any visibility but "public") and the avatar (the project's, else its namespace's; only an
// https address is kept).
Expected<MetaAnswer, HostError> gitlab_project_meta(const HttpClient& client, std::string_view host,
                                                    std::string_view owner, std::string_view name,
                                                    const std::optional<std::string>& token);

// GET .../projects/{id}/repository/commits/{head}: title, author name and commit date as sent.
Expected<CommitInfo, HostError> gitlab_head_commit(const HttpClient& client, std::string_view host,
                                                   std::string_view owner, std::string_view name,
                                                   const std::string& head,
                                                   const std::optional<std::string>& token);

// `visibility` present and not exactly "public".
bool gitlab_is_private(const gitlab::Project& project);
// The avatar to keep: the project's when it has one, else the namespace's, and only when that
// one address begins with "https://".
std::optional<std::string> gitlab_avatar(const gitlab::Project& project);

}  // namespace qel
