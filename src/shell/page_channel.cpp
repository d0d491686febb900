/*
 * Checks page messages step by step, returning at the first fault, and builds the texts that go
 * back. Names, payloads and error texts pass through the JSON writer, which does the quoting.
 */
#include "shell/page_channel.h"

#include "core/json.h"

namespace qel {

// Only the fields of the found kind are filled; the rest keep their defaults, and extra keys are
// ignored.
Expected<PageMessage, std::string> parse_page_message(std::string_view text) {
  Json v;
  try {
    v = parse_json_strict(text);
  } catch (const std::exception&) {
    // The reader's own message quotes what it read last, which may be a token; the answer
    // reaches the page and may be shown.
    return unexpected(std::string(kUnreadableMessageText));
  }
  if (!v.is_object()) return unexpected(std::string("a message must be an object"));
  auto kind = v.find("kind");
  if (kind == v.end() || !kind->is_string()) return unexpected(std::string("message without kind"));
  PageMessage m;
  const std::string& k = kind->get_ref<const std::string&>();
  if (k == "ready") {
    m.kind = PageMessage::Kind::Ready;
  } else if (k == "invoke") {
    m.kind = PageMessage::Kind::Invoke;
    auto cmd = v.find("cmd");
    if (cmd == v.end() || !cmd->is_string()) return unexpected(std::string("invoke without cmd"));
    m.cmd = cmd->get<std::string>();
    auto args = v.find("args");
    // Only a missing `args` becomes "{}". A value of another type is passed on as it is, so null
    // arrives as "null".
    m.args_json = args == v.end() ? "{}" : to_compact(*args);
  } else if (k == "window") {
    m.kind = PageMessage::Kind::Window;
    auto op = v.find("op");
    if (op == v.end() || !op->is_string() ||
        !page_window_op_from_name(op->get_ref<const std::string&>(), m.op)) {
      return unexpected(std::string("unknown window operation"));
    }
  } else {
    return unexpected("unknown message kind: " + k);
  }
  return m;
}

// The value is checked and then inserted as text, not rebuilt: {"a":1} becomes
// {"ok":true,"value":{"a":1}}.
std::string page_reply_ok(std::string_view json_value) {
  if (!Json::accept(json_value)) return page_reply_error("the program gave an unreadable answer");
  std::string out = "{\"ok\":true,\"value\":";
  out += json_value;
  out += '}';
  return out;
}

std::string page_reply_error(std::string_view text) {
  Json r = Json::object();
  r["ok"] = false;
  r["error"] = std::string(text);
  return to_compact(r);
}

// The payload is encoded twice: as JSON, then as a string literal. Name "done" with payload
// {"n":1} gives window.__qelDeliver("done",JSON.parse("{\"n\":1}"));
std::string event_delivery_script(std::string_view name, std::string_view json_payload) {
  return "window.__qelDeliver(" + to_compact(Json(std::string(name))) + ",JSON.parse(" +
         to_compact(Json(std::string(json_payload))) + "));";
}

bool is_page_uri(std::string_view uri) {
  return uri == kPageOrigin ||
         (uri.size() > kPageOrigin.size() && uri.substr(0, kPageOrigin.size()) == kPageOrigin &&
          uri[kPageOrigin.size()] == '/');
}

}  // namespace qel
