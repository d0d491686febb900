/*
 * Wires loopback servers to one HTTP client and puts scripted failures in front of each. A request
 * travels from the client to the port its host is routed to, where the peer's hook tries the
 * failure rules before the ordinary answer. Rules can be added by the test while connection
 * threads read them, so each access takes the rule list's own mutex.
 */
#include "support/loopback_peers.h"

#include <utility>

namespace qel::test {

void FailureRules::add(Rule rule) {
  std::lock_guard lk(m_);
  rules_.push_back(std::move(rule));
}

void FailureRules::clear() {
  std::lock_guard lk(m_);
  rules_.clear();
}

bool FailureRules::answer(const SeenRequest& req, Reply& reply) {
  int status = 0;
  std::string body;
  {
    std::lock_guard lk(m_);
    // The first match in insertion order wins. With times = 2 the first hit leaves 1 and the
    // second reaches 0 and erases the rule; without times it stays until clear(). Status and body
    // are copied out before the erase, which invalidates `it`.
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
      if (req.target.find(it->path_part) == std::string::npos) continue;
      status = it->status;
      body = it->body;
      if (it->times && --*it->times <= 0) rules_.erase(it);
      break;
    }
  }
  if (status == 0) return false;
  // Sent with the lock released, so a client slow to read does not hold up other requests to this
  // peer.
  reply.send(status, body);
  return true;
}

LoopbackPeers::LoopbackPeers(HttpClientConfig client_config, const Hosts& hosts)
    : client(std::make_shared<HttpClient>(client_config)) {
  client->route_to_loopback(hosts.github_web, git.port());
  client->route_to_loopback(kSelfHostedGitlab, git.port());
  client->route_to_loopback(hosts.github_archive, archives.port());
  github.route(*client, hosts.github_api);
  gitlab.route(*client, hosts.gitlab);
  git.set_guard([this, served = archives.guard()](const SeenRequest& req, Reply& reply) {
    return git_failures.answer(req, reply) || served(req, reply);
  });
  archives.set_hook([this](const SeenRequest& req, Reply& reply) {
    return archive_failures.answer(req, reply);
  });
  github.set_hook([this](const SeenRequest& req, Reply& reply) {
    return github_failures.answer(req, reply);
  });
  gitlab.set_hook([this](const SeenRequest& req, Reply& reply) {
    return gitlab_failures.answer(req, reply);
  });
}

// The rules are declared after the peers and so are destroyed before them. The hooks come off
// first, so that later requests do not reach rules that are gone.
LoopbackPeers::~LoopbackPeers() {
  git.set_guard(nullptr);
  archives.set_hook(nullptr);
  github.set_hook(nullptr);
  gitlab.set_hook(nullptr);
}

FailureRules* LoopbackPeers::failures(const std::string& peer) {
  if (peer == "git") return &git_failures;
  if (peer == "archives") return &archive_failures;
  if (peer == "github") return &github_failures;
  if (peer == "gitlab") return &gitlab_failures;
  return nullptr;
}

}  // namespace qel::test
