// JSON text read straight into records, without the value tree: a pull
// reader over the text that the codecs drive. It accepts only what decoding
// the tree would accept and leave in the same state; anywhere the two could
// differ (a value of the wrong type, a record key given twice) it stops and
// asks the caller to decode through the tree instead, which then gives the
// tree's own result and message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/platform/jsontext/reader.h"
#include "internal/platform/jsontext/tokens.h"

namespace vn::data {

class Value;

// Every reading call returns false when decoding must stop: for an error in
// the text (Err) or when the tree must decide (FallBack).
class TextDecoder {
 public:
  explicit TextDecoder(std::string_view text) : s_(text) {}
  // The memo hints point into the decoder's own memos.
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  // The first character of the next value, white space skipped; 0 (with
  // the error set) at the end of the text or too deep.
  [[gnu::always_inline]] char Start() {
    s_.SkipSpace();
    if (!s_.AtEnd() && depth_ <= jsontext::Scanner::kMaxDepth && s_.Peek() != '\0') return s_.Peek();
    return startFailed();
  }
  bool ReadNull() { return takeWord("null") || ok(s_.Literal("null")); }
  // At 't' or 'f'.
  bool ReadBool(bool& out) {
    const bool t = s_.Peek() == 't';
    const std::string_view word = t ? "true" : "false";
    if (!takeWord(word) && !ok(s_.Literal(word))) return false;
    out = t;
    return true;
  }
  // A plain integer of at most 18 digits, which no int64 overflows,
  // followed by a byte that ends it: read into `out`. Reads nothing and says
  // false for any other value (a sign, a fraction, a longer one), which the
  // caller reads in full.
  [[gnu::always_inline]] bool TakeInteger(std::int64_t& out) {
    s_.SkipSpace();
    const std::string_view t = s_.Text();
    const std::size_t at = s_.Offset();
    if (at >= t.size() || depth_ > jsontext::Scanner::kMaxDepth || !jsontext::IsDigit(t[at])) return false;
    std::size_t end = at + 1;
    std::int64_t v = t[at] - '0';
    // A nineteenth digit is never added: it leaves a digit where the end
    // should be.
    if (v != 0)
      for (; end < t.size() && end - at < 18 && jsontext::IsDigit(t[end]); ++end) v = v * 10 + (t[end] - '0');
    if (end >= t.size() || !endsWord(t[end])) return false;
    s_.AdvanceBy(end - at);
    out = v;
    return true;
  }
  bool ReadNumber(std::string_view& text, bool& integer) { return ok(s_.Number(text, integer)); }
  // Replaces `out` with the string at the opening quote.
  bool ReadString(std::string& out) {
    std::string_view plain;
    if (takePlain(plain)) {
      out.assign(plain);
      return true;
    }
    out.clear();
    return ok(s_.String(out));
  }
  // The string at the opening quote as a view that holds until the next
  // string is read.
  bool ReadStringView(std::string_view& out) { return takePlain(out) || ok(s_.StringView(out, scratch_)); }
  // Any value as ParseJSON builds it.
  bool ReadValue(Value& out);
  // Skips one value, checked as the reader checks it. Plain strings and
  // integers, most of what a record skips, are passed over here.
  [[gnu::always_inline]] bool Skip() {
    s_.SkipSpace();
    const std::string_view t = s_.Text();
    const std::size_t at = s_.Offset();
    if (at < t.size() && depth_ <= jsontext::Scanner::kMaxDepth) {
      const char c = t[at];
      std::string_view plain;
      if (c == '"') {
        if (takePlain(plain)) return true;
      } else if (c >= '0' && c <= '9') {
        // An integer ends at a byte that neither goes on nor starts a
        // fraction or an exponent; anything else is read in full. A zero
        // stands alone.
        std::size_t end = at + 1;
        if (c != '0')
          while (end < t.size() && jsontext::IsDigit(t[end])) ++end;
        if (end < t.size() && endsWord(t[end])) {
          s_.AdvanceBy(end - at);
          return true;
        }
      } else if (c == 't' || c == 'f' || c == 'n') {
        // So does a word, such as the many nulls and falses of a record.
        if (takeWord(c == 't' ? "true" : c == 'f' ? "false" : "null")) return true;
      }
    }
    return skipValue();
  }
  // Skips one value as Skip does; `text` is its text as it stands, as a
  // string of its own: the one given last when the bytes are the same.
  bool SkipShared(std::shared_ptr<const std::string>& text);
  // The last few values a place skipped: their texts and the depths they
  // stood at.
  struct Skipped {
    static constexpr std::size_t kKept = 4;
    std::string_view text[kKept];
    int depth[kKept] = {};
    std::size_t next = 0;  // the one the next new value replaces
    int misses = 0;        // values that repeated none of these, running
  };
  // At an object or a list (Start gave '{' or '['), skips it as Skip does.
  // One whose text begins with a text `last` keeps (skipped no shallower)
  // is that same value, as valid as it was: one comparison passes over it.
  // Otherwise `last` keeps this value in place of its oldest. A place whose
  // values repeated none of those kept, more times running than it keeps,
  // is not compared again. (Strings mostly differ, and late; the label sets
  // of a page's issues take turns.)
  bool SkipAgain(Skipped& last);

