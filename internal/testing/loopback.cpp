/*
 * Provides loopback ports that refuse connections and a small threaded TCP server. One acceptor
 * thread polls the listening socket and starts a thread per connection, which runs the serve
 * function and then closes the socket. The stopping flag is shared by all of these threads; Stop
 * sets it and then joins them, so a serve function that ignores the flag keeps Stop waiting.
 */
#include "internal/testing/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace vn::testing {
namespace {

int bindLoopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reports.
  a.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    throw std::runtime_error("bind 127.0.0.1 failed");
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

int ClosedPort() {
  int port = 0;
  int fd = bindLoopback(&port);
  // Bound but never listening: connections to it are refused, and the port
  // stays ours until the socket closes.
  ::close(fd);
  return port;
}

LoopbackListener::LoopbackListener(Serve serve, int receive_buffer) : serve_(std::move(serve)) {
  ::signal(SIGPIPE, SIG_IGN);
  fd_ = bindLoopback(&port_);
  // Set before listen, so that accepted sockets inherit the size from the listening one.
  if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  if (::listen(fd_, 64) != 0) throw std::runtime_error("listen failed");
  if (!serve_) {
    serve_ = [](int, const std::atomic<bool>& stopping) {
      while (!stopping.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
  }
  acceptor_ = std::thread([this] {
    while (!stopping_.load()) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms limit lets the loop notice stopping_ even when nobody connects.
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++accepted_;
      std::lock_guard lk(mu_);
      conns_.emplace_back([this, c] {
        serve_(c, stopping_);
        ::close(c);
      });
    }
  });
}

LoopbackListener::~LoopbackListener() { Stop(); }

void LoopbackListener::Stop() {
  // Only the first call does the work, so the destructor may follow an explicit Stop.
  if (stopping_.exchange(true)) return;
  // The acceptor goes first: once it has ended, no thread can be added to conns_ and nothing polls
  // fd_ any more.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> conns;
  {
    std::lock_guard lk(mu_);
    conns.swap(conns_);
  }
  for (auto& t : conns) t.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace vn::testing
