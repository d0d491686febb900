// The two GitHub API requests of a metadata refresh: the repository (conditional on the stored
// etag) and the head commit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "core/hosts.h"
#include "hosting/host_error.h"
#include "hosting/http_client.h"
#include "hosting/meta_rules.h"
#include "hosting/repo_meta.h"

namespace qel {

// GET /repos/{owner}/{name} with `if-none-match` when an etag is stored. A 304 is unchanged;
// a fresh answer gives description, stars, language, flags and the answer's etag.
Expected<MetaAnswer, HostError> github_repo_meta(const HttpClient& client, const Hosts& hosts,
                                                 std::string_view owner, std::string_view name,
                                                 const std::optional<std::string>& etag,
                                                 const std::optional<std::string>& token);

// GET /repos/{owner}/{name}/commits/{head}: the first message line, the author's name and the
// committer's date (else the author's). The record's sha is `head`.
Expected<CommitInfo, HostError> github_head_commit(const HttpClient& client, const Hosts& hosts,
                                                   std::string_view owner, std::string_view name,
                                                   const std::string& head,
                                                   const std::optional<std::string>& token);

}  // namespace qel
