// A save that is killed at any moment, or read while it runs, shows a whole config.json.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/records.h"
#include "engine/save_config.h"
#include "support/fake_credential_store.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

// Saves ever larger states for ever, writing one byte to `ready` after each finished save.
[[noreturn]] void save_forever(const std::filesystem::path& dir, int ready) {
  EngineInit init;
  init.paths = EnginePaths::in_data_dir(dir, dir / "data", false);
  init.ports.credentials = std::make_shared<test::FakeCredentialStore>();
  for (int i = 0; i < 300; ++i) {
    RepoEntry e;
    e.id = e.name = "repo-" + std::to_string(i);
    e.owner = "owner";
    e.host = "github.com";
    e.meta.description = std::string(200, 'd');
    init.stored.repos.push_back(e);
  }
  auto engine = Engine::create(std::move(init));
  for (int i = 0;; ++i) {
    engine->stored.with(
        [&](AppConfig& c) { c.settings.adoptIgnored.push_back("key-" + std::to_string(i)); });
    save_config(*engine);
    if (::write(ready, "s", 1) != 1) _exit(1);
  }
}

// Runs this test program again as the saving child (a fresh process, so the child shares no
// thread or lock with this one), writing to `ready`.
pid_t start_saver(const std::filesystem::path& dir, int ready) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=SaveCrashChild.*";
  std::vector<std::string> env_text = {"QEL_SAVER_DIR=" + dir.string(),
                                       "QEL_SAVER_FD=" + std::to_string(ready)};
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    execve(self.c_str(), argv, envp.data());
    _exit(127);
  }
  return pid;
}

TEST(SaveCrashChild, SaveForever) {
  const char* dir = std::getenv("QEL_SAVER_DIR");
  const char* fd = std::getenv("QEL_SAVER_FD");
  if (!dir || !fd)
    GTEST_SKIP() << "started by SaveCrash.ReadersAndKillsNeverMeetAnIncompleteConfig";
  save_forever(dir, std::atoi(fd));
}

// Kills and reaps the child on every way out of the test.
struct Reaper {
  pid_t pid;
  ~Reaper() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

// The file's content; none when there is no file (before the first save).
std::optional<std::string> read_if_there(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// A whole state file: the pretty form begins with "{" and ends with "}" and no line break.
bool looks_whole(const std::string& text) {
  return text.size() > 2 && text.front() == '{' && text.back() == '}';
}

TEST(SaveCrash, ReadersAndKillsNeverMeetAnIncompleteConfig) {
  test::TempDir dir;
  const auto config = dir / "data" / "config.json";
  constexpr int kRounds = 4;
  long reads = 0;
  for (int round = 0; round < kRounds; ++round) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    Reaper child{start_saver(dir.path(), pipe_fds[1])};
    close(pipe_fds[1]);
    ASSERT_GT(child.pid, 0);
    fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);

    // Read the file over and over while the child saves; stop at a different count of finished
    // saves each round and kill the child in the middle of its next one.
    int finished = 0;
    const int stop_after = 5 + 4 * round;
    while (finished < stop_after) {
      // Never more reports than wanted: under load several arrive before one read.
      char bytes[64];
      const ssize_t n = read(pipe_fds[0], bytes,
                             std::min(sizeof bytes, static_cast<std::size_t>(stop_after - finished)));
      if (n > 0) finished += static_cast<int>(n);
      if (n == 0) break;  // the child died
      const std::optional<std::string> text = read_if_there(config);
      if (!text) continue;  // before the first save
      ++reads;
      ASSERT_TRUE(looks_whole(*text)) << "round " << round << ", " << text->size() << " bytes";
    }
    kill(child.pid, SIGKILL);
    int status = 0;
    waitpid(child.pid, &status, 0);
    child.pid = 0;
    close(pipe_fds[0]);
    ASSERT_EQ(finished, stop_after);

    // The file holds a whole state, at least that of the last save the child reported.
    AppConfig c;
    ASSERT_NO_THROW(c = app_config_from_text(test::read_file(config), "github.com"))
        << "round " << round;
    EXPECT_EQ(c.repos.size(), 300u);
    EXPECT_GE(c.settings.adoptIgnored.size(), static_cast<std::size_t>(stop_after));
  }
  EXPECT_GT(reads, 0);
}

}  // namespace
}  // namespace qel
