#include "core/group_commit.h"

namespace qel {

GroupCommit::Result GroupCommit::run(const std::function<Result()>& job) {
  return wait(join(), job);
}

GroupCommit::Ticket GroupCommit::join() {
  std::lock_guard lock(m_);
  ++calls_;
  if (!waiting_) waiting_ = std::make_shared<Batch>();
  Ticket ticket;
  ticket.batch_ = waiting_;
  return ticket;
}

GroupCommit::Result GroupCommit::wait(const Ticket& ticket, const std::function<Result()>& job) {
  const std::shared_ptr<Batch>& mine = ticket.batch_;
  if (!mine) return {};  // joined nothing
  {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return mine->done || !running_; });
    if (mine->done) return mine->result;
    // Nobody runs and this batch is not served yet: this caller runs for all of it. Callers
    // that arrive from now on belong to the next batch, so everything the members of this one
    // did before calling happened before the job starts.
    running_ = true;
    waiting_.reset();
    ++runs_;
    last_start_ = std::chrono::steady_clock::now();
  }
  Result result;
  try {
    result = job();
  } catch (const std::exception& e) {
    result = unexpected(std::string(e.what()));
  } catch (...) {
    result = unexpected(std::string("unknown error"));
  }
  {
    std::lock_guard lock(m_);
    mine->done = true;
    mine->result = result;
    running_ = false;
  }
  cv_.notify_all();
  return result;
}

std::uint64_t GroupCommit::calls() const {
  std::lock_guard lock(m_);
  return calls_;
}

std::uint64_t GroupCommit::runs() const {
  std::lock_guard lock(m_);
  return runs_;
}

std::optional<std::chrono::steady_clock::time_point> GroupCommit::last_start() const {
  std::lock_guard lock(m_);
  return last_start_;
}

}  // namespace qel
