#include "internal/terminal/safe_writer.h"

#include <utf8proc.h>

#include "internal/platform/text/text.h"

namespace vn::terminal {

namespace {

constexpr char kESC = '\x1b';

// The most parameter bytes an SGR sequence may hold; with ESC, "[" and "m"
// the sequence is at most 257 bytes long.
constexpr std::size_t kMaxSGRParams = 254;

bool isSGRParam(char c) { return (c >= '0' && c <= '9') || c == ';' || c == ':'; }

bool plainASCII(unsigned char b) { return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n'; }

// Appends the safe characters of s to out; invalid bytes become U+FFFD.
void appendSafe(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // Copy a run of printable ASCII, tabs and line feeds at once.
      std::size_t j = i;
      while (j < s.size() && plainASCII(static_cast<unsigned char>(s[j]))) ++j;
      if (j > i) {
        out.append(s.substr(i, j - i));
        i = j;
        continue;
      }
      ++i;  // an unsafe ASCII control
      continue;
    }
    auto r = text::DecodeRune(s.substr(i));
    if (!IsUnsafe(r.r)) {
      if (r.r == text::RuneError && r.size == 1) {
        text::AppendRune(out, text::RuneError);
      } else {
        out.append(s.substr(i, static_cast<std::size_t>(r.size)));
      }
    }
    i += static_cast<std::size_t>(r.size);
  }
}

}  // namespace

bool IsUnsafe(char32_t r) {
  if (r < 0x20) return r != '\t' && r != '\n';
  if (r < 0x7F) return false;
  if (r <= 0x9F) return true;
  if (r < 0xAD) return false;
  return utf8proc_category(static_cast<utf8proc_int32_t>(r)) == UTF8PROC_CATEGORY_CF;
}

std::string SafeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  // A CR LF pair becomes LF: drop the CR and keep the LF for appendSafe.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\r' && text[i + 1] == '\n') {
      appendSafe(out, text.substr(start, i - start));
      start = i + 1;
    }
  }
  appendSafe(out, text.substr(start));
  return out;
}

std::string SafeLine(std::string_view text) {
  std::string out = SafeText(text);
  for (char& c : out) {
    if (c == '\t' || c == '\n') c = ' ';
  }
  return out;
}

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
  const bool sgr = allowSGR_ || dropSGR_;
  std::size_t i = 0;
  std::size_t plain = 0;  // start of the run of bytes not yet filtered
  bool hold = false;
  while (i < in.size()) {
    if (sgr && in[i] == kESC) {
      appendSafe(out, in.substr(plain, i - plain));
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
      appendSafe(out, in.substr(plain, i - plain));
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
    pending_.assign(in.substr(i));
  } else {
    appendSafe(out, in.substr(plain));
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
  sw->colored_ = false;
  return sw->w_->Write("\x1b[0m");
}

}  // namespace vn::terminal
