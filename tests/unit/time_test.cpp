#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/time.h"

namespace qel {
namespace {

using namespace std::chrono;

TEST(Rfc3339, ReadsAndWritesBack) {
  struct Case {
    const char* in;
    const char* utc;  // nullptr: does not read
  } cases[] = {
      {"2025-03-01T10:22:33Z", "2025-03-01T10:22:33Z"},
      {"2025-03-01T10:22:33.120Z", "2025-03-01T10:22:33.120Z"},
      {"2025-03-01T10:22:33.5Z", "2025-03-01T10:22:33.500Z"},
      {"2025-03-01T10:22:33.1234567Z", "2025-03-01T10:22:33.123456700Z"},
      {"2025-03-01T10:22:33.123456Z", "2025-03-01T10:22:33.123456Z"},
      {"2025-03-01T10:22:33.123456789Z", "2025-03-01T10:22:33.123456789Z"},
      {"2025-03-01T10:22:33.000Z", "2025-03-01T10:22:33Z"},
      {"2025-03-01T12:00:00+02:00", "2025-03-01T10:00:00Z"},
      {"2025-03-01T00:30:00-05:30", "2025-03-01T06:00:00Z"},
      {"2025-01-01t00:00:00z", "2025-01-01T00:00:00Z"},
      {"2024-02-29T23:59:59+00:00", "2024-02-29T23:59:59Z"},
      {"2025-02-29T00:00:00Z", nullptr},
      {"2025-03-01 10:22:33Z", nullptr},
      {"2025-03-01T10:22:33", nullptr},
      {"2025-03-01T10:22:33.Z", nullptr},
      {"2025-03-01T25:00:00Z", nullptr},
      {"2025-03-01T10:22:33+0200", nullptr},
      {"2025-03-01T10:22:33Z ", nullptr},
      {"0000-01-01T00:00:00Z", nullptr},
      {"0000-12-31T23:59:59-01:00", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.in);
    if (!c.utc) {
      EXPECT_FALSE(t) << c.in;
      continue;
    }
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(format_rfc3339_utc(*t), c.utc) << c.in;
  }
}

// Every year the text form can hold, with any fraction of up to nine digits, comes back as it
// was written: 64-bit nanoseconds would end before 1677 and after 2262.
TEST(Rfc3339, EveryYearFrom0001To9999RoundTripsExactly) {
  const char* fractions[] = {"", ".5", ".000000001", ".999999999", ".123456789"};
  const char* years[] = {"0001-01-01T00:00:00", "1677-09-21T00:12:43", "1677-09-21T00:12:44",
                         "2262-04-11T23:47:16", "2262-04-11T23:47:17", "2300-01-01T00:00:00",
                         "9999-12-31T23:59:59"};
  for (const char* y : years) {
    for (const char* f : fractions) {
      const std::string text = std::string(y) + f + "Z";
      auto t = parse_rfc3339(text);
      ASSERT_TRUE(t) << text;
      auto again = parse_rfc3339(format_rfc3339_utc(*t));
      ASSERT_TRUE(again) << text;
      EXPECT_EQ(*again, *t) << text;
      EXPECT_EQ(unix_seconds(*t), unix_seconds(*again)) << text;
    }
  }
  EXPECT_EQ(format_rfc3339_utc(*parse_rfc3339("2300-01-01T00:00:00.000000001Z")),
            "2300-01-01T00:00:00.000000001Z");
  EXPECT_EQ(format_rfc3339_utc(*parse_rfc3339("0001-01-01T00:00:00Z")), "0001-01-01T00:00:00Z");
  EXPECT_EQ(unix_seconds(*parse_rfc3339("2300-01-01T00:00:00Z")), 10413792000);
  EXPECT_EQ(unix_seconds(*parse_rfc3339("0001-01-01T00:00:00Z")), -62135596800);

  // An offset may carry an instant out of the years the form can show: refused, like any other
  // bad value.
  EXPECT_FALSE(parse_rfc3339("9999-12-31T23:59:59-01:00"));
  EXPECT_TRUE(parse_rfc3339("9999-12-31T23:59:59+01:00"));
  EXPECT_FALSE(parse_rfc3339("0001-01-01T00:30:00+01:00"));
  EXPECT_TRUE(parse_rfc3339("0001-01-01T00:30:00-01:00"));
}

class BerlinTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (had_) setenv("TZ", old_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  bool had_ = false;
  std::string old_;
};

TEST_F(BerlinTime, LocalOffsetsAndPatterns) {
  TimePoint winter = *parse_rfc3339("2025-01-15T11:00:00Z");
  TimePoint summer = *parse_rfc3339("2025-07-15T11:00:00.25Z");
  EXPECT_EQ(format_rfc3339_local(winter), "2025-01-15T12:00:00+01:00");
  EXPECT_EQ(format_rfc3339_local(summer), "2025-07-15T13:00:00.250+02:00");
  EXPECT_EQ(format_local(winter, kLogTimePattern), "2025-01-15 12:00:00");
  EXPECT_EQ(format_local(winter, kFileTimePattern), "2025-01-15_120000");
  EXPECT_EQ(format_local(summer, kStampPattern), "20250715-130000");
  EXPECT_EQ(parse_local("2025-07-15_130000", kFileTimePattern),
            *parse_rfc3339("2025-07-15T11:00:00Z"));
  // The offset comes with the instant, also from the years before 1900 (local mean time).
  for (const char* text : {"2025-07-15_130000", "2025-01-15_120000", "1850-06-01_120000"}) {
    const auto read = parse_local_instant(text, kFileTimePattern);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(read->utc_offset, local_utc_offset(read->at)) << text;
    EXPECT_EQ(format_local(read->at, kFileTimePattern), text);
  }
}

TEST_F(BerlinTime, DaylightSavingGapAndRepeat) {
  // 2025-03-30 02:00 local does not exist; 2025-10-26 02:00-03:00 happens twice.
  EXPECT_TRUE(local_time_candidates("2025-03-30_023000", kFileTimePattern).empty());
  EXPECT_FALSE(parse_local("2025-03-30_023000", kFileTimePattern));
  auto twice = local_time_candidates("2025-10-26_023000", kFileTimePattern);
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(format_rfc3339_utc(twice[0]), "2025-10-26T00:30:00Z");
  EXPECT_EQ(format_rfc3339_utc(twice[1]), "2025-10-26T01:30:00Z");
  // Every instant around both changes formats to a text that reads back to itself or its twin.
  for (const char* start : {"2025-03-30T00:00:00Z", "2025-10-26T00:00:00Z"}) {
    TimePoint t = *parse_rfc3339(start);
    for (int i = 0; i < 12; ++i, t += minutes(15)) {
      auto back = local_time_candidates(format_local(t, kFileTimePattern), kFileTimePattern);
      EXPECT_NE(std::find(back.begin(), back.end(), t), back.end()) << format_rfc3339_utc(t);
    }
  }
  for (const char* bad : {"2025-10-26_02300", "2025-10-26-023000", "2025-13-01_000000", "x"}) {
    EXPECT_TRUE(local_time_candidates(bad, kFileTimePattern).empty()) << bad;
  }
}

// Monrovia kept a local time of 44 minutes 30 seconds behind UTC until 1972, an offset the text
// form cannot write: the local text still reads back as the instant it was made from.
TEST(LocalTime, AnOffsetWithSecondsStillReadsBackExactly) {
  const char* old = std::getenv("TZ");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("TZ", "Africa/Monrovia", 1);
  tzset();
  for (const char* utc :
       {"1960-06-01T12:00:00Z", "1971-12-31T23:59:59.5Z", "1972-05-01T12:00:00Z"}) {
    const TimePoint t = *parse_rfc3339(utc);
    const std::string local = format_rfc3339_local(t);
    EXPECT_EQ(parse_rfc3339(local), t) << utc << " written as " << local;
    EXPECT_EQ(parse_rfc3339(format_rfc3339_with_offset(t, local_utc_offset(t))), t) << utc;
  }
  EXPECT_EQ(local_utc_offset(*parse_rfc3339("1960-06-01T12:00:00Z")), -2670);
  if (saved)
    setenv("TZ", saved->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// Reading a local time back must find exactly the instants that format to it, in any zone:
// summer time of half an hour, a day skipped when a zone crossed the date line, plain UTC; the
// offset read with it is the zone's own, also when one pass reads many names.
TEST(LocalTime, ReadsBackEveryInstantAroundOffsetChanges) {
  struct Case {
    const char* zone;
    const char* from;  // UTC; the next 52 hours are walked in steps of 10 minutes
  };
  const Case cases[] = {{"Australia/Lord_Howe", "2025-04-05T12:00:00Z"},
                        {"Australia/Lord_Howe", "2025-10-04T12:00:00Z"},
                        {"Pacific/Apia", "2011-12-29T00:00:00Z"},
                        {"America/St_Johns", "2025-11-01T12:00:00Z"},
                        {"UTC", "2025-03-30T00:00:00Z"}};
  const char* old = std::getenv("TZ");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " from " + c.from);
    setenv("TZ", c.zone, 1);
    tzset();
    ZoneDays shared;  // one pass over many names, as a listing reads them
    TimePoint t = *parse_rfc3339(c.from);
    for (int i = 0; i < 52 * 6; ++i, t += minutes(10)) {
      const std::string text = format_local(t, kFileTimePattern);
      const auto back = local_time_candidates(text, kFileTimePattern);
      EXPECT_NE(std::find(back.begin(), back.end(), t), back.end()) << text;
      for (TimePoint b : back) EXPECT_EQ(format_local(b, kFileTimePattern), text);
      EXPECT_TRUE(std::is_sorted(back.begin(), back.end()));
      // The offset read with the earliest instant is the zone's own there.
      const auto read = parse_local_instant(text, kFileTimePattern);
      ASSERT_TRUE(read) << text;
      EXPECT_EQ(read->at, back.front()) << text;
      EXPECT_EQ(format_rfc3339_with_offset(read->at, read->utc_offset),
                format_rfc3339_local(read->at))
          << text;
      const auto in_pass = parse_local_instant(text, kFileTimePattern, &shared);
      ASSERT_TRUE(in_pass) << text;
      EXPECT_EQ(in_pass->at, read->at) << text;
      EXPECT_EQ(in_pass->utc_offset, read->utc_offset) << text;
    }
  }
  // The day Apia skipped has no instant at all.
  setenv("TZ", "Pacific/Apia", 1);
  tzset();
  EXPECT_TRUE(local_time_candidates("2011-12-30_120000", kFileTimePattern).empty());
  if (saved)
    setenv("TZ", saved->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace qel
