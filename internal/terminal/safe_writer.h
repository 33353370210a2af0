// Text from outside the program (forge text, git's error output, job logs)
// made safe for a terminal: control characters other than tab and line feed
// and every Unicode format character are removed, so no escape sequence
// survives and nothing is hidden from the reader.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/text/safe.h"
#include "internal/terminal/io.h"

namespace vn::terminal {

// The rule itself lives with the text helpers, for layers below this one.
using text::IsUnsafe;
using text::SafeLine;
using text::SafeText;

// The streaming filter. Each Write filters the chunk (plus bytes held from
// the previous one) and makes exactly one write to the destination; bytes
// that may begin an SGR sequence or a multi-byte character are held for the
// next write. There is no flush: held bytes at the very end are dropped.
// Write returns no error unless the destination fails (then the filtered
// output of that chunk is lost).
class safeWriter : public Writer {
 public:
  // allowSGR passes SGR sequences through unchanged; dropSGR removes them
  // whole. With neither, ESC is removed like any other control character.
  safeWriter(WriterPtr w, bool allowSGR, bool dropSGR = false)
      : w_(std::move(w)), allowSGR_(allowSGR), dropSGR_(dropSGR) {}

  vn::Error Write(std::string_view data) override;
  int Fd() const override { return w_ ? w_->Fd() : -1; }

  // An SGR sequence was passed through since the last ResetSGR.
  bool colored() const { return colored_; }
  // Bytes held back for the next write.
  std::size_t pending() const { return pending_.size(); }

 private:
  friend vn::Error ResetSGR(Writer& w);
  WriterPtr w_;
  bool allowSGR_;
  bool dropSGR_;
  bool colored_ = false;
  std::string pending_;
};

// `w` itself when `filter` is false (callers pass whether the destination is
// a terminal); otherwise a new safeWriter on `w`.
WriterPtr SafeWriter(WriterPtr w, bool filter, bool allowSGR);

// When `w` is a safeWriter that passed a colour through, writes ESC "[0m"
// straight to its destination and clears the mark; otherwise does nothing.
vn::Error ResetSGR(Writer& w);

}  // namespace vn::terminal
