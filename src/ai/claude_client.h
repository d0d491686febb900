// The thin layer through which the AI feature reaches the Claude API with the user's own key:
// the API base, the headers every request carries, the body cap, and the texts into which a
// failed exchange turns (no answer, a body that broke off, an error status).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "core/hosts.h"
#include "hosting/http_client.h"

namespace qel {

inline constexpr const char* kAnthropicVersion = "2026-10-21";
// Answers are read whole; a longer body counts as one that could not be read.
inline constexpr std::size_t kClaudeMaxBody = 16u << 20;

// "https://" + the Claude API host + "/v1". Request addresses are this base and a path.
std::string claude_api_base(const Hosts& hosts);

// A request with the method, the address and, in this order, x-api-key (the key as given,
// marked sensitive), anthropic-version and Content-Type "application/json". No other header of
// the program's own. A key that cannot stand in a header is refused by the client when the
// request is sent, before anything goes out. The request follows redirects only within the
// API's own origin: one to another host, port or scheme (https to http too) fails the request
// as one that got no answer.
HttpRequest claude_request(std::string method, std::string url, const std::string& api_key);

// Why an exchange produced no usable status and body: `text` is the one to show.
struct ClaudeSendError {
  bool in_body = false;  // the status line had arrived
  std::string text;
};

// Sends the request and reads at most kClaudeMaxBody bytes of the answer. No answer gives the
// no-connection text; a body that breaks off or is longer than the cap gives the body-read text.
// Every status comes back as an answer; the caller judges it.
Expected<HttpResponse, ClaudeSendError> claude_send(const HttpClient& client,
                                                    const HttpRequest& request);

// "Keine Verbindung zu Claude" / "Can’t reach Claude", ": " and the client's description.
std::string claude_no_connection_text(const HttpError& error);
// The client's description alone.
std::string claude_body_read_text(const HttpError& error);

// The `error.message` string of an error answer's body; empty when the body is no JSON, has no
// `error` object or its `message` is no string.
std::string claude_error_message(std::string_view body);
// The text of an error status (outside 200-299) in the current language.
std::string claude_error_text(std::uint16_t status, std::string_view body);

}  // namespace qel
