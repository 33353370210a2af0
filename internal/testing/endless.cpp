#include "internal/testing/endless.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <vector>

namespace vn::testing {

EndlessFifo::EndlessFifo(std::string path) : path_(std::move(path)) {
  if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_);
  writer_ = std::thread([this] { write(); });
}

EndlessFifo::~EndlessFifo() {
  stop_ = true;
  writer_.join();
}

void EndlessFifo::write() {
  // A reader that goes away makes the write fail with EPIPE; the signal stays
  // with this thread, blocked, and ends with it.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  const std::vector<char> zeros(64 * 1024, 0);
  while (!stop_) {
    // Without blocking, so that a pipe nobody opens still lets the writer
    // stop: the open fails with ENXIO until a reader comes.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENXIO) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    ++readers_;
    while (!stop_) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      if (::write(fd, zeros.data(), zeros.size()) < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    ::close(fd);
  }
}

}  // namespace vn::testing
