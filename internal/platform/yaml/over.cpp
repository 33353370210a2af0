// Rewriting a block mapping over the text it was read from: the text is cut
// into the spans of its entries (each with the comment lines above it), and
// the new text is made of those spans where a value is unchanged and of fresh
// text where it is not.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/mark.h>

#include "internal/platform/yaml/subset.h"
#include "internal/platform/yaml/yaml.h"

namespace vn::yaml {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// An anchor ("&name") or an alias ("*name") in the text.
struct overToken {
  bool alias = false;
  std::size_t pos = 0;
  std::size_t length = 0;
  std::string name;
  bool inFlow = false;
  int def = -1;  // of an alias: the anchor it names
  // Of an anchor on a scalar or a flow collection that ends on its line: its
  // end, so that "&name value" can move to an alias that comes before it.
  std::size_t movableEnd = kNone;
  bool quoted = false;  // that value is quoted or a flow collection, and so may stand in one
  // Of an anchor that ends its key's line, on a block collection below it:
  // the lines of that collection and the column of the key, so that the
  // collection can move below an alias before it.
  std::size_t bodyBegin = kNone, bodyEnd = kNone;
  int keyIndent = 0;
  bool hasNode = false;
  Node node;  // of an anchor: the node it names
};

// Line arithmetic and the scanning of scalars in the source text.
class overText {
 public:
  explicit overText(std::string_view s) : s(s) {}
  std::string_view s;

  std::size_t lineStart(std::size_t p) const {
    if (p == 0) return 0;
    const auto nl = s.rfind('\n', p - 1);
    return nl == kNone ? 0 : nl + 1;
  }
  std::size_t lineEnd(std::size_t p) const {
    const auto nl = s.find('\n', p);
    return nl == kNone ? s.size() : nl;
  }
  std::size_t nextLine(std::size_t p) const { return std::min(lineEnd(p) + 1, s.size()); }

  // Only spaces from b to the end of the line.
  bool blankFrom(std::size_t b) const {
    for (std::size_t i = b; i < s.size() && s[i] != '\n'; ++i)
      if (s[i] != ' ') return false;
    return true;
  }
  // Spaces and then a comment, or only spaces, from b to the end of the line.
  bool commentOrBlankFrom(std::size_t b) const {
    std::size_t i = b;
    while (i < s.size() && s[i] == ' ') ++i;
    return i == s.size() || s[i] == '\n' || (s[i] == '#' && (i == b ? b == lineStart(b) || s[b - 1] == ' ' : true));
  }
  // The line at ls is a comment indented at most maxIndent.
  bool commentLine(std::size_t ls, int maxIndent) const {
    std::size_t i = ls;
    while (i < s.size() && s[i] == ' ') ++i;
    return i < s.size() && s[i] == '#' && static_cast<int>(i - ls) <= maxIndent;
  }
  // A document marker at the start of the line at ls.
  bool markerLine(std::size_t ls) const {
    const auto line = s.substr(ls, lineEnd(ls) - ls);
    return line.starts_with("...") || line.starts_with("---");
  }

  // Past the closing quote of the quoted scalar at p, over line breaks too.
  std::size_t quotedEnd(std::size_t p) const {
    const char q = s[p];
    for (std::size_t i = p + 1; i < s.size(); ++i) {
      if (q == '"' && s[i] == '\\') {
        ++i;
        continue;
      }
      if (s[i] != q) continue;
      if (q == '\'' && i + 1 < s.size() && s[i + 1] == '\'') {
        ++i;
        continue;
      }
      return i + 1;
    }
    return kNone;
  }

  // Past the anchors and tags at p and the spaces after them.
  std::size_t skipProperties(std::size_t p, std::size_t end) const {
    while (p < end && (s[p] == '&' || s[p] == '!')) {
      while (p < end && s[p] != ' ') ++p;
      while (p < end && s[p] == ' ') ++p;
    }
    return p;
  }