  // At '[' or '{'; `empty` when it closes at once.
  bool BeginArray(bool& empty) { return begin(']', empty); }
  bool BeginObject(bool& empty) { return begin('}', empty); }
  // After an item: `more` for a comma, false for the closing bracket.
  bool NextItem(bool& more) { return next(']', "after array element", more); }
  bool NextMember(bool& more) { return next('}', "after object key:value pair", more); }
  // An object key and its colon; the view holds until the next key.
  bool Key(std::string_view& key);
  // Reads the next key and its colon when the key is `name` as it stands,
  // without escapes; reads nothing and says false otherwise. `name` holds
  // printable ASCII only, neither quote nor backslash.
  [[gnu::always_inline]] bool KeyIs(std::string_view name) {
    s_.SkipSpace();
    const std::string_view t = s_.Text();
    std::size_t at = s_.Offset();
    if (t.size() - at < name.size() + 3 || t[at] != '"' || t[at + 1 + name.size()] != '"' ||
        !sameBytes(t.data() + at + 1, name.data(), name.size()))
      return false;
    at += name.size() + 2;
    while (at < t.size() && (t[at] == ' ' || t[at] == '\t' || t[at] == '\n' || t[at] == '\r')) ++at;
    if (at == t.size() || t[at] != ':') return false;
    s_.AdvanceBy(at + 1 - s_.Offset());
    return true;
  }

  // After a member's value: passes over `lead`, the text that led a member
  // of an object of the same type before (its comma, key and colon, with the
  // white space around them as given), when the text gives those bytes
  // again. They read as they read there: one comparison instead of three
  // steps.
  [[gnu::always_inline]] bool LedBy(std::string_view lead) {
    if (lead.empty() || !sameAt(lead)) return false;
    s_.AdvanceBy(lead.size());
    return true;
  }
  // The same at an object's opening brace, for a lead from the brace to its
  // first member's value.
  [[gnu::always_inline]] bool OpenLedBy(std::string_view lead) {
    if (!LedBy(lead)) return false;
    ++depth_;
    return true;
  }
  // The same for the whole text of a member skipped before (its lead and
  // value), read at `depth` or deeper: the value is as valid as it was, and
  // ends where it ended when a byte that ends a value follows.
  [[gnu::always_inline]] bool SkippedAgain(std::string_view whole, int depth) {
    const std::string_view t = s_.Text();
    const std::size_t end = s_.Offset() + whole.size();
    if (depth_ > depth || end >= t.size()) return false;
    const char c = t[end];
    if (c != ',' && c != '}' && c != ' ' && c != '\n' && c != '\r' && c != '\t') return false;
    if (!sameAt(whole)) return false;
    s_.AdvanceBy(whole.size());
    return true;
  }
  // The same for a value read before, at an object or a list (objects and
  // lists end themselves).
  [[gnu::always_inline]] bool ReadAgain(std::string_view text, int depth) {
    if (depth_ > depth || !sameAt(text)) return false;
    s_.AdvanceBy(text.size());
    return true;
  }
  // While one lives, the records read are new ones, every field as made:
  // the items of a list.
  class Fresh {
   public:
    explicit Fresh(TextDecoder& in) : in_(in) { ++in_.fresh_; }
    ~Fresh() { --in_.fresh_; }
    Fresh(const Fresh&) = delete;
    Fresh& operator=(const Fresh&) = delete;

