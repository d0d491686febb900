// Connecting and disconnecting accounts, the import options and the repository lists, through
// the dispatcher against loopback fakes of the GitHub API, the GitLab service and a self-hosted
// GitLab server. Every test also checks where the tokens went: each only in its own header, to
// its own service host, and never into an answer, an error text or the activity log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/dialog_port.h"
#include "commands/dispatcher.h"
#include "core/lang.h"
#include "core/text.h"
#include "engine/engine.h"
#include "engine/secret_mask.h"
#include "hosting/host_error.h"
#include "hosting/http_client.h"
#include "support/command_call.h"
#include "support/deadline.h"
#include "support/fake_credential_store.h"
#include "support/github_fake.h"
#include "support/gitlab_fake.h"
#include "support/recording_app_handle.h"
#include "support/proc_status.h"
#include "support/recording_sink.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "support/test_engine.h"

namespace qel {
namespace {

// Every GitHub token of these tests begins "ghp-secret", every GitLab token "glpat-secret".
constexpr const char* kGithubToken = "ghp-secret-one";
// Starts with "glpat-secret" and so shares the word "secret" with the GitHub token, which lets one
// search in `expect_tokens_in_place` find either kind. A token added to these tests has to keep
// that form or the search misses it.
constexpr const char* kGitlabToken = "glpat-secret-two";
constexpr const char* kSelfHosted = "gitlab.example.org";

// The exact request target expected for one page of an owner's GitHub list. `owner_segment` goes
// in unchanged, so the caller passes it already percent-encoded, and the comparison also fixes the
// order of the query parameters.
std::string gh_owner_page(const std::string& owner_segment, int page) {
  return "/users/" + owner_segment + "/repos?per_page=100&page=" + std::to_string(page) +
         "&sort=pushed&type=owner";
}

// Keeps every dialog open until the test closes it, the oldest first, as cancelled.
class HeldDialogs : public DialogPort {
 public:
  void open_file(DialogOptions, DialogDone done) override { hold(std::move(done)); }
  void save_file(DialogOptions, DialogDone done) override { hold(std::move(done)); }
  void pick_folder(DialogOptions, DialogDone done) override { hold(std::move(done)); }

  // Counts the dialogs opened so far, not those still open: closing one does not lower it.
  std::size_t shown() const {
    std::lock_guard lk(m_);
    return shown_;
  }
  // Returns at once when the count has been reached already, and otherwise blocks without a time
  // limit. The condition is checked under the lock, so a dialog opened before the wait begins is
  // not missed.
  void wait_until_shown(std::size_t count) const {
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return shown_ >= count; });
  }
  // Needs at least one open dialog, since `front` on an empty deque is undefined. Tests call
  // `wait_until_shown` first to make sure of that.
  void close_oldest() {
    DialogDone done;
    {
      std::lock_guard lk(m_);
      done = std::move(open_.front());
      open_.pop_front();
    }
    // Runs after the lock is released: if the callback led to the next dialog on this same thread,
    // `hold` would lock `m_` a second time and hang. The empty optional is the answer of a
    // cancelled dialog.
    done(DialogAnswer{std::optional<std::filesystem::path>()});
  }

 private:
  // Stores the callback instead of calling it, so the command behind it stays unanswered. The
  // queue and the counter change under one lock, so whoever sees the new count also finds the
  // dialog in `open_`.
  void hold(DialogDone done) {
    std::lock_guard lk(m_);
    open_.push_back(std::move(done));
    ++shown_;
    cv_.notify_all();
  }
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::deque<DialogDone> open_;
  std::size_t shown_ = 0;
};

