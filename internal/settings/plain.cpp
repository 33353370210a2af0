#include "internal/settings/plain.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal/settings/keys.h"
#include "internal/settings/settings.h"

namespace vn::settings {
namespace {

// One line: its indent, its key, and the text after ": " (empty when the
// value is the block below, or null).
struct plainEntry {
  int indent = 0;
  std::string_view key;
  std::string_view value;
  bool valueColon = false;  // the value holds ": " or ends with ":"
  bool checked = false;     // stands for an aliases block checked before
  std::uint32_t count = 0;  // of a checked block: its lines
};

// A scalar as the YAML reader reads it: its text, or null; nothing for any
// other value, or one outside the plain form.
struct plainScalar {
  bool null = false;
  bool quoted = false;
  bool emptyMap = false;  // {}
  std::string text;
};

constexpr std::string_view kPlainIndicators = "-?:,[]{}#&*!|>'\"%@`";

constexpr auto kIndicator = [] {
  std::array<bool, 256> t{};
  for (char c : kPlainIndicators) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

bool plainNullWord(std::string_view s) { return s == "~" || s == "null" || s == "Null" || s == "NULL"; }

// What the scan of a line stops at: its end, a ":" that may end the key,
// and what the form does not take (controls, "#", DEL and beyond ASCII).
constexpr auto kLineStops = [] {
  std::array<unsigned char, 256> t{};
  for (std::size_t c = 0; c < 256; ++c) t[c] = c < 0x20 || c > 0x7e || c == '#' || c == ':' ? 1 : 0;
  return t;
}();

// The first stop at i or after it, or n. Sixteen characters at a time
// where the processor has the instructions (every x86-64 does): the aliases
// a person keeps make most of the file.
std::size_t nextStop(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
#if defined(__SSE2__)
  // c + 0x60 takes 0x20..0x7e to the signed bytes below -33, and every other
  // byte above.
  const __m128i bias = _mm_set1_epi8(0x60), below = _mm_set1_epi8(-33);
  const __m128i hash = _mm_set1_epi8('#'), colon = _mm_set1_epi8(':');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i printable = _mm_cmplt_epi8(_mm_add_epi8(v, bias), below);
    const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(v, hash), _mm_cmpeq_epi8(v, colon));
    const unsigned stops = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(marks, printable))) & 0xffffu;
    if (stops) return i + static_cast<std::size_t>(__builtin_ctz(stops));
  }
#endif
  auto stop = [&](std::size_t k) { return kLineStops[static_cast<unsigned char>(s[k])]; };
  while (i + 4 <= n && !(stop(i) | stop(i + 1) | stop(i + 2) | stop(i + 3))) i += 4;
  while (i < n && !stop(i)) ++i;
  return i;
}

// The lines of the text, each "key:" or "key: value"; false for a text of
// any other shape. An aliases block that check knows to be checked is one
// entry, its lines not looked at.
bool plainLines(std::string_view s, std::vector<plainEntry>& out, AliasesCheck* check) {
  out.reserve(s.size() / 8 + 1);
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    while (i < s.size() && s[i] == ' ') ++i;
    const std::size_t at = i;
    // One pass over the line: every character checked, the ":" that ends
    // the key found.
    std::size_t colon = std::string_view::npos, valueColon = std::string_view::npos;
    const std::size_t n = s.size();
    for (;;) {
      i = nextStop(s, i);
      if (i == n || s[i] == '\n') break;
      if (s[i] != ':') return false;
      if (i + 1 == n || s[i + 1] == ' ' || s[i + 1] == '\n') (colon == std::string_view::npos ? colon : valueColon) = i;
      ++i;
    }
    const std::size_t end = i++;
    if (at == end || kIndicator[static_cast<unsigned char>(s[at])]) return false;
    // The reader takes no key that reaches further than 1024 characters.
    if (colon == std::string_view::npos || colon - at > 1000 || s[colon - 1] == ' ') return false;
    plainEntry e{static_cast<int>(at - start), s.substr(at, colon - at), {}, valueColon != std::string_view::npos};
    if (plainNullWord(e.key)) return false;
    if (colon + 1 < end) {
      e.value = s.substr(colon + 2, end - colon - 2);
      if (e.value.empty() || e.value.front() == ' ' || e.value.back() == ' ') return false;
    }
    out.push_back(e);
    if (check && check->known && e.indent == 0 && e.key == "aliases" && e.value.empty() && i < n &&
        n - i >= RecordedAliasesBytes) {
      const auto known = std::exchange(check->known, nullptr)();
      if (known && known->begin == i && known->begin < known->end && known->end <= n &&
          (known->end == n || s[known->end] == '\n') && known->indent > 0 && known->count > 0 && known->count <= n) {
        out.push_back({.indent = known->indent,
                       .key = s.substr(known->begin, known->end - known->begin),
                       .value = {},
                       .valueColon = false,
                       .checked = true,
                       .count = static_cast<std::uint32_t>(known->count)});
        i = known->end + 1;
      }
    }
  }
  return !out.empty();
}

