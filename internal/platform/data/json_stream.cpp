/*
 * Checks and re-indents JSON that arrives in pieces. Each Feed runs its bytes through three stages
 * (before, in and after the one top-level value), while the printer collects text that flush hands
 * to the sink. The first error is kept and returned by later calls. Finish must follow the last
 * Feed, since only it can report missing input and send the remaining text.
 */
#include "internal/platform/data/json_stream.h"

#include "internal/platform/data/encode.h"
#include "internal/platform/data/json_colors.h"
#include "internal/platform/jsontext/tokens.h"
#include "internal/platform/text/text.h"

namespace vn::data {
namespace {

// A threshold checked after a Feed, not a limit: one large piece of input can hand the sink more
// at once.
constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

void JSONStream::Printer::newline(std::size_t depth) {
  if (!sink) return;
  out += '\n';
  out.append(depth * 2, ' ');
}

void JSONStream::Printer::Close(char c, std::size_t depth, bool empty) {
  if (!empty) newline(depth);
  emit(c);
}

void JSONStream::Printer::StringStart(bool key) {
  if (color) emit(key ? kJSONKeyColor : kJSONStringColor);
  emit('"');
}

void JSONStream::Printer::Piece(std::string_view p) {
  if (!sink) return;
  // ASCII as it stands; DEL and non-ASCII characters as escapeJSONText
  // leaves them. A piece holds whole characters only.
  auto plain = [](char c) { return static_cast<unsigned char>(c) < 0x7f; };
  // Plain runs are copied and the others escaped in turn. All bytes of a multi-byte character are
  // 0x80 or above, so the end of a run cannot cut one.
  while (!p.empty()) {
    std::size_t i = 0;
    while (i < p.size() && plain(p[i])) ++i;
    out.append(p.substr(0, i));
    std::size_t j = i;
    while (j < p.size() && !plain(p[j])) ++j;
    if (j > i) appendEscapedJSONText(out, p.substr(i, j - i));
    p.remove_prefix(j);
  }
}

void JSONStream::Printer::Last(std::string_view p) {
  Piece(p);
  emit('"');
  if (color) emit(kJSONColorReset);
}

void JSONStream::Printer::Literal(std::string_view word) {
  if (color) emit(word == "null" ? kJSONNullColor : kJSONBoolColor);
  emit(word);
  if (color) emit(kJSONColorReset);
}

JSONStream::JSONStream(Sink sink, bool color) {
  // sink is tested before the move below, which may leave it empty.
  printer_.color = color && sink;
  printer_.sink = std::move(sink);
}

vn::Error JSONStream::run(std::string_view s, bool last) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (true) {
    if (at_ == At::In) {
      std::size_t used = 0;
      if (auto err = value_.Feed(s.substr(i), used)) return err;
      i += used;
      if (!value_.Done()) return {};
      at_ = At::After;
    }
    if (i >= n) return {};
    const char c = s[i];
    if (jsontext::IsSpace(c)) {
      ++i;
      continue;
    }
    // Around the value the printer trims all white space the text
    // package knows; the reader takes only JSON's.
    std::size_t size = 1;
    bool space = c == '\v' || c == '\f';
    if (static_cast<unsigned char>(c) >= 0x80) {
      auto r = text::DecodeRune(s.substr(i));
      const bool invalid = r.r == text::RuneError && r.size == 1;
      // A no-break space split as C2 and A0 over two pieces waits in carry_ for its second byte.
      // On the last run no more can come, so the lone byte counts as invalid.
      if (invalid && !last && jsontext::CutCharacter(s, i)) {
        carry_.assign(s.substr(i));
        return {};
      }
      size = static_cast<std::size_t>(r.size);
      space = !invalid && text::IsSpace(r.r);
    }
    if (space && printer_.sink) {
      i += size;
      continue;
    }
    if (at_ == At::After) return jsontext::UnexpectedCharacter(c, "after top-level value");
    if (space) {
      // Blank text is no value at all: the error waits for a character
      // that is not white space.
      if (!spaceErr_) spaceErr_ = jsontext::UnexpectedCharacter(c, "looking for beginning of value");
      i += size;
      continue;
    }
    blank_ = false;
    if (spaceErr_) return spaceErr_;
    // c is not consumed: the next turn of the loop passes it to value_ as the first byte.
    at_ = At::In;
  }
}

vn::Error JSONStream::flush(bool all) {
  auto& out = printer_.out;
  if (!printer_.sink || out.empty() || (!all && out.size() < kPiece)) return {};
  auto err = printer_.sink(out);
  out.clear();
  return err;
}

vn::Error JSONStream::Feed(std::string_view piece) {
  if (err_ || done_) return err_;
  if (!carry_.empty()) {
    std::string joined = std::move(carry_);
    carry_.clear();
    joined.append(piece);
    err_ = run(joined, false);
  } else {
    err_ = run(piece, false);
  }
  // After an error the buffered text stays unsent, though pieces flushed earlier have already
  // reached the sink.
  if (!err_) err_ = flush(false);
  return err_;
}

vn::Error JSONStream::Finish() {
  if (err_ || done_) return err_;
  done_ = true;
  std::string rest = std::move(carry_);
  carry_.clear();
  err_ = run(rest, true);
  // A top-level number such as 12 could go on in another piece, so only the end of input completes
  // it.
  if (!err_ && at_ == At::In) err_ = value_.Finish();
  if (!err_ && at_ == At::Before) err_ = spaceErr_ ? spaceErr_ : jsontext::EndOfInput();
  if (err_) return err_;
  printer_.emit('\n');
  err_ = flush(true);
  return err_;
}

}  // namespace vn::data