// Joins one engine to three fake servers through a single HTTP client that maps each host name to
// its fake. Tests run commands with `call`, which searches every answer for the two main tokens,
// and then look at the settings, the credential store, the log and the requests the fakes
// recorded. `TearDown` adds the check of where tokens travelled, so a new test gets it without
// asking.
class AccountCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected texts in these tests are German unless a test switches the language itself. The
    // setting belongs to no engine object, so `TearDown` puts it back for the test that follows.
    set_lang_english(false);
    github.route(*client, hosts.github_api);
    gitlab.route(*client, hosts.gitlab);
    selfhosted.route(*client, kSelfHosted);
    github.add_token(kGithubToken, "octo");
    gitlab.add_user("alice", {{"name", "Alice A."}, {"avatar_url", "https://gl.example/a.png"}});
    gitlab.add_token(kGitlabToken, "alice");
    make_engine(AppConfig{});
  }
  void TearDown() override {
    // Background work may still send requests or write log lines after the last answer. Waiting
    // first puts them within the check below. Requests that a test dropped with `clear_requests`
    // are no longer part of it.
    engine->tasks().wait_idle();
    expect_tokens_in_place();
    set_lang_english(false);
  }

  // May be called again in a test to start from another stored configuration. The new engine
  // replaces the old one but uses the same folder, client, event sink and credential store, so the
  // routes set in `SetUp` still hold.
  void make_engine(AppConfig config) {
    EngineInit init;
    init.paths = EnginePaths::in_data_dir(dir.path() / "program", dir.path() / "data", false);
    init.clock = std::make_shared<ManualClock>(test::test_epoch());
    init.http_client = client;
    init.ports.events = sink;
    init.ports.credentials = secrets;
    init.stored = std::move(config);
    engine = Engine::create(std::move(init));
  }

  test::CommandAnswer call(const std::string& name, const std::string& args = "{}") {
    // The answer is searched whether the command succeeded or failed, so a token quoted in an
    // error text is found too. The checks are EXPECTs: a hit marks the test as failed but still
    // returns the answer.
    test::CommandAnswer a = test::call_command(name, args, engine, app);
    EXPECT_EQ(a.text.find(kGithubToken), std::string::npos) << name << ": " << a.text;
    EXPECT_EQ(a.text.find(kGitlabToken), std::string::npos) << name << ": " << a.text;
    return a;
  }
  // The rejection text, or "ok" when the call succeeded.
  std::string refusal(const std::string& name, const std::string& args) {
    test::CommandAnswer a = call(name, args);
    return a.ok ? "ok" : a.text;
  }

  Settings settings() { return current_settings(*engine); }
  std::vector<std::string> log_messages() {
    std::vector<std::string> out;
    // The ring gives the newest entry first. Inserting each one at the front turns that round:
    // entries C, B, A come out as A, B, C, so tests can index the log in the order things
    // happened.
    for (const auto& e : engine->log_ring.copy()) out.insert(out.begin(), e.level + " " + e.message);
    return out;
  }
  // A log file that does not exist reads as an empty string.
  std::string log_file() {
    std::ifstream in(engine->log_file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Each token only in its own header to its own service; nothing else carries either.
  void expect_tokens_in_place() {
    // What one fake received and where a token may stand in it. A null `header` means that no
    // header of this peer may carry one.
    struct Peer {
      const char* name;
      std::vector<test::SeenRequest> requests;
      const char* header;  // the one header that may carry a token here
      const char* prefix;  // and how its value begins: a token of this service
    };
    // The prefixes stand for a whole family of tokens: "Bearer ghp-secret" fits the accepted
    // "ghp-secret-one" as well as "ghp-secret-unknown", which a test sends in order to be refused.
    const Peer peers[] = {
        {"github", github.requests(), "Authorization", "Bearer ghp-secret"},
        {"gitlab", gitlab.requests(), "PRIVATE-TOKEN", "glpat-secret"},
        {"self-hosted", selfhosted.requests(), nullptr, nullptr},
    };
    for (const Peer& p : peers) {
      for (const auto& r : p.requests) {
        // The target includes the query, so a token passed as a URL parameter would show here.
        EXPECT_EQ(r.target.find("secret"), std::string::npos) << p.name << " " << r.target;
        for (const auto& [name, value] : r.headers) {
          // Header names are compared without regard to case, as HTTP treats them. `rfind(prefix,
          // 0)` looks at position 0 alone, so the value has to begin with the prefix.
          if (p.header && iequals_ascii(name, p.header)) {
            EXPECT_EQ(value.rfind(p.prefix, 0), 0u) << p.name << " " << r.target;
          } else {
            EXPECT_EQ(value.find("secret"), std::string::npos)
                << p.name << " " << r.target << " " << name;
          }
        }
        // The other service's header must be absent altogether, whatever its value. For GitHub
        // that is PRIVATE-TOKEN, for the two GitLab fakes Authorization. A token in the
        // self-hosted server's PRIVATE-TOKEN header is caught by the loop above, because that peer
        // has no permitted header.
        EXPECT_FALSE(r.has_header(p.header && std::string(p.header) == "Authorization"
                                      ? "PRIVATE-TOKEN"
                                      : "Authorization"))
            << p.name << " " << r.target;
      }
    }
    const std::string log = log_file();
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  }

  // Members are destroyed in reverse order, so the folder declared first outlives the fixture's
  // hold on the engine, which keeps its files there.
  test::TempDir dir;
  Hosts hosts;
  std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>();
  test::GithubFake github;
  test::GitlabFake gitlab;
  test::GitlabFake selfhosted;
  std::shared_ptr<test::RecordingSink> sink = std::make_shared<test::RecordingSink>();
  std::shared_ptr<test::FakeCredentialStore> secrets =
      std::make_shared<test::FakeCredentialStore>();
  std::shared_ptr<test::RecordingAppHandle> app = std::make_shared<test::RecordingAppHandle>();
  std::shared_ptr<Engine> engine;
};

// Blanks and line breaks around a pasted token are cut off before it is used: the settings, the
// credential store and later the Authorization header all hold the bare token, while the snapshot
// for the page holds the mask.
TEST_F(AccountCommands, GithubConnectProvesTheTrimmedTokenAndStoresTheAccount) {
  test::CommandAnswer a =
      call("github_connect", to_compact(Json{{"token", std::string(" \t") + kGithubToken + "\r\n"}}));
  ASSERT_TRUE(a.ok) << a.text;
  const Json snap = parse_json_strict(a.text);
  EXPECT_EQ(snap["settings"]["githubToken"], kSecretMask);
  EXPECT_EQ(snap["settings"]["githubUser"]["login"], "octo");

  const Settings s = settings();
  EXPECT_EQ(s.githubToken, std::optional<std::string>(kGithubToken));
  ASSERT_TRUE(s.githubUser);
  EXPECT_EQ(s.githubUser->avatarUrl, std::optional<std::string>("https://avatars.example/u/octo"));
  EXPECT_EQ(secrets->item("github_token"), std::optional<std::string>(kGithubToken));
  EXPECT_EQ(log_messages(), std::vector<std::string>{"success Mit GitHub verbunden als @octo"});

  // One request is enough to connect: the same answer proves the token and supplies the login and
  // the avatar.
  ASSERT_EQ(github.requests().size(), 1u);
  EXPECT_EQ(github.requests()[0].target, "/user");
  EXPECT_TRUE(gitlab.requests().empty());

  // The mask the page shows stands for the stored token: proven again, with that token.
  github.clear_requests();
  a = call("github_connect", to_compact(Json{{"token", kSecretMask}}));
  ASSERT_TRUE(a.ok) << a.text;
  ASSERT_EQ(github.requests().size(), 1u);
  EXPECT_EQ(github.requests()[0].header("Authorization"), std::string("Bearer ") + kGithubToken);
  // Proving the stored token again counts as a connect of its own and adds a second log entry.
  EXPECT_EQ(log_messages().size(), 2u);
}

// Each row is one refused connect. `requests` tells the two kinds apart: 0 means the token was
// turned down before anything went out, 1 means the server's answer led to the refusal.
TEST_F(AccountCommands, GithubConnectRefusalsChangeNothingAndSendNoBlankToken) {
  const std::string rate_text = host_error_text(HostError::rate_limited());
  const std::string offline_text = host_error_text(HostError::offline(""));
  struct Case {
    const char* name;
    std::string token;
    std::function<void()> setup;
    std::string expected;
    std::size_t requests;
  };
  // Makes the GitHub fake give one fixed answer to every request. The hook runs after this helper
  // has returned, so it captures the status and the text by value. Returning true tells the fake
  // that the request has been answered.
  auto body = [this](int status, std::string text) {
    github.set_hook([status, text](const test::SeenRequest&, test::Reply& r) {
      r.send(status, text, "application/json");
      return true;
    });
  };
  // A 200 answer is no proof by itself: broken JSON, an array in place of an object and a repeated
  // key all end in the offline text, while a 502 gets the text of its status. The `setup`
  // functions run later in the loop, so building the table changes nothing in the fake.
  const std::vector<Case> cases = {
      {"blank", " \n\t \r\n", [] {}, "Bitte ein Token einfügen.", 0},
      {"mask without a stored token", kSecretMask, [] {}, "Bitte ein Token einfügen.", 0},
      // A line break inside cannot stand in a header: nothing goes out.
      {"line break inside", "ghp-secret-a\r\nX-Injected: 1", [] {}, offline_text, 0},
      {"refused token", "ghp-secret-unknown", [] {}, "Das Token ist ungültig oder abgelaufen.", 1},
      {"rate limit", kGithubToken, [this] { github.set_rate_limit(0, 4102444800); }, rate_text, 1},
      {"not JSON", kGithubToken, [&] { body(200, "<html>"); }, offline_text, 1},
      {"no object", kGithubToken, [&] { body(200, "[{\"login\":\"x\"}]"); }, offline_text, 1},
      {"duplicate key", kGithubToken, [&] { body(200, R"({"login":"a","login":"b"})"); },
       offline_text, 1},
      {"server error", kGithubToken, [&] { body(502, "{}"); },
       host_error_text(HostError::status_code(502)), 1},
  };
  for (const Case& c : cases) {
    // The fake keeps its limit and hook from row to row. They are reset before `setup` runs, or
    // the exhausted limit of one row would also decide the rows after it.
    github.set_rate_limit(5000, 4102444800);
    github.set_hook(nullptr);
    github.clear_requests();
    c.setup();
    EXPECT_EQ(refusal("github_connect", to_compact(Json{{"token", c.token}})), c.expected) << c.name;
    EXPECT_EQ(github.requests().size(), c.requests) << c.name;
    EXPECT_FALSE(settings().githubToken) << c.name;
    EXPECT_FALSE(settings().githubUser) << c.name;
  }
  github.set_hook(nullptr);
  EXPECT_TRUE(log_messages().empty());
  // The configuration file has not even been created, so none of the refusals saved anything.
  EXPECT_FALSE(std::filesystem::exists(engine->config_file));
  EXPECT_TRUE(gitlab.requests().empty());

  // A body without a login still connects, with an empty login.
  body(200, R"({"id":5,"name":null})");
  EXPECT_EQ(refusal("github_connect", to_compact(Json{{"token", kGithubToken}})), "ok");
  github.set_hook(nullptr);
  // The one entry comes from this connect; the refusals before it added none.
  EXPECT_EQ(log_messages(), std::vector<std::string>{"success Mit GitHub verbunden als @"});
}

// Goes through the refusals first and connects last, so the checks in between can show that no
// refusal left a token or a log entry behind.
TEST_F(AccountCommands, GitlabConnectAgainstTheServiceHostOnly) {
  gitlab.add_user("scopeless");
  // This token belongs to a known user but lacks the right to read the API, which gives a
  // different text from an unknown token.
  gitlab.add_token("glpat-secret-noscope", "scopeless", /*read_api=*/false);
  struct Case {
    const char* name;
    std::string token;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"blank", "   ", "Bitte ein Token einfügen."},
      {"refused", "glpat-secret-unknown", "Das GitLab-Token ist ungültig oder abgelaufen."},
      {"no read_api", "glpat-secret-noscope",
       "Keine Berechtigung – dem GitLab-Token fehlt das Recht „read_api“."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal("gitlab_connect", to_compact(Json{{"token", c.token}})), c.expected)
        << c.name;
  }
  // A 404 from the user endpoint also counts as an invalid token, but its text leaves out "oder
  // abgelaufen", unlike that of the refused token above.
  gitlab.set_hook([](const test::SeenRequest&, test::Reply& r) {
    r.send(404, R"({"message":"404 Not Found"})", "application/json");
    return true;
  });
  EXPECT_EQ(refusal("gitlab_connect", to_compact(Json{{"token", kGitlabToken}})),
            "Das GitLab-Token ist ungültig.");
  // Unlike GitHub, where an answer without a login still connects, a GitLab answer without a
  // username is refused with the offline text.
  gitlab.set_hook([](const test::SeenRequest&, test::Reply& r) {
    r.send(200, R"({"id":1,"name":"No Username"})", "application/json");
    return true;
  });
  EXPECT_EQ(refusal("gitlab_connect", to_compact(Json{{"token", kGitlabToken}})),
            host_error_text(HostError::offline("")));
  gitlab.set_hook(nullptr);
  EXPECT_FALSE(settings().gitlabToken);
  EXPECT_TRUE(log_messages().empty());

  set_lang_english(true);
  test::CommandAnswer a = call("gitlab_connect", to_compact(Json{{"token", kGitlabToken + std::string("\n")}}));
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(settings().gitlabToken, std::optional<std::string>(kGitlabToken));
  ASSERT_TRUE(settings().gitlabUser);
  EXPECT_EQ(settings().gitlabUser->login, "alice");
  EXPECT_EQ(settings().gitlabUser->name, std::optional<std::string>("Alice A."));
  // The log's own texts are German in both languages.
  EXPECT_EQ(log_messages(), std::vector<std::string>{"success Mit GitLab verbunden als @alice"});
  // The refusals above also sent requests, so the last one is looked at here.
  EXPECT_EQ(gitlab.requests().back().target, "/api/v4/user");
  EXPECT_TRUE(github.requests().empty());
  EXPECT_TRUE(selfhosted.requests().empty());
}

