// Flag values, flag sets and the flag parser.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "internal/platform/cli/cli.h"
#include "internal/platform/text/duration.h"
#include "internal/platform/text/quote.h"
#include "internal/platform/text/text.h"

namespace vn::platform::cli {

namespace {

// Reports a mistake in flag-defining code on stderr and aborts. As it does not return, insert can
// go on after a failed check without an error path of its own.
[[noreturn]] void programmingError(const std::string& msg) {
  std::fputs(msg.c_str(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// --- CSV, as the string-slice flag reads and writes its items -------------

Error csvError(int col, bool bare) {
  // The line number is fixed at 1 and col is a 1-based byte position: for a"b the stray quote sits
  // at index 1, so the message says column 2.
  return errors::Format("parse error on line 1, column {}: {}", col,
                        bare ? "bare \" in non-quoted-field" : "extraneous or missing \" in quoted-field");
}

// Reads the first record of the text.
Result<std::vector<std::string>> readCSV(std::string_view s) {
  // An empty result is a success with no items, which is how empty text and text made up of blank
  // lines come out. Anything after the first record's newline is ignored.
  std::vector<std::string> out;
  if (s.empty()) return out;
  // Leading empty lines carry no record.
  std::size_t i = 0;
  // A lone '\r' is not skipped here, because it counts as data unless a '\n' follows it. A "\r\n"
  // pair advances by two bytes, a bare '\n' by one.
  while (i < s.size() && (s[i] == '\n' || (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')))
    i += s[i] == '\r' ? 2 : 1;
  if (i == s.size()) return out;
  std::string field;
  // One pass reads one field. A comma at the very end still starts another pass, so "a," gives two
  // fields, "a" and an empty one.
  while (true) {
    field.clear();
    // A quote opens a quoted field only as its first byte. Inside it, commas and newlines are
    // plain data until the closing quote.
    if (i < s.size() && s[i] == '"') {
      ++i;
      while (true) {
        // The text ended before the closing quote, so the column reported is one past the last
        // byte.
        if (i >= s.size()) return Fail(csvError(static_cast<int>(s.size()) + 1, false));
        char c = s[i];
        if (c == '"') {
          // A doubled quote stands for one literal quote: "a""b" in quotes yields a"b. A single
          // quote closes the field instead.
          if (i + 1 < s.size() && s[i + 1] == '"') {
            field.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field.push_back(c);
        ++i;
      }
      // After the closing quote a separator, a line end or the end of the text must follow. Input
      // such as "a"b is rejected rather than joined into one field.
      if (i < s.size() && s[i] != ',' && s[i] != '\n' && s[i] != '\r')
        return Fail(csvError(static_cast<int>(i) + 1, false));
    } else {
      while (i < s.size() && s[i] != ',' && s[i] != '\n') {
        if (s[i] == '"') return Fail(csvError(static_cast<int>(i) + 1, true));
        field.push_back(s[i]);
        ++i;
      }
      // The '\r' was collected as data before the '\n' was seen, so a "\r\n" line end has to be
      // undone here. A '\r' at the end of the text without '\n' stays in the field.
      if (i < s.size() && s[i] == '\n' && !field.empty() && field.back() == '\r') field.pop_back();
    }
    out.push_back(field);
    if (i < s.size() && s[i] == ',') {
      ++i;
      continue;
    }
    break;  // end of text or of the first line
  }
  return out;
}

// Decides whether a field needs quotes. Besides the separators, quotes and line breaks that
// readCSV would misread, it asks for them when the first rune is a space; spaces further in do not
// matter.
bool csvNeedsQuotes(std::string_view f) {
  // Must come before the rune is decoded below. An empty field is written as nothing, so a list
  // holding one empty string prints like an empty list.
  if (f.empty()) return false;
  if (f == "\\.") return true;
  for (char c : f)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  auto r = text::DecodeRune(f);
  return text::IsSpace(r.r);
}

// Joins the items into one record that readCSV can split again: items a and b,c become a,"b,c".
// There is no trailing newline, since the callers put the result between brackets.
std::string writeCSV(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k) out.push_back(',');
    const auto& f = items[k];
    if (!csvNeedsQuotes(f)) {
      out += f;
      continue;
    }
    out.push_back('"');
    for (char c : f) {
      // Doubling the quote is the counterpart of the doubled-quote case in readCSV.
      if (c == '"') out += "\"\"";
      else out.push_back(c);
    }
    out.push_back('"');
  }
  return out;
}

// --- value types -----------------------------------------------------------

// The variable a value writes to: the caller's, or one of its own made only
// when asked for.
template <class T>
class Stored {
 protected:
  // With a null pointer the value allocates its own variable, which lives as long as the value
  // does. Otherwise own_ stays empty and the caller's variable must outlive the flag, as p_ is
  // written through on each Set.
  explicit Stored(T* p) : p_(p) {
    if (!p_) {
      own_ = std::make_unique<T>();
      p_ = own_.get();
    }
  }
  T* p_;
  std::unique_ptr<T> own_;

 public:
  T get() const { return *p_; }
};

// The constructor writes the default straight into the target, so a caller's variable holds it as
// soon as the flag is defined and its earlier content is lost. The other value types here do the
// same.
class StringValue : public Value, public Stored<std::string> {
 public:
  StringValue(std::string* p, std::string_view def) : Stored(p) { *p_ = std::string(def); }
  Error Set(std::string_view t) override {
    *p_ = std::string(t);
    return {};
  }
  std::string String() const override { return *p_; }
  std::string_view Type() const override { return "string"; }
  std::string* ptr() { return p_; }
};

class BoolValue : public Value, public Stored<bool> {
 public:
  BoolValue(bool* p, bool def) : Stored(p) { *p_ = def; }
  // The target is assigned after parsing has succeeded, so rejected text leaves the old value in
  // place. Returning an empty Error means success.
  Error Set(std::string_view t) override {
    auto v = text::ParseBool(t);
    if (!v) return v.error();
    *p_ = *v;
    return {};
  }
  std::string String() const override { return *p_ ? "true" : "false"; }
  std::string_view Type() const override { return "bool"; }
  bool* ptr() { return p_; }
};

class IntValue : public Value, public Stored<int> {
 public:
  IntValue(int* p, int def) : Stored(p) { *p_ = def; }
  Error Set(std::string_view t) override {
    auto v = text::ParseInt(t, 0, 64);
    if (!v) return v.error();
    // The text is parsed as 64 bits and narrowed here, so with a 32-bit int an input of 3000000000
    // is reported as out of range instead of being cut down to some other number.
    if (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
      return errors::New("strconv.ParseInt: parsing " + text::Quote(t) + ": value out of range");
    *p_ = static_cast<int>(*v);
    return {};
  }
  std::string String() const override { return std::to_string(*p_); }
  std::string_view Type() const override { return "int"; }
  int* ptr() { return p_; }
};

class Int64Value : public Value, public Stored<std::int64_t> {
 public:
  Int64Value(std::int64_t* p, std::int64_t def) : Stored(p) { *p_ = def; }
  Error Set(std::string_view t) override {
    auto v = text::ParseInt(t, 0, 64);
    if (!v) return v.error();
    *p_ = *v;
    return {};
  }
  std::string String() const override { return std::to_string(*p_); }
  std::string_view Type() const override { return "int64"; }
};

class UintValue : public Value, public Stored<unsigned> {
 public:
  UintValue(unsigned* p, unsigned def) : Stored(p) { *p_ = def; }
  Error Set(std::string_view t) override {
    auto v = text::ParseUint(t, 0, 64);
    if (!v) return v.error();
    // The same narrowing check as for int. The lower bound needs no test because the parsed number
    // is unsigned.
    if (*v > std::numeric_limits<unsigned>::max())
      return errors::New("strconv.ParseUint: parsing " + text::Quote(t) + ": value out of range");
    *p_ = static_cast<unsigned>(*v);
    return {};
  }
  std::string String() const override { return std::to_string(*p_); }
  std::string_view Type() const override { return "uint"; }
};

class Float64Value : public Value, public Stored<double> {
 public:
  Float64Value(double* p, double def) : Stored(p) { *p_ = def; }
  Error Set(std::string_view t) override {
    auto v = text::ParseFloat(t);
    if (!v) return v.error();
    *p_ = *v;
    return {};
  }
  std::string String() const override { return text::FormatFloat(*p_); }
  std::string_view Type() const override { return "float64"; }
};

class DurationValue : public Value, public Stored<std::chrono::nanoseconds> {
 public:
  DurationValue(std::chrono::nanoseconds* p, std::chrono::nanoseconds def) : Stored(p) { *p_ = def; }
  Error Set(std::string_view t) override {
    auto v = ParseDuration(t);
    if (!v) return v.error();
    *p_ = *v;
    return {};
  }
  std::string String() const override { return text::FormatDuration(*p_); }
  std::string_view Type() const override { return "duration"; }
};

// Counts how often a flag is given. The constructor takes no default and resets the target to 0.
class CountValue : public Value, public Stored<int> {
 public:
  explicit CountValue(int* p) : Stored(p) { *p_ = 0; }
  Error Set(std::string_view t) override {
    // The text "+1" means one more, not the number 1. CountVar sets it as the value used when none
    // is given, so three bare uses reach 3, while an explicit 5 replaces the count.
    if (t == "+1") {
      ++*p_;
      return {};
    }
    auto v = text::ParseInt(t, 0, 0);
    if (!v) return v.error();
    *p_ = static_cast<int>(*v);
    return {};
  }
  std::string String() const override { return std::to_string(*p_); }
  std::string_view Type() const override { return "count"; }
};

// A list flag: the first use replaces the default, later uses append.
class ListValue : public Value, public SliceValue, public Stored<std::vector<std::string>> {
 public:
  // One class serves two flag types: with split the text is read as CSV, without it each use adds
  // the whole text as one item. Type() reports which of the two it is.
  ListValue(std::vector<std::string>* p, std::vector<std::string> def, bool split) : Stored(p), split_(split) {
    *p_ = std::move(def);
  }
  Error Set(std::string_view t) override {
    std::vector<std::string> items;
    // Given a,b, a splitting list receives two items and a non-splitting one receives the single
    // item "a,b". Parsing into a local list keeps the stored items untouched when the CSV is
    // malformed.
    if (split_) {
      auto v = readCSV(t);
      if (!v) return v.error();
      items = std::move(*v);
    } else {
      items.emplace_back(t);
    }
    // changed_ tells the default apart from items the user gave. With default [x], setting a and
    // then b ends as [a, b]. An empty text on a splitting list yields no items, so as a first use
    // it clears the default.
    if (!changed_) {
      *p_ = std::move(items);
      changed_ = true;
    } else {
      p_->insert(p_->end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    }
    return {};
  }
  std::string String() const override { return "[" + writeCSV(*p_) + "]"; }
  std::string_view Type() const override { return split_ ? "stringSlice" : "stringArray"; }
  std::vector<std::string> GetSlice() const override { return *p_; }
  Error Replace(std::vector<std::string> items) override {
    *p_ = std::move(items);
    return {};
  }
  // Adds the item as it is, without CSV parsing, so a comma in it does not split it. It follows
  // the same rule as Set: the first call drops the default.
  Error Append(std::string item) override {
    if (!changed_) {
      p_->clear();
      changed_ = true;
    }
    p_->push_back(std::move(item));
    return {};
  }
  std::vector<std::string>* ptr() { return p_; }

 private:
  bool split_;
  bool changed_ = false;
};

// A map flag filled from key=value pairs. As with ListValue, the first successful Set replaces the
// default; later ones merge into the map, and a repeated key takes the newer value.
class StringMapValue : public Value, public Stored<std::map<std::string, std::string>> {
 public:
  StringMapValue(std::map<std::string, std::string>* p, std::map<std::string, std::string> def) : Stored(p) {
    *p_ = std::move(def);
  }
  Error Set(std::string_view t) override {
    auto malformed = [](std::string_view what) { return errors::Format("{} must be formatted as key=value", what); };
    std::vector<std::string> pairs;
    // The number of '=' signs chooses how the text is read: none is an error, one makes the whole
    // text a single pair, and more than one makes it a CSV record of pairs.
    auto n = std::count(t.begin(), t.end(), '=');
    if (n == 0) return malformed(t);
    // With a single '=' a comma can only belong to the key or the value, so a=1,2 maps a to "1,2"
    // without needing quotes. Quotes around the whole text are stripped by hand because readCSV is
    // not used here.
    if (n == 1) {
      std::string_view one = t;
      while (!one.empty() && one.front() == '"') one.remove_prefix(1);
      while (!one.empty() && one.back() == '"') one.remove_suffix(1);
      pairs.emplace_back(one);
    } else {
      // For a=1,b=2 this gives two pairs. To keep a comma inside a value when there are several
      // pairs, the pair must be quoted, as in "a=1,2",b=3.
      auto v = readCSV(t);
      if (!v) return v.error();
      pairs = std::move(*v);
    }
    std::map<std::string, std::string> out;
    for (const auto& pair : pairs) {
      // The split is at the first '=', so the value may contain more of them: a=b=c maps a to
      // "b=c". A CSV field without any '=' fails the whole Set before the stored map is touched.
      auto eq = pair.find('=');
      if (eq == std::string::npos) return malformed(pair);
      out[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    if (!changed_) {
      *p_ = std::move(out);
      changed_ = true;
    } else {
      for (auto& [k, v] : out) (*p_)[k] = v;
    }
    return {};
  }
  std::string String() const override {
    std::vector<std::string> records;
    // The map iterates in key order, so the text, and with it the flag's recorded default, does
    // not depend on the order of insertion.
    for (const auto& [k, v] : *p_) records.push_back(k + "=" + v);
    return "[" + writeCSV(records) + "]";
  }
  std::string_view Type() const override { return "stringToString"; }
  std::map<std::string, std::string>* ptr() { return p_; }

 private:
  bool changed_ = false;
};

// Tells whether the default is the type's plain zero, in which case the usage text leaves it out.
// It compares the text recorded at definition, not the current value, so the spellings must match
// what String() returns.
bool defaultIsZero(const Flag& f) {
  std::string_view t = f.Value->Type();
  const std::string& d = f.DefValue;
  if (t == "bool") return d == "false";
  if (t == "duration") return d == "0" || d == "0s";
  if (t == "int" || t == "int64" || t == "uint" || t == "float64" || t == "count") return d == "0";
  if (t == "string") return d.empty();
  if (t == "stringSlice" || t == "stringArray" || t == "stringToString") return d == "[]";
  // For types not listed above, any of the common zero spellings counts.
  return d == "false" || d == "<nil>" || d.empty() || d == "0";
}

template <class V>
V* valueOf(const Flag* f) {
  // Gives null both for a null flag and for a value of another class, so the result must be
  // checked unless the caller has just created the flag with this class.
  return f ? dynamic_cast<V*>(f->Value) : nullptr;
}

}  // namespace

// --- durations ---------------------------------------------------------------

Result<std::chrono::nanoseconds> ParseDuration(std::string_view s) {
  auto d = text::ParseDuration(s);
  if (!d) return Fail(d.error());
  return std::chrono::nanoseconds(*d);
}

// --- flag fields -------------------------------------------------------------

const FlagAnnotations::Map& FlagAnnotations::none() {
  // The shared empty map gives find, begin and end valid iterators while no map has been
  // allocated. All three must use the same one, or comparing find(key) with end() would be
  // meaningless.
  static const Map empty;
  return empty;
}
// Allocates the map on first use, so a flag without annotations carries only a pointer. Iterators
// taken before that first use belong to the shared empty map and must not be compared with end()
// afterwards.
std::vector<std::string>& FlagAnnotations::operator[](std::string_view key) {
  if (!m_) m_ = std::make_unique<Map>();
  // Looking up by view first means a std::string for the key is built only when the key is new.
  auto it = m_->find(key);
  if (it == m_->end()) it = m_->emplace(std::string(key), std::vector<std::string>{}).first;
  return it->second;
}
FlagAnnotations::Map::const_iterator FlagAnnotations::find(std::string_view key) const {
  return m_ ? m_->find(key) : none().end();
}
FlagAnnotations::Map::const_iterator FlagAnnotations::begin() const { return m_ ? m_->cbegin() : none().begin(); }
FlagAnnotations::Map::const_iterator FlagAnnotations::end() const { return m_ ? m_->cend() : none().end(); }
void FlagAnnotations::erase(std::string_view key) {
  if (!m_) return;
  auto it = m_->find(key);
  if (it != m_->end()) m_->erase(it);
}

// An empty view means not deprecated, so marking a flag with an empty message has no visible
// effect. The view points into the flag and is invalidated when the message is replaced.
std::string_view Flag::Deprecated() const {
  return deprecation_ ? std::string_view(deprecation_->flag) : std::string_view();
}
std::string_view Flag::ShorthandDeprecated() const {
  return deprecation_ ? std::string_view(deprecation_->shorthand) : std::string_view();
}
void Flag::MarkDeprecated(std::string message) {
  if (!deprecation_) deprecation_ = std::make_unique<Deprecation>();
  deprecation_->flag = std::move(message);
}
void Flag::MarkShorthandDeprecated(std::string message) {
  if (!deprecation_) deprecation_ = std::make_unique<Deprecation>();
  deprecation_->shorthand = std::move(message);
}

// Makes a second Flag whose usage, hidden state, annotations and Changed mark can differ from the
// original's, while both share one value. Setting through either one changes the value for both
// but marks only that one as changed.
FlagPtr CopyFlag(const FlagPtr& flag) {
  // Value is a raw pointer into storage kept alive by the original flag, so the copy holds a
  // reference to the original. Without it the copy could outlive its value.
  struct Copy {
    Flag flag;
    FlagPtr original;
  };
  auto c = std::make_shared<Copy>();
  c->original = flag;
  Flag& f = c->flag;
  f.Name = flag->Name;
  f.Shorthand = flag->Shorthand;
  f.Usage = flag->Usage;
  f.DefValue = flag->DefValue;
  f.NoOptDefVal = flag->NoOptDefVal;
  f.Value = flag->Value;
  f.Changed = flag->Changed;
  f.Hidden = flag->Hidden;
  f.Annotations = flag->Annotations;
  // The completion function is held by unique_ptr, so the copy gets its own instance.
  if (flag->Completion) f.Completion = std::make_unique<CompletionFunc>(*flag->Completion);
  if (!flag->Deprecated().empty()) f.MarkDeprecated(std::string(flag->Deprecated()));
  if (!flag->ShorthandDeprecated().empty()) f.MarkShorthandDeprecated(std::string(flag->ShorthandDeprecated()));
  // An aliasing pointer: it points at the flag but shares ownership of the whole Copy, and so of
  // the original too.
  return FlagPtr(c, &c->flag);
}

// --- usage -------------------------------------------------------------------

namespace {

// The placeholder a flag's type shows in its usage line; none for a switch.
std::string_view typeDisplayName(std::string_view t) {
  if (t == "bool" || t == "boolfunc") return {};
  if (t == "func") return "value";
  if (t == "float64") return "float";
  if (t == "int64") return "int";
  if (t == "uint64") return "uint";
  if (t == "stringSlice") return "strings";
  if (t == "intSlice") return "ints";
  if (t == "uintSlice") return "uints";
  if (t == "boolSlice") return "bools";
  return t;
}

}  // namespace

// Splits a usage text into the placeholder name and the text to show. "the `file` to read" gives
// "file" and "the file to read". With no back-quotes, or just one, the text stays as it is and the
// name comes from the value's type.
std::pair<std::string, std::string> UnquoteUsage(const Flag& flag) {
  const std::string& usage = flag.Usage;
  auto i = usage.find('`');
  if (i != std::string::npos) {
    auto j = usage.find('`', i + 1);
    if (j != std::string::npos) {
      std::string name = usage.substr(i + 1, j - i - 1);
      return {name, usage.substr(0, i) + name + usage.substr(j + 1)};
    }
  }
  return {std::string(typeDisplayName(flag.Value->Type())), usage};
}

namespace {

// What one usage line is made of, as views into the flag: its head
// ("  -R, --repo OWNER/REPO") and its text, without the back-quotes.
struct usageLine {
  const Flag* flag;
  std::string_view usage;
  std::string_view varname;
  std::size_t open = std::string_view::npos, close = std::string_view::npos;  // the back-quotes
  std::string_view noOptOpen, noOptClose;                                     // around NoOptDefVal; empty: not shown
  bool shorthand = false;
  std::size_t head = 0;  // the head's length

  // Measures the head without building it, so the column for all texts is known before anything is
  // written. The flag and the text are kept as views and must stay alive until the line has been
  // printed.
  usageLine(const Flag& f, std::string_view text) : flag(&f), usage(text) {
    auto i = text.find('`');
    if (i != std::string_view::npos) close = text.find('`', i + 1);
    if (close != std::string_view::npos) {
      open = i;
      varname = text.substr(i + 1, close - i - 1);
    } else {
      varname = typeDisplayName(f.Value->Type());
    }
    // A deprecated shorthand is left out of the usage line although it is still accepted when
    // parsing.
    shorthand = !f.Shorthand.empty() && f.ShorthandDeprecated().empty();
    // Shows the value a bare flag takes, in the form [=value], with quotes for a string. The usual
    // cases, "true" for a switch and "+1" for a count, are left out.
    if (!f.NoOptDefVal.empty()) {
      std::string_view t = f.Value->Type();
      if (t == "string") noOptOpen = "[=\"", noOptClose = "\"]";
      else if ((t != "bool" || f.NoOptDefVal != "true") && (t != "count" || f.NoOptDefVal != "+1"))
        noOptOpen = "[=", noOptClose = "]";
    }
    // Both forms put the name at offset 8: "  -R, --" is 3 + 1 + 4, and without a shorthand it is
    // six blanks and two dashes. For "  -R, --repo OWNER/REPO" the head is 8 + 4 + 1 + 10 = 23.
    head = (shorthand ? 3 + f.Shorthand.size() + 4 : 8) + f.Name.size();
    if (!varname.empty()) head += 1 + varname.size();
    if (!noOptOpen.empty()) head += noOptOpen.size() + f.NoOptDefVal.size() + noOptClose.size();
  }
};

// Appends `text`, with `indent` blanks after each newline.
void appendIndented(std::string& out, std::string_view text, std::size_t indent) {
  // The indent goes after each newline but not before the first line, which continues where the
  // caller stopped: "a\nb" with an indent of 4 puts four blanks before b.
  for (auto nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n')) {
    out.append(text.substr(0, nl + 1));
    out.append(indent, ' ');
    text.remove_prefix(nl + 1);
  }
  out.append(text);
}

}  // namespace

// Works in two passes: the first collects the visible flags and finds the widest head, the second
// writes the lines padded to that width. Views returned by usageOf must stay valid until this
// function returns; an empty usageOf selects each flag's own usage.
std::string FlagUsageLines(std::span<const Flag* const> flags, bool trimIndent,
                           const std::function<std::string_view(const Flag&)>& usageOf) {
  std::vector<usageLine> lines;
  lines.reserve(flags.size());
  std::size_t widest = 0;
  bool anyShorthand = false;
  for (const Flag* f : flags) {
    if (f->Hidden) continue;
    const usageLine& line = lines.emplace_back(*f, usageOf ? usageOf(*f) : std::string_view(f->Usage));
    widest = std::max(widest, line.head);
    anyShorthand = anyShorthand || line.shorthand;
  }
  if (lines.empty()) return {};
  // Every line starts with blanks; trimmed, the least of them go.
  const std::size_t cut = trimIndent ? (anyShorthand ? 2 : 6) : 0;
  // The texts start in one column, and so do their continuation lines.
  const std::size_t column = widest + 3 - cut;
  std::string out;
  out.reserve(lines.size() * (column + 48));
  for (const auto& line : lines) {
    const Flag& f = *line.flag;
    const std::size_t start = out.size();
    if (line.shorthand) {
      out.append(2 - cut, ' ');
      out += '-';
      out += f.Shorthand;
      out += ", --";
    } else {
      out.append(6 - cut, ' ');
      out += "--";
    }
    out += f.Name;
    if (!line.varname.empty()) {
      out += ' ';
      out += line.varname;
    }
    if (!line.noOptOpen.empty()) {
      out += line.noOptOpen;
      out += f.NoOptDefVal;
      out += line.noOptClose;
    }
    // The subtraction is unsigned, so what was just written must be exactly as long as the head
    // computed in usageLine, less the cut. A change to the head's layout has to be made in both
    // places.
    out.append(column - (out.size() - start), ' ');
    // The text is written in three pieces around the back-quotes, which drops them without
    // building a joined string.
    if (line.open != std::string_view::npos) {
      appendIndented(out, line.usage.substr(0, line.open), column);
      appendIndented(out, line.varname, column);
      appendIndented(out, line.usage.substr(line.close + 1), column);
    } else {
      appendIndented(out, line.usage, column);
    }
    if (!defaultIsZero(f)) {
      out += " (default ";
      // A string default is quoted so that blanks in it and its ends are visible; other types
      // print as they are.
      if (f.Value->Type() == "string") appendIndented(out, text::Quote(f.DefValue), column);
      else appendIndented(out, f.DefValue, column);
      out += ')';
    }
    if (!f.Deprecated().empty()) {
      out += " (DEPRECATED: ";
      appendIndented(out, f.Deprecated(), column);
      out += ')';
    }
    out += '\n';
  }
  if (trimIndent)
    while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string FlagSet::FlagUsages() const {
  std::vector<const Flag*> order;
  order.reserve(flags_.size());
  for (auto& f : flags_) order.push_back(f.get());
  // Without sorting, the flags appear in the order they were added.
  if (sort_) std::sort(order.begin(), order.end(), [](const Flag* a, const Flag* b) { return a->Name < b->Name; });
  return FlagUsageLines(order, false, {});
}

// --- flag set ------------------------------------------------------------------

Flag* FlagSet::insert(FlagPtr f, std::string_view name, std::string_view shorthand, std::string_view usage) {
  if (Lookup(name)) programmingError(fmt::format("flag redefined: {}", name));
  if (shorthand.size() > 1)
    programmingError(fmt::format("{:?} shorthand is more than one ASCII character", std::string(shorthand)));
  // An empty shorthand means the flag has none, so any number of flags may leave it empty.
  if (!shorthand.empty() && ShorthandLookup(shorthand))
    programmingError(
        fmt::format("unable to redefine {:?} shorthand for {:?} flag", std::string(shorthand), std::string(name)));
  f->Name = std::string(name);
  f->Shorthand = std::string(shorthand);
  f->Usage = std::string(usage);
  // Records the default as text while the value still holds it. Done after a Set, this would show
  // the user's value as the default in the usage text.
  f->DefValue = f->Value->String();
  Flag* raw = f.get();
  // One allocation covers the flags of a typical command.
  if (flags_.empty()) flags_.reserve(8);
  flags_.push_back(std::move(f));
  return raw;
}

// The flag and its value in one allocation: trees are built on every run.
template <class V>
struct FlagBox {
  template <class... A>
  explicit FlagBox(A&&... args) : value(std::forward<A>(args)...) {}
  Flag flag;
  V value;
};

template <class V, class... A>
Flag* defineFlag(FlagSet& fs, std::string_view name, std::string_view shorthand, std::string_view usage, A&&... args) {
  // The flag's Value points at its neighbour in the same box, so the box must stay where it is.
  // OwnedValue remains unset, since the box already owns the value.
  auto box = std::make_shared<FlagBox<V>>(std::forward<A>(args)...);
  box->flag.Value = &box->value;
  // The pointer refers to the flag but owns the whole box, so flag and value are freed together.
  FlagPtr f(box, &box->flag);
  return fs.insert(std::move(f), name, shorthand, usage);
}

Flag* FlagSet::StringVar(std::string* p, std::string_view name, std::string_view shorthand, std::string_view def,
                         std::string_view usage) {
  return defineFlag<StringValue>(*this, name, shorthand, usage, p, def);
}
Flag* FlagSet::BoolVar(bool* p, std::string_view name, std::string_view shorthand, bool def, std::string_view usage) {
  Flag* f = defineFlag<BoolValue>(*this, name, shorthand, usage, p, def);
  // Lets the switch stand alone. The parser then does not take the next word as its value, so
  // "--flag false" turns it on and leaves "false" as a positional word; turning it off takes
  // "--flag=false".
  f->NoOptDefVal = "true";
  return f;
}
Flag* FlagSet::IntVar(int* p, std::string_view name, std::string_view shorthand, int def, std::string_view usage) {
  return defineFlag<IntValue>(*this, name, shorthand, usage, p, def);
}
Flag* FlagSet::Int64Var(std::int64_t* p, std::string_view name, std::string_view shorthand, std::int64_t def,
                        std::string_view usage) {
  return defineFlag<Int64Value>(*this, name, shorthand, usage, p, def);
}
Flag* FlagSet::UintVar(unsigned* p, std::string_view name, std::string_view shorthand, unsigned def,
                       std::string_view usage) {
  return defineFlag<UintValue>(*this, name, shorthand, usage, p, def);
}
Flag* FlagSet::Float64Var(double* p, std::string_view name, std::string_view shorthand, double def,
                          std::string_view usage) {
  return defineFlag<Float64Value>(*this, name, shorthand, usage, p, def);
}
Flag* FlagSet::StringSliceVar(std::vector<std::string>* p, std::string_view name, std::string_view shorthand,
                              std::vector<std::string> def, std::string_view usage) {
  // The last argument selects CSV splitting; StringArrayVar passes false to keep each use as one
  // item.
  return defineFlag<ListValue>(*this, name, shorthand, usage, p, std::move(def), true);
}
Flag* FlagSet::StringArrayVar(std::vector<std::string>* p, std::string_view name, std::string_view shorthand,
                              std::vector<std::string> def, std::string_view usage) {
  return defineFlag<ListValue>(*this, name, shorthand, usage, p, std::move(def), false);
}
Flag* FlagSet::DurationVar(std::chrono::nanoseconds* p, std::string_view name, std::string_view shorthand,
                           std::chrono::nanoseconds def, std::string_view usage) {
  return defineFlag<DurationValue>(*this, name, shorthand, usage, p, def);
}
Flag* FlagSet::StringToStringVar(std::map<std::string, std::string>* p, std::string_view name,
                                 std::string_view shorthand, std::map<std::string, std::string> def,
                                 std::string_view usage) {
  return defineFlag<StringMapValue>(*this, name, shorthand, usage, p, std::move(def));
}
Flag* FlagSet::CountVar(int* p, std::string_view name, std::string_view shorthand, std::string_view usage) {
  Flag* f = defineFlag<CountValue>(*this, name, shorthand, usage, p);
  f->NoOptDefVal = "+1";
  return f;
}
Flag* FlagSet::Var(std::unique_ptr<cli::Value> value, std::string_view name, std::string_view shorthand,
                   std::string_view usage) {
  auto f = std::make_shared<Flag>();
  // The raw pointer must be taken before the unique_ptr is moved away. The flag then owns the
  // value, unlike flags from defineFlag, where the box does.
  f->Value = value.get();
  f->OwnedValue = std::move(value);
  return insert(std::move(f), name, shorthand, usage);
}

std::string* FlagSet::String(std::string_view name, std::string_view shorthand, std::string_view def,
                             std::string_view usage) {
  // A null target makes the value allocate its own variable, and the returned pointer leads to it,
  // valid as long as the flag lives. The cast cannot give null here, because StringVar has just
  // created this value class.
  return valueOf<StringValue>(StringVar(nullptr, name, shorthand, def, usage))->ptr();
}
bool* FlagSet::Bool(std::string_view name, std::string_view shorthand, bool def, std::string_view usage) {
  return valueOf<BoolValue>(BoolVar(nullptr, name, shorthand, def, usage))->ptr();
}
int* FlagSet::Int(std::string_view name, std::string_view shorthand, int def, std::string_view usage) {
  return valueOf<IntValue>(IntVar(nullptr, name, shorthand, def, usage))->ptr();
}
std::vector<std::string>* FlagSet::StringSlice(std::string_view name, std::string_view shorthand,
                                               std::vector<std::string> def, std::string_view usage) {
  return valueOf<ListValue>(StringSliceVar(nullptr, name, shorthand, std::move(def), usage))->ptr();
}

// Shares an existing flag with this set; it is not copied, so setting it through one set shows in
// the other. A null flag or a name already present is skipped quietly, where insert would abort,
// so merging the same set twice changes nothing.
void FlagSet::AddFlag(FlagPtr flag) {
  if (!flag || Lookup(flag->Name)) return;
  if (flags_.empty()) flags_.reserve(16);
  flags_.push_back(std::move(flag));
}

void FlagSet::AddFlagSet(const FlagSet& other) {
  for (const auto& f : other.flags_) AddFlag(f);
}

namespace {
// Sets are searched on every merge and definition: most names differ in
// their length or first letter, which is cheaper to compare than the whole.
bool sameName(const std::string& a, std::string_view b) {
  // The size test comes first, so a[0] is read only when both names are non-empty and equally
  // long.
  return a.size() == b.size() && (b.empty() || (a[0] == b[0] && a.compare(1, a.size() - 1, b.substr(1)) == 0));
}
}  // namespace

Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_)
    if (sameName(f->Name, name)) return f.get();
  return nullptr;
}

// Like Lookup, but hands out a share of the ownership, so the caller can keep the flag or add it
// to another set.
FlagPtr FlagSet::LookupShared(std::string_view name) const {
  for (const auto& f : flags_)
    if (sameName(f->Name, name)) return f;
  return nullptr;
}

Flag* FlagSet::ShorthandLookup(std::string_view shorthand) const {
  // Flags without a shorthand store an empty one, so an empty search would otherwise match the
  // first of them.
  if (shorthand.empty()) return nullptr;
  for (const auto& f : flags_)
    if (f->Shorthand == shorthand) return f.get();
  return nullptr;
}

bool FlagSet::Changed(std::string_view name) const {
  Flag* f = Lookup(name);
  return f && f->Changed;
}

bool FlagSet::HasAvailableFlags() const {
  for (const auto& f : flags_)
    if (!f->Hidden) return true;
  return false;
}

// Sets a flag by name from code, with the same effect as the command line: through setFlag it also
// marks the flag as changed.
Error FlagSet::Set(std::string_view name, std::string_view value) {
  Flag* f = Lookup(name);
  if (!f) return errors::Format("no such flag -{}", name);
  return setFlag(*f, value);
}

Error FlagSet::SetAnnotation(std::string_view name, std::string_view key, std::vector<std::string> values) {
  Flag* f = Lookup(name);
  if (!f) return errors::Format("no such flag -{}", name);
  f->Annotations[std::string(key)] = std::move(values);
  return {};
}

std::vector<Flag*> FlagSet::sorted() const {
  std::vector<Flag*> out;
  out.reserve(flags_.size());
  for (const auto& f : flags_) out.push_back(f.get());
  std::sort(out.begin(), out.end(), [](Flag* a, Flag* b) { return a->Name < b->Name; });
  return out;
}

// Walks a snapshot in both orders, so flags added by the visitor are not visited in this round and
// do not disturb the loop.
void FlagSet::VisitAll(const std::function<void(Flag&)>& fn) const {
  if (sort_) {
    for (Flag* f : sorted()) fn(*f);
  } else {
    // Copy first: the visitor may add flags.
    auto copy = flags_;
    for (auto& f : copy) fn(*f);
  }
}

void FlagSet::Visit(const std::function<void(Flag&)>& fn) const {
  VisitAll([&](Flag& f) {
    // Changed is tested when the flag's turn comes, so a visitor that sets a later flag will also
    // be called for that one.
    if (f.Changed) fn(f);
  });
}

namespace {
Error notDefined(std::string_view name) { return errors::Format("flag accessed but not defined: {}", name); }
template <class V>
Result<V*> typed(const FlagSet& fs, std::string_view name, std::string_view want) {
  Flag* f = fs.Lookup(name);
  if (!f) return Fail(notDefined(name));
  auto* v = dynamic_cast<V*>(f->Value);
  // The class alone is not enough, because ListValue stands for both stringSlice and stringArray.
  // Asking for a stringArray on a splitting list is an error here although the cast succeeds.
  if (!v || f->Value->Type() != want)
    return Fail(errors::Format("trying to get {} value of flag of type {}", want, f->Value->Type()));
  return v;
}
Error flagError(FlagError::Kind kind, std::string_view name, bool shorthand, std::string text) {
  return Error::Make<FlagError>(kind, std::string(name), shorthand, std::move(text));
}
}  // namespace

Result<std::string> FlagSet::GetString(std::string_view name) const {
  auto v = typed<StringValue>(*this, name, "string");
  if (!v) return Fail(v.error());
  return (*v)->String();
}
Result<bool> FlagSet::GetBool(std::string_view name) const {
  auto v = typed<BoolValue>(*this, name, "bool");
  if (!v) return Fail(v.error());
  return *(*v)->ptr();
}
Result<int> FlagSet::GetInt(std::string_view name) const {
  auto v = typed<IntValue>(*this, name, "int");
  if (!v) return Fail(v.error());
  return *(*v)->ptr();
}
Result<std::int64_t> FlagSet::GetInt64(std::string_view name) const {
  auto v = typed<Int64Value>(*this, name, "int64");
  if (!v) return Fail(v.error());
  return (*v)->get();
}
Result<unsigned> FlagSet::GetUint(std::string_view name) const {
  auto v = typed<UintValue>(*this, name, "uint");
  if (!v) return Fail(v.error());
  return (*v)->get();
}
Result<double> FlagSet::GetFloat64(std::string_view name) const {
  auto v = typed<Float64Value>(*this, name, "float64");
  if (!v) return Fail(v.error());
  return (*v)->get();
}
Result<std::vector<std::string>> FlagSet::GetStringSlice(std::string_view name) const {
  auto v = typed<ListValue>(*this, name, "stringSlice");
  if (!v) return Fail(v.error());
  return (*v)->GetSlice();
}
Result<std::vector<std::string>> FlagSet::GetStringArray(std::string_view name) const {
  auto v = typed<ListValue>(*this, name, "stringArray");
  if (!v) return Fail(v.error());
  return (*v)->GetSlice();
}
Result<std::chrono::nanoseconds> FlagSet::GetDuration(std::string_view name) const {
  auto v = typed<DurationValue>(*this, name, "duration");
  if (!v) return Fail(v.error());
  return (*v)->get();
}
Result<std::map<std::string, std::string>> FlagSet::GetStringToString(std::string_view name) const {
  auto v = typed<StringMapValue>(*this, name, "stringToString");
  if (!v) return Fail(v.error());
  return *(*v)->ptr();
}
Result<int> FlagSet::GetCount(std::string_view name) const {
  auto v = typed<CountValue>(*this, name, "count");
  if (!v) return Fail(v.error());
  return (*v)->get();
}

// --- parsing -------------------------------------------------------------------

Error FlagSet::setFlag(Flag& flag, std::string_view value) {
  if (Error err = flag.Value->Set(value)) {
    // Names the flag as the user may type it, for example "-n, --num", or just "--num" when there
    // is no shorthand or it is deprecated.
    std::string flagName = !flag.Shorthand.empty() && flag.ShorthandDeprecated().empty()
                               ? "-" + flag.Shorthand + ", --" + flag.Name
                               : "--" + flag.Name;
    return errors::Wrapf(err, "invalid argument {} for {} flag", text::Quote(value), text::Quote(flagName));
  }
  flag.Changed = true;
  // Deprecation notices are collected as text rather than printed. Before the first Parse there is
  // no parse state, so a Set from code adds none.
  if (parse_) {
    if (!flag.Deprecated().empty())
      parse_->notices += fmt::format("Flag --{} has been deprecated, {}\n", flag.Name, flag.Deprecated());
  }
  return {};
}

// Handles one word starting with "--". On entry i is already past that word, so args[i] is the one
// that may serve as the value, and i moves on when it is used.
Error FlagSet::parseLong(std::string_view s, std::size_t& i, const Args& args) {
  std::string_view name = s.substr(2);
  if (name.empty() || name[0] == '-' || name[0] == '=') return errors::Format("bad flag syntax: {}", s);
  // An optional separates "--name=", which gives an empty value, from "--name", which gives none
  // and has to look elsewhere.
  std::optional<std::string_view> value;
  // Splits at the first '=', so "--name=a=b" sets name to "a=b".
  if (auto eq = name.find('='); eq != std::string_view::npos) {
    value = name.substr(eq + 1);
    name = name.substr(0, eq);
  }
  Flag* flag = Lookup(name);
  if (!flag) return flagError(FlagError::Unknown, name, false, fmt::format("unknown flag: --{}", name));
  if (!value) {
    // The order matters: a flag that can stand alone takes its own text and leaves the next word
    // in place. Any other flag takes the next word whatever it looks like, even one starting with
    // a dash.
    if (!flag->NoOptDefVal.empty()) {
      value = flag->NoOptDefVal;
    } else if (i < args.size()) {
      value = args[i++];
    } else {
      return flagError(FlagError::MissingValue, name, false, fmt::format("flag needs an argument: {}", s));
    }
  }
  return setFlag(*flag, *value);
}

// Handles one word of single-letter flags, letter by letter. With v as a count and n as an int,
// "-vvn5" counts v twice and then sets n to 5.
Error FlagSet::parseShort(std::string_view s, std::size_t& i, const Args& args) {
  std::string_view shorthands = s.substr(1);
  const std::size_t next = i;  // the word after this one, for "-f value"
  while (!shorthands.empty()) {
    char c = shorthands[0];
    std::string_view rest = shorthands.substr(1);
    Flag* flag = ShorthandLookup(std::string_view(&c, 1));
    if (!flag)
      return flagError(
          FlagError::Unknown, std::string(1, c), true,
          fmt::format("unknown shorthand flag: {} in -{}", text::QuoteRune(static_cast<unsigned char>(c)), shorthands));
    std::string_view value;
    // "-n=5" gives "5". At least one character must follow the '=' for it to act as a separator;
    // the remaining letters then belong to the value, so the loop ends.
    if (shorthands.size() > 2 && shorthands[1] == '=') {
      value = shorthands.substr(2);
      rest = {};
    } else if (!flag->NoOptDefVal.empty()) {
      value = flag->NoOptDefVal;
    } else if (shorthands.size() > 1) {
      value = shorthands.substr(1);
      rest = {};
    } else if (next < args.size()) {
      value = args[next];
      i = next + 1;
    } else {
      return flagError(
          FlagError::MissingValue, std::string(1, c), true,
          fmt::format("flag needs an argument: {} in -{}", text::QuoteRune(static_cast<unsigned char>(c)), shorthands));
    }
    // Parse creates parse_ before calling this method, so it is not tested here. The notice is
    // added before the value is set and therefore precedes any notice about the flag itself.
    if (!flag->ShorthandDeprecated().empty())
      parse_->notices += fmt::format("Flag shorthand -{} has been deprecated, {}\n", flag->Shorthand,
                                     flag->ShorthandDeprecated());
    if (Error err = setFlag(*flag, value)) return err;
    shorthands = rest;
  }
  return {};
}

// Before the first Parse this refers to a shared empty list. Afterwards it refers to the parse
// state, whose contents the next Parse replaces.
const Args& FlagSet::Positional() const {
  static const Args none;
  return parse_ ? parse_->args : none;
}

// Sorts the words into flags and positional arguments, which may be mixed in any order. It stops
// at the first error; flags set up to then keep their values, and the positional words found so
// far remain.
Error FlagSet::Parse(const Args& args) {
  if (!parse_) parse_ = std::make_unique<ParseState>();
  Args& args_ = parse_->args;
  // Results of an earlier parse are dropped, but values and Changed marks of the flags are not
  // reset. The words must not come from Positional(), since that list is the one cleared here.
  parse_->notices.clear();
  args_.clear();
  args_.reserve(args.size());
  // -1 means no "--" was met, which keeps it apart from 0, a "--" with no positional words before
  // it.
  parse_->argsLenAtDash = -1;
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& s = args[i++];
    // An empty word and a single "-" are too short to be flags and count as positional.
    if (s.size() < 2 || s[0] != '-') {
      args_.push_back(s);
      continue;
    }
    Error err;
    if (s[1] == '-') {
      if (s.size() == 2) {
        // Everything after "--" is taken over unread, even words starting with a dash. For "a --
        // -b c" the position is 1 and the positional words are a, -b and c.
        parse_->argsLenAtDash = static_cast<int>(args_.size());
        args_.insert(args_.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
        break;
      }
      err = parseLong(s, i, args);
    } else {
      err = parseShort(s, i, args);
    }
    if (err) return err;
  }
  return {};
}

}  // namespace vn::platform::cli