  // The end of the value at p when it ends on its line (a scalar, an alias
  // or a flow collection), else kNone.
  std::size_t oneLineEnd(std::size_t p) const {
    const std::size_t end = lineEnd(p);
    p = skipProperties(p, end);
    if (p >= end) return kNone;
    const char c = s[p];
    if (c == '|' || c == '>') return kNone;
    if (c == '"' || c == '\'') {
      const auto q = quotedEnd(p);
      return q == kNone || q > end ? kNone : q;
    }
    if (c == '[' || c == '{') {
      int depth = 0;
      for (std::size_t i = p; i < end; ++i) {
        if (s[i] == '"' || s[i] == '\'') {
          const auto q = quotedEnd(i);
          if (q == kNone || q > end) return kNone;
          i = q - 1;
        } else if (s[i] == '[' || s[i] == '{') {
          ++depth;
        } else if ((s[i] == ']' || s[i] == '}') && --depth == 0) {
          return i + 1;
        } else if (s[i] == '#' && s[i - 1] == ' ') {
          return kNone;
        }
      }
      return kNone;
    }
    std::size_t i = p;
    while (i < end && !(s[i] == '#' && s[i - 1] == ' ')) ++i;
    while (i > p && s[i - 1] == ' ') --i;
    return i;
  }

  // The "&name" or "*name" at p: its name ends at a space or a flow indicator.
  std::string tokenName(std::size_t p) const {
    std::size_t i = p + 1;
    while (i < s.size() && s[i] != ' ' && s[i] != '\n' && s[i] != '\t' && s[i] != ',' && s[i] != '[' && s[i] != ']' &&
           s[i] != '{' && s[i] != '}')
      ++i;
    return std::string(s.substr(p + 1, i - p - 1));
  }
};

// Collects the anchors and aliases of the text, in their order.
class overTokens : public YAML::EventHandler {
 public:
  explicit overTokens(const overText& t) : t_(t) {}

  std::vector<overToken> tokens;
  bool ok = true;

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnAnchor(const YAML::Mark& mark, const std::string& name) override {
    const auto pos = static_cast<std::size_t>(mark.pos);
    inside(pos);
    if (pos >= t_.s.size() || t_.s[pos] != '&' || t_.tokenName(pos) != name || !inOrder(pos)) ok = false;
    overToken a;
    a.pos = pos;
    a.length = name.size() + 1;
    a.name = name;
    a.inFlow = flow_ > 0;
    anchors_[name] = static_cast<int>(tokens.size());
    pending_ = static_cast<int>(tokens.size());
    tokens.push_back(std::move(a));
  }
  void OnNull(const YAML::Mark&, YAML::anchor_t) override { pending_ = -1; }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override {
    pending_ = -1;
    const auto pos = static_cast<std::size_t>(mark.pos);
    inside(pos);
    if (pos >= t_.s.size() || t_.s[pos] != '*' || !inOrder(pos)) {
      ok = false;
      return;
    }
    overToken a;
    a.alias = true;
    a.pos = pos;
    a.name = t_.tokenName(pos);
    a.length = a.name.size() + 1;
    a.inFlow = flow_ > 0;
    if (auto it = anchors_.find(a.name); it != anchors_.end()) a.def = it->second;
    else ok = false;
    tokens.push_back(std::move(a));
  }
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {
    if (pending_ >= 0) {
      auto& a = tokens[static_cast<std::size_t>(pending_)];
      a.movableEnd = t_.oneLineEnd(a.pos);
      const auto at = t_.skipProperties(a.pos, t_.lineEnd(a.pos));
      a.quoted = at < t_.s.size() && (t_.s[at] == '"' || t_.s[at] == '\'');
    }
    pending_ = -1;
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value style) override {
    open(style);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value style) override {
    open(style);
  }

  // A token inside an anchored flow collection keeps it where it is.
  void inside(std::size_t pos) {
    for (const int i : open_) {
      auto& t = tokens[static_cast<std::size_t>(i)];
      if (t.movableEnd != kNone && pos < t.movableEnd) t.movableEnd = kNone;
    }
    std::erase_if(open_, [&](int i) {
      const auto end = tokens[static_cast<std::size_t>(i)].movableEnd;
      return end == kNone || end <= pos;
    });
  }
  void OnMapEnd() override { close(); }

 private:
  void open(YAML::EmitterStyle::value style) {
    if (pending_ >= 0 && style == YAML::EmitterStyle::Flow) {
      // A flow collection on one line moves as a scalar does, and may
      // stand in another flow collection.
      auto& a = tokens[static_cast<std::size_t>(pending_)];
      a.movableEnd = t_.oneLineEnd(a.pos);
      a.quoted = true;
      if (a.movableEnd != kNone) open_.push_back(pending_);
    }
    pending_ = -1;
    styles_.push_back(style == YAML::EmitterStyle::Flow);
    if (styles_.back()) ++flow_;
  }
  void close() {
    if (styles_.empty()) return;
    if (styles_.back()) --flow_;
    styles_.pop_back();
  }

