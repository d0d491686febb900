// The credential store against a real Secret Service. These tests run only with
// QEL_KEYRING_TEST=1, inside scripts/with-keyring (a private D-Bus session with a throwaway,
// unlocked GNOME keyring); CTest runs them that way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "engine/engine.h"
#include "engine/save_config.h"
#include "engine/secret_store_libsecret.h"
#include "engine/secrets.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

bool keyring_tests_on() {
  const char* on = std::getenv("QEL_KEYRING_TEST");
  return on && std::string(on) == "1";
}

std::shared_ptr<Engine> engine_over(const std::filesystem::path& dir,
                                    std::shared_ptr<CredentialStore> store, Settings settings) {
  EngineInit init;
  init.paths = EnginePaths::in_data_dir(dir, dir / "data", false);
  init.ports.credentials = std::move(store);
  init.stored.settings = std::move(settings);
  return Engine::create(std::move(init));
}

// What a fresh connection to the keyring reads for `user`.
std::optional<std::string> keyring_item(const std::string& user) {
  auto store = make_libsecret_store();
  SecretRead r = store->read(user);
  EXPECT_NE(r.status, SecretRead::Status::Failed) << user;
  if (r.status != SecretRead::Status::Found) return std::nullopt;
  return r.value;
}

Settings all_three(const std::string& suffix) {
  Settings s;
  s.githubToken = "ghp_" + suffix;
  s.gitlabToken = "glpat-" + suffix;
  s.aiApiKey = "sk-" + suffix + " ";
  return s;
}

void expect_nulls_in(const std::filesystem::path& config) {
  const std::string text = test::read_file(config);
  ASSERT_FALSE(text.empty());
  const Json settings = parse_json_strict(text)["settings"];
  for (const char* key : {"githubToken", "gitlabToken", "aiApiKey"})
    EXPECT_TRUE(settings[key].is_null()) << key;
}

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!keyring_tests_on()) GTEST_SKIP() << "set QEL_KEYRING_TEST=1 (scripts/with-keyring)";
  }
  test::TempDir dir;
};

TEST_F(Keyring, SaveMovesTheSecretsIntoTheKeyringAndStartReadsThemBack) {
  auto engine = engine_over(dir.path(), make_libsecret_store(), all_three("one"));
  save_config(*engine);
  expect_nulls_in(engine->config_file);
  EXPECT_EQ(test::read_file(engine->config_file).find("ghp_one"), std::string::npos);
  EXPECT_EQ(keyring_item("github_token"), "ghp_one");
  EXPECT_EQ(keyring_item("gitlab_token"), "glpat-one");
  EXPECT_EQ(keyring_item("ai_api_key"), "sk-one ");

  // A new value replaces the old one; a start reads the secrets the file lacks.
  engine->stored.with([](AppConfig& c) { c.settings.githubToken = "ghp_two"; });
  save_config(*engine);
  Settings loaded;
  load_missing_secrets(loaded, make_libsecret_store().get());
  EXPECT_EQ(loaded.githubToken, "ghp_two");
  EXPECT_EQ(loaded.gitlabToken, "glpat-one");
  EXPECT_EQ(loaded.aiApiKey, "sk-one ");
}

TEST_F(Keyring, OnlyASecretClearedInThisRunLosesItsCredential) {
  save_config(*engine_over(dir.path(), make_libsecret_store(), all_three("kept")));

  // As after a start that could not read the keyring: every secret absent in memory.
  auto engine = engine_over(dir.path(), make_libsecret_store(), Settings{});
  save_config(*engine);
  EXPECT_EQ(keyring_item("github_token"), "ghp_kept");
  EXPECT_EQ(keyring_item("gitlab_token"), "glpat-kept");

  // A start that did read them, then the user clears the GitLab token.
  Settings s = all_three("kept");
  auto second = engine_over(dir.path(), make_libsecret_store(), s);
  second->stored.with([](AppConfig& c) { c.settings.gitlabToken.reset(); });
  save_config(*second);
  EXPECT_EQ(keyring_item("gitlab_token"), std::nullopt);
  EXPECT_EQ(keyring_item("github_token"), "ghp_kept");
  save_config(*second);  // clearing what is already gone is no failure
  EXPECT_TRUE(second->log_ring.copy().empty());
}

