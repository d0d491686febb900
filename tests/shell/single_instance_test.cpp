/*
 * Pins how a start finds its socket folder, how a second start is written as a message, and how
 * claim_instance decides between becoming the instance and handing over. The tests go from the
 * parts to the whole: folder checks, then the message alone, then real Unix sockets in a temporary
 * folder. For a handover, take_one serves the first guard on another thread while the test thread
 * makes the second claim, since both ends live in one process.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <thread>

#include "shell/single_instance.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The mode is set by a separate chmod because creation is subject to the umask: under 022, 0777
// would come out as 0755. A folder that exists already is kept, so asking for the same name twice
// works.
fs::path private_dir(const test::TempDir& tmp, const std::string& name, mode_t mode = 0700) {
  fs::path p = tmp / name;
  fs::create_directory(p);
  ::chmod(p.c_str(), mode);
  return p;
}

TEST(InstanceFolder, OnlyAPrivateFolderOfThisUserIsUsed) {
  test::TempDir tmp;
  uid_t me = ::getuid();
  EXPECT_TRUE(check_private_folder(private_dir(tmp, "ok"), me));
  EXPECT_FALSE(check_private_folder(private_dir(tmp, "group", 0750), me));
  // A single stray bit is enough: 0701 gives others nothing but search permission.
  EXPECT_FALSE(check_private_folder(private_dir(tmp, "world", 0701), me));
  EXPECT_FALSE(check_private_folder(tmp / "missing", me));
  // Asking for the next uid plays a foreign owner without the root rights a chown would need.
  EXPECT_FALSE(check_private_folder(private_dir(tmp, "ok"), me + 1));
  // The link leads to "ok", which passed above, so the refusal can only come from the link itself.
  fs::create_directory_symlink(tmp / "ok", tmp / "link");
  EXPECT_FALSE(check_private_folder(tmp / "link", me));
  test::write_file(tmp / "file", "x");
  EXPECT_FALSE(check_private_folder(tmp / "file", me));
}

TEST(InstanceFolder, RuntimeFolderFirstElseOwnFolderUnderTmp) {
  test::TempDir tmp;
  uid_t me = ::getuid();
  fs::path runtime = private_dir(tmp, "run");
  fs::path tmp_root = private_dir(tmp, "tmp", 0777);
  fs::path own = tmp_root / ("qel-" + std::to_string(me));

  auto r = instance_folder(runtime.c_str(), me, tmp_root);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value(), runtime);
  // A usable runtime folder must not leave the fallback folder behind as a side effect.
  EXPECT_FALSE(fs::exists(own));

  // The first round creates the fallback folder; the later two find it there and must accept it
  // again.
  for (const char* bad : {static_cast<const char*>(nullptr), "", "relative/run"}) {
    auto f = instance_folder(bad, me, tmp_root);
    ASSERT_TRUE(f);
    EXPECT_EQ(f.value(), own);
  }
  struct stat st;
  ASSERT_EQ(::stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::chmod(runtime.c_str(), 0755);
  auto loose = instance_folder(runtime.c_str(), me, tmp_root);
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose.value(), own);
}

TEST(InstanceFolder, AForeignOrOpenFolderUnderTmpIsRefused) {
  test::TempDir tmp;
  uid_t me = ::getuid();
  fs::path tmp_root = private_dir(tmp, "tmp", 0777);
  // The folder belongs to this user, but its 0777 is refused and not tightened to 0700.
  fs::path own = private_dir(tmp, "tmp/qel-" + std::to_string(me), 0777);
  EXPECT_FALSE(instance_folder(nullptr, me, tmp_root));
  // Someone else's folder of that name, or a link to one.
  fs::remove(own);
  // The target is a 0700 folder of this user, so again only the link can be the reason.
  fs::create_directory_symlink(private_dir(tmp, "elsewhere"), own);
  EXPECT_FALSE(instance_folder(nullptr, me, tmp_root));
}

TEST(SecondStartMessage, RoundTripAndRefusals) {
  SecondStart s{{"/usr/bin/qel", "--lang", "en", "with \"quotes\"\n"}, "/home/ä"};
  auto back = decode_second_start(encode_second_start(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, s.args);
  EXPECT_EQ(back->cwd, s.cwd);
  // One defect per text: nothing, no JSON, no fields, args not a list, an element not a string,
  // cwd absent.
  for (const char* text : {"", "show", "{}", R"({"args":"x","cwd":""})",
                           R"({"args":[1],"cwd":""})", R"({"args":[]})"}) {
    EXPECT_FALSE(decode_second_start(text)) << text;
  }
}

// Waits for the second start on `guard` and takes its message.
std::future<std::optional<SecondStart>> take_one(InstanceGuard& guard) {
  // The thread holds the guard by reference, so the guard must outlive it. With a deferred launch,
  // polling would begin only in get(), after the second claim has already run.
  return std::async(std::launch::async, [&guard] {
    pollfd p{guard.listen_fd(), POLLIN, 0};
    // The ten-second limit turns a start that never connects into an empty result, so get() cannot
    // hang on the poll.
    if (::poll(&p, 1, 10000) != 1) return std::optional<SecondStart>();
    return guard.accept_one();
  });
}

TEST(SingleInstance, SecondClaimHandsOverToTheFirst) {
  test::TempDir tmp;
  fs::path dir = private_dir(tmp, "run");
  InstanceClaim first = claim_instance(dir, "app", {{"qel"}, "/"});
  ASSERT_EQ(first.outcome, InstanceClaim::Outcome::First) << first.error;
  ASSERT_TRUE(first.guard);
  struct stat st;
  ASSERT_EQ(::lstat((dir / "app.sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);

  auto heard = take_one(*first.guard);
  InstanceClaim second = claim_instance(dir, "app", {{"qel", "--lang", "en"}, "/work"});
  EXPECT_EQ(second.outcome, InstanceClaim::Outcome::HandedOver);
  EXPECT_EQ(second.error, "");
  EXPECT_FALSE(second.guard);
  auto message = heard.get();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->args, (std::vector<std::string>{"qel", "--lang", "en"}));
  EXPECT_EQ(message->cwd, "/work");

  // Once the first is gone, the next start is the instance.
  first.guard.reset();
  // Dropping the guard removes the socket file, and must also release what made the second claim
  // lose, or the third would not come out as First.
  EXPECT_FALSE(fs::exists(dir / "app.sock"));
  InstanceClaim third = claim_instance(dir, "app", {{"qel"}, "/"});
  EXPECT_EQ(third.outcome, InstanceClaim::Outcome::First) << third.error;
}

TEST(SingleInstance, LeftoverSocketWithoutLockIsReplaced) {
  test::TempDir tmp;
  fs::path dir = private_dir(tmp, "run");
  // bind() fails with EADDRINUSE on a path that exists, so the claim has to clear the leftover; a
  // plain file is enough to show that.
  test::write_file(dir / "app.sock", "stale");
  InstanceClaim claim = claim_instance(dir, "app", {{"qel"}, "/"});
  ASSERT_EQ(claim.outcome, InstanceClaim::Outcome::First) << claim.error;
  struct stat st;
  ASSERT_EQ(::lstat((dir / "app.sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
}

TEST(SingleInstance, GarbageOnTheSocketIsIgnored) {
  test::TempDir tmp;
  fs::path dir = private_dir(tmp, "run");
  InstanceClaim first = claim_instance(dir, "app", {{"qel"}, "/"});
  ASSERT_EQ(first.outcome, InstanceClaim::Outcome::First) << first.error;

  auto heard = take_one(*first.guard);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (dir / "app.sock").string();
  // The copy adds no terminator; the zeroed addr supplies it, provided the path is shorter than
  // sun_path.
  std::copy(path.begin(), path.end(), addr.sun_path);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::write(fd, "show window\n", 12), 12);
  ::shutdown(fd, SHUT_WR);
  // The half-close ends the message for the reader but leaves this side open to read the answer.
  EXPECT_FALSE(heard.get());
  char answer[8];
  EXPECT_EQ(::read(fd, answer, sizeof answer), 0);  // closed without "ok"
  ::close(fd);
}

TEST(SingleInstance, LockHeldButNobodyListeningStillEndsTheSecondStart) {
  test::TempDir tmp;
  fs::path dir = private_dir(tmp, "run");
  InstanceClaim first = claim_instance(dir, "app", {{"qel"}, "/"});
  ASSERT_EQ(first.outcome, InstanceClaim::Outcome::First);
  // The first guard stays alive and keeps its claim, but a connect by path now finds nothing.
  fs::remove(dir / "app.sock");
  InstanceClaim second = claim_instance(dir, "app", {{"qel"}, "/"});
  // Outcome and error are separate: the second start is still told to end, and the error reports
  // that its message did not get through.
  EXPECT_EQ(second.outcome, InstanceClaim::Outcome::HandedOver);
  EXPECT_FALSE(second.error.empty());
}

}  // namespace
}  // namespace qel