// Without decode, the form is checked and no text is kept.
std::optional<plainScalar> plainValue(std::string_view v, bool decode = true) {
  plainScalar out;
  if (v == "{}") {
    out.emptyMap = true;
    return out;
  }
  if (v.front() == '"') {
    if (v.size() < 2 || v.back() != '"') return std::nullopt;
    out.quoted = true;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
      char c = v[i];
      if (c == '"') return std::nullopt;
      if (c == '\\') {
        if (i + 2 >= v.size() || (v[i + 1] != '"' && v[i + 1] != '\\')) return std::nullopt;
        c = v[++i];
      }
      if (decode) out.text += c;
    }
    return out;
  }
  if (kIndicator[static_cast<unsigned char>(v.front())]) return std::nullopt;
  // A second ": " is no scalar, and a ":" at the end would open a map.
  if (v.find(": ") != std::string_view::npos || v.back() == ':') return std::nullopt;
  if (plainNullWord(v)) {
    out.null = true;
    return out;
  }
  if (decode) out.text = std::string(v);
  return out;
}

class plainReader {
 public:
  plainReader(std::vector<plainEntry> lines, std::string_view text) : lines_(std::move(lines)), text_(text) {}

  // The aliases block checked here, as the reader found it.
  std::optional<CheckedAliases> checked;

  bool atEnd() const { return next_ == lines_.size(); }

  // The entries of the map whose keys stand at the indent of the next line,
  // deeper than parent, each handed to entry(key) with the reader on its
  // value; false when one is refused, or the lines leave the form.
  template <typename F>
  bool map(int parent, F&& entry) {
    if (atEnd() || lines_[next_].indent <= parent) return false;
    const int indent = lines_[next_].indent;
    while (!atEnd() && lines_[next_].indent >= indent) {
      if (lines_[next_].indent != indent || lines_[next_].checked) return false;
      if (!entry(lines_[next_].key)) return false;
    }
    return true;
  }

  // The value of the current line as a scalar.
  std::optional<plainScalar> scalar(bool decode = true) {
    const plainEntry& e = lines_[next_];
    ++next_;
    if (e.value.empty()) {
      // Nothing below it: null. A block below is no scalar.
      if (!atEnd() && lines_[next_].indent > e.indent) return std::nullopt;
      plainScalar null;
      null.null = true;
      return null;
    }
    auto v = plainValue(e.value, decode);
    if (v && v->emptyMap) return std::nullopt;
    return v;
  }

  // Whether the line's value is a text of the form, checked as scalar()
  // reads it without decoding it.
  bool plainText(const plainEntry& e) const {
    if (e.value.empty()) return atEnd() || lines_[next_].indent <= e.indent;
    const char c = e.value.front();
    if (c == '"') return plainValue(e.value, false).has_value();
    return !kIndicator[static_cast<unsigned char>(c)] && !e.valueColon;
  }

  std::optional<std::string> text() {
    auto v = scalar();
    if (!v) return std::nullopt;
    return std::move(v->text);
  }

  std::optional<bool> boolean() {
    auto v = scalar();
    if (!v) return std::nullopt;
    // A quoted "true" is a string, which decode refuses as a boolean.
    if (v->null) return false;
    if (!v->quoted && v->text == "true") return true;
    if (!v->quoted && v->text == "false") return false;
    return std::nullopt;
  }

  // The value of the current line as a map, its entries handed to entry;
  // null and {} are empty.
  template <typename F>
  bool block(F&& entry) {
    const plainEntry& e = lines_[next_];
    ++next_;
    if (!e.value.empty()) return e.value == "{}";
    if (atEnd() || lines_[next_].indent <= e.indent) return true;
    return map(e.indent, entry);
  }

