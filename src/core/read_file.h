// Reading a small file whole without streams: a read error (EIO, a folder opened as a file) is
// an answer, never an exception.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace qel {

// The whole content of `file`; nothing when it cannot be opened or read, or holds more than
// `max_bytes`. A FIFO or device is never opened.
std::optional<std::string> read_whole_file(
    const std::filesystem::path& file,
    std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

}  // namespace qel
