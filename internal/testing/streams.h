// Captured output of a component under test, as plain strings.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace vn::testing {

// A thread-safe text sink: what a component writes is kept for the test.
class StringSink {
 public:
  void Write(std::string_view text) {
    std::lock_guard lk(mu_);
    text_.append(text);
  }
  std::string Text() const {
    std::lock_guard lk(mu_);
    return text_;
  }
  void Clear() {
    std::lock_guard lk(mu_);
    text_.clear();
  }
  // A writer function bound to this sink.
  std::function<void(std::string_view)> Writer() {
    return [this](std::string_view t) { Write(t); };
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

// Standard input text and captured standard output and error.
struct CapturedStreams {
  std::string in;
  StringSink out;
  StringSink err;
};

}  // namespace vn::testing
