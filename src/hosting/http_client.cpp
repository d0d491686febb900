/*
 * Sends HTTP requests through libcurl and follows redirects itself, one transfer per hop.
 * `send_streamed` checks the request, then loops over `run_hop`, dropping credentials when the
 * origin changes; `send` is the same road with the chunks gathered into one body. Each transfer
 * borrows an easy handle from a pool, and its callbacks record the head, stops, exceptions and
 * silence in a `Transfer`, from which `hop_end` decides the outcome. A handle goes back to the
 * pool only after a transfer that ended cleanly. DNS entries and TLS sessions are shared between
 * handles under one mutex per kind of data.
 */
#include "hosting/http_client.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>

#include "core/text.h"

namespace qel {

namespace {

using Steady = std::chrono::steady_clock;

// Live easy handles kept for reuse, each with the connections it holds.
constexpr std::size_t kMaxIdleHandles = 16;

// Sent only to the origin they were meant for.
constexpr std::array<std::string_view, 5> kCredentialHeaders = {
    "authorization", "private-token", "x-api-key", "cookie", "proxy-authorization"};

// The result is kept beside the flag, so after a failed initialisation every later client throws
// too instead of going on without libcurl.
void curl_global_once() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) throw std::runtime_error("libcurl could not be initialised");
}

// The characters HTTP allows in a token. Spaces, colons, control characters and bytes above 127
// are refused.
bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return is_token_char(static_cast<unsigned char>(c));
  });
}

// The front loses blanks only, the end also its line break. The bare "\r\n" that closes a head
// thus becomes empty, which is how `on_header` recognises it.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// ---- URLs -------------------------------------------------------------------------------------

struct UrlHandle {
  // Null when libcurl is out of memory; `parse_url` and `resolve_location` test for that before
  // using it.
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
  UrlHandle() = default;
  UrlHandle(const UrlHandle&) = delete;
  UrlHandle& operator=(const UrlHandle&) = delete;

  // libcurl allocates the string, so it is copied and released with `curl_free`. A part the URL
  // does not have gives nothing.
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, flags) != CURLUE_OK) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }
};

// Decides whether a redirect stays at home. Equality is plain string comparison, so the parts must
// already be normalised as `parse_url` does it.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

struct ParsedUrl {
  std::string url;
  Origin origin;
};