// Connecting an account also starts a new check of stored repositories whose last check ended in
// an error, even one on a server the new token does not belong to.
TEST_F(AccountCommands, AConnectRetriesTheRepositoriesThatFailed) {
  AppConfig config;
  RepoEntry r = test::stored_repo(std::string(kSelfHosted) + ":grp/tool", kSelfHosted, "grp", "tool");
  r.remote.error = "Keine Verbindung";
  config.repos = {r};
  // Replaces the engine from `SetUp`, whose configuration was empty, with one that already knows
  // the failed repository.
  make_engine(std::move(config));
  ASSERT_TRUE(call("github_connect", to_compact(Json{{"token", kGithubToken}})).ok);
  // The retry runs in the background and may still be going on when the connect answers; without
  // this wait the fake might not have seen it yet.
  engine->tasks().wait_idle();
  // The retry check asked the repository's own server, without any token.
  EXPECT_FALSE(selfhosted.requests().empty());
}

TEST_F(AccountCommands, DisconnectAndImportOptions) {
  ASSERT_TRUE(call("github_connect", to_compact(Json{{"token", kGithubToken}})).ok);
  ASSERT_TRUE(call("gitlab_connect", to_compact(Json{{"token", kGitlabToken}})).ok);
  // Written straight into the stored configuration, so that the first step below has an entry to
  // clear.
  engine->stored.with([](AppConfig& c) { c.settings.githubImportIgnored = {"github.com:a/b"}; });

  struct Step {
    Json options;
    bool auto_import;
    std::size_t ignored;  // entries of githubImportIgnored afterwards
  };
  // The steps build on each other, starting with the import off. Switching it on empties the
  // ignored list (1 entry to 0); leaving it on or switching it off keeps the entry. The options
  // may come as an array or as an object with named members.
  const Step steps[] = {
      {Json::array({true, true, false}), true, 0},                                // off -> on
      {Json{{"autoImport", true}, {"orgs", false}, {"forks", true}}, true, 1},    // on -> on
      {Json{{"autoImport", false}, {"orgs", false}, {"forks", true}}, false, 1},  // on -> off
  };
  for (const Step& s : steps) {
    // The first step has emptied the list, so the steps that must keep an entry are given one
    // again.
    if (s.ignored == 1) {
      engine->stored.with([](AppConfig& c) { c.settings.githubImportIgnored = {"github.com:a/b"}; });
    }
    test::CommandAnswer a = call("set_import_options", to_compact(Json{{"options", s.options}}));
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(parse_json_strict(a.text)["settings"]["githubAutoImport"], s.auto_import);
    EXPECT_EQ(settings().githubImportIgnored.size(), s.ignored) << s.options;
  }
  // Both choices are kept although the last step switched the import itself off.
  EXPECT_EQ(settings().githubImportOrgs, false);
  EXPECT_EQ(settings().githubImportForks, true);

  // GitLab's disconnect leaves the automatic import on; GitHub's switches it off.
  call("set_import_options", R"({"options":[true,true,true]})");
  ASSERT_TRUE(call("gitlab_disconnect").ok);
  EXPECT_FALSE(settings().gitlabToken);
  EXPECT_FALSE(settings().gitlabUser);
  EXPECT_TRUE(settings().githubAutoImport);
  // A disconnect removes that service's item from the credential store and leaves the other's.
  EXPECT_FALSE(secrets->item("gitlab_token"));
  EXPECT_TRUE(secrets->item("github_token"));

  test::CommandAnswer a = call("github_disconnect");
  ASSERT_TRUE(a.ok);
  // The page gets null here, not the mask, and so can tell that no token is stored.
  EXPECT_TRUE(parse_json_strict(a.text)["settings"]["githubToken"].is_null());
  const Settings s = settings();
  EXPECT_FALSE(s.githubToken);
  EXPECT_FALSE(s.githubUser);
  EXPECT_FALSE(s.githubAutoImport);
  // These two choices outlast the disconnect; of the three import options, the automatic import is
  // the one it resets.
  EXPECT_TRUE(s.githubImportOrgs);
  EXPECT_TRUE(s.githubImportForks);
  EXPECT_FALSE(secrets->item("github_token"));

  // Disconnecting again, never connected, still saves and logs.
  ASSERT_TRUE(call("github_disconnect").ok);
  const std::vector<std::string> log = log_messages();
  // Two connects and three disconnects make five entries, so setting the import options logs
  // nothing.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[2], "info GitLab-Verbindung getrennt");
  EXPECT_EQ(log[3], "info GitHub-Verbindung getrennt");
  EXPECT_EQ(log[4], "info GitHub-Verbindung getrennt");
  // Disconnecting tells the services nothing.
  EXPECT_EQ(github.requests().size(), 1u);
  EXPECT_EQ(gitlab.requests().size(), 1u);
}

