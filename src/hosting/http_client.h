// The one HTTP client of the program, on libcurl. One client is built at start and shared by every
// task: each request gets its own easy handle, all of them share one pool of connections, the DNS
// cache and the TLS sessions.
//
// Fixed behaviour of every request:
// - connect time-out (15 s), read time-out (90 s: the longest wait for the next piece of the
//   answer), idle pooled connections closed after 60 s, at most 8 redirects; no total time-out
//   unless the request sets its own.
// - HTTP/2 when a TLS server offers it, else HTTP/1.1. No user agent and no other default header.
// - Redirects (301, 302, 303, 307, 308) are followed here, hop by hop. A hop to another scheme,
//   host or port drops every credential header (Authorization, PRIVATE-TOKEN, x-api-key, Cookie,
//   Proxy-Authorization) for the rest of the request. 301/302 of a POST and every 303 go on as
//   a GET without a body. A request marked `same_origin_only` follows no redirect to another
//   scheme, host or port: it fails there, and nothing goes to the other address.
// - A connection goes back to the pool only after an answer that ended where its framing said,
//   with no bytes after it; a failed or stopped transfer closes its connection. A GET or HEAD
//   that fails on a reused connection before any answer began goes again on a new one.
// - A request that cannot stand on the wire (an unparsable URL, a scheme other than http/https,
//   a header name that is no token, a header value with a control character) fails before
//   anything is sent.
// - Header values are never shown in error texts; the `sensitive` mark is kept for diagnostic
//   output, which must leave such values out.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"

namespace qel {

namespace detail {
struct HttpShared;
}

struct HttpHeader {
  std::string name;
  std::string value;
  bool sensitive = false;  // a secret: never shown in diagnostic output
};

// Response headers in the order received. Names compare without regard to ASCII case.
class HttpHeaders {
 public:
  void add(std::string name, std::string value);
  // The value of the first header of that name.
  std::optional<std::string> first(std::string_view name) const;
  std::vector<std::string> all(std::string_view name) const;
  const std::vector<HttpHeader>& entries() const { return entries_; }

 private:
  std::vector<HttpHeader> entries_;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;  // sent in this order
  std::optional<std::string> body;
  // Total time for the whole request: every redirect hop and the whole body. None: no limit.
  std::optional<std::chrono::milliseconds> timeout;
  // Redirects are followed only within the scheme, host and port of `url`; one that leads
  // elsewhere ends the request with an error before anything is sent there.
  bool same_origin_only = false;

  HttpRequest() = default;
  HttpRequest(std::string method_, std::string url_)
      : method(std::move(method_)), url(std::move(url_)) {}
  HttpRequest& header(std::string name, std::string value, bool sensitive = false);
};

// The status line and headers of the final answer (after redirects).
struct HttpResponseHead {
  std::uint16_t status = 0;
  HttpHeaders headers;
  std::string url;                              // the URL that gave this answer
  std::optional<std::uint64_t> content_length;  // from Content-Length, when it is a number
};

struct HttpResponse : HttpResponseHead {
  std::string body;
};

// A failure of the client: the request was not sent, no answer arrived, or the body broke off.
struct HttpError {
  enum class Kind {
    InvalidRequest,    // could not be formed; nothing was sent
    Connect,           // name resolution, connection, TLS
    Timeout,           // connect, read or total time-out
    TooManyRedirects,  // more than the client's limit
    Transfer,          // anything else on the way
  };
  Kind kind = Kind::Transfer;
  bool in_body = false;             // the status and headers had arrived; the body broke off
  std::string text;                 // the error itself, one line
  std::vector<std::string> causes;  // what lies under it, outermost first

  // text, then ": " and each cause in turn.
  std::string chain() const;
};

// What a streamed request does with the answer.
struct BodyStream {
  // The final answer's status and headers arrived. Return false to drop the answer without
  // reading its body; the request then ends with that head.
  std::function<bool(const HttpResponseHead&)> on_head;
  // The next piece of the body (never empty). Return false to stop the transfer; the rest is
  // neither read nor kept, and the request ends with its head.
  std::function<bool(std::string_view)> on_chunk;
  // Called now and then while the final answer's body is open, also while the server sends
  // nothing (libcurl looks in at least about once a second); never before on_head, nor once the
  // transfer has been stopped. Lets the caller do what waits for time rather than for data.
  std::function<void()> on_tick;
  // When set and found true, the transfer stops as if on_chunk had returned false (status 0 when
  // no head had arrived). It is read while the server sends nothing too, so a stop does not wait
  // for the next piece.
  const std::atomic<bool>* stop = nullptr;
  // The most bytes taken from the connection at once, and so the largest piece on_chunk gets;
  // 0 leaves libcurl's own (16 KiB). Large bodies go faster in larger pieces.
  std::size_t piece_bytes = 0;
};

struct HttpClientConfig {
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds read_timeout{90'000};
  std::chrono::seconds idle_timeout{60};
  int max_redirects = 8;
};

class HttpClient {
 public:
  // Fails with std::runtime_error when libcurl cannot be set up.
  explicit HttpClient(HttpClientConfig config = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and reads the whole body.
  Expected<HttpResponse, HttpError> send(const HttpRequest& request) const;
  // Sends the request and hands the body over piece by piece. An exception thrown by a handler
  // stops the transfer and leaves this call.
  Expected<HttpResponseHead, HttpError> send_streamed(const HttpRequest& request,
                                                      const BodyStream& stream) const;

  const HttpClientConfig& config() const { return config_; }

#ifdef QEL_TEST_HOOKS
  // Test builds only: requests to `host_port` ("host" for any port, or "host:port") connect to
  // 127.0.0.1:`loopback_port` over plain HTTP. URL, Host header and redirect rules stay those of
  // the original address.
  void route_to_loopback(std::string host_port, std::uint16_t loopback_port);
#endif

 private:
  HttpClientConfig config_;
  std::unique_ptr<detail::HttpShared> shared_;
};

}  // namespace qel
