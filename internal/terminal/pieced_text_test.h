// Generated texts, and the filters as first written byte by byte, for tests
// that hold a filter against its reference.
#pragma once

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/text/safe.h"
#include "internal/platform/text/text.h"

namespace vn::terminal::testing_texts {

// `count` texts, each of up to `most` pieces drawn at random, the same ones
// on every run.
inline std::vector<std::string> piecedTexts(const std::vector<std::string>& pieces, unsigned seed, int count,
                                            unsigned most) {
  std::mt19937 random(seed);
  std::vector<std::string> out(static_cast<std::size_t>(count));
  for (auto& text : out) {
    const auto n = random() % (most + 1);
    for (unsigned k = 0; k < n; ++k) text += pieces[random() % pieces.size()];
  }
  return out;
}

// The safe characters of s appended to out, one byte or character at a
// time; a byte that begins no character becomes U+FFFD when `replace`, else
// stays.
inline void appendSafeByBytes(std::string& out, std::string_view s, bool replace) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if ((b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n') out.push_back(s[i]);
      ++i;
      continue;
    }
    auto r = text::DecodeRune(s.substr(i));
    const auto size = static_cast<std::size_t>(r.size);
    if (r.r == text::RuneError && r.size == 1) {
      if (replace) {
        text::AppendRune(out, text::RuneError);
      } else {
        out.append(s.substr(i, size));
      }
    } else if (!text::IsUnsafe(r.r)) {
      out.append(s.substr(i, size));
    }
    i += size;
  }
}

}  // namespace vn::terminal::testing_texts