// The token for a list is chosen by host. When there is none for that host, the command is refused
// before a request goes out.
TEST_F(AccountCommands, OwnListsNeedTheirServiceToken) {
  EXPECT_EQ(refusal("list_my_repos", R"({"withOrgs":false})"), "Bitte zuerst mit GitHub verbinden.");
  // A stored token of nothing but white space counts as no token.
  engine->stored.with([](AppConfig& c) { c.settings.githubToken = "  \n"; });
  EXPECT_EQ(refusal("list_my_repos", R"({"withOrgs":false,"host":null})"),
            "Bitte zuerst mit GitHub verbinden.");
  // Set directly instead of through a connect, so the fakes have recorded nothing and the
  // emptiness checks below mean something.
  engine->stored.with([](AppConfig& c) {
    c.settings.githubToken = kGithubToken;
    c.settings.gitlabToken = kGitlabToken;
  });
  // A self-hosted server never gets the GitLab service's token.
  EXPECT_EQ(refusal("list_my_repos", to_compact(Json{{"withOrgs", true}, {"host", kSelfHosted}})),
            "Bitte zuerst mit GitLab verbinden.");
  EXPECT_TRUE(github.requests().empty());
  EXPECT_TRUE(selfhosted.requests().empty());

  // Exactly one full page of 100, the case in which the client cannot yet know that the list has
  // ended.
  for (int i = 0; i < 100; ++i) github.add_repo("octo", 'r' + std::to_string(i));
  // The values are pasted in as raw JSON, hence the quotes inside the second one. A null host and
  // the site's name in any mix of case lead to the same list.
  for (const char* host : {"null", "\"GitHub.COM\""}) {
    github.clear_requests();
    test::CommandAnswer a =
        call("list_my_repos", std::string(R"({"withOrgs":false,"host":)") + host + "}");
    ASSERT_TRUE(a.ok) << a.text;
    const Json list = parse_json_strict(a.text);
    ASSERT_EQ(list.size(), 100u) << host;
    EXPECT_EQ(list[0]["name"], "r0");
    // A full page asks for the next one, which is empty.
    EXPECT_EQ(github.requests().size(), 2u) << host;
  }

  gitlab.add_project("alice/tool", {{"star_count", 4}});
  test::CommandAnswer a = call("list_my_repos", R"({"withOrgs":false,"host":"gitlab.com"})");
  ASSERT_TRUE(a.ok) << a.text;
  // Comparing the whole text fixes the set of members and their order. The value of `pushedAt` is
  // taken from the answer itself, so for that member the check covers its place but not its time.
  EXPECT_EQ(a.text,
            R"([{"name":"tool","fullName":"alice/tool","private":false,"description":null,)"
            R"("stars":4,"fork":false,"archived":false,"language":null,)"
            R"("pushedAt":)" + to_compact(parse_json_strict(a.text)[0]["pushedAt"]) + "}]");
  EXPECT_EQ(gitlab.requests().back().target.rfind("/api/v4/projects?owned=true&simple=false", 0),
            0u);
}

