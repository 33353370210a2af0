// Raw TCP endpoints on 127.0.0.1 for faults below HTTP: ports nobody listens
// on, servers that accept and never read, or that answer with exact bytes.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vn::testing {

// A port on 127.0.0.1 that nothing listens on (connections are refused).
int ClosedPort();

// Accepts connections on an ephemeral port of 127.0.0.1 and hands each one,
// on a thread of its own, to `serve` with the socket; the socket is closed
// when `serve` returns. `serve` should return once `stopping` becomes true.
// The default `serve` holds the connection open without reading it.
class LoopbackListener {
 public:
  using Serve = std::function<void(int fd, const std::atomic<bool>& stopping)>;
  // `receive_buffer` above zero shrinks the accepted sockets' receive buffer
  // so that an unread upload stalls early.
  explicit LoopbackListener(Serve serve = nullptr, int receive_buffer = 0);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int Port() const { return port_; }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Accepted() const { return accepted_.load(); }
  void Stop();

 private:
  int fd_ = -1;
  int port_ = 0;
  Serve serve_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> conns_;
};

}  // namespace vn::testing
