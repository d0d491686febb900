/*
 * Plays a part of the GitHub REST API on a loopback server, from repositories, commits and tokens
 * held in memory. A request passes the hook, the token check, the visibility check, the
 * conditional check and the quota before its path is answered, and this order decides what costs
 * quota. After the hook one lock is held until the answer is made, and the private helpers count
 * on it. Bodies, ETags and privacy all come from the same JSON of a repository, so an update
 * changes them together.
 */
#include "support/github_fake.h"

#include <cstdio>

#include "core/text.h"
#include "support/api_fake_paging.h"

namespace qel::test {

namespace {

constexpr const char* kDocs = "https://docs.github.com/rest";

// Padded with zeros to 16 digits, so 1 gives "0000000000000001"; the buffer has one more byte for
// the terminator.
std::string hex64(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// FNV-1a, enough to tell contents apart.
std::uint64_t fnv(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Ignores ASCII case, as GitHub does for logins and organization names.
bool contains_ci(const std::vector<std::string>& list, std::string_view v) {
  for (const auto& s : list)
    if (iequals_ascii(s, v)) return true;
  return false;
}

Json message(std::string text) {
  return Json{{"message", std::move(text)}, {"documentation_url", kDocs}};
}

}  // namespace

GithubFake::GithubFake()
    : server_([this](const SeenRequest& req, Reply& reply) { handle(req, reply); }) {}

void GithubFake::route(HttpClient& client, const std::string& api_host) const {
  client.route_to_loopback(api_host, port());
}

void GithubFake::add_repo(const std::string& owner, const std::string& name, Json fields) {
  std::lock_guard lock(mutex_);
  auto repo = std::make_unique<Repo>();
  repo->owner = owner;
  repo->name = name;
  const std::uint64_t id = next_id_++;
  repo->body = Json{{"id", id},
                    {"node_id", "R_" + hex64(id)},
                    {"name", name},
                    {"full_name", owner + "/" + name},
                    {"private", false},
                    {"owner", {{"login", owner}, {"type", "User"}}},
                    {"html_url", "https://github.com/" + owner + "/" + name},
                    {"description", nullptr},
                    {"fork", false},
                    {"created_at", "2020-01-01T00:00:00Z"},
                    {"updated_at", "2024-01-01T00:00:00Z"},
                    {"pushed_at", "2024-01-01T00:00:00Z"},
                    {"stargazers_count", 0},
                    {"watchers_count", 0},
                    {"language", nullptr},
                    {"forks_count", 0},
                    {"archived", false},
                    {"disabled", false},
                    {"visibility", "public"},
                    {"default_branch", "main"}};
  // A merge patch: {"private": true} changes that field alone, while a null removes the field
  // instead of setting it to null.
  repo->body.merge_patch(fields);
  // The map points at the object the unique_ptr owns, which stays in place when repos_ grows.
  by_name_.emplace(ascii_lower(owner + "/" + name), repo.get());
  repos_.push_back(std::move(repo));
}

void GithubFake::update_repo(const std::string& owner, const std::string& name,
                             const Json& fields) {
  std::lock_guard lock(mutex_);
  // An unknown repository is passed over without an error. Nested objects are merged as well, so a
  // patch of owner.type keeps owner.login. A changed body also changes the ETag.
  if (Repo* r = find(owner, name)) r->body.merge_patch(fields);
}

void GithubFake::add_commit(const std::string& owner, const std::string& name,
                            const std::string& sha, Json commit) {
  std::lock_guard lock(mutex_);
  if (Repo* r = find(owner, name)) r->commits[sha] = std::move(commit);
}

void GithubFake::add_token(const std::string& token, const std::string& login,
                           std::vector<std::string> orgs) {
  std::lock_guard lock(mutex_);
  tokens_[token] = Account{login, std::move(orgs)};
}

void GithubFake::set_rate_limit(int remaining, std::int64_t reset, int exhausted_status) {
  std::lock_guard lock(mutex_);
  remaining_ = remaining;
  reset_ = reset;
  exhausted_status_ = exhausted_status;
}

void GithubFake::set_hook(Hook hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

// Must build the tag just as handle() does, or a test that sends it as If-None-Match would not get
// a 304. Gives an empty string for an unknown repository.
std::string GithubFake::etag(const std::string& owner, const std::string& name) const {
  std::lock_guard lock(mutex_);
  for (const auto& r : repos_) {
    if (iequals_ascii(r->owner, owner) && iequals_ascii(r->name, name))
      return "W/\"" + hex64(fnv(to_compact(r->body))) + "\"";
  }
  return "";
}

// The caller must hold mutex_. The key is in lower case, as add_repo() stores it, so "Ana/Repo0"
// finds "ana/repo0".
GithubFake::Repo* GithubFake::find(const std::string& owner, const std::string& name) {
  auto it = by_name_.find(ascii_lower(owner + "/" + name));
  return it == by_name_.end() ? nullptr : it->second;
}

// A private repository shows only to its owner and to accounts that list the owner among their
// orgs; without a token only public ones show. A body without the "private" field counts as
// public.
bool GithubFake::may_see(const Repo& repo, const Account* account) const {
  if (!repo.body.value("private", false)) return true;
  return account &&
         (iequals_ascii(account->login, repo.owner) || contains_ci(account->orgs, repo.owner));
}

void GithubFake::answer(Reply& reply, int status, const Json& body) {
  reply.send(status, to_compact(body), "application/json; charset=utf-8");
}

void GithubFake::handle(const SeenRequest& req, Reply& reply) {
  Hook hook;
  {
    std::lock_guard lock(mutex_);
    // Copied out so that the hook runs unlocked and can call the setters, which take the same
    // mutex.
    hook = hook_;
  }
  if (hook && hook(req, reply)) return;

  std::lock_guard lock(mutex_);
  reply.header("x-ratelimit-limit", "5000");
  reply.header("x-ratelimit-resource", "core");
  reply.header("x-ratelimit-reset", std::to_string(reset_));

  // Bearer authentication: a token the fake does not know is refused on every path.
  const Account* account = nullptr;
  if (auto auth = req.header("Authorization")) {
    // A header that does not start with "Bearer " is handled like an unknown token; 7 is the
    // length of that prefix. Without the header the request goes on as anonymous, with `account`
    // null.
    auto it = auth->rfind("Bearer ", 0) == 0 ? tokens_.find(auth->substr(7)) : tokens_.end();
    if (it == tokens_.end()) {
      // A refused token is told the quota but spends none of it.
      reply.header("x-ratelimit-remaining", std::to_string(remaining_));
      reply.header("x-ratelimit-used", std::to_string(used_));
      return answer(reply, 401, message("Bad credentials"));
    }
    account = &it->second;
  }

  const std::vector<std::string> seg = path_segments(req.path);
  Repo* repo = seg.size() >= 3 && seg[0] == "repos" ? find(seg[1], seg[2]) : nullptr;
  // From here on a hidden repository is the same as a missing one: it gets the 404 and no ETag, so
  // the answer does not reveal that it exists.
  if (repo && !may_see(*repo, account)) repo = nullptr;

  // A matching conditional request costs nothing.
  if (repo && seg.size() == 3) {
    const std::string tag = "W/\"" + hex64(fnv(to_compact(repo->body))) + "\"";
    reply.header("ETag", tag);
    // Compares the whole header with the one tag; an absent header never matches. As this comes
    // before the quota check, an unchanged repository still gives 304 when the quota is used up.
    if (req.header("If-None-Match") == tag) {
      reply.header("x-ratelimit-remaining", std::to_string(remaining_));
      reply.header("x-ratelimit-used", std::to_string(used_));
      reply.status(304);
      reply.flush_head();
      return;
    }
  }

  // With 2 remaining, two requests go through and report 1 and 0, and the third gets the status
  // given to set_rate_limit().
  if (remaining_ <= 0) {
    reply.header("x-ratelimit-remaining", "0");
    reply.header("x-ratelimit-used", std::to_string(used_));
    return answer(reply, exhausted_status_,
                  message("API rate limit exceeded for 127.0.0.1. (But here's the good news: "
                          "Authenticated requests get a higher rate limit.)"));
  }
  // Charged before the path is looked at, so answers such as 404 and 422 below cost one as well.
  --remaining_;
  ++used_;
  reply.header("x-ratelimit-remaining", std::to_string(remaining_));
  reply.header("x-ratelimit-used", std::to_string(used_));

  if (req.method != "GET") return answer(reply, 404, message("Not Found"));

  if (seg.size() >= 1 && seg[0] == "repos") {
    if (!repo) return answer(reply, 404, message("Not Found"));
    if (seg.size() == 3) return answer(reply, 200, repo->body);
    if (seg.size() == 5 && seg[3] == "commits") {
      // The id must be exactly the one given to add_commit(); branch names and shortened ids end
      // in the 422.
      auto c = repo->commits.find(seg[4]);
      if (c == repo->commits.end())
        return answer(reply, 422, message("No commit found for SHA: " + seg[4]));
      return answer(reply, 200,
                    Json{{"sha", seg[4]},
                         {"node_id", "C_" + seg[4]},
                         {"commit", c->second},
                         {"parents", Json::array()}});
    }
    return answer(reply, 404, message("Not Found"));
  }

  if (seg.size() == 1 && seg[0] == "user") {
    if (!account) return answer(reply, 401, message("Requires authentication"));
    // The id comes from a hash of the login, so it stays the same from run to run; it lies between
    // 1000 and 100999.
    return answer(reply, 200,
                  Json{{"login", account->login},
                       {"id", 1000 + fnv(account->login) % 100000},
                       {"avatar_url", "https://avatars.example/u/" + account->login},
                       {"name", nullptr},
                       {"type", "User"}});
  }

  const QueryParams q = parse_query(req.query);
  if (seg.size() == 2 && seg[0] == "user" && seg[1] == "repos") {
    if (!account) return answer(reply, 401, message("Requires authentication"));
    // The default asks for both kinds handled here. "collaborator" alone sets neither flag, so the
    // list is empty.
    const std::string affiliation =
        query_value(q, "affiliation").value_or("owner,collaborator,organization_member");
    const std::string visibility = query_value(q, "visibility").value_or("all");
    const bool owner = affiliation.find("owner") != std::string::npos;
    const bool member = affiliation.find("organization_member") != std::string::npos;
    std::vector<const Repo*> picked;
    for (const auto& r : repos_) {
      const bool mine = owner && iequals_ascii(r->owner, account->login);
      const bool org = member && contains_ci(account->orgs, r->owner);
      const bool is_private = r->body.value("private", false);
      if (visibility == "public" && is_private) continue;
      if (visibility == "private" && !is_private) continue;
      if (mine || org) picked.push_back(r.get());
    }
    return list(req, reply, picked);
  }

  if (seg.size() == 3 && seg[0] == "users" && seg[2] == "repos") {
    bool known = false;
    // A user exists if a token has that login or a repository has that owner. One with only
    // private repositories thus gets an empty list, not a 404.
    for (const auto& [token, acc] : tokens_) known = known || iequals_ascii(acc.login, seg[1]);
    std::vector<const Repo*> picked;
    for (const auto& r : repos_) {
      if (!iequals_ascii(r->owner, seg[1])) continue;
      known = true;
      // Looks at the repository alone and not at the account, so private ones stay out even when
      // the owner asks with a token.
      if (!r->body.value("private", false)) picked.push_back(r.get());
    }
    if (!known) return answer(reply, 404, message("Not Found"));
    return list(req, reply, picked);
  }

  answer(reply, 404, message("Not Found"));
}

void GithubFake::list(const SeenRequest& req, Reply& reply, const std::vector<const Repo*>& repos) {
  // The window is taken over the filtered list, so the number of pages gives no hint of
  // repositories that were left out.
  const PageWindow w = page_window(parse_query(req.query), repos.size(), 30);
  // A list that fits on one page gets no Link header, so its absence tells a client that there is
  // nothing more to fetch.
  if (w.total_pages() > 1) reply.header("Link", link_header(req, w, false));
  Json page = Json::array();
  for (std::size_t i = w.begin(); i < w.end(); ++i) page.push_back(repos[i]->body);
  answer(reply, 200, page);
}

}  // namespace qel::test