// An absolute http or https URL with a host, or nothing.
std::optional<ParsedUrl> parse_url(const std::string& text) {
  UrlHandle u;
  // With no flags libcurl neither guesses a scheme nor accepts one it does not know, so
  // "host/path" alone is refused.
  if (!u.h || curl_url_set(u.h, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = u.get(CURLUPART_SCHEME);
  auto host = u.get(CURLUPART_HOST);
  // Fills in the scheme's default port when none is written: https with no port and https with
  // port 443 become the same origin.
  auto port = u.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto url = u.get(CURLUPART_URL);
  if (!scheme || !host || !port || !url || host->empty()) return std::nullopt;
  std::string lower_scheme = ascii_lower(*scheme);
  if (lower_scheme != "http" && lower_scheme != "https") return std::nullopt;
  ParsedUrl p;
  p.url = *url;
  p.origin = {lower_scheme, ascii_lower(*host), *port};
  return p;
}

// The address a Location header points at, resolved against the URL that gave it.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  UrlHandle u;
  // The base must be set first: a second URL set on the same handle is resolved against it. From
  // the path "/a/b", the location "c" gives "/a/c".
  if (!u.h || curl_url_set(u.h, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Some servers put raw spaces in Location; the flag encodes them instead of failing.
  if (curl_url_set(u.h, CURLUPART_URL, location.c_str(), CURLU_URLENCODE) != CURLUE_OK)
    return std::nullopt;
  return u.get(CURLUPART_URL);
}

#ifdef QEL_TEST_HOOKS
// The same URL with the plain-HTTP scheme; host, port as written, path and query unchanged, so
// the Host header stays that of the original address.
std::string as_plain_http(const ParsedUrl& p) {
  UrlHandle u;
  curl_url_set(u.h, CURLUPART_URL, p.url.c_str(), 0);
  curl_url_set(u.h, CURLUPART_SCHEME, "http", 0);
  return u.get(CURLUPART_URL).value_or(p.url);
}
#endif

// ---- errors -----------------------------------------------------------------------------------

HttpError make_error(HttpError::Kind kind, bool in_body, std::string text,
                     std::vector<std::string> causes) {
  HttpError e;
  e.kind = kind;
  e.in_body = in_body;
  e.text = std::move(text);
  e.causes = std::move(causes);
  return e;
}

// Runs before anything is sent and returns the first problem found. `send_streamed` relies on the
// URL check here when it dereferences the parsed URL without testing it again.
std::optional<HttpError> check_request(const HttpRequest& r) {
  auto invalid = [&](std::string cause) {
    return make_error(HttpError::Kind::InvalidRequest, false, "cannot build the request",
                      {std::move(cause)});
  };
  if (!is_token(r.method)) return invalid("invalid method");
  if (!parse_url(r.url)) return invalid("invalid or unsupported URL");
  for (const auto& h : r.headers) {
    if (!is_token(h.name)) return invalid("invalid header name");
    // Names are tokens, so naming the header shows nothing of its value.
    if (has_control_char(h.value))
      return invalid("the value of header " + h.name + " holds a control character");
  }
  return std::nullopt;
}

bool is_credential(std::string_view name) {
  // The table is in lower case and compared exactly, so the name is lowered first.
  std::string lower = ascii_lower(name);
  return std::find(kCredentialHeaders.begin(), kCredentialHeaders.end(), lower) !=
         kCredentialHeaders.end();
}

bool is_redirect(long status) {
  // 300 and 304 are left out and reach the caller as ordinary answers.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::uint64_t> parse_length(std::optional<std::string> v) {
  // Nineteen digits are at most 10^19 - 1, which is below 2^64, so the sum below cannot overflow.
  // A twenty-digit length is treated as unknown, like a missing one.
  if (!v || v->empty() || v->size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *v) {
    // Signs, blanks and lists such as "12, 12" make the length unknown.
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// True when the connection `easy` kept holds bytes nobody asked for (or has been closed by the
// server): an answer that went on past its framing. Such a connection must not carry another
// request, whose answer would begin with those bytes. HTTP/2 frames every stream itself and sends
// frames of its own between answers, so only HTTP/1 connections are looked at.
bool holds_leftovers(CURL* easy) {
  long version = 0;
  if (curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version) == CURLE_OK &&
      version >= CURL_HTTP_VERSION_2_0)
    return false;
  curl_socket_t sock = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &sock) != CURLE_OK || sock == CURL_SOCKET_BAD)
    return false;  // nothing kept open
  // A timeout of 0 makes this a look at the socket's present state, not a wait.
  pollfd p{sock, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  // Readable data, a closed connection and a failed poll all count as leftovers; in doubt the
  // connection is given up.
  return r != 0;
}

// ---- one hop ----------------------------------------------------------------------------------

// What the callbacks of one transfer share.
struct Transfer {
  CURL* easy = nullptr;
  // Borrowed from the caller of `send_streamed`; its callbacks run on the thread that performs the
  // transfer.
  const BodyStream* stream = nullptr;
  std::chrono::milliseconds read_timeout{};

  HttpResponseHead head;
  bool head_done = false;  // the final answer's head has been seen
  bool redirect = false;   // ... and it is a redirect we follow
  bool stopped = false;    // the caller stopped the transfer
  bool read_timed_out = false;
  // An exception from a caller's callback may not pass through libcurl's C code. It is parked here
  // and thrown again once the transfer has returned.
  std::exception_ptr failure;

  // The basis of the read timeout, moved on by headers, body chunks and changed byte counts.
  Steady::time_point last_activity = Steady::now();
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;
};

// libcurl calls this once for each header line, the closing blank line included. Returning
// anything but `n` aborts the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  t->last_activity = Steady::now();
  if (t->head_done) return n;  // trailers
  std::string_view line(data, n);
  // A status line opens a new head, so headers gathered from an earlier one are dropped.
  if (line.rfind("HTTP/", 0) == 0) {
    t->head.headers = HttpHeaders();
    return n;
  }
  std::string_view content = trim_ows(line);
  if (content.empty()) {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) {  // an interim answer (100 Continue); the real one follows
      t->head.headers = HttpHeaders();
      return n;
    }
    t->head.status = static_cast<std::uint16_t>(code);
    // Computed before `on_head` runs, so the caller can already plan with the length there.
    t->head.content_length = parse_length(t->head.headers.first("content-length"));
    t->head_done = true;
    // A redirect status without a Location cannot be followed and is handed on as a normal answer.
    // A real redirect returns before `on_head`, so the caller never hears of hops in between.
    if (is_redirect(code) && t->head.headers.first("location")) {
      t->redirect = true;
      return n;
    }
    if (t->stream->on_head) {
      try {
        // Returning 0 makes libcurl report a write error; `stopped` is what later tells `hop_end`
        // that the caller wanted this.
        if (!t->stream->on_head(t->head)) {
          t->stopped = true;
          return 0;
        }
      } catch (...) {
        t->failure = std::current_exception();
        return 0;
      }
    }
    return n;
  }
  // Looks at `line`, since the leading blank is already gone from `content`. The line is not empty
  // here because its trimmed content is not.
  if (line.front() == ' ' || line.front() == '\t') return n;  // obsolete line folding: ignored
  // Only the first colon separates name and value, so a value may hold colons itself, as times and
  // addresses do.
  auto colon = content.find(':');
  if (colon == std::string_view::npos) return n;
  t->head.headers.add(std::string(content.substr(0, colon)),
                      std::string(trim_ows(content.substr(colon + 1))));
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  // Refusing the first chunk ends the transfer early. The connection is then not reused, while a
  // redirect with an empty body can finish cleanly and keep its own.
  if (t->redirect || !t->head_done) return 0;  // the body of a redirect is not read
  // For an empty chunk 0 is the full count, so this is success and not an abort.
  if (n == 0) return 0;
  try {
    if (t->stream->on_chunk && !t->stream->on_chunk(std::string_view(data, n))) {
      t->stopped = true;
      return 0;
    }
  } catch (...) {
    t->failure = std::current_exception();
    return 0;
  }
  // Taken after `on_chunk` returns, so the time a caller spends on writing a chunk is not counted
  // as silence from the server.
  t->last_activity = Steady::now();
  return n;
}

// libcurl calls this throughout the transfer, also while nothing arrives, which makes it the place
// to notice a stop request or a stall. A nonzero return aborts.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* t = static_cast<Transfer*>(user);
  if (t->stream->stop && t->stream->stop->load()) {
    t->stopped = true;
    return 1;
  }
  // Ticks begin once the final head is in, so `on_tick` is not called for redirects or while the
  // answer is still awaited.
  if (t->stream->on_tick && t->head_done && !t->redirect && !t->stopped && !t->failure) {
    try {
      t->stream->on_tick();
    } catch (...) {
      t->failure = std::current_exception();
      return 1;
    }
  }
  auto now = Steady::now();
  // Sent bytes count as well, so a long upload is not taken for a silent server.
  if (down != t->last_down || up != t->last_up) {
    t->last_down = down;
    t->last_up = up;
    t->last_activity = now;
    return 0;
  }
  if (now - t->last_activity > t->read_timeout) {
    t->read_timed_out = true;
    return 1;
  }
  return 0;
}

