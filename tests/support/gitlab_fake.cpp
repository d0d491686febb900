/*
 * Answers GitLab-style API requests from users, groups, projects and tokens held in memory. The
 * add methods fill that state, and handle reads it on the embedded server's connection threads:
 * the hook goes first, then the rate limit, the token check and the route chosen by the path
 * segments. mutex_ guards the state the two sides share; is_user, find, may_see and list take no
 * lock and rely on their caller holding it. Add a user before that user's projects, because a
 * namespace is settled as user or group when the project is added.
 */
#include "support/gitlab_fake.h"

#include "core/text.h"
#include "support/api_fake_paging.h"

namespace qel::test {

namespace {

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path comes back:
// "group/sub/tool" gives "tool" and "tool" gives "tool".
std::string last_segment(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool is_number(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// The server starts its accept thread while being constructed, so handle may run from here on.
// That works because server_ is the last member and the state handle uses is already built.
GitlabFake::GitlabFake()
    : server_([this](const SeenRequest& req, Reply& reply) { handle(req, reply); }) {}

void GitlabFake::route(HttpClient& client, const std::string& host) const {
  client.route_to_loopback(host, port());
}

void GitlabFake::add_user(const std::string& username, Json fields) {
  std::lock_guard lock(mutex_);
  Json user{{"id", next_id_++},      {"username", username},
            {"name", username},      {"state", "active"},
            {"avatar_url", nullptr}, {"web_url", "https://gitlab.example/" + username}};
  // A merge patch goes key by key and also into nested objects, so a caller can replace one field
  // and keep the other defaults.
  user.merge_patch(fields);
  users_[ascii_lower(username)] = std::move(user);
}

void GitlabFake::add_token(const std::string& token, const std::string& username, bool read_api) {
  std::lock_guard lock(mutex_);
  tokens_[token] = Token{username, read_api};
}

void GitlabFake::add_group(const std::string& full_path) {
  std::lock_guard lock(mutex_);
  // Walks up the path until no parent is left: "a/b/c" registers "a/b/c", "a/b" and "a". Keys are
  // lower-cased here because handle looks groups up in lower case.
  for (std::string p = full_path; !p.empty(); p = parent_of(p)) groups_.insert(ascii_lower(p));
}

// Call with mutex_ held. It takes no lock itself, since add_project and handle already own the
// non-recursive mutex.
bool GitlabFake::is_user(const std::string& name) const {
  return users_.count(ascii_lower(name)) > 0;
}

void GitlabFake::add_project(const std::string& path_with_namespace, Json fields) {
  std::lock_guard lock(mutex_);
  auto p = std::make_unique<Project>();
  p->path = path_with_namespace;
  p->ns = parent_of(path_with_namespace);
  // Decided once, from the users known now. If "alice/tool" is added before the user "alice", the
  // namespace is recorded as a group and its "kind" stays "group".
  const bool user_ns = is_user(p->ns);
  if (!user_ns)
    for (std::string g = p->ns; !g.empty(); g = parent_of(g)) groups_.insert(ascii_lower(g));
  // Users and projects draw from the same counter, so their default ids never coincide.
  const std::uint64_t id = next_id_++;
  const std::string name = last_segment(path_with_namespace);
  p->body = Json{{"id", id},
                 {"description", nullptr},
                 {"name", name},
                 {"name_with_namespace", path_with_namespace},
                 {"path", name},
                 {"path_with_namespace", path_with_namespace},
                 {"created_at", "2020-01-01T00:00:00.000Z"},
                 {"default_branch", "main"},
                 {"web_url", "https://gitlab.example/" + path_with_namespace},
                 {"avatar_url", nullptr},
                 {"star_count", 0},
                 {"forks_count", 0},
                 {"last_activity_at", "2024-01-01T00:00:00.000Z"},
                 {"namespace",
                  {{"id", id + 100000},
                   {"name", last_segment(p->ns)},
                   {"path", last_segment(p->ns)},
                   {"kind", user_ns ? "user" : "group"},
                   {"full_path", p->ns},
                   {"avatar_url", nullptr}}},
                 {"archived", false},
                 {"visibility", "public"}};
  // Only the answer's body is patched. Lookup by path, ownership and namespace listing keep using
  // p->path and p->ns, while the id and the visibility are read from the patched body.
  p->body.merge_patch(fields);
  projects_.push_back(std::move(p));
}

void GitlabFake::add_member(const std::string& project_path, const std::string& username) {
  std::lock_guard lock(mutex_);
  if (Project* p = find(project_path)) p->members.insert(ascii_lower(username));
}

// A commit for an unknown project is dropped silently, so the project has to be added first.
// Adding the same sha again replaces the earlier commit.
void GitlabFake::add_commit(const std::string& project_path, const std::string& sha, Json fields) {
  std::lock_guard lock(mutex_);
  Project* p = find(project_path);
  if (!p) return;
  Json c{{"id", sha},
         {"short_id", sha.substr(0, 8)},
         {"created_at", "2024-01-01T00:00:00.000+00:00"},
         {"parent_ids", Json::array()},
         {"title", ""},
         {"message", ""},
         {"author_name", nullptr},
         {"author_email", nullptr},
         {"authored_date", nullptr},
         {"committer_name", nullptr},
         {"committed_date", nullptr}};
  c.merge_patch(fields);
  p->commits[sha] = std::move(c);
}

void GitlabFake::set_rate_limited(bool on) {
  std::lock_guard lock(mutex_);
  rate_limited_ = on;
}

void GitlabFake::set_hook(Hook hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

// An argument made only of digits is taken as an id, anything else as a path compared without
// case. The id comes from the body, so one set through `fields` is honoured. With duplicates the
// first project added wins. The pointer stays valid as projects_ grows, because the vector holds
// unique_ptrs.
GitlabFake::Project* GitlabFake::find(const std::string& id_or_path) {
  for (auto& p : projects_) {
    if (is_number(id_or_path) ? p->body.value("id", std::uint64_t{0}) == std::stoull(id_or_path)
                              : iequals_ascii(p->path, id_or_path))
      return p.get();
  }
  return nullptr;
}

// `user` is null for a request without a token, which sees public projects only. A body whose
// "visibility" was removed counts as private, so only the namespace's user and added members see
// it.
bool GitlabFake::may_see(const Project& p, const std::string* user) const {
  const std::string visibility = p.body.value("visibility", "private");
  if (visibility == "public") return true;
  if (!user) return false;
  if (visibility == "internal") return true;
  return iequals_ascii(p.ns, *user) || p.members.count(ascii_lower(*user)) > 0;
}

void GitlabFake::answer(Reply& reply, int status, const Json& body) {
  reply.send(status, to_compact(body), "application/json");
}

void GitlabFake::handle(const SeenRequest& req, Reply& reply) {
  // The hook is copied under the lock but called without it, so that it can call the fake's own
  // add and set methods without deadlocking, and a slow hook doesn't hold up other connections.
  Hook hook;
  {
    std::lock_guard lock(mutex_);
    hook = hook_;
  }
  if (hook && hook(req, reply)) return;

  std::lock_guard lock(mutex_);
  // Checked before the token, so even a request with an unknown token gets 429 while the limit is
  // on. A hook can still answer ahead of it.
  if (rate_limited_) {
    reply.header("RateLimit-Limit", "600");
    reply.header("RateLimit-Remaining", "0");
    reply.header("RateLimit-Reset", "4102444800");
    reply.header("Retry-After", "60");
    return reply.send(429, "Retry later");
  }

  const std::string* user = nullptr;
  if (auto token = req.header("PRIVATE-TOKEN")) {
    auto it = tokens_.find(*token);
    if (it == tokens_.end()) return answer(reply, 401, Json{{"message", "401 Unauthorized"}});
    if (!it->second.read_api) {
      return answer(reply, 403,
                    Json{{"error", "insufficient_scope"},
                         {"error_description",
                          "The request requires higher privileges than provided by the access "
                          "token."},
                         {"scope", "api read_api"}});
    }
    // Points into tokens_, which can't change under it because the lock is held until handle
    // returns.
    user = &it->second.username;
  }

  // A project or group path has to arrive as a single segment, since the routes below count
  // segments: a commit request has seven, from "api" to the sha.
  const std::vector<std::string> seg = path_segments(req.path);
  if (req.method != "GET" || seg.size() < 3 || seg[0] != "api" || seg[1] != "v4")
    return answer(reply, 404, Json{{"error", "404 Not Found"}});
  const QueryParams q = parse_query(req.query);
  const std::string& what = seg[2];

  if (what == "user" && seg.size() == 3) {
    if (!user) return answer(reply, 401, Json{{"message", "401 Unauthorized"}});
    // The token's user must have been added: at() throws for an unknown one, and the server's
    // handler guard turns that into a 500.
    return answer(reply, 200, users_.at(ascii_lower(*user)));
  }

  if (what == "projects" && seg.size() == 3) {
    // Both filters may apply together, and without a token either one leaves the list empty. If
    // bob was added as a member of "alice/tool", membership=true lists it for him but owned=true
    // does not, as that needs his own namespace.
    const bool owned = query_value(q, "owned") == "true";
    const bool membership = query_value(q, "membership") == "true";
    std::vector<const Project*> picked;
    for (const auto& p : projects_) {
      if (!may_see(*p, user)) continue;
      if (owned && !(user && iequals_ascii(p->ns, *user))) continue;
      if (membership &&
          !(user && (iequals_ascii(p->ns, *user) || p->members.count(ascii_lower(*user)))))
        continue;
      picked.push_back(p.get());
    }
    return list(req, reply, picked);
  }

  if (what == "projects" && seg.size() >= 4) {
    Project* p = find(seg[3]);
    // A hidden project gets the same answer as a missing one, so the reply doesn't reveal that it
    // exists.
    if (!p || !may_see(*p, user))
      return answer(reply, 404, Json{{"message", "404 Project Not Found"}});
    if (seg.size() == 4) return answer(reply, 200, p->body);
    if (seg.size() == 7 && seg[4] == "repository" && seg[5] == "commits") {
      // Matches the full sha exactly as it was added; the short id is not a key.
      auto c = p->commits.find(seg[6]);
      if (c == p->commits.end())
        return answer(reply, 404, Json{{"message", "404 Commit Not Found"}});
      return answer(reply, 200, c->second);
    }
    return answer(reply, 404, Json{{"error", "404 Not Found"}});
  }

  if (what == "groups" && seg.size() == 5 && seg[4] == "projects") {
    const std::string group = ascii_lower(seg[3]);
    if (!groups_.count(group)) return answer(reply, 404, Json{{"message", "404 Group Not Found"}});
    const bool subgroups = query_value(q, "include_subgroups") == "true";
    std::vector<const Project*> picked;
    for (const auto& p : projects_) {
      const std::string ns = ascii_lower(p->ns);
      // The added slash keeps the match on whole segments: for "team", "team/sub" is inside but
      // "teams" is not.
      const bool inside = ns == group || (subgroups && ns.rfind(group + "/", 0) == 0);
      if (inside && may_see(*p, user)) picked.push_back(p.get());
    }
    return list(req, reply, picked);
  }

  if (what == "users" && seg.size() == 5 && seg[4] == "projects") {
    if (!is_user(seg[3])) return answer(reply, 404, Json{{"message", "404 User Not Found"}});
    std::vector<const Project*> picked;
    for (const auto& p : projects_)
      if (iequals_ascii(p->ns, seg[3]) && may_see(*p, user)) picked.push_back(p.get());
    return list(req, reply, picked);
  }

  answer(reply, 404, Json{{"error", "404 Not Found"}});
}

void GitlabFake::list(const SeenRequest& req, Reply& reply,
                      const std::vector<const Project*>& projects) {
  // `projects` must already be filtered by visibility, because its size becomes x-total and the
  // page count. On page 2 of 3 the next page is "3" and the previous one "1".
  const PageWindow w = page_window(parse_query(req.query), projects.size(), 20);
  reply.header("x-page", std::to_string(w.page));
  reply.header("x-per-page", std::to_string(w.per_page));
  reply.header("x-total", std::to_string(w.total));
  reply.header("x-total-pages", std::to_string(w.total_pages()));
  reply.header("x-next-page", w.page < w.total_pages() ? std::to_string(w.page + 1) : "");
  reply.header("x-prev-page", w.page > 1 ? std::to_string(w.page - 1) : "");
  reply.header("Link", link_header(req, w, true));
  Json page = Json::array();
  for (std::size_t i = w.begin(); i < w.end(); ++i) page.push_back(projects[i]->body);
  answer(reply, 200, page);
}

}  // namespace qel::test