  // A map of texts, each key once, kept as its lines: checked as texts()
  // reads them, and decoded when they are asked for.
  bool aliases(AliasMap& out) {
    const plainEntry& e = lines_[next_];
    out = AliasMap();
    if (!e.value.empty() || next_ + 1 == lines_.size() || lines_[next_ + 1].indent <= e.indent)
      return block([](std::string_view) { return false; });
    if (const plainEntry& known = lines_[next_ + 1]; known.checked) {
      out = AliasMap::Block(std::string(known.key), known.indent, known.count);
      next_ += 2;
      return true;
    }
    const std::size_t first = ++next_;
    // Each key once: a table of the lines by their key's hash.
    std::size_t slots = 16;
    for (std::size_t i = first; i < lines_.size() && lines_[i].indent > e.indent; ++i)
      if (2 * (i - first) >= slots) slots *= 2;
    std::vector<std::uint32_t> seen(slots);
    bool ok = map(e.indent, [&](std::string_view key) {
      std::uint32_t h = 2166136261u;
      for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
      for (std::size_t at = h & (slots - 1);; at = (at + 1) & (slots - 1)) {
        if (!seen[at]) {
          seen[at] = static_cast<std::uint32_t>(next_ + 1);
          break;
        }
        if (lines_[seen[at] - 1].key == key) return false;
      }
      return plainText(lines_[next_++]);
    });
    if (!ok) return false;
    const plainEntry &from = lines_[first], &to = lines_[next_ - 1];
    const char* begin = from.key.data() - from.indent;
    const char* end = to.value.empty() ? to.key.data() + to.key.size() + 1 : to.value.data() + to.value.size();
    const std::string_view lines(begin, static_cast<std::size_t>(end - begin));
    out = AliasMap::Block(std::string(lines), from.indent, next_ - first);
    if (lines.size() >= RecordedAliasesBytes)
      checked = CheckedAliases{static_cast<std::size_t>(begin - text_.data()),
                               static_cast<std::size_t>(end - text_.data()), from.indent, next_ - first};
    return true;
  }

  // A map of texts, each key once.
  bool texts(std::map<std::string, std::string>& out) {
    out.clear();
    return block([&](std::string_view key) {
      auto v = text();
      return v && out.emplace(std::string(key), std::move(*v)).second;
    });
  }

 private:
  std::vector<plainEntry> lines_;
  std::string_view text_;
  std::size_t next_ = 0;
};

// Takes a key once: false when it was seen already.
bool plainOnce(std::uint64_t& seen, std::size_t bit) {
  const std::uint64_t mask = std::uint64_t{1} << bit;
  if (seen & mask) return false;
  seen |= mask;
  return true;
}

// The value of key, a key of the record's table, into its field; lists are
// left to the YAML reader.
template <typename Record, std::size_t N>
bool plainField(plainReader& r, Record& record, const KeyOf<Record> (&keys)[N], std::string_view key,
                std::uint64_t& seen) {
  static_assert(N < 63);
  const KeyOf<Record>* k = FindKey(keys, key);
  if (!k || !plainOnce(seen, static_cast<std::size_t>(k - keys))) return false;
  switch (k->type) {
    case KeyType::Text: {
      auto v = r.text();
      if (v) record.*(k->text) = std::move(*v);
      return v.has_value();
    }
    case KeyType::Bool: {
      auto v = r.boolean();
      if (v) record.*(k->flag) = *v;
      return v.has_value();
    }
    case KeyType::TextMap: return r.texts(record.*(k->map));
    case KeyType::TextList: return false;
    case KeyType::Aliases: return r.aliases(record.*(k->aliases));
  }
  return false;
}

bool plainAccount(plainReader& r, Account& a) {
  std::uint64_t seen = 0;
  return r.block([&](std::string_view key) { return plainField(r, a, AccountKeys, key, seen); });
}

bool plainHost(plainReader& r, Host& h) {
  std::uint64_t seen = 0;
  return r.block([&](std::string_view key) {
    if (key == "users") {
      h.Users.clear();
      return plainOnce(seen, 63) && r.block([&](std::string_view name) {
        auto [at, fresh] = h.Users.try_emplace(std::string(name));
        return fresh && plainAccount(r, at->second);
      });
    }
    return plainField(r, h, InstanceKeys, key, seen);
  });
}

