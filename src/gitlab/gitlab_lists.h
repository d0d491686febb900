// GitLab project lists: the signed-in user's projects, and a group's (with its subgroups) or a
// user's projects.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "gitlab/gitlab_records.h"
#include "hosting/host_error.h"
#include "hosting/http_client.h"
#include "hosting/owner_repo.h"

namespace qel {

// One project as a list entry.
OwnerRepo project_to_owner_repo(const gitlab::Project& project);

// Pages through a project list at `base_url` ("?" or "&" and the paging keys are appended):
// pages of 100 by last activity, at most 20 pages; the first failing page fails the whole list.
Expected<std::vector<OwnerRepo>, HostError> gitlab_project_pages(
    const HttpClient& client, const std::string& base_url, const std::optional<std::string>& token);

// The signed-in user's projects on `host`: owned ones, or with `with_orgs` every project they
// are a member of.
Expected<std::vector<OwnerRepo>, HostError> gitlab_user_projects(
    const HttpClient& client, std::string_view host, const std::optional<std::string>& token,
    bool with_orgs);

// The projects of the group `owner_path` (subgroups included), or when there is no such group,
// of the user of that name. The path goes into the URL as one percent-encoded segment. A host
// that is no DNS name (with an optional ":port") names no server: NotFound, nothing sent.
Expected<std::vector<OwnerRepo>, HostError> gitlab_owner_projects(
    const HttpClient& client, std::string_view host, std::string_view owner_path,
    const std::optional<std::string>& token);

}  // namespace qel
