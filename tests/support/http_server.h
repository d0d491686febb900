// A small HTTP/1.1 server on 127.0.0.1 for tests: a random free port, one thread per
// connection, keep-alive, a handler per request that can answer in pieces, break off mid-body or
// redirect. It records every request it saw. Stops cleanly in its destructor (or stop()).
//
//   HttpServer server([](const SeenRequest& req, Reply& reply) {
//     if (req.path == "/old") return reply.redirect(302, "/new");
//     reply.send(200, "hello");
//   });
//   client.send(HttpRequest("GET", server.url("/old")));
//   EXPECT_EQ(server.requests().size(), 2u);
//
// Handlers run on the connection threads, several at once when several connections are open;
// whatever they share must be safe for that. Request bodies must come with Content-Length.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qel::test {

struct SeenRequest {
  std::string method;
  std::string target;  // as on the request line: path and query
  std::string path;    // the target before "?"
  std::string query;   // after "?", without it
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;

  // The first header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
  bool has_header(std::string_view name) const { return header(name).has_value(); }
};

// The answer to one request. Status and headers go out with the first piece of the body (or
// with flush_head()); a body without a Content-Length header set by the handler is sent chunked.
// A handler that sends nothing gets a 500 answer.
class Reply {
 public:
  void status(int code) { status_ = code; }
  void header(std::string name, std::string value);

  // A whole answer with Content-Length.
  void send(int code, std::string_view body, std::string_view content_type = "text/plain");
  // A redirect to `location` (absolute or relative), without a body.
  void redirect(int code, std::string_view location);

  // Sends status and headers now.
  bool flush_head();
  // Sends the next piece of the body. False when the client has gone.
  bool write(std::string_view piece);
  // Drops the connection at once: mid-body when a body was begun.
  void close_connection();
  // Blocks until the client closes the connection or the server stops.
  void wait_for_client_close();

  bool head_sent() const { return head_sent_; }

 private:
  friend class HttpServer;
  Reply(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}
  bool send_raw(std::string_view data);
  // Completes the answer; false when the connection cannot carry another request.
  bool finish();

  int fd_;
  int stop_fd_;
  int status_ = 200;
  std::vector<std::pair<std::string, std::string>> headers_;
  bool head_sent_ = false;
  bool chunked_ = false;
  bool closed_ = false;
  std::optional<std::uint64_t> declared_length_;
  std::uint64_t written_ = 0;
};

using Handler = std::function<void(const SeenRequest&, Reply&)>;

class HttpServer {
 public:
  explicit HttpServer(Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "/") const;

  // Every request seen so far, in the order they arrived.
  std::vector<SeenRequest> requests() const;
  void clear_requests();
  // Connections accepted so far (a client that pools its connections opens few).
  std::size_t connections_accepted() const;

  // Closes the port and every connection, and waits for the threads.
  void stop();

 private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
  std::vector<int> open_fds_;
  std::vector<std::thread> connections_;
  std::size_t accepted_ = 0;
};

}  // namespace qel::test