  // Tokens come in the order of the text.
  bool inOrder(std::size_t pos) const { return tokens.empty() || tokens.back().pos < pos; }

  const overText& t_;
  std::map<std::string, int> anchors_;
  std::vector<bool> styles_;
  std::vector<int> open_;  // anchored flow collections that may still hold tokens
  int flow_ = 0;
  int pending_ = -1;
};

struct overMap;

// One entry of a block mapping and its span: the comment lines above it,
// its key's line, its value's lines and the blank lines after it.
struct overEntry {
  std::string key;
  Node value;
  std::size_t begin = 0;    // the first comment line above it, else its key's line
  std::size_t keyLine = 0;  // the start of its key's line
  std::size_t keyEnd = 0;   // past that line's break
  std::size_t afterColon = 0;
  std::size_t end = 0;                // where the next entry's span starts
  std::size_t blanks = 0;             // the blank lines that close the span
  std::string trailing;               // the comment at the end of the key's line, with the spaces before it
  std::shared_ptr<overMap> children;  // a block mapping as the value, taken apart too
};

struct overMap {
  int indent = 0;
  std::map<std::string, std::size_t, std::less<>> byKey;  // entry of each key
  int step = 4;                                           // how much deeper the level below stands, as the text has it
  bool stepSeen = false;
  std::vector<overEntry> entries;
};

class overReader {
 public:
  explicit overReader(const overText& t) : t_(t) {}

  // The entries of the block mapping m, whose text lies in [begin, end). At
  // the top, the comments before the first key are the head of the text and
  // those after the last entry its tail.
  bool mapOf(const Node& m, std::size_t begin, std::size_t end, overMap& out, std::size_t* head,
             std::size_t* tail) const {
    const std::string_view s = t_.s;
    if (!m.IsMap() || m.Style() != NodeStyle::Block || m.size() == 0) return false;
    if (!m.Tag().empty() && m.Tag() != "?") return false;
    const auto& entries = m.Entries();
    std::vector<std::size_t> pos;
    for (const auto& [k, v] : entries) {
      if (!k.IsScalar() || k.Mark().IsNull()) return false;
      const auto p = static_cast<std::size_t>(k.Mark().pos);
      if (p >= s.size() || (!pos.empty() && p <= pos.back()) || p < begin || p >= end) return false;
      const auto ls = t_.lineStart(p);
      if (s.substr(ls, p - ls).find_first_not_of(' ') != std::string_view::npos) return false;
      if (pos.empty()) out.indent = static_cast<int>(p - ls);
      else if (static_cast<int>(p - ls) != out.indent) return false;
      pos.push_back(p);
    }
    const std::size_t n = entries.size();
    // The last line that holds text of each entry: its key's line, or the
    // end of a quoted scalar that goes on over lines.
    std::vector<std::size_t> last(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t limit = i + 1 < n ? pos[i + 1] : end;
      std::size_t reach = pos[i];
      std::set<std::pair<int, int>> seen;
      quotedReach(entries[i].second, pos[i], limit, reach, seen);
      last[i] = t_.nextLine(reach);
    }
    std::vector<std::size_t> starts(n);
    starts[0] = head ? t_.lineStart(pos[0]) : begin;
    if (head) *head = starts[0];
    for (std::size_t i = 1; i < n; ++i) starts[i] = above(t_.lineStart(pos[i]), last[i - 1], out.indent, false);
    std::size_t finish = end;
    if (tail) finish = *tail = above(end, last[n - 1], out.indent, true);
    for (std::size_t i = 0; i < n; ++i) {
      overEntry e;
      e.key = entries[i].first.Scalar();
      e.value = entries[i].second;
      e.begin = starts[i];
      e.keyLine = t_.lineStart(pos[i]);
      e.keyEnd = t_.nextLine(pos[i]);
      e.end = i + 1 < n ? starts[i + 1] : finish;
      if (e.keyEnd > e.end) return false;
      if (!keyLine(e, pos[i])) return false;
      out.byKey.emplace(e.key, out.entries.size());
      out.entries.push_back(std::move(e));
    }
    // Fresh levels below stand as the text's own do.
    for (const auto& e : out.entries)
      if (e.children) {
        out.step = std::max(1, e.children->indent - out.indent);
        out.stepSeen = true;
        break;
      }
    return true;
  }

