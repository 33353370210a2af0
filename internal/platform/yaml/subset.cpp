#include "internal/platform/yaml/subset.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "internal/platform/text/text.h"

namespace vn::yaml {
namespace {

// A node being read; it becomes a Node once its parent takes it.
using node = Node::Data;
using nodePtr = std::shared_ptr<node>;

// Deeper trees than this are left to the library, whose checks then apply.
constexpr int kSubsetDepth = 64;
// The library takes no implicit key that reaches further than 1024
// characters to its ":".
constexpr std::size_t kSubsetKeyWidth = 1000;

bool nullWord(std::string_view s) { return s == "~" || s == "null" || s == "Null" || s == "NULL"; }

// The escapes of one character in a double-quoted scalar, and what they mean.
constexpr std::string_view kEscaped = "0abtnvfre \"'/\\";
constexpr std::string_view kMeant{"\0\a\b\t\n\v\f\r\x1b \"'/\\", kEscaped.size()};

// The characters that make a plain scalar something else when they start it.
bool indicator(char c) { return std::string_view("-?:,[]{}#&*!|>'\"%@`").find(c) != std::string_view::npos; }

// A reader of the subset; every member that returns a node returns null when
// the text leaves the subset, and the library then reads it from the start.
class subsetReader {
 public:
  subsetReader(std::string_view s, const Limits& limits) : s_(s), limits_(limits) {}

  std::optional<Document> read() {
    if (!split() || cur_ == lines_.size()) return std::nullopt;
    nodePtr root = block(indent(lines_[cur_]));
    if (!root || cur_ != lines_.size()) return std::nullopt;
    Document doc;
    doc.found = true;
    doc.root = Node(std::move(root));
    return doc;
  }

 private:
  // A line with content: not blank, not only a comment.
  struct line {
    std::size_t start;  // of the line
    std::size_t begin;  // its first character that is not a space
    std::size_t end;    // before its line break
    int number;
  };

  std::string_view s_;
  Limits limits_;
  std::vector<line> lines_;
  std::size_t cur_ = 0;  // the line being read
  Mark end_;
  int depth_ = 0;
  std::size_t nodes_ = 0;

  static int indent(const line& l) { return static_cast<int>(l.begin - l.start); }

  Mark mark(const line& l, std::size_t at) const {
    Mark m;
    m.pos = static_cast<int>(at);
    m.line = l.number;
    m.column = static_cast<int>(at - l.start);
    return m;
  }

