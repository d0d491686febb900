// A save on a full disk: config.json stays as it was and no temporary file is left to hold
// the space. The disk is a small tmpfs in a private mount namespace where the machine allows
// one (`unshare -rm`), and /dev/full standing in for the temporary file everywhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/activity_log.h"
#include "engine/engine.h"
#include "engine/save_config.h"
#include "support/fake_credential_store.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<Engine> engine_in(const fs::path& dir) {
  EngineInit init;
  init.paths = EnginePaths::in_data_dir(dir, dir / "data", false);
  init.ports.credentials = std::make_shared<test::FakeCredentialStore>();
  return Engine::create(std::move(init));
}

// Writes zeros into `file` until the file system refuses more.
void fill_up(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string zeros(4096, '\0');
  for (;;) {
    const ssize_t n = ::write(fd, zeros.data(), zeros.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  ::close(fd);
}

// Saves once, makes the next save fail with `break_disk`, saves again and checks what is left.
void expect_failed_save_leaves_nothing(const fs::path& dir,
                                       const std::function<void(Engine&)>& break_disk) {
  auto engine = engine_in(dir);
  save_config(*engine);
  const std::string before = test::read_file(engine->config_file);

  break_disk(*engine);
  engine->stored.with([](AppConfig& c) { c.settings.keepVersions = 9; });
  save_config(*engine);

  EXPECT_EQ(test::read_file(engine->config_file), before);
  EXPECT_FALSE(fs::exists(fs::symlink_status(config_temp_path(engine->config_file))));
  const auto entries = log_entries(*engine);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().message.rfind("Einstellungen konnten nicht gespeichert werden: ", 0),
            0u);
  engine->tasks().stop();
  engine->tasks().wait_idle();
}

TEST(SaveFullDisk, DevFullAsTheTemporaryFile) {
  test::TempDir dir;
  expect_failed_save_leaves_nothing(dir.path(), [](Engine& engine) {
    fs::create_symlink("/dev/full", config_temp_path(engine.config_file));
  });
}

TEST(SaveFullDisk, ASmallFileSystemThatIsFull) {
  test::TempDir dir;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const auto run = test::run_process({"unshare", "-rm", self, "--gtest_filter=FullDiskChild.*"},
                                     {}, {{"QEL_FULL_DISK_DIR", dir.path().string()}});
  if (run.out.find("[ RUN      ] FullDiskChild") == std::string::npos)
    GTEST_SKIP() << "no private mount namespace here: " << run.err;
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[       OK ] FullDiskChild"), std::string::npos) << run.out;
}

TEST(FullDiskChild, SaveOnAFullTmpfs) {
  const char* dir = std::getenv("QEL_FULL_DISK_DIR");
  if (!dir) GTEST_SKIP() << "started by SaveFullDisk.ASmallFileSystemThatIsFull";
  ASSERT_EQ(::mount("tmpfs", dir, "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
  expect_failed_save_leaves_nothing(
      dir, [&](Engine&) { fill_up(fs::path(dir) / "filler"); });
}

}  // namespace
}  // namespace qel