struct SList {
  curl_slist* list = nullptr;
  ~SList() { curl_slist_free_all(list); }
  void add(const std::string& s) {
    // On failure the old list stays intact and is still freed by the destructor; overwriting
    // `list` directly would lose it. libcurl copies the string.
    curl_slist* next = curl_slist_append(list, s.c_str());
    if (!next) throw std::bad_alloc();
    list = next;
  }
};

// The request as it stands for the current hop. Redirects change this copy and leave the caller's
// request untouched.
struct Hop {
  std::string method;
  ParsedUrl url;
  std::vector<HttpHeader> headers;
  // Points at the request's body or at the empty one in `send_streamed`; both outlive the
  // transfer.
  const std::optional<std::string>* body = nullptr;
};

enum class HopEnd { Done, Redirect, Failed };

struct HopResult {
  // Failure is the default, so a path that only fills in `error` is already complete.
  HopEnd end = HopEnd::Failed;
  // The request failed on a reused connection before any answer began, as when the previous
  // answer left bytes behind that came in too late to be seen; it may go again on a new one.
  bool try_new_connection = false;
  HttpResponseHead head;
  std::string location;
  HttpError error;
};

HttpError transfer_error(CURLcode code, const Transfer& t, const char* detail,
                         const std::string& url, std::chrono::milliseconds read_timeout) {
  // Once a head has arrived the fault lies in reading the body, and the codes below no longer turn
  // into `Connect` or `InvalidRequest`.
  bool in_body = t.head_done;
  HttpError::Kind kind = HttpError::Kind::Transfer;
  std::vector<std::string> causes;
  // Our own read timeout reaches libcurl as an abort by callback, so `code` would mislead and the
  // timeout text is used in its place. The limit is shown in whole seconds: 30000 ms reads "30
  // seconds".
  if (t.read_timed_out) {
    kind = HttpError::Kind::Timeout;
    causes.push_back(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
    causes.push_back("no data received for " + std::to_string(read_timeout.count() / 1000) +
                     " seconds");
  } else {
    switch (code) {
      case CURLE_OPERATION_TIMEDOUT:
        kind = HttpError::Kind::Timeout;
        break;
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_CONNECT:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CACERT_BADFILE:
        if (!in_body) kind = HttpError::Kind::Connect;
        break;
      case CURLE_URL_MALFORMAT:
      case CURLE_UNSUPPORTED_PROTOCOL:
        if (!in_body) kind = HttpError::Kind::InvalidRequest;
        break;
      default:
        break;
    }
    causes.push_back(curl_easy_strerror(code));
    std::string more(trim_ows(detail ? detail : ""));
    // The error buffer often repeats the general text; it is added only when it says more.
    if (!more.empty() && more != causes.back()) causes.push_back(std::move(more));
    // A transfer can end without an error and without a complete head. libcurl's text for that
    // code would say that nothing went wrong, so it is replaced.
    if (code == CURLE_OK) causes = {"the server closed the connection without an answer"};
  }
  std::string text =
      in_body ? "error reading the response body of " + url : "error sending request to " + url;
  return make_error(kind, in_body, std::move(text), std::move(causes));
}

}  // namespace

