// Program start: the start arguments, the language, the single-instance guard, the shell
// configuration, then the desktop shell's loop for the rest of the process's life.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "core/lang.h"
#include "core/allocator_limits.h"
#include "core/start_args.h"
#include "shell/gtk/program.h"
#include "shell/shell_config.h"
#include "shell/single_instance.h"

namespace {

constexpr std::size_t kConfigStack = 8 * 1024 * 1024;

// Ends the process with _exit, which runs no destructors or exit handlers and flushes no streams,
// hence the explicit fflush.
[[noreturn]] void fatal(const std::string& text, int code = 101) {
  std::fprintf(stderr, "qel: %s\n", text.c_str());
  std::fflush(nullptr);
  _exit(code);
}

// Shared between the starting thread and the config thread; the starter reads it only after the
// join.
struct ConfigJob {
  qel::ShellConfig config;
  std::string error;
  bool failed = false;
};

// Thread entry point. An exception leaving it would terminate the process, so failures are stored
// in the job for the starter to report.
void* build_config(void* data) {
  auto* job = static_cast<ConfigJob*>(data);
  try {
    job->config = qel::shell_context();
  } catch (const std::exception& e) {
    job->failed = true;
    job->error = e.what();
  } catch (...) {
    job->failed = true;
    job->error = "unknown error";
  }
  return nullptr;
}

// The shell configuration, made on a thread of its own with an 8 MiB stack.
qel::ShellConfig shell_context_on_big_stack() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStack);
  ConfigJob job;
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_config, &job);
  pthread_attr_destroy(&attr);
  // Must come before the join, because `thread` holds no valid id when creation failed.
  if (rc != 0) fatal("unable to create thread with 8MiB stack");
  // `job` lives on this stack frame, so the function must not return before the thread is done
  // with it.
  pthread_join(thread, nullptr);
  if (job.failed) fatal(job.error, 101);
  return std::move(job.config);
}

// Empty when the folder cannot be determined, for instance because it was deleted.
std::string current_folder() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

}  // namespace

int main(int argc, char** argv) {
  qel::limit_allocator();
  qel::ArgList args(argv, argv + argc);
  qel::remember_start_args(args);
  const bool hidden = qel::start_hidden(args);
  // A missing language argument, or one other than "en", turns English off.
  qel::set_lang_english(qel::lang_from_args(args) == std::optional<std::string>("en"));

  // One instance: a second start hands over to the running one and ends here.
  qel::ProgramStart start;
  start.start_hidden = hidden;
  auto folder = qel::instance_folder(std::getenv("XDG_RUNTIME_DIR"), ::getuid());
  if (folder) {
    qel::InstanceClaim claim = qel::claim_instance(folder.value(), std::string(qel::kIdentifier),
                                                   {args, current_folder()});
    // The other instance has taken over, so this start exits with 0 even when the claim carries an
    // error text, which is only printed.
    if (claim.outcome == qel::InstanceClaim::Outcome::HandedOver) {
      if (!claim.error.empty()) std::fprintf(stderr, "qel: %s\n", claim.error.c_str());
      return 0;
    }
    if (claim.outcome == qel::InstanceClaim::Outcome::First) {
      // The guard moves into `start` and on into run_program, so the claim is not dropped when
      // this block ends.
      start.guard = std::move(claim.guard);
      start.runtime_dir = folder.value();
    } else {
      std::fprintf(stderr, "qel: running without the single-instance guard: %s\n",
                   claim.error.c_str());
    }
  } else {
    std::fprintf(stderr, "qel: running without the single-instance guard: %s\n",
                 folder.error().c_str());
  }

  // Built only after the claim, so a start that hands over never pays for it.
  start.config = shell_context_on_big_stack();

  int code = 0;
  try {
    code = qel::run_program(std::move(start));
  } catch (const std::exception& e) {
    fatal(std::string("Qel konnte nicht gestartet werden: ") + e.what());
  }
  std::fflush(nullptr);
  // Leaves without running static destructors or exit handlers; the flush above writes out what
  // stdio still buffers.
  _exit(code);
}
