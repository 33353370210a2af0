/*
 * Filters a stream chunk by chunk before passing it to another writer. Write scans the bytes,
 * sends plain runs through text::AppendSafe, and either copies, drops or breaks up SGR sequences;
 * an unfinished tail waits in pending_ and is put in front of the next chunk. ResetSGR uses the
 * colored_ mark that Write sets.
 */
#include "internal/terminal/safe_writer.h"

#include "internal/platform/text/text.h"

namespace vn::terminal {

namespace {

constexpr char kESC = '\x1b';

// The most parameter bytes an SGR sequence may hold; with ESC, "[" and "m"
// the sequence is at most 257 bytes long.
constexpr std::size_t kMaxSGRParams = 254;

bool isSGRParam(char c) { return (c >= '0' && c <= '9') || c == ';' || c == ':'; }

}  // namespace

vn::Error safeWriter::Write(std::string_view chunk) {
  std::string data;
  std::string_view in = chunk;
  if (!pending_.empty()) {
    data.reserve(pending_.size() + chunk.size());
    data.append(pending_).append(chunk);
    in = data;
  }
  std::string out;
  out.reserve(in.size());
  // With neither option set, ESC gets no special treatment here and is left to AppendSafe.
  const bool sgr = allowSGR_ || dropSGR_;
  std::size_t i = 0;
  std::size_t plain = 0;  // start of the run of bytes not yet filtered
  bool hold = false;
  while (i < in.size()) {
    if (sgr && in[i] == kESC) {
      text::AppendSafe(out, in.substr(plain, i - plain));
      if (i + 1 == in.size()) {
        hold = true;
        break;
      }
      if (in[i + 1] != '[') {
        ++i;  // the ESC alone goes
        plain = i;
        continue;
      }
      std::size_t j = i + 2;
      bool complete = false, reject = false;
      while (j < in.size()) {
        char c = in[j];
        if (c == 'm') {
          complete = true;
          break;
        }
        // The limit also bounds what is held: at most ESC, "[" and 254 parameter bytes.
        if (!isSGRParam(c) || j - (i + 2) >= kMaxSGRParams) {
          reject = true;
          break;
        }
        ++j;
      }
      if (!complete && !reject) {
        hold = true;
        break;
      }
      if (reject) {
        // Only the ESC is skipped; scanning resumes at "[", so the rest comes out as ordinary
        // text.
        ++i;
        plain = i;
        continue;
      }
      if (allowSGR_) {
        out.append(in.substr(i, j + 1 - i));
        colored_ = true;
      }
      i = j + 1;
      plain = i;
      continue;
    }
    auto b = static_cast<unsigned char>(in[i]);
    if (b >= 0xC0 && text::IncompleteRune(in.substr(i))) {
      // Flushes the complete characters first, so that only the partial one is held.
      text::AppendSafe(out, in.substr(plain, i - plain));
      plain = i;
      hold = true;
      break;
    }
    if (b < 0x80) {
      ++i;
    } else {
      i += static_cast<std::size_t>(text::DecodeRune(in.substr(i)).size);
    }
  }
  if (hold) {
    // In each holding case the bytes before i are already in out, so none is lost or written
    // twice.
    pending_.assign(in.substr(i));
  } else {
    text::AppendSafe(out, in.substr(plain));
    pending_.clear();
  }
  return w_->Write(out);
}

WriterPtr SafeWriter(WriterPtr w, bool filter, bool allowSGR) {
  if (!filter) return w;
  return std::make_shared<safeWriter>(std::move(w), allowSGR, false);
}

vn::Error ResetSGR(Writer& w) {
  auto* sw = dynamic_cast<safeWriter*>(&w);
  if (!sw || !sw->colored_) return {};
  // Cleared before the write, so a failed reset is not tried again.
  sw->colored_ = false;
  return sw->w_->Write("\x1b[0m");
}

}  // namespace vn::terminal
