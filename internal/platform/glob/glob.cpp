/*
 * Compiles a glob pattern into a tree of tokens and matches whole names against it by
 * backtracking. The parser walks the text with one cursor that its methods share, and calls itself
 * for each alternative in braces. Match turns the name into code points with the same decoder the
 * parser uses, so `?` takes one character, not one byte. No character is treated as a separator:
 * `*`, `?` and negated classes can take '/' too.
 */
#include "internal/platform/glob/glob.h"

#include <utility>
#include <vector>

namespace vn::platform::glob {

namespace {

enum class kind { literal, any, one, cls, alt };

// Both ends are included; a single character is stored with lo equal to hi.
struct range {
  char32_t lo, hi;
};

}  // namespace

// A sequence of tokens; an alternative holds several sequences.
struct Pattern::node {
  // Which fields count depends on `k`: `ch` for a literal, `negated` and `ranges` for a class,
  // `alts` for an alternative. The other two kinds use none of them.
  struct token {
    kind k = kind::literal;
    char32_t ch = 0;
    bool negated = false;
    std::vector<range> ranges;
    std::vector<node> alts;
  };
  std::vector<token> tokens;
};

namespace {

using node = Pattern::node;
using token = Pattern::node::token;

// The code point at `i` (invalid bytes stand for themselves).
char32_t decode(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len <= 1 || i + static_cast<std::size_t>(len) > s.size()) {
    ++i;
    return b;
  }
  // The mask strips the length bits of the lead byte. For 0xC3 0xA9, len is 2 and c starts as 3;
  // then 3 << 6 | 0x29 gives 0xE9.
  char32_t c = b & (0x7f >> len);
  for (int k = 1; k < len; ++k) {
    auto n = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((n & 0xc0) != 0x80) {
      // Only the lead byte is consumed, so the byte that broke the sequence is decoded afresh by
      // the next call.
      ++i;
      return b;
    }
    c = (c << 6) | (n & 0x3f);
  }
  i += static_cast<std::size_t>(len);
  return c;
}

struct parser {
  std::string_view s;
  std::size_t i = 0;

  Error fail(std::string_view why) const { return errors::New("invalid glob pattern: " + std::string(why)); }

  // Reads tokens up to the end, or inside an alternative up to "," or "}".
  Result<node> sequence(bool inAlt) {
    node out;
    while (i < s.size()) {
      char c = s[i];
      // The delimiter stays unread for the caller to inspect. Outside braces "," and "}" are plain
      // literals.
      if (inAlt && (c == ',' || c == '}')) return out;
      token t;
      if (c == '*') {
        ++i;
        t.k = kind::any;
      } else if (c == '?') {
        ++i;
        t.k = kind::one;
      } else if (c == '[') {
        ++i;
        auto r = cls(t);
        if (r) return Fail(r);
      } else if (c == '{') {
        ++i;
        t.k = kind::alt;
        for (;;) {
          // An empty part is valid and matches nothing at all, so "a{b,}" accepts both "ab" and
          // "a".
          auto part = sequence(true);
          if (!part) return Fail(part.error());
          t.alts.push_back(std::move(*part));
          if (i >= s.size()) return Fail(fail("unclosed {"));
          if (s[i++] == '}') break;
        }
      } else if (c == '\\') {
        ++i;
        if (i >= s.size()) return Fail(fail("trailing \\"));
        t.ch = decode(s, i);
      } else {
        t.ch = decode(s, i);
      }
      out.tokens.push_back(std::move(t));
    }
    return out;
  }

  Error cls(token& t) {
    t.k = kind::cls;
    if (i < s.size() && s[i] == '!') {
      t.negated = true;
      ++i;
    }
    bool first = true;
    // A "]" in first place, also right after "!", is a member and does not close the class: "[]a]"
    // holds "]" and "a".
    while (i < s.size() && (first || s[i] != ']')) {
      first = false;
      char32_t lo = 0;
      if (s[i] == '\\') {
        ++i;
        if (i >= s.size()) break;
      }
      lo = decode(s, i);
      char32_t hi = lo;
      // A "-" just before the closing "]" is an ordinary member: "[a-]" holds "a" and "-", while
      // "[a-c]" stores one range.
      if (i + 1 < s.size() && s[i] == '-' && s[i + 1] != ']') {
        ++i;
        if (s[i] == '\\') {
          ++i;
          if (i >= s.size()) break;
        }
        hi = decode(s, i);
        if (hi < lo) return fail("reversed range");
      }
      t.ranges.push_back({lo, hi});
    }
    if (i >= s.size()) return fail("unclosed [");
    ++i;  // "]"
    return {};
  }
};

bool inClass(const token& t, char32_t c) {
  bool hit = false;
  for (const auto& r : t.ranges) {
    if (c >= r.lo && c <= r.hi) {
      hit = true;
      break;
    }
  }
  return hit != t.negated;
}

// Matches tokens[k..] followed by `rest` (the tokens after an enclosing
// alternative) against name[p..].
struct matcher {
  const std::vector<char32_t>& name;

  bool match(const std::vector<const node*>& stack, std::vector<std::size_t>& at, std::size_t p) const {
    // Walk the innermost sequence; when it ends, continue with its parent.
    std::size_t depth = stack.size();
    while (depth > 0 && at[depth - 1] >= stack[depth - 1]->tokens.size()) --depth;
    // All open sequences are used up, so the match holds only if the whole name is too.
    if (depth == 0) return p == name.size();
    const node* seq = stack[depth - 1];
    std::size_t k = at[depth - 1];
    const token& t = seq->tokens[k];
    // Each step works on its own copies, cut to the live depth, so a failed branch leaves the
    // caller's positions intact for the next try.
    std::vector<const node*> st(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(depth));
    std::vector<std::size_t> pos(at.begin(), at.begin() + static_cast<std::ptrdiff_t>(depth));
    pos[depth - 1] = k + 1;
    switch (t.k) {
      case kind::literal: return p < name.size() && name[p] == t.ch && match(st, pos, p + 1);
      case kind::one: return p < name.size() && match(st, pos, p + 1);
      case kind::cls: return p < name.size() && inClass(t, name[p]) && match(st, pos, p + 1);
      case kind::any:
        // Starts at q = p, so `*` may take nothing, and tries longer stretches up to the end of
        // the name.
        for (std::size_t q = p; q <= name.size(); ++q) {
          if (match(st, pos, q)) return true;
        }
        return false;
      case kind::alt:
        for (const auto& a : t.alts) {
          auto st2 = st;
          auto pos2 = pos;
          // The parent's position already points past the alternative, so matching resumes there
          // once the branch ends. With "{a,b}c" and "bc", branch "a" fails, "b" takes the first
          // character, and the root goes on at its token 1, "c".
          st2.push_back(&a);
          pos2.push_back(0);
          if (match(st2, pos2, p)) return true;
        }
        return false;
    }
    return false;
  }
};

}  // namespace

Result<Pattern> Pattern::Compile(std::string_view text) {
  parser p{text};
  auto root = p.sequence(false);
  if (!root) return Fail(root.error());
  Pattern out;
  out.text_ = std::string(text);
  out.root_ = std::make_shared<const node>(std::move(*root));
  return out;
}

bool Pattern::Match(std::string_view name) const {
  // A pattern without a compiled tree matches no name, not even an empty one.
  if (!root_) return false;
  std::vector<char32_t> cps;
  cps.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) cps.push_back(decode(name, i));
  std::vector<const node*> stack{root_.get()};
  std::vector<std::size_t> at{0};
  return matcher{cps}.match(stack, at, 0);
}

}  // namespace vn::platform::glob
