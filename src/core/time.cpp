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

std::string two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// "", ".123", ".123456" or ".123456789": the fewest of 3, 6 or 9 digits that hold it exactly.
std::string fraction_text(long ns) {
  if (ns == 0) return "";
  char buf[32];
  if (ns % 1000000 == 0) {
    std::snprintf(buf, sizeof buf, ".%03ld", ns / 1000000);
  } else if (ns % 1000 == 0) {
    std::snprintf(buf, sizeof buf, ".%06ld", ns / 1000);
  } else {
    std::snprintf(buf, sizeof buf, ".%09ld", ns);
  }
  return buf;
}

std::string date_time_text(const year_month_day& ymd, const hh_mm_ss<seconds>& hms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                static_cast<long>(hms.seconds().count()));
  return buf;
}

// Splits a (possibly shifted) instant into calendar fields and the nanosecond remainder.
std::string format_with_offset(TimePoint t, long offset_seconds) {
  auto shifted = t + seconds(offset_seconds);
  auto secs = floor<seconds>(shifted);
  long ns = static_cast<long>((shifted - secs).count());
  auto days = floor<std::chrono::days>(secs);
  year_month_day ymd{days};
  hh_mm_ss<seconds> hms{secs - days};
  std::string out = date_time_text(ymd, hms) + fraction_text(ns);
  if (offset_seconds == 0) return out + "Z";
  long off = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  out += offset_seconds < 0 ? '-' : '+';
  out += two(static_cast<int>(off / 3600)) + ":" + two(static_cast<int>((off % 3600) / 60));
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

long local_utc_offset(TimePoint t) {
  std::tm tm = local_tm(static_cast<std::time_t>(unix_seconds(t)));
  return tm.tm_gmtoff;
}

std::optional<TimePoint> parse_rfc3339(std::string_view s) {
  std::size_t p = 0;
  int y, mo, d, h, mi, sec;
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
    int oh, om;
    if (!read_digits(s, p, 2, oh) || !expect(s, p, ':') || !read_digits(s, p, 2, om)) {
      return std::nullopt;
    }
    if (oh > 23 || om > 59) return std::nullopt;
    offset = (oh * 3600L + om * 60L) * (neg ? -1 : 1);
  } else {
    return std::nullopt;
  }
  if (p != s.size()) return std::nullopt;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  // The day first in the time type's width, then the small parts.
  TimePoint t{sys_days{ymd}};
  t += hours{h} + minutes{mi} + seconds{sec - offset} + nanoseconds{ns};
  if (!in_text_range(t)) return std::nullopt;
  return t;
}

bool in_text_range(TimePoint t) {
  static const TimePoint first = sys_days{year{0} / January / 1};
  static const TimePoint after = sys_days{year{10000} / January / 1};
  return t >= first && t < after;
}

std::string format_local(TimePoint t, const char* pattern) {
  std::tm tm = local_tm(static_cast<std::time_t>(unix_seconds(t)));
  char buf[128];
  std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

std::vector<TimePoint> local_time_candidates(std::string_view text, const char* pattern) {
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
  std::vector<TimePoint> out;
  for (int dst : {0, 1}) {
    std::tm probe = tm;
    probe.tm_isdst = dst;
    std::time_t secs = mktime(&probe);
    if (secs == static_cast<std::time_t>(-1) && probe.tm_year != 69) continue;
    TimePoint cand = from_unix_seconds(secs);
    // mktime moves times inside a gap and guesses in a repeat: keep only exact matches.
    if (format_local(cand, pattern) != text) continue;
    if (std::find(out.begin(), out.end(), cand) == out.end()) out.push_back(cand);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<TimePoint> parse_local(std::string_view text, const char* pattern) {
  auto c = local_time_candidates(text, pattern);
  if (c.empty()) return std::nullopt;
  return c.front();
}

std::int64_t unix_seconds(TimePoint t) {
  return floor<seconds>(t).time_since_epoch().count();
}

TimePoint from_unix_seconds(std::int64_t s) { return TimePoint(seconds(s)); }

}  // namespace qel
