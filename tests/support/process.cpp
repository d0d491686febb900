/*
 * Starts programs with posix_spawnp and connects them to the test through pipes. Both ways of
 * running one go through spawn(), which returns the pid and hands the parent's pipe ends to its
 * caller, who must close them and reap the process. run_process() does that in one call with a
 * poll loop, while ChildProcess keeps the descriptors and the pid as state between calls. The
 * output has to be read before the exit is awaited, since a program blocked on a full pipe does
 * not end.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace qel::test {

namespace {

// A write to a pipe whose reader has gone must fail, not end the test run.
[[maybe_unused]] const bool kSigpipeIgnored = [] {
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}();

// Merges through a map, so each name appears once and `env` wins over the inherited value. Entries
// split at the first "=", which keeps later ones in the value: "A=b=c" becomes "A" with "b=c".
std::vector<std::string> environment_with(const EnvVars& env) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) all[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : all) out.push_back(k + "=" + v);
  return out;
}

// The result points into `strings`, which must stay alive and unchanged while it is used. The
// closing null is the end mark that argv and envp need.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts the program with pipes for its input and output, and for its error output when
// `with_err` (else it writes to the test's own). Returns the pid.
int spawn(const std::vector<std::string>& args, const std::filesystem::path& cwd,
          const EnvVars& env, bool with_err, int& in_fd, int& out_fd, int& err_fd,
          const std::filesystem::path& error_log = {}) {
  int in[2], out[2], err[2] = {-1, -1};
  // Close-on-exec keeps these descriptors out of programs started from other threads too. One that
  // inherited a write end would hold the pipe open, and its reader would not see the end. The dup2
  // copies at 0, 1 and 2 do not carry the flag and survive the exec.
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (with_err && pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (with_err) posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!with_err && !error_log.empty())
    posix_spawn_file_actions_addopen(&actions, 2, error_log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  std::vector<std::string> argv_s = args;
  std::vector<std::string> env_s = environment_with(env);
  auto argv = pointers(argv_s);
  auto envp = pointers(env_s);
  // The program gets the default SIGPIPE back.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // An ignored signal stays ignored across exec, so the set built above takes effect only with
  // this flag.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // Failure comes back as the return value, not through errno, and leaves no child to wait for.
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // The parent gives up the child's ends on success and failure alike. If it kept a write end, its
  // own reads would never report the end of the output.
  if (with_err) ::close(err[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    if (with_err) ::close(err[0]);
    throw std::runtime_error("cannot start " + args.at(0));
  }
  in_fd = in[1];
  out_fd = out[0];
  err_fd = with_err ? err[0] : -1;
  return pid;
}

// A program ended by a signal has no exit code and gives -1.
int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int wait_pid(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return exit_code_of(status);
}

}  // namespace

// Both outputs are served by one loop, so a program that fills its error pipe is not left waiting
// while the test reads only standard output.
ProcessResult run_process(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                          const EnvVars& env, std::string_view input) {
  int in_fd, out_fd, err_fd;
  int pid = spawn(args, cwd, env, true, in_fd, out_fd, err_fd);
  ProcessResult result;
  // Without input the pipe closes at once, so a program that reads to the end of its input does
  // not wait for more.
  if (input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
    pollfd p[3];
    int n = 0;
    int idx_out = -1, idx_err = -1, idx_in = -1;
    // Only open descriptors enter the array, and an index of -1 means not polled this round. With
    // output already closed, err gets slot 0 and in gets slot 1.
    if (out_fd >= 0) idx_out = n, p[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) idx_err = n, p[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) idx_in = n, p[n++] = {in_fd, POLLOUT, 0};
    if (poll(p, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buf[16384];
    auto drain = [&](int idx, int& fd, std::string& to) {
      // Tests for any event, not just POLLIN: a closed pipe may report only POLLHUP, and the read
      // that then returns 0 is what closes the descriptor and lets the loop end.
      if (idx < 0 || p[idx].revents == 0) return;
      ssize_t r = ::read(fd, buf, sizeof buf);
      if (r > 0) {
        to.append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
      }
    };
    drain(idx_out, out_fd, result.out);
    drain(idx_err, err_fd, result.err);
    if (idx_in >= 0 && p[idx_in].revents != 0) {
      ssize_t w = ::write(in_fd, input.data(), input.size());
      if (w > 0) input.remove_prefix(static_cast<std::size_t>(w));
      // A program may exit without reading all its input. The rest is dropped and the pipe closed,
      // and collecting the output goes on.
      if (w < 0 && errno != EINTR) input = {};
      if (input.empty()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
  }
  result.exit_code = wait_pid(pid);
  return result;
}

std::string run_checked(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                        const EnvVars& env, std::string_view input) {
  ProcessResult r = run_process(args, cwd, env, input);
  if (r.exit_code != 0) {
    std::string cmd;
    for (const auto& a : args) cmd += (cmd.empty() ? "" : " ") + a;
    throw std::runtime_error(cmd + " failed (" + std::to_string(r.exit_code) + "): " + r.err);
  }
  return r.out;
}

ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                           const EnvVars& env, const std::filesystem::path& error_log) {
  int err_fd;
  pid_ = spawn(args, cwd, env, false, in_fd_, out_fd_, err_fd, error_log);
}

// The order matters: closing the input tells the program that no more comes, and closing the
// output makes its further writes fail instead of blocking. Only then is it waited for, without a
// time limit.
ChildProcess::~ChildProcess() {
  close_input();
  if (out_fd_ >= 0) ::close(out_fd_);
  wait();
}

// A pipe may take only part of the data, so the loop continues with the rest. Empty data succeeds
// even after close_input().
bool ChildProcess::write_input(std::string_view data) {
  while (!data.empty()) {
    if (in_fd_ < 0) return false;
    ssize_t w = ::write(in_fd_, data.data(), data.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(w));
  }
  return true;
}

void ChildProcess::close_input() {
  if (in_fd_ >= 0) ::close(in_fd_);
  in_fd_ = -1;
}

// Blocks until something arrives and returns at most 16384 bytes, so a piece need not match one
// write of the program. A read error counts as the end, and later calls return empty at once.
std::string ChildProcess::read_output() {
  if (out_fd_ < 0) return {};
  char buf[16384];
  for (;;) {
    ssize_t r = ::read(out_fd_, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ::close(out_fd_);
      out_fd_ = -1;
      return {};
    }
    return std::string(buf, static_cast<std::size_t>(r));
  }
}

int ChildProcess::wait() {
  // A pid can be reaped only once. The flag keeps the first result for later calls, including the
  // one from the destructor.
  if (!waited_ && pid_ > 0) {
    status_ = wait_pid(pid_);
    waited_ = true;
  }
  return status_;
}

}  // namespace qel::test
