/*
 * Turns an advertisement that arrives in arbitrary pieces into branch heads and an announced
 * default branch. feed() collects bytes in buffer_, with pos_ marking how far packets have been
 * consumed, and hands each complete payload to take_line(), which fills heads_ and symref_head_ or
 * changes state_. A state other than Reading is final: feed() then returns false and takes nothing
 * more. result() belongs after the last feed() and turns state and heads into an answer or an
 * error.
 */
#include "hosting/pkt_line.h"

#include <algorithm>

#include "core/lang.h"
#include "core/text.h"
#include "hosting/meta_rules.h"

namespace qel {

namespace {

constexpr std::string_view kHeadsPrefix = "refs/heads/";
constexpr std::string_view kSymrefPrefix = "symref=HEAD:refs/heads/";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A SHA-1 or SHA-256 object id.
}  // namespace

bool RefAdvertisementReader::feed(std::string_view chunk) {
  if (state_ != State::Reading) return false;
  buffer_.append(chunk);
  // The bound counts consumed bytes too: they stay in front of pos_ until a piece ends exactly on
  // a packet boundary and the buffer is emptied.
  if (buffer_.size() > kMaxBuffered) {
    state_ = State::TooLarge;
    return false;
  }
  while (buffer_.size() - pos_ >= 4) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      int v = hex_value(buffer_[pos_ + i]);
      if (v < 0) {
        state_ = State::Invalid;
        return false;
      }
      // Example: "003f" gives 3 * 16 + 15 = 63, so the payload is the 59 bytes after the length
      // field.
      length = length * 16 + static_cast<std::size_t>(v);
    }
    // A flush does not end the reading: over HTTP one already follows the service line, before the
    // first reference.
    if (length == 0) {  // flush packet
      pos_ += 4;
      continue;
    }
    // Lengths 1 to 3 cannot cover the field itself, and length - 4 below would wrap around.
    if (length < 4) {
      state_ = State::Invalid;
      return false;
    }
    if (buffer_.size() - pos_ < length) break;  // the rest of the packet comes with later pieces
    std::string_view payload(buffer_.data() + pos_ + 4, length - 4);
    pos_ += length;
    take_line(payload);
    if (state_ != State::Reading) return false;
  }
  if (pos_ == buffer_.size()) {
    buffer_.clear();
    pos_ = 0;
  }
  return true;
}

void RefAdvertisementReader::take_line(std::string_view payload) {
  std::string line = utf8_lossy(payload);
  while (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.front() == '#') return;  // "# service=git-upload-pack"

  auto nul = line.find('\0');
  if (nul != std::string::npos) {
    std::string_view caps = std::string_view(line).substr(nul + 1);
    std::size_t start = 0;
    while (start <= caps.size()) {
      std::size_t end = caps.find(' ', start);
      if (end == std::string_view::npos) end = caps.size();
      std::string_view item = caps.substr(start, end - start);
      if (item.size() >= kSymrefPrefix.size() &&
          item.substr(0, kSymrefPrefix.size()) == kSymrefPrefix)
        symref_head_ = std::string(item.substr(kSymrefPrefix.size()));
      start = end + 1;
    }
    // caps looks into line, so the cut has to wait until the loop is done.
    line.resize(nul);
  }

  auto blank = line.find(' ');
  if (blank == std::string::npos) return;
  std::string_view id = std::string_view(line).substr(0, blank);
  std::string_view ref = std::string_view(line).substr(blank + 1);

  if (ref.substr(0, kHeadsPrefix.size()) == kHeadsPrefix) {
    if (!is_commit_id(id)) {
      state_ = State::Invalid;
      return;
    }
    std::string_view name = ref.substr(kHeadsPrefix.size());
    if (has_control_char(name)) return;  // no usable branch name
    heads_.push_back({std::string(name), std::string(id)});
    return;
  }
  if (ref.substr(0, 5) == "refs/") {
    // References come sorted: those before the branches (refs/archive/..., refs/backup/...)
    // are passed over, the first one after them ends the branch list.
    if (ref < kHeadsPrefix) return;
    state_ = State::Finished;
  }
  // Anything else (HEAD, the placeholder of an empty repository) says nothing about branches.
}

Expected<RemoteHeads, HostError> RefAdvertisementReader::result() const {
  // Both error states win over heads gathered before them; Reading and Finished are treated alike.
  if (state_ == State::Invalid)
    return unexpected(
        HostError::message(tr("Ungültige Antwort von GitHub.", "Invalid response from GitHub.")));
  if (state_ == State::TooLarge)
    return unexpected(HostError::message(
        tr("Unerwartet große Antwort von GitHub.", "Unexpectedly large response from GitHub.")));
  if (heads_.empty()) return unexpected(HostError::empty());
  return RemoteHeads{heads_, pick_default_branch(heads_, symref_head_)};
}

}  // namespace qel
