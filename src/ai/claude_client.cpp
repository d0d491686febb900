/*
 * Holds what a call to the Claude API needs around its body: the base address, the headers, the
 * sending with a size limit and the wording of failures. claude_send gathers the streamed body in
 * memory and fails only for transport errors or an overlong body. An HTTP error status comes back
 * as a normal response, which the caller words through claude_error_text.
 */
#include "ai/claude_client.h"

#include <utility>

#include "ai/json_member.h"
#include "core/lang.h"
#include "core/text.h"

namespace qel {

std::string claude_api_base(const Hosts& hosts) { return "https://" + hosts.anthropic_api + "/v1"; }

HttpRequest claude_request(std::string method, std::string url, const std::string& api_key) {
  HttpRequest r(std::move(method), std::move(url));
  r.header("x-api-key", api_key, true);
  r.header("anthropic-version", kAnthropicVersion);
  r.header("Content-Type", "application/json");
  // What the request carries (a repository's facts and README) goes to the API and nowhere else.
  r.same_origin_only = true;
  return r;
}

std::string claude_no_connection_text(const HttpError& error) {
  return tr("Keine Verbindung zu Claude", "Can\u2019t reach Claude") + ": " + error.chain();
}

std::string claude_body_read_text(const HttpError& error) { return error.chain(); }

Expected<HttpResponse, ClaudeSendError> claude_send(const HttpClient& client,
                                                    const HttpRequest& request) {
  std::string body;
  bool too_long = false;
  BodyStream stream;
  stream.on_chunk = [&](std::string_view chunk) {
    // Compares with the room left instead of adding the sizes, which can't overflow. The body
    // never grows past the limit, so the subtraction can't wrap either; a body of exactly the
    // limit is accepted.
    if (chunk.size() > kClaudeMaxBody - body.size()) {
      too_long = true;
      return false;
    }
    body.append(chunk);
    return true;
  };
  auto head = client.send_streamed(request, stream);
  if (!head) {
    const HttpError& e = head.error();
    // An error inside the body means the service did answer, so the text about a missing
    // connection is kept for failures before that point.
    if (e.in_body) return unexpected(ClaudeSendError{true, claude_body_read_text(e)});
    return unexpected(ClaudeSendError{false, claude_no_connection_text(e)});
  }
  // Checked apart from the head, because a stream stopped by on_chunk can still return one. A
  // partial body must not go on as a complete response.
  if (too_long) {
    // The error is put together by hand so that an overlong body is worded through the same path
    // as a broken transfer.
    HttpError e;
    e.kind = HttpError::Kind::Transfer;
    e.in_body = true;
    e.text = "error reading the response body of " + head->url;
    e.causes = {"the body is longer than 16 MiB"};
    return unexpected(ClaudeSendError{true, claude_body_read_text(e)});
  }
  HttpResponse response;
  // Assigns only the base part of the response, that is the status and whatever else the head
  // carries; the body is added separately.
  static_cast<HttpResponseHead&>(response) = std::move(*head);
  response.body = std::move(body);
  return response;
}

std::string claude_error_message(std::string_view body) {
  try {
    const Json answer = parse_json_strict(body);
    const Json* error = json_member(answer, "error");
    // An answer without an "error" member or without a string message gives an empty text.
    return error ? json_string_member(*error, "message").value_or("") : "";
  } catch (const JsonError&) {
    // Error answers need not be JSON, for example an HTML page from a proxy; the status alone then
    // has to explain the failure.
    return {};
  }
}

std::string claude_error_text(std::uint16_t status, std::string_view body) {
  const std::string message = claude_error_message(body);
  const std::string code = std::to_string(status);
  switch (status) {
    case 401:
      return tr("Der API-Key ist ungültig.", "The API key is invalid.");
    case 403:
      return tr("Kein Zugriff mit diesem API-Key.", "No access with this API key.") + " " + message;
    case 404:
      return tr("Modell nicht verfügbar.", "Model not available.") + " " + message;
    case 429:
      return tr("Claude-Limit erreicht \u2013 bitte gleich noch einmal versuchen.",
                "Claude rate limit reached \u2013 please try again in a moment.");
    case 529:
      return tr("Claude ist gerade überlastet \u2013 bitte später erneut versuchen.",
                "Claude is overloaded right now \u2013 please try again later.");
    default:
      break;
  }
  // Reached by statuses without a case of their own. Below 500 the service's message is shown, as
  // it tells what was wrong with the request: 400 with "bad field" gives "Claude error 400: bad
  // field". From 500 on only the code is shown.
  if (status < 500) return fill(tr("Claude-Fehler {}: {}", "Claude error {}: {}"), {code, message});
  return fill(tr("Claude-Serverfehler ({}) \u2013 bitte später erneut versuchen.",
                 "Claude server error ({}) \u2013 please try again later."),
              {code});
}

}  // namespace qel
