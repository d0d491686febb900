#include "core/time.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace qel {

namespace {

using namespace std::chrono;

bool read_digits(std::string_view s, std::size_t& pos, int count, int& out) {
  if (pos + count > s.size()) return false;
  int v = 0;
  for (int i = 0; i < count; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += count;
  out = v;
  return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// Appends `v` with exactly `width` digits (v is never negative and fits).
void append_digits(std::string& out, long v, int width) {
  char buf[12];
  for (int i = width - 1; i >= 0; --i, v /= 10) buf[i] = static_cast<char>('0' + v % 10);
  out.append(buf, static_cast<std::size_t>(width));
}

// "", ".123", ".123456" or ".123456789": the fewest of 3, 6 or 9 digits that hold it exactly.
void append_fraction(std::string& out, long ns) {
  if (ns == 0) return;
  out += '.';
  if (ns % 1000000 == 0) {
    append_digits(out, ns / 1000000, 3);
  } else if (ns % 1000 == 0) {
    append_digits(out, ns / 1000, 6);
  } else {
    append_digits(out, ns, 9);
  }
}

// Splits a (possibly shifted) instant into calendar fields and the nanosecond remainder.
std::string format_with_offset(TimePoint t, long zone_offset) {
  // The text's offset holds hours and minutes only. A zone whose offset has seconds as well
  // (local mean times before about 1972) is written with the minutes it has, and the clock
  // fields follow that offset, so the text still names the instant exactly.
  const long offset_seconds = zone_offset / 60 * 60;
  auto shifted = t + seconds(offset_seconds);
  auto secs = floor<seconds>(shifted);
  long ns = static_cast<long>((shifted - secs).count());
  auto days = floor<std::chrono::days>(secs);
  year_month_day ymd{days};
  hh_mm_ss<seconds> hms{secs - days};
  std::string out;
  out.reserve(35);
  const int y = static_cast<int>(ymd.year());
  if (y >= 0 && y <= 9999) {
    append_digits(out, y, 4);
  } else {
    char buf[16];
    out.append(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%04d", y)));
  }
  out += '-';
  append_digits(out, static_cast<unsigned>(ymd.month()), 2);
  out += '-';
  append_digits(out, static_cast<unsigned>(ymd.day()), 2);
  out += 'T';
  append_digits(out, hms.hours().count(), 2);
  out += ':';
  append_digits(out, hms.minutes().count(), 2);
  out += ':';
  append_digits(out, hms.seconds().count(), 2);
  append_fraction(out, ns);
  if (offset_seconds == 0) return out += 'Z';
  long off = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  out += offset_seconds < 0 ? '-' : '+';
  append_digits(out, off / 3600, 2);
  out += ':';
  append_digits(out, (off % 3600) / 60, 2);
  return out;
}

std::tm local_tm(std::time_t secs) {
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

}  // namespace

std::string format_rfc3339_utc(TimePoint t) { return format_with_offset(t, 0); }

std::string format_rfc3339_local(TimePoint t) { return format_with_offset(t, local_utc_offset(t)); }

std::string format_rfc3339_with_offset(TimePoint t, long offset_seconds) {
  return format_with_offset(t, offset_seconds);
}

long local_utc_offset(TimePoint t) {
  std::tm tm = local_tm(static_cast<std::time_t>(unix_seconds(t)));
  return tm.tm_gmtoff;
}

std::optional<TimePoint> parse_rfc3339(std::string_view s) {
  std::size_t p = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (!read_digits(s, p, 4, y) || !expect(s, p, '-') || !read_digits(s, p, 2, mo) ||
      !expect(s, p, '-') || !read_digits(s, p, 2, d)) {
    return std::nullopt;
  }
  if (p >= s.size() || (s[p] != 'T' && s[p] != 't')) return std::nullopt;
  ++p;
  if (!read_digits(s, p, 2, h) || !expect(s, p, ':') || !read_digits(s, p, 2, mi) ||
      !expect(s, p, ':') || !read_digits(s, p, 2, sec)) {
    return std::nullopt;
  }
  long ns = 0;
  if (p < s.size() && s[p] == '.') {
    ++p;
    int digits = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      if (digits < 9) ns = ns * 10 + (s[p] - '0');
      ++digits;
      ++p;
    }
    if (digits == 0) return std::nullopt;
    for (int i = digits; i < 9; ++i) ns *= 10;
  }
  long offset = 0;
  if (p < s.size() && (s[p] == 'Z' || s[p] == 'z')) {
    ++p;
  } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
    bool neg = s[p] == '-';
    ++p;
    int oh = 0, om = 0;
    if (!read_digits(s, p, 2, oh) || !expect(s, p, ':') || !read_digits(s, p, 2, om)) {
      return std::nullopt;
    }
    if (oh > 23 || om > 59) return std::nullopt;
    offset = (oh * 3600L + om * 60L) * (neg ? -1 : 1);
  } else {
    return std::nullopt;
  }
  if (p != s.size() || y == 0) return std::nullopt;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  // The day first in the time type's width, then the small parts.
  TimePoint t{sys_days{ymd}};
  t += hours{h} + minutes{mi} + seconds{sec - offset} + nanoseconds{ns};
  if (!in_text_range(t)) return std::nullopt;
  return t;
}

bool in_text_range(TimePoint t) {
  static const TimePoint first = sys_days{year{1} / January / 1};
  static const TimePoint after = sys_days{year{10000} / January / 1};
  return t >= first && t < after;
}

std::string format_local(TimePoint t, const char* pattern) {
  std::tm tm = local_tm(static_cast<std::time_t>(unix_seconds(t)));
  char buf[128];
  std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

namespace {

bool earlier(const LocalInstant& a, const LocalInstant& b) { return a.at < b.at; }

// The candidates as mktime finds them, kept for years before 1900, which its zone search and
// the four-digit year of the patterns handle on their own terms.
std::vector<LocalInstant> mktime_candidates(const std::tm& tm, std::string_view text,
                                            const char* pattern) {
  std::vector<LocalInstant> out;
  for (int dst : {0, 1}) {
    std::tm probe = tm;
    probe.tm_isdst = dst;
    std::time_t secs = mktime(&probe);
    if (secs == static_cast<std::time_t>(-1) && probe.tm_year != 69) continue;
    TimePoint cand = from_unix_seconds(secs);
    // mktime moves times inside a gap and guesses in a repeat: keep only exact matches.
    if (format_local(cand, pattern) != text) continue;
    if (std::none_of(out.begin(), out.end(), [&](const LocalInstant& o) { return o.at == cand; }))
      out.push_back({cand, local_utc_offset(cand)});
  }
  std::sort(out.begin(), out.end(), earlier);
  return out;
}

long offset_at(std::int64_t secs) { return local_tm(static_cast<std::time_t>(secs)).tm_gmtoff; }

// Every instant of `text` with the offset in force there, earlier first.
std::vector<LocalInstant> local_instants(std::string_view text, const char* pattern,
                                         ZoneDays& days) {
  // Reads the fields the pattern names: %Y four digits, %m %d %H %M %S two; other characters
  // stand for themselves.
  std::tm tm{};
  tm.tm_mday = 1;
  std::size_t p = 0;
  for (const char* c = pattern; *c; ++c) {
    if (*c != '%') {
      if (!expect(text, p, *c)) return {};
      continue;
    }
    ++c;
    int v = 0;
    int width = *c == 'Y' ? 4 : 2;
    if (!read_digits(text, p, width, v)) return {};
    switch (*c) {
      case 'Y': tm.tm_year = v - 1900; break;
      case 'm': tm.tm_mon = v - 1; break;
      case 'd': tm.tm_mday = v; break;
      case 'H': tm.tm_hour = v; break;
      case 'M': tm.tm_min = v; break;
      case 'S': tm.tm_sec = v; break;
      default: return {};
    }
  }
  if (p != text.size()) return {};
  if (tm.tm_year < 0) return mktime_candidates(tm, text, pattern);

  const year_month_day ymd{year{tm.tm_year + 1900}, month{static_cast<unsigned>(tm.tm_mon + 1)},
                           day{static_cast<unsigned>(tm.tm_mday)}};
  if (!ymd.ok() || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59) return {};
  // The fields read as if they were UTC; an instant t has them as its local time exactly when
  // t + offset(t) == wall. Only offsets in force near the wall time can do that: no zone is
  // more than a day away from UTC. The window from the start of the day before the wall time's
  // UTC day to the end of the day after holds every such t. When the offsets at the four day
  // starts of the window agree and fit, that is the one instant; otherwise (a change nearby)
  // every offset in the window is tried.
  constexpr std::int64_t kDay = 86400, kStep = 900;
  const std::int64_t day_start = duration_cast<seconds>(sys_days{ymd}.time_since_epoch()).count();
  const std::int64_t wall = day_start + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  const std::int64_t first = day_start - kDay, last = day_start + 2 * kDay;
  const long before = days.offset_at_day(first);
  bool steady = true;
  for (std::int64_t day = first + kDay; day <= last && steady; day += kDay)
    steady = days.offset_at_day(day) == before;
  if (steady && offset_at(wall - before) == before)
    return {{from_unix_seconds(wall - before), before}};
  std::vector<long> offsets{before};
  for (std::int64_t at = first + kStep; at <= last; at += kStep) {
    const long o = offset_at(at);
    if (std::find(offsets.begin(), offsets.end(), o) == offsets.end()) offsets.push_back(o);
  }
  // Each offset is tried once, so each instant comes once.
  std::vector<LocalInstant> out;
  for (long o : offsets) {
    const std::int64_t t = wall - o;
    if (offset_at(t) == o) out.push_back({from_unix_seconds(t), o});
  }
  std::sort(out.begin(), out.end(), earlier);
  return out;
}

}  // namespace

long ZoneDays::offset_at_day(std::int64_t day_start) {
  const auto [it, added] = known_.try_emplace(day_start, 0);
  if (added) it->second = offset_at(day_start);
  return it->second;
}

std::vector<TimePoint> local_time_candidates(std::string_view text, const char* pattern) {
  ZoneDays days;
  std::vector<TimePoint> out;
  for (const LocalInstant& i : local_instants(text, pattern, days)) out.push_back(i.at);
  return out;
}

std::optional<TimePoint> parse_local(std::string_view text, const char* pattern) {
  auto i = parse_local_instant(text, pattern);
  if (!i) return std::nullopt;
  return i->at;
}

std::optional<LocalInstant> parse_local_instant(std::string_view text, const char* pattern,
                                                ZoneDays* days) {
  ZoneDays own;
  auto c = local_instants(text, pattern, days ? *days : own);
  if (c.empty()) return std::nullopt;
  return c.front();
}

std::int64_t unix_seconds(TimePoint t) {
  return floor<seconds>(t).time_since_epoch().count();
}

TimePoint from_unix_seconds(std::int64_t s) { return TimePoint(seconds(s)); }

}  // namespace qel