  // Only line feeds, printable ASCII and UTF-8 characters other than the
  // byte order mark and the Unicode line breaks; no document marker but one
  // "---" before the content.
  bool split() {
    if (s_.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    bool ascii = true, marker = false;
    int number = 0;
    for (std::size_t start = 0; start <= s_.size(); ++number) {
      std::size_t end = s_.find('\n', start);
      if (end == std::string_view::npos) end = s_.size();
      std::size_t begin = end;
      for (std::size_t i = start; i < end; ++i) {
        const auto c = static_cast<unsigned char>(s_[i]);
        if (c < 0x20 || c == 0x7f) return false;
        if (c >= 0x80) ascii = false;
        if (c != ' ' && begin == end) begin = i;
      }
      const auto text = s_.substr(begin, end - begin);
      if (begin == start && (text.starts_with("---") || text.starts_with("..."))) {
        if (marker || !lines_.empty() || !text.starts_with("---") ||
            text.find_first_not_of(' ', 3) != std::string_view::npos)
          return false;
        marker = true;
      } else if (begin != end && s_[begin] != '#') {
        lines_.push_back({start, begin, end, number});
      }
      if (end == s_.size()) {
        // Spaces or a comment after the last line break can move where the
        // library puts the end of the text, which a null value may carry.
        if (start != end && (lines_.empty() || lines_.back().start != start)) return false;
        break;
      }
      start = end + 1;
    }
    end_.pos = static_cast<int>(s_.size());
    end_.line = static_cast<int>(std::count(s_.begin(), s_.end(), '\n'));
    end_.column = 0;
    if (ascii) return true;
    if (!text::ValidUTF8(s_)) return false;
    for (std::string_view odd : {"\xEF\xBB\xBF", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"})
      if (s_.find(odd) != std::string_view::npos) return false;
    return true;
  }

  nodePtr make(const Mark& m) {
    if (++nodes_ > limits_.nodes) return nullptr;
    auto n = std::make_shared<node>();
    n->mark = m;
    return n;
  }

  nodePtr null(const Mark& m) { return make(m); }

  bool open() { return ++depth_ <= limits_.depth && depth_ <= kSubsetDepth; }

  // "-" followed by a space or the end of the line.
  bool entry(const line& l, std::size_t at) const {
    return at < l.end && s_[at] == '-' && (at + 1 == l.end || s_[at + 1] == ' ');
  }

  // A quoted scalar on one line from at, its text into out and end past its
  // closing quote; false for any other.
  bool quoted(const line& l, std::size_t at, std::string& out, std::size_t& end) const {
    const char q = s_[at];
    for (std::size_t i = at + 1; i < l.end; ++i) {
      const char c = s_[i];
      if (c == q) {
        if (q == '\'' && i + 1 < l.end && s_[i + 1] == '\'') {
          out += '\'';
          ++i;
          continue;
        }
        end = i + 1;
        return true;
      }
      if (c != '\\' || q == '\'') {
        out += c;
        continue;
      }
      if (++i == l.end) return false;
      if (const auto e = kEscaped.find(s_[i]); e != std::string_view::npos) {
        out += kMeant[e];
        continue;
      }
      // Of the others only the escapes of one ASCII byte, as the writer
      // makes them.
      auto hex = [](char h) {
        return h >= '0' && h <= '9'   ? h - '0'
               : h >= 'a' && h <= 'f' ? h - 'a' + 10
               : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                      : -1;
      };
      if (s_[i] != 'x' || i + 2 >= l.end) return false;
      const int hi = hex(s_[i + 1]), lo = hex(s_[i + 2]);
      if (hi < 0 || lo < 0 || hi > 7) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    return false;
  }

  // The end of the plain scalar from at: the end of the line, a comment, or
  // a ":" that ends a key.
  std::size_t plainEnd(const line& l, std::size_t at) const {
    std::size_t i = at;
    for (; i < l.end; ++i) {
      if (s_[i] == ':' && (i + 1 == l.end || s_[i + 1] == ' ')) break;
      if (s_[i] == '#' && s_[i - 1] == ' ') break;
    }
    return i;
  }

  bool plainStart(const line& l, std::size_t at) const {
    return !indicator(s_[at]) || (s_[at] == '-' && at + 1 < l.end && s_[at + 1] != ' ');
  }

  nodePtr scalarNode(const Mark& m, std::string text, const char* tag) {
    if (tag[0] == '?' && nullWord(text)) return null(m);
    nodePtr n = make(m);
    if (!n) return nullptr;
    n->type = NodeType::Scalar;
    n->scalar = std::move(text);
    n->tag = tag;
    return n;
  }

  enum class probe { key, other, leave };

  // The key that starts at at, with after past its ":".
  probe key(const line& l, std::size_t at, nodePtr& out, std::size_t& after) {
    std::string text;
    std::size_t end = 0;
    const char* tag = "?";
    if (s_[at] == '\'' || s_[at] == '"') {
      if (!quoted(l, at, text, end)) return probe::leave;
      tag = "!";
    } else {
      if (!plainStart(l, at)) return probe::other;
      end = plainEnd(l, at);
      if (end == l.end || s_[end] != ':') return probe::other;
      if (s_[end - 1] == ' ') return probe::leave;
      text.assign(s_.substr(at, end - at));
    }
    if (end == l.end || s_[end] != ':' || (end + 1 < l.end && s_[end + 1] != ' ')) return probe::other;
    if (end - at > kSubsetKeyWidth) return probe::leave;
    out = scalarNode(mark(l, at), std::move(text), tag);
    if (!out) return probe::leave;
    after = end + 1;
    return probe::key;
  }

  // A literal or folded block scalar whose header stands at at, its lines
  // below indented deeper than col: those of one indent, blank lines among
  // and after them, without the indicator of an indent, lines of spaces, a
  // folded line indented further or a folded scalar that keeps its end. The
  // current line moves past it.
  nodePtr blockScalar(const line& l, int col, std::size_t at) {
    const bool folded = s_[at] == '>';
    std::size_t i = at + 1;
    const char chomp = i < l.end && (s_[i] == '-' || s_[i] == '+') ? s_[i++] : ' ';
    if (folded && chomp == '+') return nullptr;
    std::size_t rest = i;
    while (rest < l.end && s_[rest] == ' ') ++rest;
    if (rest < l.end && (s_[rest] != '#' || rest == i)) return nullptr;
    std::string text;
    std::size_t blanks = 0, content = 0, end = l.end;
    int indent = -1;
    for (std::size_t start = l.end + 1;; start = end + 1) {
      if (start >= s_.size()) {
        end = s_.size();
        break;
      }
      end = s_.find('\n', start);
      // The last line ends in a line break: the text's end moves the scalar's.
      if (end == std::string_view::npos) return nullptr;
      if (end == start) {
        ++blanks;
        continue;
      }
      const std::size_t first = s_.find_first_not_of(' ', start);
      if (first >= end) return nullptr;
      const int spaces = static_cast<int>(first - start);
      if (indent < 0) {
        if (spaces <= col || blanks > 0) return nullptr;
        indent = spaces;
      } else if (spaces < indent) {
        // The scalar ends at a line that belongs to the collections around it.
        if (spaces > col) return nullptr;
        end = start;
        break;
      } else if (folded && spaces > indent) {
        return nullptr;
      }
      // Lines of a folded scalar join with a space, or with the blank lines
      // between them; a literal one keeps every line break.
      if (content > 0 && folded && blanks == 0) text += ' ';
      else if (content > 0) text.append(folded ? blanks : blanks + 1, '\n');
      text.append(s_.substr(start + static_cast<std::size_t>(indent), end - start - static_cast<std::size_t>(indent)));
      ++content;
      blanks = 0;
    }
    if (content == 0) return nullptr;
    if (chomp == ' ') text += '\n';
    if (chomp == '+') text.append(blanks + 1, '\n');
    nodePtr n = scalarNode(mark(l, at), std::move(text), "!");
    while (cur_ < lines_.size() && lines_[cur_].start < end) ++cur_;
    return n;
  }

  // The scalar that takes the rest of the line from at, up to a comment.
  nodePtr scalar(const line& l, std::size_t at) {
    std::size_t end = 0;
    nodePtr n;
    if ((s_[at] == '{' || s_[at] == '[') && at + 1 < l.end && s_[at + 1] == (s_[at] == '{' ? '}' : ']')) {
      // An empty flow collection: what the writer gives for an empty map or list.
      if (depth_ + 1 > limits_.depth) return nullptr;
      n = make(mark(l, at));
      if (!n) return nullptr;
      n->type = s_[at] == '{' ? NodeType::Map : NodeType::Sequence;
      n->tag = "?";
      n->style = NodeStyle::Flow;
      end = at + 2;
    } else if (s_[at] == '\'' || s_[at] == '"') {
      std::string text;
      if (!quoted(l, at, text, end)) return nullptr;
      n = scalarNode(mark(l, at), std::move(text), "!");
    } else {
      if (!plainStart(l, at)) return nullptr;
      end = plainEnd(l, at);
      if (end < l.end && s_[end] == ':') return nullptr;
      std::size_t last = end;
      while (s_[last - 1] == ' ') --last;
      n = scalarNode(mark(l, at), std::string(s_.substr(at, last - at)), "?");
    }
    std::size_t rest = end;
    while (rest < l.end && s_[rest] == ' ') ++rest;
    if (rest < l.end && (s_[rest] != '#' || s_[rest - 1] != ' ')) return nullptr;
    return n;
  }

  // The value after a key's ":" or a list's "-" at from; col is the column
  // of the map or list that holds it.
  nodePtr value(int col, std::size_t from, bool item) {
    const line& l = lines_[cur_];
    std::size_t at = from;
    while (at < l.end && s_[at] == ' ') ++at;
    if (at == l.end || s_[at] == '#') {
      // On the lines below, or nothing: a null where the next token starts.
      if (++cur_ == lines_.size()) return null(end_);
      const line& next = lines_[cur_];
      if (indent(next) > col) return block(indent(next));
      if (!item && indent(next) == col && entry(next, next.begin)) return seq(col);
      return null(mark(next, next.begin));
    }
    if (item) {
      if (entry(l, at)) return seq(static_cast<int>(at - l.start));
      nodePtr k;
      std::size_t after = 0;
      switch (key(l, at, k, after)) {
        case probe::key: return map(static_cast<int>(at - l.start), k, after);
        case probe::leave: return nullptr;
        case probe::other: break;
      }
    }
    if (s_[at] == '|' || s_[at] == '>') return blockScalar(l, col, at);
    nodePtr n = scalar(l, at);
    if (!n) return nullptr;
    // A line below that is indented further would continue the scalar.
    if (++cur_ < lines_.size() && indent(lines_[cur_]) > col) return nullptr;
    return n;
  }

  // The map or list whose first entry is at col of the current line.
  nodePtr block(int col) {
    const line& l = lines_[cur_];
    if (entry(l, l.start + col)) return seq(col);
    nodePtr k;
    std::size_t after = 0;
    if (key(l, l.start + col, k, after) != probe::key) return nullptr;
    return map(col, k, after);
  }

  // A block map at col whose first key, read already, ends before after.
  nodePtr map(int col, nodePtr first, std::size_t after) {
    if (!open()) return nullptr;
    nodePtr m = make(first->mark);
    if (!m) return nullptr;
    m->type = NodeType::Map;
    m->tag = "?";
    m->style = NodeStyle::Block;
    std::vector<std::string_view> keys;
    for (nodePtr k = std::move(first);;) {
      nodePtr v = value(col, after, false);
      if (!v) return nullptr;
      m->entries.emplace_back(Node(k), Node(std::move(v)));
      if (k->type == NodeType::Scalar) keys.push_back(m->entries.back().first.Scalar());
      if (cur_ == lines_.size()) break;
      const line& next = lines_[cur_];
      if (indent(next) < col) break;
      if (indent(next) > col || key(next, next.begin, k, after) != probe::key) return nullptr;
    }
    // A key given twice is the library's error to report.
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return nullptr;
    --depth_;
    return m;
  }

  // A block list whose first "-" is at col of the current line.
  nodePtr seq(int col) {
    if (!open()) return nullptr;
    const line& l = lines_[cur_];
    nodePtr s = make(mark(l, l.start + col));
    if (!s) return nullptr;
    s->tag = "?";
    s->type = NodeType::Sequence;
    s->style = NodeStyle::Block;
    while (true) {
      nodePtr v = value(col, lines_[cur_].start + col + 1, true);
      if (!v) return nullptr;
      s->items.emplace_back(std::move(v));
      if (cur_ == lines_.size()) break;
      const line& next = lines_[cur_];
      if (indent(next) > col) return nullptr;
      // The map this list is the value of goes on at the same column.
      if (indent(next) < col || !entry(next, next.begin)) break;
    }
    --depth_;
    return s;
  }
};

void describe(const Node& n, int depth, std::string& out) {
  const Mark m = n.Mark();
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += fmt::format("type {} tag {} style {} at {}/{}/{}", static_cast<int>(n.Type()), text::Quote(n.Tag()),
                     static_cast<int>(n.Style()), m.pos, m.line, m.column);
  if (n.IsScalar()) out += " " + text::Quote(n.Scalar());
  out += '\n';
  for (const auto& [key, value] : n.Entries()) {
    describe(key, depth + 1, out);
    describe(value, depth + 2, out);
  }
  for (const auto& item : n.Items()) describe(item, depth + 1, out);
}

}  // namespace

std::string Describe(const Document& doc) {
  std::string out = fmt::format("found {} more {}\n", doc.found, doc.more);
  if (doc.found) describe(doc.root, 0, out);
  return out;
}

std::optional<Document> ReadBlockSubset(std::string_view bytes, const Limits& limits) {
  return subsetReader(bytes, limits).read();
}

}  // namespace vn::yaml
