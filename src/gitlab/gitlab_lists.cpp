/*
 * Builds project lists from a GitLab server. The functions for a user or an owner only assemble
 * addresses; gitlab_project_pages adds the paging keys and fetches page after page, and
 * project_to_owner_repo converts each project into the entry type shared with GitHub. An owner's
 * list may run the paging twice, first as a group and then as a user.
 */
#include "gitlab/gitlab_lists.h"

#include "core/text.h"
#include "gitlab/gitlab_meta.h"
#include "hosting/api_call.h"
#include "hosting/meta_rules.h"
#include "hosting/repo_refs.h"
#include "hosting/requests.h"

namespace qel {

namespace {

// Tied to per_page=100 in the address, since a page with fewer projects is taken as the last.
constexpr std::size_t kPageSize = 100;
// Caps a list at 20 times 100, so 2000 projects; later ones are left out without an error.
constexpr int kMaxPages = 20;

std::string api_base(std::string_view host) {
  std::string url = "https://";
  url += host;
  url += "/api/v4/";
  return url;
}

}  // namespace

OwnerRepo project_to_owner_repo(const gitlab::Project& project) {
  OwnerRepo r;
  r.name = project.path;
  r.fullName = project.path_with_namespace;
  r.isPrivate = gitlab_is_private(project);
  r.description = kept_description(project.description);
  r.stars = project.star_count;
  r.fork = project.forked;
  r.archived = project.archived;
  r.pushedAt = project.last_activity_at;
  return r;
}

Expected<std::vector<OwnerRepo>, HostError> gitlab_project_pages(
    const HttpClient& client, const std::string& base_url,
    const std::optional<std::string>& token) {
  // The group address already has a query and gets "&per_page=100"; the user address has none and
  // gets "?per_page=100".
  const std::string prefix =
      base_url + (base_url.find('?') != std::string::npos ? "&" : "?") + "per_page=100&page=";
  std::vector<OwnerRepo> all;
  for (int page = 1; page <= kMaxPages; ++page) {
    const std::string url = prefix + std::to_string(page) + "&order_by=last_activity_at";
    auto answer = gitlab_call(client, gitlab_request(url, token));
    if (!answer) return unexpected(std::move(answer).error());
    auto projects = decode_body(answer->body, gitlab::projects_from_body);
    if (!projects) return unexpected(std::move(projects).error());
    for (const auto& p : *projects) all.push_back(project_to_owner_repo(p));
    if (projects->size() < kPageSize) break;
  }
  return all;
}

Expected<std::vector<OwnerRepo>, HostError> gitlab_user_projects(
    const HttpClient& client, std::string_view host, const std::optional<std::string>& token,
    bool with_orgs) {
  const std::string base = api_base(host) + "projects?" +
                           (with_orgs ? "membership=true" : "owned=true") + "&simple=false";
  return gitlab_project_pages(client, base, token);
}

Expected<std::vector<OwnerRepo>, HostError> gitlab_owner_projects(
    const HttpClient& client, std::string_view host, std::string_view owner_path,
    const std::optional<std::string>& token) {
  if (!is_valid_host(host) || owner_path.empty()) return unexpected(HostError::not_found());
  const std::string segment = percent_encode_segment(owner_path);
  auto group = gitlab_project_pages(
      client, api_base(host) + "groups/" + segment + "/projects?include_subgroups=true", token);
  // An existing group without projects is a success with an empty list and ends here. Only
  // NotFound leads on to the user address; another error is returned, so that it is not mistaken
  // for a missing group.
  if (group || group.error().kind != HostError::Kind::NotFound) return group;
  return gitlab_project_pages(client, api_base(host) + "users/" + segment + "/projects", token);
}

}  // namespace qel
