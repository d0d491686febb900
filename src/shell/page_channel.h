// The texts that travel between the page's script interface and the program: the page's
// messages, the answers to them and the calls that deliver events. Shared by the web view and
// the test host.
#pragma once

#include <string>
#include <string_view>

#include "core/expected.h"
#include "shell/shell_config.h"

namespace qel {

struct PageMessage {
  enum class Kind { Invoke, Window, Ready };
  Kind kind = Kind::Ready;
  std::string cmd;        // Invoke: the command name
  std::string args_json;  // Invoke: the arguments as compact JSON ("{}" when none were given)
  PageWindowOp op = PageWindowOp::Minimize;  // Window
};

// The answer to a message that is not JSON the reader accepts; it repeats none of the message.
inline constexpr std::string_view kUnreadableMessageText = "unreadable message";

// One message of the page: {"kind":"invoke","cmd":...,"args":...}, {"kind":"window","op":...}
// or {"kind":"ready"}. Anything else gives the reason it was refused, which quotes nothing of
// the message but its kind.
Expected<PageMessage, std::string> parse_page_message(std::string_view text);

// The answers the page's promise receives. `json_value` must be one JSON value; when it is
// not, the page gets an error instead.
std::string page_reply_ok(std::string_view json_value);
std::string page_reply_error(std::string_view text);

// A script that hands one event to the page's listeners. The payload travels as a string
// literal that the page parses, so no payload text can ever run as script.
std::string event_delivery_script(std::string_view name, std::string_view json_payload);

// Whether a web address belongs to the page's own origin (qel://app/...).
bool is_page_uri(std::string_view uri);

}  // namespace qel