TEST_F(AccountCommands, OwnerListsPageAndFailAsAWhole) {
  engine->stored.with([](AppConfig& c) {
    c.settings.githubToken = kGithubToken;
    c.settings.gitlabToken = kGitlabToken;
  });
  // More than the list will hold: ten pages of 100 give 1000 entries, and the remaining 500 are
  // not asked for.
  for (int i = 0; i < 1500; ++i) github.add_repo("big", 'r' + std::to_string(i));
  test::CommandAnswer a = call("list_owner_repos", R"({"owner":"big"})");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(parse_json_strict(a.text).size(), 1000u);
  ASSERT_EQ(github.requests().size(), 10u);
  EXPECT_EQ(github.requests()[9].target, gh_owner_page("big", 10));

  // The third page fails: that page's error alone, no list.
  github.clear_requests();
  // Returning false leaves a request to the fake's normal answer, so pages 1 and 2 succeed. The
  // "&" in the pattern keeps it from matching page 30 and the like.
  github.set_hook([](const test::SeenRequest& req, test::Reply& r) {
    if (req.query.find("page=3&") == std::string::npos) return false;
    r.send(503, "{}", "application/json");
    return true;
  });
  EXPECT_EQ(refusal("list_owner_repos", R"({"owner":"big","host":null})"),
            host_error_text(HostError::status_code(503)));
  // Two good pages and the failing one: nothing is asked after the error.
  EXPECT_EQ(github.requests().size(), 3u);
  github.set_hook(nullptr);

  // The owner goes into the path as one segment; the refusal names it as received.
  const std::string odd = "a b?#&%\r\n/..";
  github.clear_requests();
  EXPECT_EQ(refusal("list_owner_repos", to_compact(Json{{"owner", odd}, {"host", "GITHUB.com"}})),
            "„" + odd + "“ wurde auf GITHUB.com nicht gefunden.");
  ASSERT_EQ(github.requests().size(), 1u);
  // Each reserved character is encoded, the slash as %2F, so "/.." stays inside the segment and
  // cannot lead to another path. The dots themselves need no encoding.
  EXPECT_EQ(github.requests()[0].target, gh_owner_page("a%20b%3F%23%26%25%0D%0A%2F..", 1));

  // GitLab: the service host gets its token, a self-hosted server none; a user path that is
  // no group falls back to the user's projects.
  gitlab.add_project("alice/tool");
  selfhosted.add_user("bob");
  selfhosted.add_project("bob/pub");
  a = call("list_owner_repos", R"({"owner":"alice","host":"gitlab.com"})");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(parse_json_strict(a.text)[0]["fullName"], "alice/tool");
  EXPECT_EQ(gitlab.requests().back().header("PRIVATE-TOKEN"), std::optional<std::string>(kGitlabToken));
  a = call("list_owner_repos", to_compact(Json{{"owner", "bob"}, {"host", kSelfHosted}}));
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(parse_json_strict(a.text)[0]["fullName"], "bob/pub");
  // Two requests for one listing: the group path is tried first, and the user path follows when it
  // finds no group.
  ASSERT_EQ(selfhosted.requests().size(), 2u);
  EXPECT_EQ(selfhosted.requests()[0].path, "/api/v4/groups/bob/projects");
  EXPECT_EQ(selfhosted.requests()[1].path, "/api/v4/users/bob/projects");

  // A host that is no host name (with an optional port) is asked nothing.
  selfhosted.clear_requests();
  // A user part, a path, an empty text and a blank: each gets the ordinary "not found" text with
  // the host as received.
  for (const char* host : {"user@gitlab.example.org", "gitlab.example.org/x", "", "a b"}) {
    EXPECT_EQ(refusal("list_owner_repos", to_compact(Json{{"owner", "bob"}, {"host", host}})),
              std::string("„bob“ wurde auf ") + host + " nicht gefunden.");
  }
  EXPECT_TRUE(selfhosted.requests().empty());
}

