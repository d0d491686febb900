// A server on 127.0.0.1 that takes connections and never answers, as a server that hangs does.
// One thread holds every connection, so a test can count the connections that reached it (the
// requests in flight) without the server adding a thread for each.
//
//   SilentServer silent;
//   client->route_to_loopback("silent.example", silent.port());
//   ... start requests ...
//   silent.wait_for_connections(4);
//   silent.hang_up();  // every connection, now and later, is closed at once
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace qel::test {

class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Connections taken so far, and those open now.
  std::size_t connections() const;
  std::size_t open_connections() const;
  // Blocks until at least `count` connections have been taken.
  void wait_for_connections(std::size_t count) const;
  // Closes every open connection, and from now on each new one as soon as it is taken.
  void hang_up();

 private:
  void serve();

  int listen_fd_ = -1;
  int wake_fd_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  std::vector<int> open_;
  std::size_t taken_ = 0;
  bool hung_up_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qel::test
