#include "internal/platform/data/text_decode.h"

namespace vn::data {

using jsontext::Scanner;

char TextDecoder::startFailed() {
  vn::Error err;
  if (s_.AtEnd()) err = Scanner::EndOfInput();
  else if (depth_ > Scanner::kMaxDepth) err = jsontext::TooDeep();
  // A NUL byte in the text would read as the end marker: the tree names it.
  else fallBack_ = true;
  ok(std::move(err));
  return '\0';
}

bool TextDecoder::ReadBool(bool& out) {
  const bool t = s_.Peek() == 't';
  if (!ok(s_.Literal(t ? "true" : "false"))) return false;
  out = t;
  return true;
}

bool TextDecoder::begin(char close, bool& empty) {
  s_.Advance();
  ++depth_;
  s_.SkipSpace();
  empty = !s_.AtEnd() && s_.Peek() == close;
  if (empty) {
    s_.Advance();
    --depth_;
  }
  return true;
}

bool TextDecoder::Key(std::string_view& key) {
  s_.SkipSpace();
  if (s_.AtEnd()) return ok(Scanner::EndOfInput());
  if (s_.Peek() != '"') return ok(s_.Unexpected("looking for beginning of object key string"));
  if (!ok(s_.StringView(key, key_))) return false;
  s_.SkipSpace();
  if (s_.AtEnd()) return ok(Scanner::EndOfInput());
  if (s_.Peek() != ':') return ok(s_.Unexpected("after object key"));
  s_.Advance();
  return true;
}

bool TextDecoder::Skip() {
  const char c = Start();
  switch (c) {
    case '\0': return false;
    case '"': return ok(s_.SkipString());
    case 't':
    case 'f': {
      bool b;
      return ReadBool(b);
    }
    case 'n': return ReadNull();
    case '[': {
      bool empty = false;
      if (!BeginArray(empty)) return false;
      for (bool more = !empty; more;)
        if (!Skip() || !NextItem(more)) return false;
      return true;
    }
    case '{': {
      bool empty = false;
      if (!BeginObject(empty)) return false;
      for (bool more = !empty; more;) {
        std::string_view key;
        if (!Key(key) || !Skip() || !NextMember(more)) return false;
      }
      return true;
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        std::string_view text;
        bool integer;
        return ReadNumber(text, integer);
      }
      return ok(s_.Unexpected("looking for beginning of value"));
  }
}

bool TextDecoder::Finish() {
  s_.SkipSpace();
  if (!s_.AtEnd()) return ok(s_.Unexpected("after top-level value"));
  return true;
}

}  // namespace vn::data
