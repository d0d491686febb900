// One piece of work done for many callers at once: callers that arrive while a run is going on
// wait, and the next single run serves all of them. Each caller gets the result of a run that
// began after the caller did, so whatever it changed before calling is covered by that run.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qel {

class GroupCommit {
 public:
  // A run's outcome: none, or the error text of a failed run.
  using Result = std::optional<std::string>;

  // Runs `job` on this thread, or waits for a run on another thread that began after this call;
  // returns that run's outcome. Runs never overlap. The `job` of a caller that was served by
  // another caller's run is not called.
  Result run(const std::function<Result()>& job);

  // Calls of `run` so far, and runs of a job.
  std::uint64_t calls() const;
  std::uint64_t runs() const;

 private:
  struct Batch {
    bool done = false;
    Result result;
  };

  mutable std::mutex m_;
  std::condition_variable cv_;
  bool running_ = false;
  std::shared_ptr<Batch> waiting_;  // the callers the next run serves
  std::uint64_t calls_ = 0;
  std::uint64_t runs_ = 0;
};

}  // namespace qel
