#include "internal/platform/glob/path.h"

#include "internal/platform/text/text.h"

namespace vn::platform::glob {

namespace {

Error badPattern() { return errors::New("syntax error in pattern"); }

struct chunkScan {
  bool star = false;
  std::string_view chunk;
  std::string_view rest;
};

// A run of stars, then the pattern up to the next star outside a class.
chunkScan scanChunk(std::string_view pattern) {
  chunkScan out;
  while (!pattern.empty() && pattern.front() == '*') {
    pattern.remove_prefix(1);
    out.star = true;
  }
  bool inClass = false;
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (i + 1 < pattern.size()) ++i;
    } else if (c == '[') {
      inClass = true;
    } else if (c == ']') {
      inClass = false;
    } else if (c == '*' && !inClass) {
      break;
    }
  }
  out.chunk = pattern.substr(0, i);
  out.rest = pattern.substr(i);
  return out;
}

// One character of a class, escaped or not.
Result<char32_t> classChar(std::string_view& chunk) {
  if (chunk.empty() || chunk.front() == '-' || chunk.front() == ']') return Fail(badPattern());
  if (chunk.front() == '\\') {
    chunk.remove_prefix(1);
    if (chunk.empty()) return Fail(badPattern());
  }
  auto [r, n] = text::DecodeRune(chunk);
  if (r == text::RuneError && n == 1) return Fail(badPattern());
  chunk.remove_prefix(static_cast<std::size_t>(n));
  if (chunk.empty()) return Fail(badPattern());
  return r;
}

struct chunkMatch {
  bool ok = false;
  std::string_view rest;
};

// Matches the chunk at the start of s. After a mismatch the rest of the
// chunk is still read, so that a malformed chunk is always reported.
Result<chunkMatch> matchChunk(std::string_view chunk, std::string_view s) {
  bool failed = false;
  while (!chunk.empty()) {
    if (!failed && s.empty()) failed = true;
    const char c = chunk.front();
    if (c == '[') {
      char32_t r = 0;
      if (!failed) {
        auto [rr, n] = text::DecodeRune(s);
        r = rr;
        s.remove_prefix(static_cast<std::size_t>(n));
      }
      chunk.remove_prefix(1);
      bool negated = false;
      if (!chunk.empty() && chunk.front() == '^') {
        negated = true;
        chunk.remove_prefix(1);
      }
      bool match = false;
      int ranges = 0;
      for (;;) {
        if (!chunk.empty() && chunk.front() == ']' && ranges > 0) {
          chunk.remove_prefix(1);
          break;
        }
        auto lo = classChar(chunk);
        if (!lo) return Fail(lo.error());
        char32_t hi = *lo;
        if (chunk.front() == '-') {
          chunk.remove_prefix(1);
          auto h = classChar(chunk);
          if (!h) return Fail(h.error());
          hi = *h;
        }
        if (*lo <= r && r <= hi) match = true;
        ++ranges;
      }
      if (match == negated) failed = true;
      continue;
    }
    if (c == '?') {
      if (!failed) {
        if (s.front() == '/') failed = true;
        s.remove_prefix(static_cast<std::size_t>(text::DecodeRune(s).size));
      }
      chunk.remove_prefix(1);
      continue;
    }
    if (c == '\\') {
      chunk.remove_prefix(1);
      if (chunk.empty()) return Fail(badPattern());
    }
    if (!failed) {
      if (chunk.front() != s.front()) failed = true;
      s.remove_prefix(1);
    }
    chunk.remove_prefix(1);
  }
  if (failed) return chunkMatch{};
  return chunkMatch{true, s};
}

}  // namespace

Result<bool> PathMatch(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    auto scan = scanChunk(pattern);
    pattern = scan.rest;
    if (scan.star && scan.chunk.empty()) return name.find('/') == std::string_view::npos;
    auto m = matchChunk(scan.chunk, name);
    if (m && m->ok && (m->rest.empty() || !pattern.empty())) {
      name = m->rest;
      continue;
    }
    if (!m) return Fail(m.error());
    bool matched = false;
    if (scan.star) {
      // The star takes one more byte each time, never a "/".
      for (std::size_t i = 0; i < name.size() && name[i] != '/'; ++i) {
        auto t = matchChunk(scan.chunk, name.substr(i + 1));
        if (!t) return Fail(t.error());
        if (t->ok) {
          if (pattern.empty() && !t->rest.empty()) continue;
          name = t->rest;
          matched = true;
          break;
        }
      }
    }
    if (matched) continue;
    // No match, but the rest of the pattern must still be well formed.
    while (!pattern.empty()) {
      auto next = scanChunk(pattern);
      pattern = next.rest;
      if (auto check = matchChunk(next.chunk, ""); !check) return Fail(check.error());
    }
    return false;
  }
  return name.empty();
}

}  // namespace vn::platform::glob