 private:
  const overText& t_;

  // Extends reach past every quoted scalar of n that starts in [from, limit).
  void quotedReach(const Node& n, std::size_t from, std::size_t limit, std::size_t& reach,
                   std::set<std::pair<int, int>>& seen) const {
    const Mark m = n.Mark();
    if (m.IsNull() || !seen.insert({m.pos, static_cast<int>(n.Type())}).second) return;
    const auto p = static_cast<std::size_t>(m.pos);
    if (p < from || p >= limit) return;
    reach = std::max(reach, p);
    if (n.IsScalar()) {
      const auto at = t_.skipProperties(p, t_.s.size());
      if (at < t_.s.size() && (t_.s[at] == '"' || t_.s[at] == '\'')) {
        const auto q = t_.quotedEnd(at);
        if (q != kNone) reach = std::max(reach, q - 1);
      }
    }
    for (const auto& [k, v] : n.Entries()) {
      quotedReach(k, from, limit, reach, seen);
      quotedReach(v, from, limit, reach, seen);
    }
    for (const auto& item : n.Items()) quotedReach(item, from, limit, reach, seen);
  }

  // Where the comment lines just above the line at from begin (blank lines
  // among them, not before them), looking no further up than floor. At the
  // tail, document markers count as such lines too.
  std::size_t above(std::size_t from, std::size_t floor, int indent, bool tail) const {
    std::size_t found = from;
    for (std::size_t p = from; p > floor;) {
      const std::size_t ls = t_.lineStart(p - 1);
      if (ls < floor) break;
      if (t_.blankFrom(ls)) {
        p = ls;
        continue;
      }
      if (!t_.commentLine(ls, indent) && !(tail && t_.markerLine(ls))) break;
      found = p = ls;
    }
    return found;
  }

  int indentOf(const overEntry& e) const {
    return static_cast<int>(t_.s.find_first_not_of(' ', e.keyLine) - e.keyLine);
  }

  // The key's line: the comment at its end, a block mapping below it, and
  // the blank lines that end the span.
  bool keyLine(overEntry& e, std::size_t keyPos) const {
    const std::string_view s = t_.s;
    const std::size_t lineEnd = t_.lineEnd(keyPos);
    std::size_t colon;
    if (s[keyPos] == '"' || s[keyPos] == '\'') {
      colon = t_.quotedEnd(keyPos);
      if (colon == kNone || colon > lineEnd) return false;
      while (colon < lineEnd && s[colon] == ' ') ++colon;
    } else {
      colon = keyPos;
      while (colon < lineEnd && !(s[colon] == ':' && (colon + 1 == lineEnd || s[colon + 1] == ' '))) ++colon;
    }
    if (colon >= lineEnd || s[colon] != ':') return false;
    const std::size_t after = colon + 1;
    e.afterColon = after;
    std::size_t b = e.end;
    while (b > e.keyEnd && t_.blankFrom(t_.lineStart(b - 1))) b = t_.lineStart(b - 1);
    e.blanks = b;
    auto comment = [&](std::size_t from) {
      const auto hash = s.substr(from, lineEnd - from).find('#');
      return hash == std::string_view::npos ? std::string() : std::string(s.substr(from, lineEnd - from));
    };
    if (t_.commentOrBlankFrom(after)) {
      e.trailing = comment(after);
      const Node& v = e.value;
      if (v.IsMap() && v.Style() == NodeStyle::Block && (v.Tag().empty() || v.Tag() == "?") && !v.Mark().IsNull() &&
          static_cast<std::size_t>(v.Mark().pos) >= e.keyEnd) {
        auto children = std::make_shared<overMap>();
        if (mapOf(v, e.keyEnd, e.end, *children, nullptr, nullptr)) e.children = std::move(children);
        // A level with no level below takes its own depth as the step.
        if (e.children && !e.children->stepSeen) e.children->step = std::max(1, e.children->indent - indentOf(e));
      }
      return true;
    }
    // A value on the key's line keeps the comment after it when it ends
    // there and nothing but comments follows in the span.
    std::size_t at = after;
    while (at < lineEnd && s[at] == ' ') ++at;
    if (const std::size_t header = t_.skipProperties(at, lineEnd);
        header < lineEnd && (s[header] == '|' || s[header] == '>')) {
      // A block scalar's header: the comment after its indicators.
      std::size_t i = header + 1;
      while (i < lineEnd && (s[i] == '-' || s[i] == '+' || (s[i] >= '1' && s[i] <= '9'))) ++i;
      if (t_.commentOrBlankFrom(i)) e.trailing = comment(i);
      return true;
    }
    const std::size_t valueEnd = t_.oneLineEnd(at);
    if (valueEnd == kNone || !t_.commentOrBlankFrom(valueEnd)) return true;
    for (std::size_t ls = e.keyEnd; ls < e.end; ls = t_.nextLine(ls))
      if (!t_.commentOrBlankFrom(ls)) return true;
    e.trailing = comment(valueEnd);
    return true;
  }
};

// Text to write: a span of the source or fresh text.
struct overPiece {
  bool source = false;
  std::size_t b = 0, e = 0;
  std::string text;
};

class overWriter {
 public:
  overWriter(const overText& text, int step) : s_(text.s), text_(text), step_(step) {}

