// A named pipe that never ends: every reader that opens it gets zeros for as
// long as it reads, for tests of readers that must stop at a limit.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace vn::testing {

class EndlessFifo {
 public:
  // Makes the pipe at path (which must not exist) and starts writing to it.
  explicit EndlessFifo(std::string path);
  // Stops the writer; the pipe stays for the directory to remove.
  ~EndlessFifo();
  EndlessFifo(const EndlessFifo&) = delete;
  EndlessFifo& operator=(const EndlessFifo&) = delete;

  const std::string& path() const { return path_; }
  // How many readers it has written to so far.
  int readers() const { return readers_.load(); }

 private:
  void write();
  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<int> readers_{0};
  std::thread writer_;
};

}  // namespace vn::testing
