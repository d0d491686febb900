/*
 * Turns one log entry into a line of text, a record in memory and an event. append_log builds the
 * entry once and passes it on in that order, so all three carry the same time and text. Escaping
 * applies to the file line alone; the memory list and the event get the entry as it was given.
 */
#include "engine/activity_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/json.h"
#include "core/text.h"
#include "engine/events.h"
#include "engine/wire_json.h"

namespace qel {

namespace {

// Appends `text` with every control character and line separator made visible; bytes that are
// not UTF-8 become U+FFFD.
void append_escaped(std::string& out, std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_code_point(text, pos);
    char buf[16];
    switch (c) {
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      default:
        // The remaining one-byte controls take two hex digits, so U+001B is written as \x1b.
        if (c < 0x20 || c == 0x7F) {
          std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
          out += buf;
        } else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        } else {
          append_utf8(out, c);
        }
    }
  }
}

void write_line(const std::filesystem::path& file, const std::string& line) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  // A file that cannot be opened costs only the file line: append_log still goes on to the list
  // and the event.
  if (fd < 0) return;
  // One write call with O_APPEND: lines written at the same time by other threads or
  // processes never mix.
  ssize_t written;
  do {
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  ::close(fd);
}

}  // namespace

std::string log_line(const LogEntry& entry) {
  std::string line = format_local(entry.time, kLogTimePattern);
  line += " [";
  append_escaped(line, entry.level);
  line += "] ";
  if (entry.repo) {
    append_escaped(line, *entry.repo);
    line += ": ";
  }
  append_escaped(line, entry.message);
  line += '\n';
  return line;
}

void append_log(Engine& engine, std::string_view level, std::string message,
                std::optional<std::string> repo) {
  LogEntry entry{engine.now(), std::string(level), std::move(message), std::move(repo)};
  write_line(engine.log_file, log_line(entry));
  engine.log_ring.with([&](std::deque<LogEntry>& ring) {
    // New entries go to the front, so the trimming at the back drops the oldest: the 401st entry
    // pushes out the first.
    ring.push_front(entry);
    while (ring.size() > kLogRingSize) ring.pop_back();
  });
  emit_log_entry(engine, entry);
}

void emit_log_entry(Engine& engine, const LogEntry& entry) {
  send_event(engine, "log", to_compact(log_entry_to_json(entry)));
}

std::vector<LogEntry> log_entries(Engine& engine) {
  // The copy is made inside the callback, so the caller's vector does not refer to the ring.
  return engine.log_ring.with(
      [](std::deque<LogEntry>& ring) { return std::vector<LogEntry>(ring.begin(), ring.end()); });
}

}  // namespace qel
