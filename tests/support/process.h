// Running programs from tests (git and its helpers): environment additions, a working folder,
// standard input, and the output collected. No shell is involved; args[0] is looked up in PATH.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qel::test {

using EnvVars = std::map<std::string, std::string>;

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not end normally
  std::string out;
  std::string err;
};

// Runs the program to its end. `env` adds to (or replaces in) the test's own environment.
ProcessResult run_process(const std::vector<std::string>& args,
                          const std::filesystem::path& cwd = {}, const EnvVars& env = {},
                          std::string_view input = {});

// The same; a non-zero exit throws std::runtime_error with the command and its error output.
// Returns the standard output.
std::string run_checked(const std::vector<std::string>& args, const std::filesystem::path& cwd = {},
                        const EnvVars& env = {}, std::string_view input = {});

// A running program whose standard input and output are pipes, read and written piece by
// piece (a CGI program behind the test server). Standard error is appended to `error_log`, or
// goes to the test's own when that is empty.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd,
               const EnvVars& env, const std::filesystem::path& error_log = {});
  ~ChildProcess();  // closes the pipes and waits for the program
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes all of `data` to its input. False when it no longer reads.
  bool write_input(std::string_view data);
  void close_input();
  // The next piece of its output; empty at the end.
  std::string read_output();
  // Waits for its end; the exit code, or -1.
  int wait();

 private:
  int pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int status_ = -1;
  bool waited_ = false;
};

}  // namespace qel::test