// ---- headers and requests ---------------------------------------------------------------------

void HttpHeaders::add(std::string name, std::string value) {
  // Names that repeat stay separate entries in order of arrival: `first` gives the earliest, `all`
  // gives each of them.
  entries_.push_back({std::move(name), std::move(value), false});
}

std::optional<std::string> HttpHeaders::first(std::string_view name) const {
  for (const auto& h : entries_)
    if (iequals_ascii(h.name, name)) return h.value;
  return std::nullopt;
}

std::vector<std::string> HttpHeaders::all(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& h : entries_)
    if (iequals_ascii(h.name, name)) out.push_back(h.value);
  return out;
}

HttpRequest& HttpRequest::header(std::string name, std::string value, bool sensitive) {
  headers.push_back({std::move(name), std::move(value), sensitive});
  return *this;
}

std::string HttpError::chain() const {
  // The text "a" with causes "b" and "c" gives "a: b: c", from the general to the specific.
  std::string out = text;
  for (const auto& c : causes) {
    out += ": ";
    out += c;
  }
  return out;
}

// ---- the client -------------------------------------------------------------------------------

struct detail::HttpShared {
  CURLSH* share = nullptr;
  // Indexed by libcurl's kind of shared data, so a DNS lookup does not wait for a TLS session.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  // Idle easy handles and the origin each last talked to. libcurl cannot share live connections
  // between threads safely, so every connection stays with the easy handle that opened it and
  // the handles themselves are pooled.
  struct Idle {
    CURL* easy;
    std::string key;
    Steady::time_point since;
  };
  std::mutex pool_mutex;
  // Ordered from longest to most recently idle, because `give_back` appends. Both the choice in
  // `take` and the eviction depend on this.
  std::vector<Idle> idle;

#ifdef QEL_TEST_HOOKS
  std::mutex routes_mutex;
  std::map<std::string, std::uint16_t> routes;
#endif