TEST_F(Keyring, AnUnreachableKeyringLosesNothingStoredBefore) {
  save_config(*engine_over(dir.path(), make_libsecret_store(), all_three("safe")));

  // A second program run whose session bus leads nowhere: it starts without secrets, the user
  // enters a new GitHub token, and it saves.
  // Everything the child needs is made before the fork: after it, only exec.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=KeyringChild.*";
  std::vector<std::string> env_text = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/qel-bus",
                                       "QEL_KEYRING_CHILD_DIR=" + dir.path().string()};
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    if (!entry.starts_with("DBUS_SESSION_BUS_ADDRESS=")) env_text.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execve(self.c_str(), argv, envp.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  expect_nulls_in(dir / "data" / "config.json");
  EXPECT_EQ(keyring_item("github_token"), "ghp_safe");
  EXPECT_EQ(keyring_item("gitlab_token"), "glpat-safe");
  EXPECT_EQ(keyring_item("ai_api_key"), "sk-safe ");
}

// The process that owns the Secret Service name on the test's session bus.
pid_t keyring_daemon_pid() {
  FILE* out = popen(
      "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
      "--method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets",
      "r");
  if (!out) return -1;
  char line[128] = {};
  const bool got = fgets(line, sizeof line, out) != nullptr;
  pclose(out);
  unsigned pid = 0;
  if (!got || std::sscanf(line, "(uint32 %u,)", &pid) != 1) return -1;
  return static_cast<pid_t>(pid);
}

TEST_F(Keyring, AHungKeyringCostsOneTimeOutAndLosesNothing) {
  save_config(*engine_over(dir.path(), make_libsecret_store(), all_three("hung")));
  const pid_t daemon = keyring_daemon_pid();
  ASSERT_GT(daemon, 0);

  auto store = make_libsecret_store(300ms, 60s);
  ASSERT_TRUE(store->reachable());  // a session is open before the keyring stops answering
  ASSERT_EQ(kill(daemon, SIGSTOP), 0);
  const SecretRead read = store->read("github_token");
  const bool reachable_after = store->reachable();
  auto engine = engine_over(dir.path(), store, all_three("new"));
  save_config(*engine);
  ASSERT_EQ(kill(daemon, SIGCONT), 0);

  EXPECT_EQ(read.status, SecretRead::Status::Failed);
  EXPECT_FALSE(reachable_after);  // it is left alone for a while
  expect_nulls_in(engine->config_file);
  EXPECT_TRUE(engine->log_ring.copy().empty());
  EXPECT_EQ(keyring_item("github_token"), "ghp_hung");
  EXPECT_EQ(keyring_item("ai_api_key"), "sk-hung ");
}

// The child of the test above; runs only when started by it.
TEST(KeyringChild, StartAndSaveWithoutAKeyring) {
  const char* child_dir = std::getenv("QEL_KEYRING_CHILD_DIR");
  if (!child_dir) GTEST_SKIP() << "started by Keyring.AnUnreachableKeyringLosesNothingStoredBefore";
  auto store = make_libsecret_store(2s);
  Settings s;
  load_missing_secrets(s, store.get());
  EXPECT_FALSE(s.githubToken);
  EXPECT_FALSE(store->reachable());
  auto engine = engine_over(child_dir, store, s);
  engine->stored.with([](AppConfig& c) { c.settings.githubToken = "ghp_memory_only"; });
  save_config(*engine);
  EXPECT_EQ(current_settings(*engine).githubToken, "ghp_memory_only");
  EXPECT_TRUE(engine->log_ring.copy().empty());
}

}  // namespace
}  // namespace qel