// Shows that waiting listings share a few threads and connections, and that a server which does
// not answer holds up neither of the two services.
TEST_F(AccountCommands, ABurstOnASilentServerHoldsAFewThreadsAndTheOtherServersAnswer) {
  // 40 listings on a server that takes the connections and never answers.
  test::SilentServer silent;
  // The route is in lower case while the commands below spell the host "SILENT.example", so they
  // reach this server only if case is ignored.
  client->route_to_loopback("silent.example", silent.port());
  // Taken before the burst, so the limit below measures what the burst adds.
  const std::size_t threads_before = test::thread_count();
  constexpr int kBurst = 40;
  std::atomic<int> refused{0};
  for (int i = 0; i < kBurst; ++i) {
    const std::string args = to_compact(Json{{"owner", 'o' + std::to_string(i)},
                                             {"host", "SILENT.example"}});
    // Starts the listing without waiting for its answer. The callback refers to the local
    // `refused`, so the test must not end before each listing has called back; it is atomic
    // because callbacks may arrive on several threads.
    ASSERT_TRUE(invoke_handler("list_owner_repos", CommandArgs::from_text(args), engine, app,
                               [&refused](bool ok, std::string text) {
                                 if (!ok && text == host_error_text(HostError::offline("")))
                                   ++refused;
                               }));
  }
  // Makes sure the burst has reached the server before the other two are tried.
  silent.wait_for_connections(1);

  // The GitHub site and the GitLab service answer meanwhile; the waiting listings hold a few
  // threads, not one each.
  github.add_repo("ana", "tool");
  gitlab.add_project("alice/tool");
  EXPECT_TRUE(call("list_owner_repos", R"({"owner":"ana"})").ok);
  EXPECT_TRUE(call("list_owner_repos", R"({"owner":"alice","host":"gitlab.com"})").ok);
  // With a thread for each listing the count would rise by about 40, far beyond the allowance of
  // 12.
  EXPECT_LE(test::thread_count(), threads_before + 12);
  EXPECT_LE(silent.open_connections(), 4u);
  // The two answered listings count off just after their answers have been given.
  const auto until = std::chrono::steady_clock::now() + test::kHangLimit;
  // Polls until the count has dropped to the burst and gives up at the time limit, so a hang shows
  // as a failed check instead of a test that does not end.
  while (engine->tasks().running() > static_cast<std::size_t>(kBurst) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Listings that wait without a thread still count as running tasks, so `wait_idle` covers them
  // too.
  EXPECT_EQ(engine->tasks().running(), static_cast<std::size_t>(kBurst));

  // Once the server hangs up, every waiting listing ends with the offline text.
  silent.hang_up();
  engine->tasks().wait_idle();
  EXPECT_EQ(refused.load(), kBurst);
}

// At most two of these dialogs are open at once. A third waits its turn, and other commands go on
// being answered.
TEST_F(AccountCommands, DialogsLeftOpenHoldOnlyTheirLane) {
  auto dialogs = std::make_shared<HeldDialogs>();
  app->dialog_port = dialogs;
  std::atomic<int> cancelled{0};
  for (int i = 0; i < 3; ++i) {
    invoke_handler("choose_backup_dir", CommandArgs::from_text("{}"), engine, app,
                   [&cancelled](bool ok, const std::string& text) {
                     // A cancelled dialog is no error: the command succeeds with the value null.
                     if (ok && text == "null") ++cancelled;
                   });
  }
  // The commands run in the background, so both places have to be seen taken before the listing
  // shows that other work still gets through.
  dialogs->wait_until_shown(2);
  github.add_repo("ana", "tool");
  EXPECT_TRUE(call("list_owner_repos", R"({"owner":"ana"})").ok);
  EXPECT_EQ(dialogs->shown(), 2u);  // the third waits for one of them to close

  dialogs->close_oldest();
  // The third dialog opens because the first was closed. Waiting for it leaves two in the queue,
  // one for each of the closes that follow.
  dialogs->wait_until_shown(3);
  dialogs->close_oldest();
  dialogs->close_oldest();
  // The callbacks write to the local `cancelled`, so they have to be finished before it is read
  // and before it goes out of scope.
  engine->tasks().wait_idle();
  EXPECT_EQ(cancelled.load(), 3);
}

}  // namespace
}  // namespace qel