  bool failed = false;

  void source(std::size_t b, std::size_t e) {
    if (b < e) pieces_.push_back({true, b, e, {}});
  }

  void entries(const std::vector<Entry>& out, const overMap& m) {
    for (const auto& entry : out) {
      const auto& [k, v] = entry;
      const auto found = m.byKey.find(k);
      const overEntry* se = found == m.byKey.end() ? nullptr : &m.entries[found->second];
      if (!se) {
        if (!v.optional) fresh(entry, m.indent, m.step, "");
        continue;
      }
      if (Same(v, se->value)) {
        source(se->begin, se->end);
        continue;
      }
      // A default set by the change goes with its comments.
      if (v.optional) continue;
      if (v.t == Out::T::Map && !v.entries.empty() && se->children) {
        source(se->begin, se->keyEnd);
        entries(v.entries, *se->children);
        continue;
      }
      source(se->begin, se->keyLine);
      fresh(entry, m.indent, m.step, se->trailing);
      source(se->blanks, se->end);
    }
  }

  // The text of the pieces, with every alias that would name another node
  // than it did, or none, made good.
  std::optional<std::string> join(std::vector<overToken>& tokens) const {
    // Source pieces never overlap: each token lies in one piece or none.
    std::vector<std::pair<std::size_t, std::size_t>> starts;  // begin, piece
    for (std::size_t p = 0; p < pieces_.size(); ++p)
      if (pieces_[p].source) starts.emplace_back(pieces_[p].b, p);
    std::sort(starts.begin(), starts.end());
    std::vector<int> pieceOf(tokens.size(), -1);
    std::vector<std::vector<std::size_t>> inPiece(pieces_.size());
    for (std::size_t t = 0; t < tokens.size(); ++t) {
      auto it = std::upper_bound(starts.begin(), starts.end(), std::make_pair(tokens[t].pos, pieces_.size()));
      if (it == starts.begin()) continue;
      const std::size_t p = std::prev(it)->second;
      if (tokens[t].pos >= pieces_[p].e) continue;
      pieceOf[t] = static_cast<int>(p);
      inPiece[p].push_back(t);
    }
    std::map<std::string, int> bound;
    std::set<int> moved;
    std::string out;
    for (std::size_t p = 0; p < pieces_.size(); ++p) {
      const overPiece& piece = pieces_[p];
      if (!out.empty() && out.back() != '\n' && (!piece.source || piece.b == 0 || s_[piece.b - 1] == '\n')) out += '\n';
      if (!piece.source) {
        out += piece.text;
        continue;
      }
      std::size_t cursor = piece.b;
      for (const std::size_t t : inPiece[p]) {
        if (tokens[t].pos < cursor) continue;
        const overToken& tok = tokens[t];
        const int self = static_cast<int>(t);
        if (!tok.alias) {
          auto it = bound.find(tok.name);
          if (moved.count(self) && it != bound.end() && it->second == self) {
            // Its anchor went up to the first alias: this is an alias now.
            out.append(s_.substr(cursor, tok.pos - cursor));
            out += "*" + tok.name;
            if (tok.bodyBegin != kNone) {
              // The rest of the key's line stays, the lines below went along.
              out.append(s_.substr(tok.pos + tok.length, tok.bodyBegin - tok.pos - tok.length));
              if (out.back() != '\n') out += '\n';
              cursor = tok.bodyEnd;
            } else {
              cursor = tok.movableEnd;
            }
            continue;
          }
          bound[tok.name] = self;
          continue;
        }
        if (auto it = bound.find(tok.name); it != bound.end() && it->second == tok.def) continue;
        const overToken& def = tokens[static_cast<std::size_t>(tok.def)];
        out.append(s_.substr(cursor, tok.pos - cursor));
        const bool later = pieceOf[static_cast<std::size_t>(tok.def)] > static_cast<int>(p);
        if (later && def.movableEnd != kNone && (!tok.inFlow || def.quoted)) {
          out.append(s_.substr(def.pos, def.movableEnd - def.pos));
          bound[tok.name] = tok.def;
          moved.insert(tok.def);
          cursor = tok.pos + tok.length;
          continue;
        }
        const std::size_t aliasEnd = text_.lineEnd(tok.pos);
        const int defPiece = pieceOf[static_cast<std::size_t>(tok.def)];
        if (later && def.bodyBegin != kNone && !tok.inFlow && !out.empty() && out.back() == ' ' &&
            text_.commentOrBlankFrom(tok.pos + tok.length) &&
            def.bodyEnd <= pieces_[static_cast<std::size_t>(defPiece)].e) {
          // The block goes below the alias with its anchor, shifted to the
          // alias's column, comments and all.
          const std::size_t ls = text_.lineStart(tok.pos);
          const int indent = static_cast<int>(s_.find_first_not_of(' ', ls) - ls);
          out += "&" + tok.name;
          out.append(s_.substr(tok.pos + tok.length, aliasEnd - tok.pos - tok.length));
          out += '\n';
          out += shifted(def.bodyBegin, def.bodyEnd, indent - def.keyIndent);
          if (out.back() != '\n') out += '\n';
          bound[tok.name] = tok.def;
          moved.insert(tok.def);
          cursor = std::min(aliasEnd + 1, s_.size());
          continue;
        }
        if (!def.hasNode) return std::nullopt;
        // The value is written out with the anchor, so that the aliases
        // after it stay aliases (and a block collection stays one for them).
        const Node& n = def.node;
        bound[tok.name] = tok.def;
        const std::size_t lineEnd = text_.lineEnd(tok.pos);
        if (!tok.inFlow && (n.IsMap() || n.IsSequence()) && n.Style() != NodeStyle::Flow && n.size() > 0 &&
            !out.empty() && out.back() == ' ' && text_.commentOrBlankFrom(tok.pos + tok.length)) {
          // A block collection below the key or "-" it stands after; its
          // tag before, the comment at the end of the line after the anchor.
          const std::size_t ls = text_.lineStart(tok.pos);
          const int indent = static_cast<int>(s_.find_first_not_of(' ', ls) - ls);
          std::string block = WriteValue(n, indent, step_);
          block.pop_back();
          const std::size_t nl = block.find('\n');
          out.pop_back();
          out += " &" + tok.name + block.substr(0, nl);
          out.append(s_.substr(tok.pos + tok.length, lineEnd - tok.pos - tok.length));
          out += block.substr(nl);
          cursor = lineEnd;
          continue;
        }
        out += "&" + tok.name + " " + Inline(n);
        cursor = tok.pos + tok.length;
      }
      out.append(s_.substr(cursor, piece.e - cursor));
    }
    return out;
  }

