/*
 * Checks the activity log from the single formatted line up to concurrent writers. append_log
 * sends one entry to three places, the log file, the list in memory and the event sink, and the
 * tests compare what arrives in each. Each test that needs an engine builds its own, whose manual
 * clock starts at test_epoch(), so the expected times can be computed.
 */
#include "engine/activity_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "support/temp_dir.h"
#include "support/test_engine.h"

namespace qel {
namespace {

using test::TestEngine;

std::vector<std::string> file_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(test::read_file(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The stamp comes from format_local, so the expected lines hold in any time zone; the regex at the
// end checks the stamp's own shape.
TEST(ActivityLog, LineFormatAndVisibleEscapes) {
  const TimePoint t = test::test_epoch();
  const std::string stamp = format_local(t, kLogTimePattern);
  // In the last case the literal is split after \x1b because a hex escape takes in all hex digits
  // that follow, and "de" would join it. The ä shows that ordinary non-ASCII text is not escaped.
  struct Case {
    const char* level;
    std::string message;
    std::optional<std::string> repo;
    std::string expected;  // after the time stamp
  } cases[] = {
      {"info", "Qel 1.4.0 gestartet", std::nullopt, " [info] Qel 1.4.0 gestartet\n"},
      {"success", "Neue Version", "ana/tools", " [success] ana/tools: Neue Version\n"},
      {"error", "zwei\nZeilen\r\n", std::nullopt, " [error] zwei\\nZeilen\\r\\n\n"},
      // A repository label or message cannot forge a second entry.
      {"info", "ok", "x\n2025-01-01 00:00:00 [error] y",
       " [info] x\\n2025-01-01 00:00:00 [error] y: ok\n"},
      {"warn",
       "tab\tesc\x1b"
       "del\x7f nel\u0085 ls\u2028 ä",
       std::nullopt, " [warn] tab\\tesc\\x1bdel\\x7f nel\\u0085 ls\\u2028 ä\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(log_line(LogEntry{t, c.level, c.message, c.repo}), stamp + c.expected);
  }
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

TEST(ActivityLog, EntryGoesToFileListAndPageUnchanged) {
  TestEngine t;
  // append_log does not create the data folder, so a test that reads the file has to.
  std::filesystem::create_directories(t->data_dir);
  append_log(*t, "warn", "eins\nzwei", std::string("ana/tools"));

  // One line in the file; the message itself reaches the list and the page unchanged.
  ASSERT_EQ(file_lines(t->log_file).size(), 1u);
  EXPECT_EQ(log_entries(*t).at(0).message, "eins\nzwei");
  ASSERT_EQ(t.sink->names(), std::vector<std::string>{"log"});
  // The page gets the time in RFC 3339 form, unlike the file, which uses kLogTimePattern.
  const std::string time = format_rfc3339_local(test::test_epoch());
  EXPECT_EQ(
      t.sink->payloads("log")[0],
      R"({"time":")" + time + R"(","level":"warn","message":"eins\nzwei","repo":"ana/tools"})");

  // Without a repository the key is still sent, with null as its value.
  append_log(*t, "info", "ohne");
  EXPECT_EQ(t.sink->payloads("log")[1],
            R"({"time":")" + time + R"(","level":"info","message":"ohne","repo":null})");
}

TEST(ActivityLog, KeepsTheNewest400NewestFirst) {
  TestEngine t;
  // One entry more than the list holds: "1" drops out, which leaves "401" down to "2".
  for (int i = 1; i <= 401; ++i) append_log(*t, "info", std::to_string(i));
  const auto entries = log_entries(*t);
  ASSERT_EQ(entries.size(), kLogRingSize);
  EXPECT_EQ(entries.front().message, "401");
  EXPECT_EQ(entries.back().message, "2");
}

TEST(ActivityLog, UnwritableFileCostsOnlyTheLine) {
  // Two ways for the write to fail: the data folder is missing, or a folder has taken the log
  // file's name. The list and the sink must get the entry in both.
  for (bool folder_in_the_way : {false, true}) {
    TestEngine t;  // without the folder in the way, the data folder does not exist
    if (folder_in_the_way) std::filesystem::create_directories(t->log_file);
    append_log(*t, "error", "trotzdem");
    EXPECT_FALSE(std::filesystem::is_regular_file(t->log_file));
    EXPECT_EQ(log_entries(*t).size(), 1u);
    EXPECT_EQ(t.sink->names(), std::vector<std::string>{"log"});
  }
}

TEST(ActivityLog, LinesFromManyThreadsNeverMix) {
  TestEngine t;
  std::filesystem::create_directories(t->data_dir);
  // Long messages make it likelier that unsynchronized writes would interleave within a line.
  const std::string long_message(3000, 'x');
  std::vector<std::thread> threads;
  for (int n = 0; n < 8; ++n) {
    // n is captured by value, since the loop changes it while the threads run.
    threads.emplace_back([&, n] {
      for (int i = 0; i < 50; ++i) append_log(*t, "info", long_message, 't' + std::to_string(n));
    });
  }
  for (auto& th : threads) th.join();
  const auto lines = file_lines(t->log_file);
  // 8 threads times 50 entries. The count shows that no line was lost or split, and the pattern
  // below that each is whole, with labels t0 to t7.
  ASSERT_EQ(lines.size(), 400u);
  const std::regex whole(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[info\] t\d: x{3000})");
  for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, whole));
}

}  // namespace
}  // namespace qel
