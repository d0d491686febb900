/*
 * Fetches a project's metadata and its head commit from a GitLab server. Both requests start from
 * project_url, go through gitlab_call and are decoded before fields are copied; the first failure
 * is returned. The privacy rule is a function of its own because the project lists apply it too.
 */
#include "gitlab/gitlab_meta.h"

#include "hosting/api_call.h"
#include "hosting/requests.h"

namespace qel {

namespace {

// Owner and name form one encoded segment, so group and tool become group%2Ftool; a bare slash
// would split the path.
std::string project_url(std::string_view host, std::string_view owner, std::string_view name) {
  std::string url = "https://";
  url += host;
  url += "/api/v4/projects/";
  url += gitlab_project_id(owner, name);
  return url;
}

}  // namespace

// GitLab's "internal" therefore counts as private, while a project without the key does not.
bool gitlab_is_private(const gitlab::Project& project) {
  return project.visibility && *project.visibility != "public";
}

std::optional<std::string> gitlab_avatar(const gitlab::Project& project) {
  std::optional<std::string> chosen = project.avatar_url;
  if (!chosen && project.ns) chosen = project.ns->avatar_url;
  if (chosen && chosen->rfind("https://", 0) != 0) return std::nullopt;
  return chosen;
}

Expected<MetaAnswer, HostError> gitlab_project_meta(const HttpClient& client, std::string_view host,
                                                    std::string_view owner, std::string_view name,
                                                    const std::optional<std::string>& token) {
  auto answer = gitlab_call(client, gitlab_request(project_url(host, owner, name), token));
  if (!answer) return unexpected(std::move(answer).error());
  auto project = decode_body(answer->body, gitlab::project_from_body);
  if (!project) return unexpected(std::move(project).error());

  // Language and etag are not set here and keep their defaults.
  MetaAnswer out;
  out.meta.description = kept_description(project->description);
  out.meta.stars = project->star_count;
  out.meta.archived = project->archived;
  out.meta.isPrivate = gitlab_is_private(*project);
  out.meta.avatarUrl = gitlab_avatar(*project);
  return out;
}

Expected<CommitInfo, HostError> gitlab_head_commit(const HttpClient& client, std::string_view host,
                                                   std::string_view owner, std::string_view name,
                                                   const std::string& head,
                                                   const std::optional<std::string>& token) {
  const std::string url = project_url(host, owner, name) + "/repository/commits/" + head;
  auto answer = gitlab_call(client, gitlab_request(url, token));
  if (!answer) return unexpected(std::move(answer).error());
  auto commit = decode_body(answer->body, gitlab::commit_from_body);
  if (!commit) return unexpected(std::move(commit).error());

  CommitInfo info;
  info.sha = head;
  info.message = commit->title;
  info.author = commit->author_name;
  info.date = commit->committed_date;
  return info;
}

}  // namespace qel
