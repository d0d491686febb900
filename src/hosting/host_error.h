// The error kinds of the hosting-service clients, also used by the engine's check of a
// repository, and their texts in both languages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/time.h"

namespace qel {

struct HttpError;

struct HostError {
  enum class Kind {
    Offline,        // the request was not sent or not answered; `text` holds the error chain
    NotFound,       // repository or owner missing, or not visible with the token
    BranchMissing,  // `text` holds the branch name
    Empty,          // the repository has no branch yet
    RateLimited,    // `reset_at`: when the limit resets, when the service said so
    Status,         // `status`: any other unexpected HTTP status
    Message,        // `text` holds a finished message in the language of its making
    File,           // `text` holds the cause of a file error while storing a download
    Cancelled,      // the run was cancelled
  };

  Kind kind = Kind::Offline;
  std::string text;
  std::optional<TimePoint> reset_at;
  std::uint16_t status = 0;

  static HostError offline(std::string chain);
  static HostError not_found();
  static HostError branch_missing(std::string branch);
  static HostError empty();
  static HostError rate_limited(std::optional<TimePoint> reset_at = std::nullopt);
  static HostError status_code(std::uint16_t status);
  static HostError message(std::string text);
  static HostError file(std::string cause);
  static HostError cancelled();

  friend bool operator==(const HostError&, const HostError&) = default;
};

// The text shown to the user, in the language of the moment. `Offline` shows its fixed text only
// and `RateLimited` no time; `Message` shows its own text, whatever the language is now.
std::string host_error_text(const HostError& error);

// `Offline` carrying the client's error text and each of its causes, joined by ": ".
HostError error_chain_text(HttpError&& error);

}  // namespace qel
