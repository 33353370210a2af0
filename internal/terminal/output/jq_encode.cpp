/*
 * Turns engine values into output text, handing it to a callback piece by piece rather than
 * building a whole result. A result enters through format, which sends a string out as plain text
 * and measures the nesting of anything else before value walks it recursively. The writing methods
 * append to one shared buffer, which flush hands on once it holds a piece and format empties at
 * the end of each result. Values are borrowed throughout, except that messageText consumes its
 * argument.
 */
#include "internal/terminal/output/jq_encode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "internal/platform/data/encode.h"
#include "internal/platform/data/json_colors.h"
#include "internal/platform/jsontext/writer.h"
#include "internal/platform/text/safe.h"

namespace vn::terminal::jqengine {

namespace {

// Borrows s: the view points into the engine's string and is good only while a reference to it is
// held. The length call consumes its argument, hence the copy.
std::string_view stringOf(jv s) {
  return {jv_string_value(s), static_cast<std::size_t>(jv_string_length_bytes(jv_copy(s)))};
}

// Whether j holds a value kMaxDepth levels down, checked before anything of it is
// handed on. Borrows j.
bool tooDeep(jv j, int depth) {
  // The result itself is level 0, so a number inside 9999 arrays passes and one inside 10000 is
  // refused. Stopping here also bounds this function's own recursion.
  if (depth >= kMaxDepth) return true;
  const jv_kind kind = jv_get_kind(j);
  if (kind != JV_KIND_ARRAY && kind != JV_KIND_OBJECT) return false;
  bool deep = false;
  if (kind == JV_KIND_ARRAY) {
    const int n = jv_array_length(jv_copy(j));
    for (int i = 0; i < n && !deep; ++i) {
      jv item = jv_array_get(jv_copy(j), i);
      deep = tooDeep(item, depth + 1);
      jv_free(item);
    }
    return deep;
  }
  for (int it = jv_object_iter(j); jv_object_iter_valid(j, it) && !deep; it = jv_object_iter_next(j, it)) {
    jv value = jv_object_iter_value(j, it);
    deep = tooDeep(value, depth + 1);
    jv_free(value);
  }
  return deep;
}

// The length of the next slice of s to format: about a piece, ending where
// a character does.
std::size_t sliceLength(std::string_view s) {
  if (s.size() <= kPiece) return s.size();
  // At least one byte, so that the loops that remove each slice always advance.
  return std::max<std::size_t>(characterCut(s.substr(0, kPiece)), 1);
}

}  // namespace

std::string messageText(jv msg) {
  if (jv_get_kind(msg) == JV_KIND_STRING) {
    std::string s = jv_string_value(msg);
    jv_free(msg);
    return s;
  }
  jv s = jv_dump_string(msg, 0);
  std::string out = std::string(jv_string_value(s)) + " (not a string)";
  jv_free(s);
  return out;
}

std::size_t characterCut(std::string_view s) {
  // Steps back over at most three bytes to find the last lead byte. For "a" followed by E2 82, the
  // lead E2 needs three bytes and two are here, so the cut is 1; with AC added it is 4. A whole
  // four-byte character ends in three continuation bytes, so the loop runs out and the full size
  // stands. The result is 0 when s holds nothing but the start of a character.
  std::size_t start = s.size();
  for (int back = 0; back < 3 && start > 0; ++back) {
    auto u = static_cast<unsigned char>(s[start - 1]);
    if (u < 0x80) break;
    --start;
    if ((u & 0xC0) == 0xC0) {
      // A lead byte: the character is whole when all its bytes are here.
      const std::size_t len = u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : 2;
      return s.size() - start >= len ? s.size() : start;
    }
  }
  return s.size();
}

ResultText::ResultText(const JQOutput& style, Put put) : style_(style), put_(std::move(put)) {}

void ResultText::flush(bool all) {
  if (text_.empty() || (!all && text_.size() < kPiece)) return;
  // The view is into text_, which is cleared next: put_ must be done with the bytes, or have
  // copied them, when it returns.
  put_(text_);
  text_.clear();
}

void ResultText::newline(int depth) {
  text_ += '\n';
  text_.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void ResultText::token(std::string_view color, std::string_view word) {
  if (style_.Color) text_ += color;
  text_ += word;
  if (style_.Color) text_ += data::kJSONColorReset;
}

// A string as a JSON literal, in slices that each end where a character
// does (the engine's strings are valid UTF-8).
void ResultText::string(std::string_view s, std::string_view color) {
  const bool safe = style_.Pretty || style_.Safe;
  if (style_.Color) text_ += color;
  text_ += '"';
  while (!s.empty()) {
    const std::size_t n = sliceLength(s);
    if (safe) {
      // The last slice was moved out of scratch_, which leaves its content unspecified, so it is
      // cleared before each use.
      scratch_.clear();
      jsontext::AppendStringContent(scratch_, s.substr(0, n), jsontext::Invalid::Replace);
      text_ += data::escapeJSONText(std::move(scratch_));
    } else {
      jsontext::AppendStringContent(text_, s.substr(0, n), jsontext::Invalid::Replace);
    }
    s.remove_prefix(n);
    flush(false);
  }
  text_ += '"';
  if (style_.Color) text_ += data::kJSONColorReset;
}

// Recurses once per level without a check of its own; it relies on format having called tooDeep
// first.
void ResultText::value(jv j, int depth) {
  switch (jv_get_kind(j)) {
    case JV_KIND_TRUE: token(data::kJSONBoolColor, "true"); break;
    case JV_KIND_FALSE: token(data::kJSONBoolColor, "false"); break;
    case JV_KIND_NUMBER: {
      // As the engine prints them: NaN as null, infinities as the largest
      // finite doubles.
      double d = jv_number_value(j);
      if (std::isnan(d)) {
        token(data::kJSONNullColor, "null");
        break;
      }
      if (std::isinf(d)) d = std::copysign(std::numeric_limits<double>::max(), d);
      text_ += *data::FormatJSONFloat(d);
      break;
    }
    case JV_KIND_STRING: string(stringOf(j), data::kJSONStringColor); break;
    case JV_KIND_ARRAY: {
      const int n = jv_array_length(jv_copy(j));
      text_ += '[';
      for (int i = 0; i < n; ++i) {
        if (i) text_ += ',';
        if (style_.Pretty) newline(depth + 1);
        jv item = jv_array_get(jv_copy(j), i);
        value(item, depth + 1);
        jv_free(item);
        flush(false);
      }
      // Only after an item, so an empty array stays "[]" even when Pretty, while [1] becomes "[",
      // an indented "1" and "]" on three lines.
      if (style_.Pretty && n > 0) newline(depth);
      text_ += ']';
      break;
    }
    case JV_KIND_OBJECT: {
      struct Entry {
        jv key;
        // Points into key's bytes, so every key stays referenced until the whole object is
        // written.
        std::string_view text;
        int it;
      };
      std::vector<Entry> entries;
      for (int it = jv_object_iter(j); jv_object_iter_valid(j, it); it = jv_object_iter_next(j, it)) {
        jv key = jv_object_iter_key(j, it);
        entries.push_back({key, stringOf(key), it});
      }
      // Compares bytes as unsigned: "B" sorts before "a", and any non-ASCII key after "z".
      std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.text < b.text; });
      text_ += '{';
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) text_ += ',';
        if (style_.Pretty) newline(depth + 1);
        string(entries[i].text, data::kJSONKeyColor);
        text_ += style_.Pretty ? ": " : ":";
        jv item = jv_object_iter_value(j, entries[i].it);
        value(item, depth + 1);
        jv_free(item);
        flush(false);
      }
      for (auto& e : entries) jv_free(e.key);
      if (style_.Pretty && !entries.empty()) newline(depth);
      text_ += '}';
      break;
    }
    default: token(data::kJSONNullColor, "null"); break;
  }
}

std::string ResultText::format(jv r) {
  text_.clear();
  if (jv_get_kind(r) == JV_KIND_STRING) {
    // A string prints as its text, never coloured.
    std::string_view s = stringOf(r);
    while (!s.empty()) {
      const std::size_t n = sliceLength(s);
      if (style_.Pretty || style_.Safe) {
        text::AppendSafe(text_, s.substr(0, n));
      } else {
        text_.append(s.substr(0, n));
      }
      s.remove_prefix(n);
      flush(false);
    }
  } else {
    if (tooDeep(r, 0)) return "evaluate --jq: a result nests too deeply";
    value(r, 0);
  }
  text_ += '\n';
  flush(true);
  return {};
}

}  // namespace vn::terminal::jqengine