   private:
    TextDecoder& in_;
  };
  bool InFresh() const { return fresh_ > 0; }
  int Depth() const { return depth_; }
  std::size_t Offset() const { return s_.Offset(); }
  // The text read since `from`, an offset given before.
  std::string_view TextFrom(std::size_t from) const { return s_.Text().substr(from, s_.Offset() - from); }

  // The end of the text: only white space may follow the value.
  bool Finish();

  // What the objects of one record type read before tell the next: by
  // place (plus one; the first key at 0), the place of the key that
  // followed each key, since the objects of one answer mostly give their
  // keys in the same order; and by place, the value a field skipped last,
  // since they often repeat one (the same repository in every issue).
  struct TypeMemo {
    const void* type;
    std::vector<std::uint32_t> next;
    std::vector<Skipped> skipped;
    // By place, what the record type tells once: its key where the text
    // can give it as it stands (else empty), and whether the selection
    // reads it. Empty until the type has filled it.
    struct Place {
      std::string_view key;
      bool read = true;
      // The text that led its value last, from the comma before its key:
      // a view of the decoder's text.
      std::string_view lead;
      // For a member skipped, its lead and value as the text gave them
      // last, the depth they stood at, and the texts since that differed.
      std::string_view whole;
      int wholeDepth = 0;
      int misses = 0;
      // For a member read whose value holds records, the last few texts it
      // was read from, their depths, a copy of what a text gave where it
      // came twice, the one the next text replaces, and the texts since
      // that came for the first time, running. (The label sets of a page's
      // issues take turns.)
      static constexpr std::size_t kReads = 4;
      std::string_view readText[kReads];
      int readDepth[kReads] = {};
      std::shared_ptr<void> kept[kReads];
      std::size_t nextRead = 0;
      int readMisses = 0;
    };
    std::vector<Place> places;
    // The same for the first member, and its place.
    std::string_view firstLead;
    std::size_t firstAt = 0;
  };
  // The memo of a type of `places` places; null once too many types have
  // asked.
  TypeMemo* Memo(const void* type, std::size_t places) {
    // Most records are of a type read just before: one look where its memo
    // was last found.
    TypeMemo*& hint = memoHints_[(reinterpret_cast<std::uintptr_t>(type) >> 4) % kHints];
    if (hint == nullptr || hint->type != type) hint = memo(type, places);
    return hint;
  }

  // By record type (its table's address), the flattened places its records
  // decode; a type it does not name decodes every field.
  using Selection = std::vector<std::pair<const void*, std::vector<bool>>>;
  // Records of the types `wanted` names decode only the fields it marks; the
  // others are skipped, checked as Skip checks them. The caller keeps
  // `wanted` alive while the decoder reads.
  void Only(const Selection* wanted) {
    only_ = wanted;
    for (auto& m : memos_) m.places.clear();
  }
  const std::vector<bool>* OnlyFor(const void* type) const {
    if (only_) {
      for (const auto& [t, places] : *only_)
        if (t == type) return &places;
    }
    return nullptr;
  }

  // The tree must decide; always false.
  bool FallBack() {
    fallBack_ = true;
    return false;
  }
  bool FellBack() const { return fallBack_; }
  const vn::Error& Err() const { return err_; }