std::optional<plainReader> plainStart(std::string_view bytes, AliasesCheck* check = nullptr) {
  std::vector<plainEntry> lines;
  if (!plainLines(bytes, lines, check) || lines.front().indent != 0) return std::nullopt;
  return plainReader(std::move(lines), bytes);
}

}  // namespace

bool readPlain(std::string_view bytes, Preferences& out, std::set<std::string>& configured, AliasesCheck* aliases) {
  auto r = plainStart(bytes, aliases);
  if (!r) return false;
  Preferences p = out;
  std::vector<std::string_view> keys;
  std::uint64_t seen = 0;
  bool ok = r->map(-1, [&](std::string_view key) {
    keys.push_back(key);
    return plainField(*r, p, PreferenceKeys, key, seen);
  });
  if (!ok || !r->atEnd() || !supportedVersion(p.Version)) return false;
  // A key with a default that is left empty has its default, as decode
  // gives it.
  FillDefaults(p);
  out = std::move(p);
  for (auto key : keys) configured.emplace(key);
  if (aliases) aliases->checked = r->checked;
  return true;
}

bool readPlain(std::string_view bytes, Hosts& out) {
  auto r = plainStart(bytes);
  if (!r) return false;
  Hosts h = out;
  std::uint64_t seen = 0;
  bool ok = r->map(-1, [&](std::string_view key) {
    if (key == "version") {
      auto v = plainOnce(seen, 0) ? r->text() : std::nullopt;
      if (v) h.Version = std::move(*v);
      return v.has_value();
    }
    if (key != "hosts" || !plainOnce(seen, 1)) return false;
    h.Hosts.clear();
    return r->block([&](std::string_view url) {
      auto [at, fresh] = h.Hosts.try_emplace(std::string(url));
      return fresh && plainHost(*r, at->second);
    });
  });
  if (!ok || !r->atEnd() || !supportedVersion(h.Version)) return false;
  out = std::move(h);
  return true;
}

// ---- the aliases' block -----------------------------------------------------

AliasMap AliasMap::Block(std::string lines, int indent, std::size_t count) {
  auto b = std::make_shared<block>();
  b->lines = std::move(lines);
  b->indent = indent;
  b->count = count;
  AliasMap out;
  out.block_ = std::move(b);
  return out;
}

namespace {

// Each line of a checked block: its key and its value's text as written.
template <typename F>
void blockLines(std::string_view s, std::size_t indent, F&& line) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t end = s.find('\n', i);
    if (end == std::string_view::npos) end = s.size();
    // A checked block has no shorter line; the guard keeps a record that
    // named another text from reading out of the line.
    if (end - i <= indent) {
      i = end + 1;
      continue;
    }
    // The key ends at the first ": ", or the ":" ending the line.
    const std::string_view text = s.substr(i + indent, end - i - indent);
    std::size_t colon = text.find(": ");
    if (colon == std::string_view::npos) colon = text.size() - 1;
    if (!line(text.substr(0, colon), text.substr(std::min(colon + 2, text.size())))) return;
    i = end + 1;
  }
}

std::string blockText(std::string_view value) {
  if (value.empty()) return {};
  auto v = plainValue(value);
  return v ? std::move(v->text) : std::string(value);
}

}  // namespace

std::optional<std::string> AliasMap::Find(std::string_view name) const {
  if (!block_) {
    auto it = map_.find(std::string(name));
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> out;
  blockLines(block_->lines, static_cast<std::size_t>(block_->indent),
             [&](std::string_view key, std::string_view value) {
               if (key != name) return true;
               out = blockText(value);
               return false;
             });
  return out;
}

const AliasMap::Map& AliasMap::All() const {
  if (!block_) return map_;
  std::call_once(block_->once, [b = block_.get()] {
    blockLines(b->lines, static_cast<std::size_t>(b->indent), [b](std::string_view key, std::string_view value) {
      b->decoded.emplace(std::string(key), blockText(value));
      return true;
    });
  });
  return block_->decoded;
}

AliasMap::Map& AliasMap::Edit() {
  if (block_) {
    map_ = All();
    block_.reset();
  }
  return map_;
}

}  // namespace vn::settings
