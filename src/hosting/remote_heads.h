// A repository's branches, their head commits and its default branch, read from the reference
// advertisement of git's smart HTTP protocol: the first exchange of a clone, the same on GitHub,
// the GitLab service and self-hosted GitLab servers, and free of API rate limits.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "core/hosts.h"
#include "hosting/host_error.h"
#include "hosting/http_client.h"

namespace qel {

struct BranchHead {
  std::string name;  // without "refs/heads/"; may hold "/"
  std::string sha;   // the commit id as the server wrote it (40 or 64 hex digits)

  friend bool operator==(const BranchHead&, const BranchHead&) = default;
};

struct RemoteHeads {
  std::vector<BranchHead> heads;  // in the advertisement's order; never empty
  std::string default_branch;     // always set
};

inline constexpr const char* kGitUserAgent = "git/2.47.0 (Qel)";
inline constexpr std::chrono::seconds kGitTimeout{40};

// The announced HEAD target when there is one (listed or not); else "main", else "master" when
// such a branch is listed; else the first branch.
std::string pick_default_branch(const std::vector<BranchHead>& heads,
                                const std::optional<std::string>& symref_head);

// GET https://<host>/<owner>/<name>.git/info/refs?service=git-upload-pack, with HTTP Basic
// authentication when a token is given ("x-access-token" on the GitHub web host, else
// "oauth2", as user name).
HttpRequest remote_heads_request(const Hosts& hosts, std::string_view host, std::string_view owner,
                                 std::string_view name, const std::optional<std::string>& token);

// Asks the host for the repository's branch heads. Blocking; holds no lock. Reading stops at the
// first reference after the branches, so tags and pull-request references cost nothing.
Expected<RemoteHeads, HostError> fetch_remote_heads(const HttpClient& client, const Hosts& hosts,
                                                    std::string_view host, std::string_view owner,
                                                    std::string_view name,
                                                    const std::optional<std::string>& token);

}  // namespace qel