 private:
  std::string_view s_;
  const overText& text_;
  int step_;
  std::vector<overPiece> pieces_;

  // The lines [b, e) moved delta columns.
  std::string shifted(std::size_t b, std::size_t e, int delta) const {
    std::string out;
    for (std::size_t ls = b; ls < e;) {
      const std::size_t le = std::min(text_.lineEnd(ls), e);
      std::string_view line = s_.substr(ls, le - ls);
      if (delta >= 0 && !line.empty()) out.append(static_cast<std::size_t>(delta), ' ');
      if (delta < 0) {
        const auto spaces = std::min(line.find_first_not_of(' '), line.size());
        line.remove_prefix(std::min(spaces, static_cast<std::size_t>(-delta)));
      }
      out.append(line);
      if (le < e) out += '\n';
      ls = le + 1;
    }
    return out;
  }

  // The entry written afresh at indent, with the comment that ended its
  // key's line.
  void fresh(const Entry& entry, int indent, int step, const std::string& trailing) {
    auto text = WriteEntries({entry}, indent, step);
    if (!text) {
      failed = true;
      return;
    }
    if (!trailing.empty()) text->insert(text->find('\n'), trailing);
    pieces_.push_back({false, 0, 0, std::move(*text)});
  }
};

// Marks the anchors that end their key's line over a block collection,
// with no other anchor or alias inside it, as ones that can move.
void markBlockAnchors(const overMap& m, const overText& t, std::vector<overToken>& tokens,
                      const std::map<std::size_t, overToken*>& anchors) {
  for (const auto& e : m.entries) {
    if (e.children) markBlockAnchors(*e.children, t, tokens, anchors);
    std::size_t at = e.afterColon;
    while (at < t.s.size() && t.s[at] == ' ') ++at;
    const Node& v = e.value;
    if (at >= t.s.size() || t.s[at] != '&' || !(v.IsMap() || v.IsSequence()) || v.Style() == NodeStyle::Flow ||
        v.size() == 0)
      continue;
    auto it = anchors.find(at);
    if (it == anchors.end() || !t.commentOrBlankFrom(at + it->second->length) || e.blanks <= e.keyEnd) continue;
    auto next = std::lower_bound(tokens.begin(), tokens.end(), at + 1,
                                 [](const overToken& tok, std::size_t pos) { return tok.pos < pos; });
    if (next != tokens.end() && next->pos < e.blanks) continue;
    it->second->bodyBegin = e.keyEnd;
    it->second->bodyEnd = e.blanks;
    it->second->keyIndent = static_cast<int>(t.s.find_first_not_of(' ', e.keyLine) - e.keyLine);
  }
}

// Gives each anchor the node it names.
void attachNodes(const Node& n, std::map<std::size_t, overToken*>& anchors, std::set<std::pair<int, int>>& seen) {
  const Mark m = n.Mark();
  if (!m.IsNull()) {
    if (!seen.insert({m.pos, static_cast<int>(n.Type())}).second) return;
    if (auto it = anchors.find(static_cast<std::size_t>(m.pos)); it != anchors.end() && !it->second->hasNode) {
      it->second->node = n;
      it->second->hasNode = true;
    }
  }
  for (const auto& [k, v] : n.Entries()) attachNodes(k, anchors, seen), attachNodes(v, anchors, seen);
  for (const auto& item : n.Items()) attachNodes(item, anchors, seen);
}

}  // namespace

