/*
 * Fetches what a metadata refresh needs from GitHub and maps it to the records that the GitLab
 * side fills too. Both functions build the address with repo_url, send through github_call, decode
 * the body and copy the fields; a failed call or decode is returned as it is.
 */
#include "github/github_meta.h"

#include "github/github_records.h"
#include "hosting/api_call.h"
#include "hosting/requests.h"

namespace qel {

namespace {

std::string repo_url(const Hosts& hosts, std::string_view owner, std::string_view name) {
  std::string url = "https://" + hosts.github_api + "/repos/";
  url += owner;
  url += '/';
  url += name;
  return url;
}

}  // namespace

Expected<MetaAnswer, HostError> github_repo_meta(const HttpClient& client, const Hosts& hosts,
                                                 std::string_view owner, std::string_view name,
                                                 const std::optional<std::string>& etag,
                                                 const std::optional<std::string>& token) {
  HttpRequest request = github_request(repo_url(hosts, owner, name), token);
  if (etag) request.header("if-none-match", *etag);
  auto answer = github_call(client, request);
  if (!answer) return unexpected(std::move(answer).error());
  // Tested before decoding, because a 304 carries no body to parse. The meta part holds nothing
  // new, so the caller has to keep its stored values.
  if (answer->status == 304) return MetaAnswer{true, {}};

  auto repo = decode_body(answer->body, api_repo_from_body);
  if (!repo) return unexpected(std::move(repo).error());
  MetaAnswer out;
  out.meta.description = kept_description(repo->description);
  out.meta.stars = repo->stargazers_count;
  out.meta.language = repo->language;
  out.meta.archived = repo->archived;
  out.meta.isPrivate = repo->is_private;
  // Taken from the answer so that a later refresh can send it back as if-none-match.
  out.meta.etag = usable_etag(answer->headers.first("etag"));
  return out;
}

Expected<CommitInfo, HostError> github_head_commit(const HttpClient& client, const Hosts& hosts,
                                                   std::string_view owner, std::string_view name,
                                                   const std::string& head,
                                                   const std::optional<std::string>& token) {
  auto answer =
      github_call(client, github_request(repo_url(hosts, owner, name) + "/commits/" + head, token));
  if (!answer) return unexpected(std::move(answer).error());
  auto commit = decode_body(answer->body, api_commit_from_body);
  if (!commit) return unexpected(std::move(commit).error());

  const ApiCommitInner& inner = commit->commit;
  CommitInfo info;
  // The decoded record holds no sha, so the requested one is stored.
  info.sha = head;
  info.message = first_line(inner.message);
  if (inner.author) info.author = inner.author->name;
  // What counts is the date, not the committer: a committer without a date still leads to the
  // author's date, which may be absent too.
  if (inner.committer && inner.committer->date)
    info.date = inner.committer->date;
  else if (inner.author)
    info.date = inner.author->date;
  return info;
}

}  // namespace qel