 private:
  bool ok(vn::Error err) {
    if (!err) return true;
    err_ = std::move(err);
    return false;
  }
  char startFailed();
  TypeMemo* memo(const void* type, std::size_t places);
  bool skipValue();
  // An object or list skipped inside another one: passed over at once where
  // its text is one of the last few such texts skipped whole.
  bool skipNestedAgain();
  void skippedNested(std::size_t from);
  // An object key and its colon, passed over.
  bool skipKey();
  bool begin(char close, bool& empty);
  // At an opening quote: a string without escapes, controls or non-ASCII
  // bytes, whose text is what it reads as, is taken as a view of the text
  // and passed; any other is left for the scanner to read in full.
  bool takePlain(std::string_view& out) {
    const std::string_view t = s_.Text();
    const std::size_t from = s_.Offset() + 1;
    const std::size_t end = jsontext::PlainEnd(t, from);
    if (end >= t.size() || t[end] != '"') return false;
    out = t.substr(from, end - from);
    s_.AdvanceBy(end + 2 - from);
    return true;
  }
  // Whether the text from here begins with `text`: short ones compared in
  // words, long ones (whole records) by the library.
  [[gnu::always_inline]] bool sameAt(std::string_view text) const {
    const std::string_view t = s_.Text();
    const std::size_t at = s_.Offset();
    if (t.size() - at < text.size()) return false;
    if (text.size() <= 32) [[likely]]
      return sameBytes(t.data() + at, text.data(), text.size());
    return std::memcmp(t.data() + at, text.data(), text.size()) == 0;
  }
  // Key names are short: compared in words, without a call; the last word
  // of a name of four bytes or more overlaps the one before.
  [[gnu::always_inline]] static bool sameBytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8) {
      std::uint64_t x, y;
      for (std::size_t i = 0; i + 8 < n; i += 8) {
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return false;
      }
      std::memcpy(&x, a + n - 8, 8);
      std::memcpy(&y, b + n - 8, 8);
      return x == y;
    }
    if (n >= 4) {
      std::uint32_t x, y, u, v;
      std::memcpy(&x, a, 4);
      std::memcpy(&y, b, 4);
      std::memcpy(&u, a + n - 4, 4);
      std::memcpy(&v, b + n - 4, 4);
      return x == y && u == v;
    }
    for (; n > 0; --n)
      if (*a++ != *b++) return false;
    return true;
  }
  // A byte that may follow a number or a word in valid text.
  static bool endsWord(char c) { return c == ',' || c == '}' || c == ']' || c == ' '; }
  // At a word's first byte: the word followed by a byte that ends it is
  // passed over.
  [[gnu::always_inline]] bool takeWord(std::string_view word) {
    const std::string_view t = s_.Text();
    const std::size_t at = s_.Offset();
    if (t.size() - at <= word.size() || t.compare(at, word.size(), word) != 0 || !endsWord(t[at + word.size()]))
      return false;
    s_.AdvanceBy(word.size());
    return true;
  }
  bool next(char close, const char* after, bool& more) {
    s_.SkipSpace();
    if (!s_.AtEnd() && (s_.Peek() == ',' || s_.Peek() == close)) {
      more = s_.Peek() == ',';
      s_.Advance();
      if (!more) --depth_;
      return true;
    }
    return ok(s_.AtEnd() ? jsontext::Scanner::EndOfInput() : s_.Unexpected(after));
  }

  jsontext::Scanner s_;
  int depth_ = 0;
  int fresh_ = 0;
  bool fallBack_ = false;
  vn::Error err_;
  std::string key_;      // the last key read, where it is not the text's own
  std::string scratch_;  // the last string read as a view, likewise
  std::vector<TypeMemo> memos_;
  static constexpr std::size_t kHints = 8;
  TypeMemo* memoHints_[kHints] = {};
  const Selection* only_ = nullptr;
  // The last value SkipShared read, and the depth it stood at: the same
  // bytes again read the same way. `shared_` holds the same bytes where
  // there is one.
  std::string_view lastRaw_;
  int lastRawDepth_ = 0;
  std::shared_ptr<const std::string> shared_;
  // The last objects and lists skipped whole (of some length), and the
  // depth each stood at: the repository inside every pull request's head.
  static constexpr std::size_t kNested = 4;
  std::string_view nested_[kNested];
  int nestedDepth_[kNested] = {};
  std::size_t nestedNext_ = 0;
};

}  // namespace vn::data
