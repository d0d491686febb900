/*
 * Turns an answer given through a callback into a return value: the callback stores the answer and
 * wakes the caller, which blocks until then.
 */
#include "support/command_call.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "commands/dispatcher.h"

namespace qel::test {

CommandAnswer call_command(const std::string& name, const std::string& args,
                           std::shared_ptr<Engine> engine, std::shared_ptr<AppHandle> app) {
  struct Wait {
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    CommandAnswer answer;
  };
  // Shared with the callback, so a second answer that comes after the return still finds a live
  // mutex and counter.
  auto wait = std::make_shared<Wait>();
  const bool known =
      invoke_handler(name, CommandArgs::from_text(args), std::move(engine), std::move(app),
                     [wait](bool ok, std::string text) {
                       std::lock_guard lk(wait->m);
                       ++wait->calls;
                       wait->answer = {ok, std::move(text)};
                       wait->cv.notify_all();
                     });
  EXPECT_TRUE(known) << name;
  // Returns before the wait, which has no time limit.
  if (!known) return {};
  std::unique_lock lk(wait->m);
  wait->cv.wait(lk, [&] { return wait->calls > 0; });
  EXPECT_EQ(wait->calls, 1) << name;
  return wait->answer;
}

}  // namespace qel::test