std::optional<std::string> WriteOver(const Out& top, std::string_view source, const Limits& limits) {
  const overText text(source);
  overTokens collected(text);
  // Text in the subset holds no anchor or alias; other text is read once for
  // its tree and its tokens.
  auto doc = ReadBlockSubset(source, limits);
  if (!doc) {
    auto slow = ReadByLibrary(source, limits, &collected);
    if (!slow || !collected.ok) return std::nullopt;
    doc = std::move(*slow);
  }
  if (doc->more) return std::nullopt;
  if (!doc->found) {
    // Only comments and blank lines: they stay at the head.
    auto fresh = Write(top);
    if (!fresh) return std::nullopt;
    std::string out(source);
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out + *fresh;
  }
  std::map<std::size_t, overToken*> anchors;
  for (auto& t : collected.tokens)
    if (!t.alias) anchors[t.pos] = &t;
  std::set<std::pair<int, int>> seen;
  attachNodes(doc->root, anchors, seen);

  overMap m;
  std::size_t head = 0, tail = 0;
  if (!overReader(text).mapOf(doc->root, 0, source.size(), m, &head, &tail)) return std::nullopt;
  markBlockAnchors(m, text, collected.tokens, anchors);
  overWriter w(text, m.step);
  w.source(0, head);
  w.entries(top.entries, m);
  w.source(tail, source.size());
  if (w.failed) return std::nullopt;
  return w.join(collected.tokens);
}

}  // namespace vn::yaml
