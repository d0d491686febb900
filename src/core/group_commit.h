// One piece of work done for many callers at once: callers that arrive while a run is going on
// wait, and the next single run serves all of them. Each caller gets the result of a run that
// began after the caller did, so whatever it changed before calling is covered by that run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/expected.h"

namespace qel {

class GroupCommit {
 public:
  // A run's outcome: nothing, or the error text of a failed run.
  using Result = Expected<void, std::string>;

  struct Batch;
  // A caller's share in the next run: taken by `join`, to be redeemed by `wait`.
  class Ticket {
   public:
    Ticket() = default;
    bool empty() const { return !batch_; }

   private:
    friend class GroupCommit;
    std::shared_ptr<Batch> batch_;
  };

  // Runs `job` on this thread, or waits for a run on another thread that began after this call;
  // returns that run's outcome. Runs never overlap. The `job` of a caller that was served by
  // another caller's run is not called. The same as `wait(join(), job)`.
  Result run(const std::function<Result()>& job);

  // The first half of `run`: counts the call and gives it a share in the next run, which covers
  // whatever the caller did before. Every ticket must be waited for: a batch whose members all
  // wait later runs only when the first of them waits.
  Ticket join();
  // The second half: returns the outcome of the ticket's run, waiting for it or doing it with
  // `job` on this thread.
  Result wait(const Ticket& ticket, const std::function<Result()>& job);

  // Calls of `run` so far, and runs of a job.
  std::uint64_t calls() const;
  std::uint64_t runs() const;
  // When the latest run began (none before the first); a caller that paces its runs reads it.
  std::optional<std::chrono::steady_clock::time_point> last_start() const;

 private:

  mutable std::mutex m_;
  std::condition_variable cv_;
  bool running_ = false;
  std::shared_ptr<Batch> waiting_;  // the callers the next run serves
  std::uint64_t calls_ = 0;
  std::uint64_t runs_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_start_;
};

struct GroupCommit::Batch {
  bool done = false;
  Result result;
};

}  // namespace qel
