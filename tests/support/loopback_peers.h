// The loopback peers that stand in for the hosting services, and one HTTP client routed to them:
//
//   the GitHub web host and "gitlab.example.org"  -> the git server (branch heads; it also
//                                                    answers archive requests, as GitLab does)
//   the GitHub archive host                       -> the archive host
//   the GitHub API host                           -> the GitHub API fake
//   the GitLab service host                       -> the GitLab API fake
//
// A peer's failure rules (FailureRules) answer matching requests before the peer does.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/hosts.h"
#include "hosting/http_client.h"
#include "support/archive_host.h"
#include "support/git_peer.h"
#include "support/github_fake.h"
#include "support/gitlab_fake.h"

namespace qel::test {

inline constexpr const char* kSelfHostedGitlab = "gitlab.example.org";

// Scripted failures of one peer: a request whose path (query included) holds `path_part` is
// answered with `status` and `body`, `times` times (none: every time).
class FailureRules {
 public:
  struct Rule {
    std::string path_part;
    int status = 500;
    std::string body;
    std::optional<int> times;
  };
  void add(Rule rule);
  void clear();
  // Answers the request when a rule matches; true then.
  bool answer(const SeenRequest& req, Reply& reply);

 private:
  std::mutex m_;
  std::vector<Rule> rules_;
};

struct LoopbackPeers {
  GitPeer git;
  ArchiveHost archives{git};
  GithubFake github;
  GitlabFake gitlab;
  FailureRules git_failures, archive_failures, github_failures, gitlab_failures;
  std::shared_ptr<HttpClient> client;

  explicit LoopbackPeers(HttpClientConfig client_config = {}, const Hosts& hosts = Hosts{});
  ~LoopbackPeers();
  LoopbackPeers(const LoopbackPeers&) = delete;
  LoopbackPeers& operator=(const LoopbackPeers&) = delete;

  // The rules of a peer by name: "git", "archives", "github" or "gitlab"; null for another.
  FailureRules* failures(const std::string& peer);
};

}  // namespace qel::test
