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

TextDecoder::TypeMemo* TextDecoder::memo(const void* type, std::size_t places) {
  for (auto& m : memos_)
    if (m.type == type) return &m;
  // A few record types make most answers; the rest look their keys up.
  // The memos never move: a reader holds its own while it reads the
  // records inside.
  constexpr std::size_t most = 16;
  if (memos_.size() >= most) return nullptr;
  memos_.reserve(most);
  return &memos_.emplace_back(
      TypeMemo{type, std::vector<std::uint32_t>(places, 0), std::vector<Skipped>(places), {}, {}, 0});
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

namespace {

// An object key and its colon, the key read by `read` at its opening quote.
template <class Read>
vn::Error keyAndColon(Scanner& s, Read read) {
  s.SkipSpace();
  if (s.AtEnd()) return Scanner::EndOfInput();
  if (s.Peek() != '"') return s.Unexpected("looking for beginning of object key string");
  if (auto err = read()) return err;
  s.SkipSpace();
  if (s.AtEnd()) return Scanner::EndOfInput();
  if (s.Peek() != ':') return s.Unexpected("after object key");
  s.Advance();
  return {};
}

}  // namespace

bool TextDecoder::Key(std::string_view& key) {
  return ok(keyAndColon(s_, [&] { return s_.StringView(key, key_); }));
}

bool TextDecoder::skipKey() {
  return ok(keyAndColon(s_, [&] {
    std::string_view plain;
    return takePlain(plain) ? vn::Error() : s_.SkipString();
  }));
}

bool TextDecoder::skipValue() {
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
      if (skipNestedAgain()) return true;
      const std::size_t from = s_.Offset();
      bool empty = false;
      if (!BeginArray(empty)) return false;
      for (bool more = !empty; more;)
        if (!Skip() || !NextItem(more)) return false;
      skippedNested(from);
      return true;
    }
    case '{': {
      if (skipNestedAgain()) return true;
      const std::size_t from = s_.Offset();
      bool empty = false;
      if (!BeginObject(empty)) return false;
      for (bool more = !empty; more;)
        if (!skipKey() || !Skip() || !NextMember(more)) return false;
      skippedNested(from);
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

namespace {

// Whether the text at `from` begins with `before`, a whole object, list or
// string read at depth `was`: the same bytes are valid again where they
// stand no deeper, and end where they ended.
bool repeatsAt(std::string_view text, std::size_t from, std::string_view before, int depth, int was) {
  return !before.empty() && depth <= was && text.size() - from >= before.size() &&
         text.compare(from, before.size(), before) == 0;
}

}  // namespace

bool TextDecoder::skipNestedAgain() {
  const std::string_view text = s_.Text();
  const std::size_t from = s_.Offset();
  for (std::size_t i = 0; i < kNested; ++i) {
    if (repeatsAt(text, from, nested_[i], depth_, nestedDepth_[i])) {
      s_.AdvanceBy(nested_[i].size());
      return true;
    }
  }
  return false;
}

void TextDecoder::skippedNested(std::size_t from) {
  // Short ones cost less to skip than to compare with.
  constexpr std::size_t shortest = 32;
  if (s_.Offset() - from < shortest) return;
  nested_[nestedNext_] = s_.Text().substr(from, s_.Offset() - from);
  nestedDepth_[nestedNext_] = depth_;
  nestedNext_ = (nestedNext_ + 1) % kNested;
}

bool TextDecoder::SkipAgain(Skipped& last) {
  constexpr auto kept = static_cast<int>(Skipped::kKept);
  if (last.misses > kept) return Skip();
  const std::string_view text = s_.Text();
  const std::size_t from = s_.Offset();
  // Objects and lists end themselves: a beginning that is a whole value
  // read before is that value.
  bool any = false;
  for (std::size_t i = 0; i < Skipped::kKept; ++i) {
    const std::string_view before = last.text[i];
    if (before.empty()) continue;
    any = true;
    if (repeatsAt(text, from, before, depth_, last.depth[i])) {
      s_.AdvanceBy(before.size());
      last.misses = 0;
      return true;
    }
  }
  if (!Skip()) return false;
  if (any) ++last.misses;
  last.text[last.next] = text.substr(from, s_.Offset() - from);
  last.depth[last.next] = depth_;
  last.next = (last.next + 1) % Skipped::kKept;
  return true;
}

bool TextDecoder::SkipShared(std::shared_ptr<const std::string>& out) {
  if (!Start()) return false;
  const std::string_view text = s_.Text();
  const std::size_t from = s_.Offset();
  // Answers repeat whole records (the base repository of every pull request
  // of a page): a text equal to one already read is valid as it was, and
  // ends where it ended. (Objects, lists and strings end themselves; a
  // number or a word could go on.)
  if (repeatsAt(text, from, lastRaw_, depth_, lastRawDepth_)) {
    s_.AdvanceBy(lastRaw_.size());
    out = shared_;
    return true;
  }
  if (!Skip()) return false;
  const std::string_view raw = text.substr(from, s_.Offset() - from);
  if (!shared_ || *shared_ != raw) shared_ = std::make_shared<const std::string>(raw);
  const bool ends = raw.front() == '{' || raw.front() == '[' || raw.front() == '"';
  lastRaw_ = ends ? raw : std::string_view();
  lastRawDepth_ = depth_;
  out = shared_;
  return true;
}

bool TextDecoder::Finish() {
  s_.SkipSpace();
  if (!s_.AtEnd()) return ok(s_.Unexpected("after top-level value"));
  return true;
}

}  // namespace vn::data
