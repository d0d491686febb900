/*
 * Lets one instance per folder and name run, and passes later starts on to it. The file lock alone
 * decides who is first; the socket only carries the message. The winner binds the socket and keeps
 * both descriptors in an InstanceGuard, whose accept_one reads and answers one caller at a time. A
 * loser sends its arguments and working directory as JSON, closes its sending side and waits for
 * "ok\n". The kernel drops the lock when its holder ends, even after a crash, so a leftover lock
 * file blocks nobody.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/json.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr int kAnswerWaitMs = 2000;

// Reads errno, so it must run before any other call can change it.
std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

bool fill_address(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  // The terminating null must fit too: with Linux's 108 bytes, a path of 107 passes and one of 108
  // is refused.
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// Reads until end of stream, `limit` bytes or `wait_ms` without data; false on failure.
bool read_message(int fd, std::string& out, std::size_t limit, int wait_ms) {
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The wait starts anew on each round, so it limits silence, not the total time. A timeout
    // counts as failure, even when some data has arrived.
    int r = ::poll(&p, 1, wait_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    // Tested after appending, so `out` can exceed the limit by up to one buffer before the read
    // fails; exactly `limit` bytes still pass.
    if (out.size() > limit) return false;
  }
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, and the loop goes on with the rest. Without
    // MSG_NOSIGNAL, a peer that has gone away would raise SIGPIPE, which ends the process by
    // default.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Tells the instance that holds the lock about this start. Empty on success.
std::string hand_over(const fs::path& socket_path, const SecondStart& me) {
  sockaddr_un addr;
  if (!fill_address(socket_path, addr)) return "socket path too long: " + socket_path.string();
  // The running instance may be between taking the lock and listening: try for a while.
  int fd = -1;
  std::string last_error;
  // Forty tries with pauses of 50 ms make about two seconds.
  for (int attempt = 0; attempt < 40; ++attempt) {
    struct stat st;
    if (::lstat(socket_path.c_str(), &st) == 0) {
      // lstat does not follow links, so a symbolic link at this path is refused as well.
      if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) {
        return "not our socket: " + socket_path.string();
      }
      fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return errno_text("socket");
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
      last_error = errno_text("connect " + socket_path.string());
      ::close(fd);
      // Marks the try as failed; after the loop, a negative `fd` means that no try connected.
      fd = -1;
    } else {
      last_error = errno_text(socket_path.string());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (fd < 0) return last_error;
  std::string answer;
  // The order matters: the other side reads until end of stream, so without the shutdown it would
  // wait for more, time out and never answer.
  bool ok = write_all(fd, encode_second_start(me)) && ::shutdown(fd, SHUT_WR) == 0 &&
            read_message(fd, answer, 64, kAnswerWaitMs) && answer == "ok\n";
  ::close(fd);
  return ok ? std::string() : "the running instance did not answer";
}

}  // namespace

Expected<void, std::string> check_private_folder(const fs::path& folder, uid_t uid) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return unexpected(errno_text(folder.string()));
  if (!S_ISDIR(st.st_mode)) return unexpected(folder.string() + " is not a folder");
  if (st.st_uid != uid) return unexpected(folder.string() + " belongs to another user");
  // The mask covers the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is
  // refused.
  if ((st.st_mode & 077) != 0) return unexpected(folder.string() + " is open to other users");
  return {};
}

// An unset, relative or unsuitable runtime folder leads to the fallback, not to an error. With uid
// 1000 and /tmp as root that is /tmp/qel-1000.
Expected<fs::path, std::string> instance_folder(const char* xdg_runtime_dir, uid_t uid,
                                                const fs::path& tmp_root) {
  if (xdg_runtime_dir && *xdg_runtime_dir && fs::path(xdg_runtime_dir).is_absolute() &&
      check_private_folder(xdg_runtime_dir, uid)) {
    return fs::path(xdg_runtime_dir);
  }
  fs::path own = tmp_root / ("qel-" + std::to_string(uid));
  // An existing entry is accepted here because the check below decides whether it may be used.
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
    return unexpected(errno_text(own.string()));
  }
  if (auto checked = check_private_folder(own, uid); !checked) return unexpected(checked.error());
  return own;
}

std::string encode_second_start(const SecondStart& s) {
  Json args = Json::array();
  for (const auto& a : s.args) args.push_back(a);
  Json msg = Json::object();
  msg["args"] = std::move(args);
  msg["cwd"] = s.cwd;
  return to_compact(msg) + "\n";
}

std::optional<SecondStart> decode_second_start(std::string_view text) {
  try {
    Json v = parse_json_strict(text);
    const Json& o = json_object(v, "SecondStart");
    auto a = o.find("args");
    auto c = o.find("cwd");
    // Both keys are required; other keys are ignored.
    if (a == o.end() || c == o.end()) return std::nullopt;
    SecondStart s;
    s.args = json_text_list(*a, "args");
    s.cwd = json_text(*c, "cwd");
    return s;
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

// Takes over both descriptors; the destructor closes them.
InstanceGuard::InstanceGuard(int lock_fd, int listen_fd, fs::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

InstanceGuard::~InstanceGuard() {
  // The socket goes first, while the lock still keeps a new instance from binding its own.
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  // Closing the descriptor releases the lock. The lock file stays: if it were removed, a process
  // could lock a new file of that name while another still held the old one.
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

// The listening socket is non-blocking, so this returns at once when nobody is waiting. With a
// caller connected, it can block while the message arrives.
std::optional<SecondStart> InstanceGuard::accept_one() {
  int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ucred cred{};
  socklen_t len = sizeof cred;
  std::optional<SecondStart> result;
  // The kernel supplies the peer's user id, so it does not depend on what the message says.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid()) {
    std::string text;
    if (read_message(fd, text, kMaxMessage, kAnswerWaitMs)) {
      result = decode_second_start(text);
      // Sent only after decoding; for an unreadable message the connection just closes, and the
      // other start reports that it got no answer.
      if (result) write_all(fd, "ok\n");
    }
  }
  ::close(fd);
  return result;
}

// With HandedOver, an empty `error` means that the running instance confirmed the message;
// otherwise it holds the reason.
InstanceClaim claim_instance(const fs::path& folder, const std::string& name,
                             const SecondStart& me) {
  InstanceClaim claim;
  fs::path lock_path = folder / (name + ".lock");
  fs::path socket_path = folder / (name + ".sock");

  // The lock belongs to the open file, so a descriptor inherited across exec would keep it held
  // after this process ends; O_CLOEXEC prevents that.
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) {
    claim.error = errno_text(lock_path.string());
    return claim;
  }
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    // close may change errno, so the value is kept and put back before errno_text reads it.
    int err = errno;
    ::close(lock_fd);
    if (err != EWOULDBLOCK) {
      errno = err;
      claim.error = errno_text("flock " + lock_path.string());
      return claim;
    }
    claim.outcome = InstanceClaim::Outcome::HandedOver;
    claim.error = hand_over(socket_path, me);
    return claim;
  }

  sockaddr_un addr;
  if (!fill_address(socket_path, addr)) {
    ::close(lock_fd);
    claim.error = "socket path too long: " + socket_path.string();
    return claim;
  }
  // A socket left by an instance that ended without cleaning up; we hold the lock now.
  ::unlink(socket_path.c_str());
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd < 0) {
    claim.error = errno_text("socket");
    ::close(lock_fd);
    return claim;
  }
  // bind creates the socket file with permissions cut by the umask, here leaving none for group
  // and others. The mask applies to the whole process, so it is restored right away.
  mode_t old_mask = ::umask(077);
  int bound = ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old_mask);
  if (bound != 0 || ::listen(listen_fd, 8) != 0) {
    // The text is built before the descriptors close, while errno still belongs to bind or listen.
    claim.error = errno_text("listen " + socket_path.string());
    ::close(listen_fd);
    ::close(lock_fd);
    return claim;
  }
  claim.outcome = InstanceClaim::Outcome::First;
  claim.guard = std::make_unique<InstanceGuard>(lock_fd, listen_fd, socket_path);
  return claim;
}

}  // namespace qel