  // Handles go first: libcurl refuses to free a share that easy handles still use. The mutexes are
  // members and so outlive both steps.
  ~HttpShared() {
    for (auto& i : idle) curl_easy_cleanup(i.easy);
    if (share) curl_share_cleanup(share);
  }

  // Gives the calling thread sole ownership of a handle until `give_back` or cleanup. The result
  // is null when libcurl cannot create one.
  CURL* take(const std::string& key, std::chrono::seconds max_idle) {
    std::vector<CURL*> expired;
    CURL* found = nullptr;
    {
      std::lock_guard lock(pool_mutex);
      auto now = Steady::now();
      for (auto it = idle.begin(); it != idle.end();) {
        if (now - it->since > max_idle) {
          expired.push_back(it->easy);
          it = idle.erase(it);
        } else {
          ++it;
        }
      }
      // Searches from the back, so the most recently used handle of this origin wins, whose
      // connection is the likeliest to be still open.
      auto pick =
          std::find_if(idle.rbegin(), idle.rend(), [&](const Idle& i) { return i.key == key; });
      // Without a match the newest handle of another origin is taken; it opens a connection for
      // this one. An empty pool leaves `pick` at the end and nothing is found.
      if (pick == idle.rend()) pick = idle.rbegin();
      if (pick != idle.rend()) {
        found = pick->easy;
        // `base()` of a reverse iterator points one element further on. With three handles and the
        // last one picked, `pick.base()` is the end and this expression is index 2.
        idle.erase(std::next(pick).base());
      }
    }
    // Closing connections can take time, so it happens outside the lock.
    for (CURL* e : expired) curl_easy_cleanup(e);
    // Bytes that came in after the handle was given back.
    if (found && holds_leftovers(found)) {
      curl_easy_cleanup(found);
      found = nullptr;
    }
    if (found) {
      // Clears all options, among them pointers into the previous transfer's stack, but keeps live
      // connections and caches.
      curl_easy_reset(found);
      return found;
    }
    return curl_easy_init();
  }

  void give_back(CURL* easy, std::string key) {
    CURL* dropped = nullptr;
    {
      std::lock_guard lock(pool_mutex);
      idle.push_back({easy, std::move(key), Steady::now()});
      // The seventeenth handle pushes out the one that has been idle longest; it too is closed
      // after the lock is released.
      if (idle.size() > kMaxIdleHandles) {
        dropped = idle.front().easy;
        idle.erase(idle.begin());
      }
    }
    if (dropped) curl_easy_cleanup(dropped);
  }
};

namespace {

// `user` is the mutex array registered in the constructor. The access kind is ignored, so shared
// reads lock exclusively as well.
void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user)->at(data).lock();
}

void share_unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user)->at(data).unlock();
}

}  // namespace

HttpClient::HttpClient(HttpClientConfig config)
    : config_(config), shared_(std::make_unique<detail::HttpShared>()) {
  // Must come before any other libcurl call. If this or a later step throws, `shared_` is already
  // built and its destructor frees what exists.
  curl_global_once();
  shared_->share = curl_share_init();
  if (!shared_->share) throw std::runtime_error("libcurl share could not be created");
  CURLSH* s = shared_->share;
  // The lock callbacks are set before any data is shared, so no handle can use the share without
  // them. Connections are deliberately not among the shared data.
  bool ok = curl_share_setopt(s, CURLSHOPT_LOCKFUNC, share_lock) == CURLSHE_OK &&
            curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, share_unlock) == CURLSHE_OK &&
            curl_share_setopt(s, CURLSHOPT_USERDATA, &shared_->locks) == CURLSHE_OK &&
            curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
            curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!ok) throw std::runtime_error("libcurl share could not be set up");
}

// Defined here, where `HttpShared` is a complete type that `unique_ptr` can delete.
HttpClient::~HttpClient() = default;

