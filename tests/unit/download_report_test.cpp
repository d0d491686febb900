// How a download reports itself: the progress events while it runs and the size in the log.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/json.h"
#include "engine/archive_download.h"
#include "engine/check_repo.h"
#include "support/test_engine.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

TEST(FormatSize, UnitsAndRoundingToTheEvenDigit) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1 KB"},
      {1536, "2 KB"},  // 1.5: a tie, to the even digit
      {2560, "2 KB"},  // 2.5: a tie, to the even digit
      {1048575, "1024 KB"},
      {1048576, "1,0 MB"},
      {1625292, "1,5 MB"},  // just below 1.55
      {1625293, "1,6 MB"},  // just above
      {1073741823, "1024,0 MB"},
      {1073741824, "1,00 GB"},
      {5905580032, "5,50 GB"},
      {18446744073709551615ULL, "17179869184,00 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

TEST(RepoProgress, ReportsAtMostEvery120msAndAlwaysTheLastByte) {
  test::TestEngine t;
  Steady::time_point now = Steady::time_point(1h);
  EmitRepoProgress report(t.engine, "ana/tool", [&] { return now; });

  struct Step {
    std::chrono::milliseconds at;  // since the reporter was made
    std::uint64_t received;
    bool reported;
  } steps[] = {
      {0ms, 0, true},  // the first call reports at once
      {50ms, 100, false},  {119ms, 200, false}, {120ms, 300, true},
      {200ms, 400, false}, {210ms, 1000, true},  // the last byte of a known length
  };
  const Steady::time_point start = now;
  std::size_t expected = 0;
  for (const auto& s : steps) {
    now = start + s.at;
    report(s.received, 1000);
    if (s.reported) ++expected;
    EXPECT_EQ(t.sink->payloads("repo-progress").size(), expected) << s.at.count();
  }

  const auto payloads = t.sink->payloads("repo-progress");
  EXPECT_EQ(payloads.front(),
            R"({"id":"ana/tool","activity":{"kind":"downloading","received":0,"total":1000,)"
            R"("speed":0.0}})");
  const Json last = parse_json_strict(payloads.back());
  EXPECT_EQ(last["activity"]["received"], 1000);
  EXPECT_DOUBLE_EQ(last["activity"]["speed"].get<double>(), 1000 / 0.210);

  const RepoActivity a = repo_activity(*t, "ana/tool");
  EXPECT_EQ(a.kind, RepoActivity::Kind::Downloading);
  EXPECT_EQ(a.received, 1000u);
}

TEST(RepoProgress, AHeldBackReportGoesOutWithTheNextCallAndARepeatSendsNothing) {
  test::TestEngine t;
  Steady::time_point now = Steady::time_point(1h);
  EmitRepoProgress report(t.engine, "ana/tool", [&] { return now; });

  // The calls of a transfer that stalls: the same figures come again while no data arrive.
  struct Step {
    std::chrono::milliseconds at;
    std::uint64_t received;
    std::optional<std::uint64_t> reported;  // the received figure of the report sent, if any
  } steps[] = {
      {0ms, 0, 0},         {10ms, 0, {}},        {20ms, 500, {}},  // held back
      {60ms, 500, {}},     {125ms, 500, 500},    {400ms, 500, {}},  // sent once, then not again
      {410ms, 1000, 1000}, {900ms, 1000, {}},  // the last byte is reported once
  };
  const Steady::time_point start = now;
  std::size_t count = 0;
  for (const auto& s : steps) {
    now = start + s.at;
    report(s.received, 1000);
    const auto payloads = t.sink->payloads("repo-progress");
    if (s.reported) {
      ++count;
      ASSERT_EQ(payloads.size(), count) << s.at.count();
      EXPECT_EQ(parse_json_strict(payloads.back())["activity"]["received"], *s.reported);
    }
    EXPECT_EQ(payloads.size(), count) << s.at.count();
  }
}

TEST(RepoProgress, UnknownLengthIsNull) {
  test::TestEngine t;
  EmitRepoProgress report(t.engine, "x/y");
  report(5, std::nullopt);
  const Json p = parse_json_strict(t.sink->payloads("repo-progress").at(0));
  EXPECT_TRUE(p["activity"]["total"].is_null());
}

}  // namespace
}  // namespace qel
