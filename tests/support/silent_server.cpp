/*
 * One thread does all the socket work: it polls the listening socket, a wake pipe and the
 * connections it holds. The public methods don't touch the sockets while it runs. They read counts
 * or set a flag under m_, then write a byte to the pipe so the thread wakes and acts on the flag.
 */
#include "support/silent_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace qel::test {

SilentServer::SilentServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("silent server: no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // sin_port is still zero here, so bind picks a free port, and getsockname writes the chosen one
  // back into addr.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 1024) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(wake_fd_, O_CLOEXEC) != 0)
    throw std::runtime_error("silent server: cannot listen");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

// The flag is set before the byte is written, so the woken thread finds it. Joining before the
// closes keeps poll off closed descriptors and lets open_ be read without the lock.
SilentServer::~SilentServer() {
  {
    std::lock_guard lk(m_);
    stopping_ = true;
  }
  const char b = 's';
  (void)!::write(wake_fd_[1], &b, 1);
  thread_.join();
  for (int fd : open_) ::close(fd);
  ::close(listen_fd_);
  ::close(wake_fd_[0]);
  ::close(wake_fd_[1]);
}

std::size_t SilentServer::connections() const {
  std::lock_guard lk(m_);
  return taken_;
}

std::size_t SilentServer::open_connections() const {
  std::lock_guard lk(m_);
  return open_.size();
}

void SilentServer::wait_for_connections(std::size_t count) const {
  std::unique_lock lk(m_);
  changed_.wait(lk, [&] { return taken_ >= count; });
}

// Returns before the connections are closed; serve() closes them on its next round, so
// open_connections() may lag behind.
void SilentServer::hang_up() {
  {
    std::lock_guard lk(m_);
    hung_up_ = true;
  }
  const char b = 'h';
  (void)!::write(wake_fd_[1], &b, 1);
}

void SilentServer::serve() {
  std::vector<pollfd> fds;
  char scratch[4096];
  for (;;) {
    fds.clear();
    fds.push_back({listen_fd_, POLLIN, 0});
    fds.push_back({wake_fd_[0], POLLIN, 0});
    {
      std::lock_guard lk(m_);
      if (stopping_) return;
      if (hung_up_) {
        for (int fd : open_) ::close(fd);
        open_.clear();
      }
      for (int fd : open_) fds.push_back({fd, POLLIN, 0});
    }
    // The lock is not held while poll blocks, or the counting methods would block too.
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    // The flags carry the request, not the bytes, so one read may swallow several wake-ups.
    if (fds[1].revents) (void)!::read(wake_fd_[0], scratch, sizeof scratch);
    std::lock_guard lk(m_);
    // What a client sends is read and dropped; a client that has gone is closed here.
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      if (::read(fds[i].fd, scratch, sizeof scratch) > 0) continue;
      ::close(fds[i].fd);
      std::erase(open_, fds[i].fd);
    }
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // Counted even after hang_up(), so wait_for_connections() still gets its wake-up.
        ++taken_;
        if (hung_up_)
          ::close(fd);
        else
          open_.push_back(fd);
        changed_.notify_all();
      }
    }
  }
}

}  // namespace qel::test
