// A loopback fake of the GitLab REST API (v4), answering in the service's documented forms.
//
//   GitlabFake gitlab;
//   gitlab.route(client, "gitlab.example.org");
//   gitlab.add_user("alice");
//   gitlab.add_token("tok", "alice");
//   gitlab.add_project("group/sub/tool", {{"description", "A tool"}, {"star_count", 3}});
//   gitlab.add_commit("group/sub/tool", sha, {{"title", "Fix"}, {"author_name", "Alice"}});
//
// Served: GET /api/v4/projects/{id} and .../repository/commits/{sha} ({id}: the URL-encoded
// path or the number), /api/v4/projects (owned, membership), /api/v4/groups/{id}/projects
// (include_subgroups), /api/v4/users/{username}/projects and /api/v4/user. Lists answer in the
// order projects were added, in pages with x-page, x-per-page, x-total, x-total-pages,
// x-next-page, x-prev-page and a Link header. A token goes in PRIVATE-TOKEN: unknown is 401,
// one without the read_api scope 403 insufficient_scope. Projects that are not public are
// seen only by their namespace's user or a member ("internal" by any signed-in user); what is
// not seen is 404.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "hosting/http_client.h"
#include "support/http_server.h"

namespace qel::test {

class GitlabFake {
 public:
  GitlabFake();
  GitlabFake(const GitlabFake&) = delete;
  GitlabFake& operator=(const GitlabFake&) = delete;

  std::uint16_t port() const { return server_.port(); }
  // Sends `client`'s requests for `host` (any port) to this fake.
  void route(HttpClient& client, const std::string& host) const;

  // A user, whose name is also a namespace for projects.
  void add_user(const std::string& username, Json fields = Json::object());
  // A token that signs in as `username`; without `read_api` the API refuses it with 403.
  void add_token(const std::string& token, const std::string& username, bool read_api = true);
  // A group; nested groups are joined by "/" and their parents are added too.
  void add_group(const std::string& full_path);
  // A project at `path_with_namespace`. Its namespace is the user of that name when there is
  // one, else a group (added when missing). `fields` are merged over the defaults
  // ("description", "star_count", "archived", "visibility", "last_activity_at", "avatar_url",
  // "forked_from_project", "namespace", ...; null removes a key).
  void add_project(const std::string& path_with_namespace, Json fields = Json::object());
  // `username` becomes a member of the project (listed with membership=true, may see it).
  void add_member(const std::string& project_path, const std::string& username);
  // A commit; `fields` are merged over "id", "short_id", "title", "author_name",
  // "committed_date" and the rest of the service's commit object.
  void add_commit(const std::string& project_path, const std::string& sha, Json fields);

  // While on, every request is answered 429 with RateLimit-* and Retry-After headers.
  void set_rate_limited(bool on);

  // Called before the fake answers; a hook that answers (returns true) takes over the request.
  using Hook = std::function<bool(const SeenRequest&, Reply&)>;
  void set_hook(Hook hook);

  std::vector<SeenRequest> requests() const { return server_.requests(); }
  void clear_requests() { server_.clear_requests(); }

 private:
  struct Project {
    std::string path;  // path_with_namespace
    std::string ns;    // namespace full path
    Json body;
    std::set<std::string> members;
    std::map<std::string, Json> commits;
  };
  struct Token {
    std::string username;
    bool read_api = true;
  };

  void handle(const SeenRequest& req, Reply& reply);
  Project* find(const std::string& id_or_path);
  bool may_see(const Project& p, const std::string* user) const;
  bool is_user(const std::string& name) const;
  void list(const SeenRequest& req, Reply& reply, const std::vector<const Project*>& projects);
  void answer(Reply& reply, int status, const Json& body);

  mutable std::mutex mutex_;
  std::map<std::string, Json> users_;  // lower-case username -> user object
  std::set<std::string> groups_;       // lower-case full paths
  std::vector<std::unique_ptr<Project>> projects_;
  std::map<std::string, Token> tokens_;
  bool rate_limited_ = false;
  Hook hook_;
  std::uint64_t next_id_ = 1;
  HttpServer server_;  // last: stops before the state it reads goes away
};

}  // namespace qel::test
