// One running instance per user: a lock file held with flock, and beside it a Unix socket on
// which the running instance hears of a second start and shows its window. The second start
// hands over its arguments and ends.
//
// Both files lie in a folder that only this user can enter: $XDG_RUNTIME_DIR when it is such a
// folder, else /tmp/qel-<uid>, created with mode 0700. A folder or socket that another user
// owns, or that others may enter, is not used.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"

namespace qel {

// Nothing when `folder` is a real folder (not a link) owned by `uid` without any access for
// group or others; else the reason.
Expected<void, std::string> check_private_folder(const std::filesystem::path& folder, uid_t uid);

// The folder for the lock and the socket (see above). `tmp_root` is "/tmp" outside tests.
Expected<std::filesystem::path, std::string> instance_folder(
    const char* xdg_runtime_dir, uid_t uid, const std::filesystem::path& tmp_root = "/tmp");

// What a second start tells the running instance.
struct SecondStart {
  std::vector<std::string> args;
  std::string cwd;
};
std::string encode_second_start(const SecondStart& s);
std::optional<SecondStart> decode_second_start(std::string_view text);

// Held by the running instance for its whole life.
class InstanceGuard {
 public:
  InstanceGuard(int lock_fd, int listen_fd, std::filesystem::path socket_path);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Non-blocking; readable when a second start connects.
  int listen_fd() const { return listen_fd_; }
  // Takes one waiting connection and reads its message, answering "ok". None when no
  // connection was waiting, the peer is another user or the message is not one of ours.
  std::optional<SecondStart> accept_one();

 private:
  int lock_fd_;
  int listen_fd_;
  std::filesystem::path socket_path_;
};

struct InstanceClaim {
  enum class Outcome {
    First,       // this process is the instance; `guard` holds the lock and the socket
    HandedOver,  // another instance runs and was told (`error` says when it did not answer)
    Failed,      // no guard could be set up (`error`); the program may run without one
  };
  Outcome outcome = Outcome::Failed;
  std::unique_ptr<InstanceGuard> guard;
  std::string error;
};

// Takes the lock `<name>.lock` in `folder` or, when another process holds it, sends `me` to
// its socket `<name>.sock`.
InstanceClaim claim_instance(const std::filesystem::path& folder, const std::string& name,
                             const SecondStart& me);

}  // namespace qel
