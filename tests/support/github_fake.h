// A loopback fake of the GitHub REST API, answering in the service's documented forms.
//
//   GithubFake github;
//   github.route(client, hosts.github_api);
//   github.add_repo("octo", "tool", {{"description", "A tool"}, {"stargazers_count", 5}});
//   github.add_commit("octo", "tool", sha, {{"message", "Fix\n\nbody"}});
//   github.add_token("tok", "octo", {"octo-org"});
//
// Served: GET /repos/{owner}/{name} (ETag; 304 on a matching If-None-Match, which costs no
// quota), GET /repos/{owner}/{name}/commits/{sha} (422 for an unknown commit), GET /user (the
// token's account), GET /user/repos
// (affiliation, visibility, per_page, page) and GET /users/{owner}/repos (public repositories).
// Lists answer in the order repositories were added, in pages with a Link header.
// Every answer carries x-ratelimit-limit/-remaining/-used/-reset/-resource; an exhausted quota
// answers 403 (or 429) with x-ratelimit-remaining "0". An unknown token is 401
// "Bad credentials", a repository that does not exist or that the token may not see is 404.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "hosting/http_client.h"
#include "support/http_server.h"

namespace qel::test {

class GithubFake {
 public:
  GithubFake();
  GithubFake(const GithubFake&) = delete;
  GithubFake& operator=(const GithubFake&) = delete;

  std::uint16_t port() const { return server_.port(); }
  // Sends `client`'s requests for `api_host` (any port) to this fake.
  void route(HttpClient& client, const std::string& api_host) const;

  // A repository of `owner` (a user or an organisation). `fields` are merged into the answer's
  // object over the defaults ("description", "stargazers_count", "language", "archived",
  // "private", "fork", "pushed_at", ...; null removes a key). A "private" one is seen only with
  // the token of its owner or of a member of the owning organisation.
  void add_repo(const std::string& owner, const std::string& name, Json fields = Json::object());
  // Merges `fields` into a stored repository; its ETag follows its content.
  void update_repo(const std::string& owner, const std::string& name, const Json& fields);
  // A commit of a repository; `commit` is the answer's inner "commit" object ("message",
  // "author" and "committer" with "name" and "date").
  void add_commit(const std::string& owner, const std::string& name, const std::string& sha,
                  Json commit);
  // A token that signs in as `login`, a member of the organisations `orgs`.
  void add_token(const std::string& token, const std::string& login,
                 std::vector<std::string> orgs = {});

  // The quota: `remaining` more counted answers, then `exhausted_status` (403 or 429) with
  // x-ratelimit-remaining "0"; `reset` is the x-ratelimit-reset value (seconds since 1970).
  void set_rate_limit(int remaining, std::int64_t reset, int exhausted_status = 403);

  // Called before the fake answers; a hook that answers (returns true) takes over the request.
  using Hook = std::function<bool(const SeenRequest&, Reply&)>;
  void set_hook(Hook hook);

  // The current ETag of a repository's answer.
  std::string etag(const std::string& owner, const std::string& name) const;

  std::vector<SeenRequest> requests() const { return server_.requests(); }
  void clear_requests() { server_.clear_requests(); }
  std::size_t connections_accepted() const { return server_.connections_accepted(); }

 private:
  struct Repo {
    std::string owner;
    std::string name;
    Json body;
    std::map<std::string, Json> commits;
  };
  struct Account {
    std::string login;
    std::vector<std::string> orgs;
  };

  void handle(const SeenRequest& req, Reply& reply);
  Repo* find(const std::string& owner, const std::string& name);
  bool may_see(const Repo& repo, const Account* account) const;
  void list(const SeenRequest& req, Reply& reply, const std::vector<const Repo*>& repos);
  void answer(Reply& reply, int status, const Json& body);

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Repo>> repos_;
  std::map<std::string, Repo*> by_name_;  // "owner/name" lower-cased; the first added wins
  std::map<std::string, Account> tokens_;
  int remaining_ = 5000;
  int used_ = 0;
  std::int64_t reset_ = 4102444800;  // 2100-01-01
  int exhausted_status_ = 403;
  Hook hook_;
  std::uint64_t next_id_ = 1;
  HttpServer server_;  // last: stops before the state it reads goes away
};

}  // namespace qel::test
