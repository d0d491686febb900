// Instants, RFC 3339 texts and the local-time patterns of file names and log lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel {

// Nanoseconds since 1970 in 128 bits, so that every instant of the years 0001 to 9999 (which
// the readers accept) is held exactly; 64 bits end in 2262.
using Nanos = std::chrono::duration<__int128, std::nano>;
using TimePoint = std::chrono::sys_time<Nanos>;

// RFC 3339 in UTC with "Z"; a fraction only when there is one, with 3, 6 or 9 digits.
std::string format_rfc3339_utc(TimePoint t);
// RFC 3339 in the local zone with its offset ("+01:00"; "Z" only when the offset is zero). An
// offset with seconds, which the form cannot show, is written with its whole minutes (towards
// zero), and the clock time follows it: the text always reads back as `t`.
std::string format_rfc3339_local(TimePoint t);
// The same with a known offset east of UTC in seconds (one a local time was read with).
std::string format_rfc3339_with_offset(TimePoint t, long offset_seconds);
// Reads RFC 3339 with any offset (or "Z"/"z"), a fraction of any length, "T" or "t". The year
// 0000 is refused, and so is an instant outside the UTC years 0001 to 9999 (an offset can move
// it there).
std::optional<TimePoint> parse_rfc3339(std::string_view text);
// True for the instants of the UTC years 0001 to 9999, the ones the readers accept.
bool in_text_range(TimePoint t);

// The local-time patterns the program uses.
inline constexpr const char* kLogTimePattern = "%Y-%m-%d %H:%M:%S";
inline constexpr const char* kFileTimePattern = "%Y-%m-%d_%H%M%S";
inline constexpr const char* kStampPattern = "%Y%m%d-%H%M%S";

// Formats `t` in the local zone with a strftime pattern.
std::string format_local(TimePoint t, const char* pattern);
// Every instant whose local time, formatted with `pattern`, is exactly `text`: none inside a
// daylight-saving gap, two in a repeated hour (earlier first), else one.
std::vector<TimePoint> local_time_candidates(std::string_view text, const char* pattern);
// The earliest of those, or none.
std::optional<TimePoint> parse_local(std::string_view text, const char* pattern);
// An instant read from a local time, with the zone's offset from UTC there (seconds east):
// what format_rfc3339_local needs, found without asking the zone again.
struct LocalInstant {
  TimePoint at{};
  long utc_offset = 0;
};
// The local zone's offsets at the starts of UTC days, each asked of the C library once: for
// reading many local times of the same few days, as a folder listing does. It keeps them for
// its own life only; each pass makes a new one, so a changed zone shows at the next.
class ZoneDays {
 public:
  // The offset at the start of the UTC day that begins `day_start` seconds after the epoch.
  long offset_at_day(std::int64_t day_start);

 private:
  std::unordered_map<std::int64_t, long> known_;
};
// The earliest instant of `text` with its offset, or none. `days`, when given, serves the
// offsets of the days around it.
std::optional<LocalInstant> parse_local_instant(std::string_view text, const char* pattern,
                                                ZoneDays* days = nullptr);

// Offset of the local zone from UTC at `t`, in seconds.
long local_utc_offset(TimePoint t);

// Whole seconds since the epoch, rounded down.
std::int64_t unix_seconds(TimePoint t);
TimePoint from_unix_seconds(std::int64_t s);

}  // namespace qel
