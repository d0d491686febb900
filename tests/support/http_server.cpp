/*
 * Runs a small HTTP/1.1 server on the loopback interface, with one accepting thread and one thread
 * per connection. Each connection thread parses a request, records it, lets the handler fill a
 * Reply and then finishes that reply before reading the next request. Reply sends its head on the
 * first write and picks the framing at that moment, so status and headers must be set earlier.
 * Blocking reads also watch an eventfd, which is how stop gets the threads to end. mutex_ guards
 * the request log, the connection counter and the lists of descriptors and threads.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "core/text.h"

namespace qel::test {

namespace {

const char* reason(int code) {
  switch (code) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// HTTP allows no body with these codes, so flush_head must not announce a chunked one for them.
bool no_body_status(int code) { return (code >= 100 && code < 200) || code == 204 || code == 304; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Waits until `fd` is readable; false when the server stops first.
bool wait_readable(int fd, int stop_fd) {
  pollfd p[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    int r = poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    // The stop descriptor is looked at first, so a stopping server gives up even when `fd` has
    // data waiting. A hang-up on `fd` counts as readable, and the caller's recv then reports the
    // end.
    if (r < 0 || p[1].revents != 0) return false;
    return true;
  }
}

}  // namespace

std::optional<std::string> SeenRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (iequals_ascii(n, name)) return v;
  return std::nullopt;
}

// ---- Reply ------------------------------------------------------------------------------------

void Reply::header(std::string name, std::string value) {
  if (iequals_ascii(name, "content-length")) {
    declared_length_ = std::stoull(value);
  }
  headers_.emplace_back(std::move(name), std::move(value));
}

void Reply::send(int code, std::string_view body, std::string_view content_type) {
  status(code);
  header("Content-Type", std::string(content_type));
  header("Content-Length", std::to_string(body.size()));
  write(body);
  if (body.empty()) flush_head();
}

void Reply::redirect(int code, std::string_view location) {
  status(code);
  header("Location", std::string(location));
  header("Content-Length", "0");
  flush_head();
}

bool Reply::send_raw(std::string_view data) {
  while (!data.empty() && !closed_) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // peer into an error instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return !closed_;
}

// Sends the head once; later calls return true without sending. With no declared length, and a
// status that may have a body, the reply becomes chunked, so a handler can stream without knowing
// the size.
bool Reply::flush_head() {
  if (closed_) return false;
  if (head_sent_) return true;
  head_sent_ = true;
  std::string head = "HTTP/1.1 " + std::to_string(status_) + " " + reason(status_) + "\r\n";
  for (const auto& [n, v] : headers_) head += n + ": " + v + "\r\n";
  if (!declared_length_ && !no_body_status(status_)) {
    chunked_ = true;
    head += "Transfer-Encoding: chunked\r\n";
  }
  head += "\r\n";
  return send_raw(head);
}

bool Reply::write(std::string_view piece) {
  if (!flush_head()) return false;
  // An empty piece must not reach the chunk code, because a chunk of size zero marks the end of
  // the body.
  if (piece.empty()) return true;
  written_ += piece.size();
  if (!chunked_) return send_raw(piece);
  char size[32];
  // Chunk sizes are hexadecimal: a piece of 26 bytes is preceded by "1a".
  std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
  return send_raw(size) && send_raw(piece) && send_raw("\r\n");
}

void Reply::close_connection() {
  if (closed_) return;
  closed_ = true;
  ::shutdown(fd_, SHUT_RDWR);
}

// Discards whatever the client still sends and returns when it closes, when reading fails or when
// the server stops, so a handler can hold a connection open without blocking shutdown.
void Reply::wait_for_client_close() {
  char tmp[4096];
  while (!closed_ && wait_readable(fd_, stop_fd_)) {
    ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
}

// Returns whether the connection can carry another request. A handler that sent nothing gets a
// 500, and a chunked body gets its final chunk.
bool Reply::finish() {
  if (closed_) return false;
  if (!head_sent_) {
    status_ = 500;
    headers_.clear();
    declared_length_.reset();
    send(500, "the test handler sent no answer");
    return !closed_;
  }
  if (chunked_) return send_raw("0\r\n\r\n");
  // With 100 bytes declared and 60 written the client would wait for the other 40, and would take
  // the next answer for them. Closing makes the cut visible.
  if (declared_length_ && written_ < *declared_length_) {
    close_connection();
    return false;
  }
  return true;
}

// ---- HttpServer -------------------------------------------------------------------------------

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (listen_fd_ < 0 || stop_fd_ < 0) throw std::runtime_error("cannot create the test server");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back, so servers running
  // in parallel don't collide.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listen_fd_);
    ::close(stop_fd_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() { stop(); }

std::string HttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<SeenRequest> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void HttpServer::clear_requests() {
  std::lock_guard lock(mutex_);
  seen_.clear();
}

std::size_t HttpServer::connections_accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

void HttpServer::stop() {
  // Only the first call does the work, so an explicit stop followed by the destructor doesn't
  // close the descriptors twice.
  if (stopping_.exchange(true)) return;
  std::uint64_t one = 1;
  // Nothing reads the eventfd back, so it stays readable and this one write wakes every waiting
  // thread.
  [[maybe_unused]] auto w = ::write(stop_fd_, &one, sizeof one);
  // Once the acceptor has ended no connection can be added, so the lists taken below are complete.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    threads.swap(connections_);
  }
  // Joined without the lock, because serve takes mutex_ on its way out and would otherwise
  // deadlock.
  for (auto& t : threads) t.join();
  ::close(listen_fd_);
  ::close(stop_fd_);
}

void HttpServer::accept_loop() {
  while (wait_readable(listen_fd_, stop_fd_)) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // A client that gave up before being accepted is no reason to stop listening.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    int one = 1;  // answers go out in several writes; Nagle would hold the later ones back
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    open_fds_.push_back(fd);
    ++accepted_;
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpServer::serve(int fd) {
  // Holds bytes received but not yet used. It outlives a single request, so the start of a
  // following one that arrived early is kept.
  std::string buf;
  auto read_more = [&]() {
    if (!wait_readable(fd, stop_fd_)) return false;
    char tmp[16384];
    ssize_t n;
    do {
      n = ::recv(fd, tmp, sizeof tmp, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    buf.append(tmp, static_cast<std::size_t>(n));
    return true;
  };

  for (bool open = true; open && !stopping_;) {
    std::size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      // A head that has no end after more than 1 MiB closes the connection without an answer.
      if (buf.size() > (1u << 20) || !read_more()) {
        open = false;
        break;
      }
    }
    if (!open) break;

    SeenRequest req;
    std::string_view head(buf.data(), end);
    std::size_t line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    // The target lies between the first and the last space: "GET /a?b=1 HTTP/1.1" gives method
    // "GET", path "/a" and query "b=1". A line with fewer than two spaces ends the connection.
    auto sp1 = request_line.find(' ');
    auto sp2 = request_line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 <= sp1) break;
    req.method = std::string(request_line.substr(0, sp1));
    req.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
    auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);
    std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      std::size_t next = head.find("\r\n", pos);
      if (next == std::string_view::npos) next = head.size();
      std::string_view line = head.substr(pos, next - pos);
      auto colon = line.find(':');
      if (colon != std::string_view::npos)
        req.headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(trim(line.substr(colon + 1))));
      pos = next + 2;
    }
    // `head` and its views point into buf, so this has to follow the parsing; req holds its own
    // copies.
    buf.erase(0, end + 4);

    std::size_t length = 0;
    if (auto cl = req.header("content-length")) length = std::stoull(*cl);
    // Such a client holds its body back until it sees the interim answer, so this must go out
    // before the body is awaited.
    if (length > 0 && req.header("expect") &&
        iequals_ascii(*req.header("expect"), "100-continue")) {
      const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
      ::send(fd, cont, sizeof cont - 1, MSG_NOSIGNAL);
    }
    while (buf.size() < length) {
      if (!read_more()) {
        open = false;
        break;
      }
    }
    if (!open) break;
    req.body = buf.substr(0, length);
    buf.erase(0, length);

    {
      std::lock_guard lock(mutex_);
      // Logged before the handler runs, so a test that has received its answer will find the
      // request in the log.
      seen_.push_back(req);
    }
    Reply reply(fd, stop_fd_);
    try {
      handler_(req, reply);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "test server handler failed: %s\n", e.what());
      // While the head is unsent, the handler's headers can be dropped and a clean 500 sent.
      // Afterwards the status is already out, and cutting the connection is the only way left to
      // signal failure.
      if (!reply.head_sent()) {
        reply.headers_.clear();
        reply.declared_length_.reset();
        reply.send(500, e.what());
      } else {
        reply.close_connection();
      }
    }
    open = reply.finish();
    auto conn = req.header("connection");
    if (conn && iequals_ascii(*conn, "close")) open = false;
  }

  std::lock_guard lock(mutex_);
  // The descriptor leaves the list before it is closed, under the lock, so stop can't shut down a
  // number the system has since given to something else.
  std::erase(open_fds_, fd);
  ::close(fd);
}

}  // namespace qel::test
