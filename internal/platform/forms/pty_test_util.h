// A pseudo terminal for tests: the slave side is the terminal a form runs
// on, the master side is where the test types and reads the screen.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace vn::testpty {

// A background thread drains the master into one growing buffer for the object's whole life, so a
// program writing to the slave does not stall while the test is busy elsewhere.
class Pty {
 public:
  explicit Pty(int width = 80, int height = 24) {
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(width);
    ws.ws_row = static_cast<unsigned short>(height);
    // After a failed openpty both descriptors are -1; poll skips a negative descriptor, so the
    // reader merely times out until it is stopped.
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) master = slave = -1;
    reader_ = std::thread([this] {
      char buf[4096];
      while (!stop_) {
        struct pollfd p = {master, POLLIN, 0};
        // The 20 ms limit lets the loop look at `stop_` again; with an endless wait, a silent
        // terminal would hang the destructor in join.
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> l(mu_);
        out_.append(buf, static_cast<std::size_t>(n));
      }
    });
  }
  ~Pty() {
    stop_ = true;
    // Join before closing, or the reader could poll a descriptor number already closed and reused.
    reader_.join();
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  void Send(const std::string& s) { [[maybe_unused]] auto n = ::write(master, s.data(), s.size()); }
  std::string Output() {
    std::lock_guard<std::mutex> l(mu_);
    return out_;
  }
  // Waits until the screen output holds `what` (after `from` bytes).
  bool WaitFor(const std::string& what, std::size_t from = 0, int ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard<std::mutex> l(mu_);
        if (out_.size() >= from && out_.find(what, from) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Taken before an action and passed to WaitFor as `from`, this keeps identical earlier output
  // from satisfying the wait.
  std::size_t Mark() {
    std::lock_guard<std::mutex> l(mu_);
    return out_.size();
  }

  int master = -1;
  int slave = -1;

 private:
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string out_;
  std::thread reader_;
};

// Compares the four flag words only; control characters and line speeds are left out.
inline bool SameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

}  // namespace vn::testpty