#ifdef QEL_TEST_HOOKS
void HttpClient::route_to_loopback(std::string host_port, std::uint16_t loopback_port) {
  std::lock_guard lock(shared_->routes_mutex);
  // The key may be "host:port" or a bare host; `send_streamed` tries the longer form first.
  shared_->routes[ascii_lower(host_port)] = loopback_port;
}
#endif

namespace {

HopResult run_hop(detail::HttpShared& shared, const HttpClientConfig& config, const Hop& hop,
                  const BodyStream& stream, std::optional<std::chrono::milliseconds> remaining,
                  std::optional<std::uint16_t> loopback_port);

}  // namespace

// Returns the head of the first answer that is not a followed redirect. Exceptions from the
// stream's callbacks pass through to the caller.
Expected<HttpResponseHead, HttpError> HttpClient::send_streamed(const HttpRequest& request,
                                                                const BodyStream& stream) const {
  if (auto bad = check_request(request)) return unexpected(std::move(*bad));

  std::optional<Steady::time_point> deadline;
  // One deadline covers all hops together, so a chain of redirects cannot stretch the timeout.
  if (request.timeout) deadline = Steady::now() + *request.timeout;

  Hop hop{request.method, *parse_url(request.url), request.headers, &request.body};
  std::optional<std::string> no_body;
  // Counts followed redirects. With `max_redirects` at 2, the first two are followed and the third
  // is an error, so at most three hops are sent.
  for (int redirects = 0;; ++redirects) {
    std::optional<std::chrono::milliseconds> remaining;
    if (deadline) {
      remaining = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Steady::now());
      // A remainder under one millisecond is cut to 0, which libcurl would read as no limit, so it
      // has to end here.
      if (remaining->count() <= 0)
        return unexpected(make_error(HttpError::Kind::Timeout, false,
                                     "error sending request to " + hop.url.url,
                                     {curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)}));
    }

    std::optional<std::uint16_t> loopback;
#ifdef QEL_TEST_HOOKS
    {
      std::lock_guard lock(shared_->routes_mutex);
      auto it = shared_->routes.find(hop.url.origin.host + ":" + hop.url.origin.port);
      if (it == shared_->routes.end()) it = shared_->routes.find(hop.url.origin.host);
      if (it != shared_->routes.end()) loopback = it->second;
    }
#endif

    HopResult r = run_hop(*shared_, config_, hop, stream, remaining, loopback);
    if (r.end == HopEnd::Done) return std::move(r.head);
    if (r.end == HopEnd::Failed) return unexpected(std::move(r.error));

    // A redirect.
    if (redirects >= config_.max_redirects)
      return unexpected(make_error(
          HttpError::Kind::TooManyRedirects, false, "error following redirect for " + hop.url.url,
          {"too many redirects (more than " + std::to_string(config_.max_redirects) + ")"}));
    auto target = resolve_location(hop.url.url, r.location);
    // Parsed again so that a redirect to a scheme other than http or https, or to no host, is
    // refused.
    std::optional<ParsedUrl> next = target ? parse_url(*target) : std::nullopt;
    if (!next)
      return unexpected(make_error(HttpError::Kind::Transfer, false,
                                   "error following redirect for " + hop.url.url,
                                   {"the redirect points to an invalid or unsupported address"}));
    // A changed scheme or port counts as another origin, even on the same host.
    if (!(next->origin == hop.url.origin)) {
      if (request.same_origin_only)
        return unexpected(make_error(HttpError::Kind::Transfer, false,
                                     "error following redirect for " + hop.url.url,
                                     {"the redirect leads to another scheme, host or port"}));
      // Erased from the hop, not just skipped once: they stay away even if a later redirect leads
      // back to the first origin.
      std::erase_if(hop.headers, [](const HttpHeader& h) { return is_credential(h.name); });
    }
    // 303 turns everything but HEAD into GET; 301 and 302 do so for POST only, so a PUT stays a
    // PUT. 307 and 308 keep method and body.
    bool to_get = r.head.status == 303
                      ? hop.method != "HEAD"
                      : (r.head.status == 301 || r.head.status == 302) && hop.method == "POST";
    if (to_get) {
      hop.method = "GET";
      hop.body = &no_body;
      // These describe the body that has just been dropped.
      std::erase_if(hop.headers, [](const HttpHeader& h) {
        return iequals_ascii(h.name, "content-type") || iequals_ascii(h.name, "content-length");
      });
    }
    hop.url = std::move(*next);
  }
}

Expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
  std::string body;
  BodyStream stream;
  // Redirect bodies never arrive here, so `body` holds the final answer's bytes alone. When the
  // transfer fails, what was gathered is thrown away.
  stream.on_chunk = [&body](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  auto head = send_streamed(request, stream);
  if (!head) return unexpected(std::move(head).error());
  HttpResponse response;
  static_cast<HttpResponseHead&>(response) = std::move(*head);
  response.body = std::move(body);
  return response;
}

namespace {

HopResult run_hop_on(detail::HttpShared& shared, const HttpClientConfig& config, const Hop& hop,
                     const BodyStream& stream, std::optional<std::chrono::milliseconds> remaining,
                     std::optional<std::uint16_t> loopback_port, bool new_connection);

// One hop; a request that may be sent twice (GET, HEAD) gets a second try on a new connection
// when its reused one turned out to hold another answer's leftovers.
HopResult run_hop(detail::HttpShared& shared, const HttpClientConfig& config, const Hop& hop,
                  const BodyStream& stream, std::optional<std::chrono::milliseconds> remaining,
                  std::optional<std::uint16_t> loopback_port) {
  HopResult r = run_hop_on(shared, config, hop, stream, remaining, loopback_port, false);
  // The flag is set only if no final head was seen, so `on_head` and `on_chunk` have not run yet
  // and the caller does not get anything twice. A POST might already have taken effect and is not
  // repeated.
  if (r.try_new_connection && (hop.method == "GET" || hop.method == "HEAD"))
    r = run_hop_on(shared, config, hop, stream, remaining, loopback_port, true);
  return r;
}

// The options of one transfer: where it goes, its time limits, its headers, and the callbacks
// that report to `t`.
void set_transfer_options(CURL* easy, CURLSH* share, const HttpClientConfig& config,
                          const std::string& wire_url, char* detail,
                          std::optional<std::chrono::milliseconds> remaining, const SList& headers,
                          const SList& connect_to, Transfer& t) {
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_URL, wire_url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for timeouts, which is needed when several threads run
  // transfers.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, detail);
  // Following is left to `send_streamed`, which has to check the origin and drop credentials
  // between hops.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's answer is no head
  // Offers HTTP/2 on TLS connections and stays with HTTP/1.1 on plain ones.
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(config.connect_timeout.count()));
  // In seconds, unlike the limits in milliseconds around it. It makes libcurl itself pass over
  // connections idle too long inside a handle that is still in use.
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(config.idle_timeout.count()));
  if (remaining) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining->count()));
  // libcurl keeps this pointer and the ones to `t`, `detail` and `connect_to`, so all of them must
  // live until the transfer has returned.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  if (t.stream->piece_bytes > 0)
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(t.stream->piece_bytes));
  // Progress calls are off by default; without this line neither stop requests nor the read
  // timeout would work.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  if (connect_to.list) {
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to.list);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
  }
}

