// The activity log: one line per entry appended to activity.log, the newest 400 entries in
// memory, and the event "log" for the page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/live_state.h"

namespace qel {

inline constexpr std::size_t kLogRingSize = 400;

// Writes one entry: the file line (when the file can be written), the front of the in-memory
// list, then the event "log". Never fails towards the caller. The log's own texts are German.
void append_log(Engine& engine, std::string_view level, std::string message,
                std::optional<std::string> repo = std::nullopt);

// Sends the event "log" with the entry.
void emit_log_entry(Engine& engine, const LogEntry& entry);

// A copy of the in-memory list, newest first (the answer of `get_logs`).
std::vector<LogEntry> log_entries(Engine& engine);

// The entry's line in activity.log, ended by one line feed: local time "%Y-%m-%d %H:%M:%S",
// "[level]", the repository and ": " when there is one, the message. Control characters in the
// repository, level and message are written as visible escapes ("\n", "\r", "\t", "\x1b",
// "\u0085"), so every entry stays on one line and no entry can pose as another.
std::string log_line(const LogEntry& entry);

}  // namespace qel
