// The streamed reader of a version-0 reference advertisement in pkt-line framing: four hex digits
// of length (counting themselves), then the payload; "0000" is a flush packet. Pieces of the body
// may be cut anywhere; the heads found are the same for every cut.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "hosting/host_error.h"
#include "hosting/remote_heads.h"

namespace qel {

class RefAdvertisementReader {
 public:
  // Bytes held at once (since the buffer was last emptied); more is an oversized answer.
  static constexpr std::size_t kMaxBuffered = 32u * 1024u * 1024u;

  enum class State {
    Reading,   // wants more of the body
    Finished,  // met the first reference after the branches; the rest is not needed
    Invalid,   // a broken length field or a commit id that is none
    TooLarge,  // more than kMaxBuffered bytes held
  };

  // Takes the next piece of the body. False when no more is wanted.
  bool feed(std::string_view chunk);

  State state() const { return state_; }
  const std::vector<BranchHead>& heads() const { return heads_; }
  const std::optional<std::string>& symref_head() const { return symref_head_; }

  // What the advertisement read so far gives, once the body has ended or reading stopped:
  // the heads with the default branch, `Empty` without a branch, or the invalid or oversized
  // answer `Message`.
  Expected<RemoteHeads, HostError> result() const;

 private:
  void take_line(std::string_view payload);

  State state_ = State::Reading;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::vector<BranchHead> heads_;
  std::optional<std::string> symref_head_;
};

}  // namespace qel