// The method and the body; libcurl reads the body from the hop, which outlives the transfer.
void set_method(CURL* easy, const Hop& hop) {
  const std::optional<std::string>& body = *hop.body;
  // A GET that carries a body goes to the last branch, where it is sent like a POST under its own
  // method name.
  if (hop.method == "GET" && !body) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (hop.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    // The post options below make libcurl send a POST; this replaces just the method word.
    if (hop.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    // Static because libcurl does not copy the payload and reads it after this function has
    // returned.
    static const std::string empty;
    const std::string& payload = body ? *body : empty;
    // The explicit size lets a body contain zero bytes, and gives a PUT without a body a length of
    // 0.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, payload.c_str());
  }
}

// How the hop ended, from what its transfer saw: a redirect to follow, an answer, or an error.
HopResult hop_end(HopResult result, Transfer& t, CURLcode code, const char* detail, const Hop& hop,
                  const HttpClientConfig& config) {
  // Tested before `code`, because refusing the redirect's body in `on_body` makes libcurl report a
  // write error although the hop succeeded.
  if (t.redirect) {
    result.end = HopEnd::Redirect;
    // Present whenever `redirect` is set; copied before the head is moved away.
    result.location = *t.head.headers.first("location");
    result.head = std::move(t.head);
    return result;
  }
  // A stop by the caller counts as done and not as an error, even when it came before any head was
  // complete.
  if (t.stopped || (code == CURLE_OK && t.head_done)) {
    // The address of the last hop, so the caller sees where the redirects ended.
    t.head.url = hop.url.url;
    result.end = HopEnd::Done;
    result.head = std::move(t.head);
    return result;
  }
  result.error = transfer_error(code, t, detail, hop.url.url, config.read_timeout);
  return result;
}

// One try of one hop. The handle is either given back or freed on each path after the transfer,
// before an exception or a result leaves.
HopResult run_hop_on(detail::HttpShared& shared, const HttpClientConfig& config, const Hop& hop,
                     const BodyStream& stream, std::optional<std::chrono::milliseconds> remaining,
                     std::optional<std::uint16_t> loopback_port, bool new_connection) {
  std::string wire_url = hop.url.url;
  // The pool key, so that a hop is first offered a handle that last spoke to the same scheme, host
  // and port.
  std::string key = hop.url.origin.scheme + "://" + hop.url.origin.host + ":" + hop.url.origin.port;
  SList connect_to;
#ifdef QEL_TEST_HOOKS
  if (loopback_port) {
    wire_url = as_plain_http(hop.url);
    // The empty host and port in front match every target, so the connection goes to loopback
    // while the URL keeps its own host.
    connect_to.add("::127.0.0.1:" + std::to_string(*loopback_port));
    key = "loopback:" + std::to_string(*loopback_port);
  }
#else
  (void)loopback_port;
#endif

  // The second try avoids the pool, since any handle from there might bring another used
  // connection.
  CURL* easy = new_connection ? curl_easy_init() : shared.take(key, config.idle_timeout);
  HopResult result;
  if (!easy) {
    result.error =
        make_error(HttpError::Kind::Transfer, false, "error sending request to " + hop.url.url,
                   {"cannot create a transfer handle"});
    return result;
  }

  Transfer t;
  t.easy = easy;
  t.stream = &stream;
  t.read_timeout = config.read_timeout;
  char detail[CURL_ERROR_SIZE] = {0};

  SList headers;
  // libcurl takes "Name:" as an order to remove a header; an empty value has to be written "Name;"
  // to be sent.
  for (const auto& h : hop.headers)
    headers.add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  headers.add("Expect:");  // no 100-continue round trip before a body

  set_transfer_options(easy, shared.share, config, wire_url, detail, remaining, headers, connect_to,
                       t);
  set_method(easy, hop);

  // The silence clock starts here, so connecting and waiting for the first byte fall under the
  // read timeout too.
  t.last_activity = Steady::now();
  CURLcode code = curl_easy_perform(easy);
  // `detail` dies with this call, while the handle may live on in the pool.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  // Only a transfer that ran to its end, with nothing left over, leaves a connection to reuse.
  const bool clean = code == CURLE_OK && !t.stopped && !t.failure && !holds_leftovers(easy);
  long connects = 0;
  curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
  // No new connection means an old one was used. These two codes are how libcurl reports an answer
  // that does not begin as HTTP, which is what leftover bytes look like.
  result.try_new_connection =
      !new_connection && connects == 0 && !t.head_done && !t.failure &&
      (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_WEIRD_SERVER_REPLY);
  if (clean) {
    shared.give_back(easy, key);
  } else {
    curl_easy_cleanup(easy);
  }

  // Comes after the handle is dealt with, so throwing does not leak it.
  if (t.failure) std::rethrow_exception(t.failure);
  return hop_end(std::move(result), t, code, detail, hop, config);
}

}  // namespace

}  // namespace qel
