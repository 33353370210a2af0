#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/parser.h>

#include "internal/platform/text/text.h"
#include "internal/platform/yaml/subset.h"
#include "internal/platform/yaml/yaml.h"

namespace vn::yaml {
namespace {

constexpr std::string_view kCorePrefix = "tag:yaml.org,2002:";

bool isDigits(std::string_view s, int base) {
  if (s.empty()) return false;
  for (char c : s) {
    int v = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : 99;
    if (v >= base) return false;
  }
  return true;
}

bool looksInt(std::string_view s) {
  std::string t;
  for (char c : s)
    if (c != '_') t += c;
  std::string_view v = t;
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) v.remove_prefix(1);
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) return isDigits(v.substr(2), 16);
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'o' || v[1] == 'O')) return isDigits(v.substr(2), 8);
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'b' || v[1] == 'B')) return isDigits(v.substr(2), 2);
  return isDigits(v, 10);
}

bool looksFloat(std::string_view s) {
  static const std::set<std::string_view> special = {".inf",  ".Inf",  ".INF",  "+.inf", "+.Inf", "+.INF",
                                                     "-.inf", "-.Inf", "-.INF", ".nan",  ".NaN",  ".NAN"};
  if (special.count(s)) return true;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '_')) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size()) return false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  }
  return i == s.size();
}

// ---- the bounded pass ------------------------------------------------------

// Where a fault is, counted from 1 as an editor shows it.
Mark markOf(const YAML::Mark& m) { return {m.pos, m.line, m.column}; }

Error at(const Mark& mark, std::string_view what) {
  return errors::Format("yaml: line {}, column {}: {}", mark.line + 1, mark.column + 1, what);
}

Error tooDeep(const Mark& mark, int depth) {
  return at(mark, fmt::format("the document nests deeper than {} levels here", depth));
}

Error tooLarge() { return errors::New("yaml: document is too large"); }

// The first byte that is not UTF-8, as a line and column (in characters).
std::optional<YAML::Mark> firstInvalid(std::string_view s) {
  YAML::Mark m;
  m.line = 0;
  m.column = 0;
  for (std::size_t i = 0; i < s.size();) {
    auto r = text::DecodeRune(s.substr(i));
    if (r.r == text::RuneError && r.size == 1) return m;
    if (s[i] == '\n') {
      ++m.line;
      m.column = 0;
    } else {
      ++m.column;
    }
    i += static_cast<std::size_t>(r.size);
  }
  return std::nullopt;
}

// The library decodes the escapes \N and \_ of a double-quoted scalar to the
// single bytes 0x85 and 0xA0, not to the characters U+0085 and U+00A0 they
// name. The text was checked to be UTF-8 before it was parsed and every other
// escape decodes to whole characters, so a 0x85 or 0xA0 that is part of no
// character can only be one of those two escapes. Nothing when s needs no
// mending.
std::optional<std::string> mendEscapes(std::string_view s) {
  if (s.find_first_of("\x85\xA0") == std::string_view::npos) return std::nullopt;
  std::string out;
  bool mended = false;
  for (std::size_t i = 0; i < s.size();) {
    auto r = text::DecodeRune(s.substr(i));
    const auto c = static_cast<unsigned char>(s[i]);
    if (r.r == text::RuneError && r.size == 1 && (c == 0x85 || c == 0xA0)) {
      out += '\xC2';
      mended = true;
    }
    out.append(s.substr(i, static_cast<std::size_t>(r.size)));
    i += static_cast<std::size_t>(r.size);
  }
  if (!mended) return std::nullopt;
  return out;
}

struct stopped {};  // the second document starts: nothing more to read
struct refused {
  Error err;
};

// Counts and bounds the events of the stream, handing those of the first
// document on. The library's own multi-document load never ends on some
// inputs (a lone ","): it hands out empty documents without moving on, so
// a document that starts where the previous one did is a fault here.
class bounded : public YAML::EventHandler {
 public:
  bounded(YAML::EventHandler* inner, const Limits& limits) : inner_(inner), limits_(limits) {}

  Stream stream;
  bool firstDone = false;

  void OnDocumentStart(const YAML::Mark& mark) override {
    if (stream.found) {
      if (mark.pos <= start_)
        throw refused{errors::Format("yaml: line {}: did not find expected node content", mark.line + 1)};
      stream.more = true;
      throw stopped{};
    }
    stream.found = true;
    start_ = mark.pos;
    if (inner_) inner_->OnDocumentStart(mark);
  }
  void OnDocumentEnd() override {
    firstDone = true;
    if (inner_) inner_->OnDocumentEnd();
  }
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    count();
    node(mark, true);
    if (inner_) inner_->OnNull(mark, anchor);
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    count();
    node(mark, false);
    if (inner_) inner_->OnAlias(mark, anchor);
  }
  void OnAnchor(const YAML::Mark& mark, const std::string& name) override {
    if (inner_) inner_->OnAnchor(mark, name);
  }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    count();
    node(mark, false);
    if (!inner_) return;
    auto mended = mendEscapes(value);
    inner_->OnScalar(mark, tag, anchor, mended ? *mended : value);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value style) override {
    open(mark, false);
    if (inner_) inner_->OnSequenceStart(mark, tag, anchor, style);
  }
  void OnSequenceEnd() override {
    close();
    if (inner_) inner_->OnSequenceEnd();
  }
  void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value style) override {
    open(mark, style != YAML::EmitterStyle::Flow);
    if (inner_) inner_->OnMapStart(mark, tag, anchor, style);
  }
  void OnMapEnd() override {
    close();
    if (inner_) inner_->OnMapEnd();
  }

 private:
  void count() {
    if (++nodes_ > limits_.nodes) throw refused{tooLarge()};
  }
  void open(const YAML::Mark& mark, bool blockMap) {
    count();
    node(mark, false);
    if (++depth_ > limits_.depth) throw refused{tooDeep(markOf(mark), limits_.depth)};
    open_.push_back({blockMap});
  }
  void close() {
    --depth_;
    open_.pop_back();
  }

  // A node starts. At the end of the text or of a document the library takes
  // a last line without ":" ("editor:vim", "color never") for a key with no
  // value, where it refuses the same line anywhere else: it then gives the
  // key's value as a null at the key itself, which no written ":" can give.
  void node(const YAML::Mark& mark, bool null) {
    if (open_.empty()) return;
    auto& top = open_.back();
    if (!top.blockMap) return;
    if (!top.value) {
      top.key = mark.pos;
      top.value = true;
      return;
    }
    top.value = false;
    if (null && mark.pos == top.key) throw refused{at(markOf(mark), "could not find expected ':'")};
  }

  struct collection {
    bool blockMap = false;
    bool value = false;  // the next node is the value of the key at key
    int key = -1;
  };
  std::vector<collection> open_;

  YAML::EventHandler* inner_;
  Limits limits_;
  int start_ = -1;
  int depth_ = 0;
  std::size_t nodes_ = 0;
};

Result<Stream> pass(std::string_view bytes, YAML::EventHandler* inner, const Limits& limits) {
  if (auto bad = firstInvalid(bytes)) return Fail(at(markOf(*bad), "the text is not valid UTF-8"));
  std::istringstream in{std::string(bytes)};
  bounded b(inner, limits);
  try {
    YAML::Parser parser(in);
    while (parser.HandleNextDocument(b)) {
    }
  } catch (const stopped&) {
  } catch (const refused& r) {
    return Fail(r.err);
  } catch (const YAML::DeepRecursion& e) {
    return Fail(tooDeep(markOf(e.mark), limits.depth));
  } catch (const YAML::Exception& e) {
    // A fault after the first document still means a second one follows.
    if (b.firstDone) {
      b.stream.more = true;
      return b.stream;
    }
    return Fail(errors::Format("yaml: line {}: {}", e.mark.line + 1, e.msg));
  }
  return b.stream;
}

// The first document as the library's events give it, into vn's own tree:
// what the library's node builder makes, with an alias as the one node its
// anchor names.
class treeBuilder : public YAML::EventHandler {
 public:
  treeBuilder() = default;
  treeBuilder(const treeBuilder&) = delete;
  treeBuilder& operator=(const treeBuilder&) = delete;
  ~treeBuilder() {
    for (const auto& n : looped_) n->entries.clear(), n->items.clear();
  }

  Node root;
  bool done = false;

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    auto n = std::make_shared<Node::Data>();
    n->mark = markOf(mark);
    add(Node(n), anchor);
  }
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
    auto it = anchors_.find(anchor);
    if (it == anchors_.end()) return add(Node(), 0);
    // Inside the collection its anchor names, the alias makes a tree
    // without end, as the library's builder does; the walk refuses it, and
    // the loop is cut when the builder goes.
    for (const auto& open : open_)
      if (open.node == it->second.first) looped_.push_back(open.node);
    add(it->second.second, 0);
  }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    auto n = std::make_shared<Node::Data>();
    n->type = NodeType::Scalar;
    n->mark = markOf(mark);
    n->tag = tag;
    n->scalar = value;
    add(Node(n), anchor);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value style) override {
    start(NodeType::Sequence, mark, tag, anchor, style);
  }
  void OnSequenceEnd() override { finish(); }
  void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value style) override {
    start(NodeType::Map, mark, tag, anchor, style);
  }
  void OnMapEnd() override { finish(); }

 private:
  struct collection {
    std::shared_ptr<Node::Data> node;
    std::optional<Node> key;  // of a map, read and waiting for its value
  };

  void start(NodeType type, const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
             YAML::EmitterStyle::value style) {
    auto n = std::make_shared<Node::Data>();
    n->type = type;
    n->mark = markOf(mark);
    n->tag = tag;
    n->style = style == YAML::EmitterStyle::Flow    ? NodeStyle::Flow
               : style == YAML::EmitterStyle::Block ? NodeStyle::Block
                                                    : NodeStyle::Default;
    if (anchor) anchors_[anchor] = {n, Node(n)};
    open_.push_back({std::move(n), std::nullopt});
  }

  void finish() {
    auto closed = std::move(open_.back().node);
    open_.pop_back();
    add(Node(std::move(closed)), 0);
  }

  void add(Node n, YAML::anchor_t anchor) {
    if (anchor) anchors_[anchor] = {nullptr, n};
    if (open_.empty()) {
      if (!done) root = std::move(n), done = true;
      return;
    }
    auto& top = open_.back();
    if (top.node->type == NodeType::Sequence) {
      top.node->items.push_back(std::move(n));
    } else if (!top.key) {
      top.key = std::move(n);
    } else {
      top.node->entries.emplace_back(std::move(*top.key), std::move(n));
      top.key.reset();
    }
  }

  std::vector<collection> open_;
  std::vector<std::shared_ptr<Node::Data>> looped_;
  // The node an anchor names, and the collection it is while still open.
  std::map<YAML::anchor_t, std::pair<std::shared_ptr<Node::Data>, Node>> anchors_;
};

// Hands every event to two handlers.
class tee : public YAML::EventHandler {
 public:
  tee(YAML::EventHandler* a, YAML::EventHandler* b) : a_(a), b_(b) {}

  void OnDocumentStart(const YAML::Mark& mark) override { a_->OnDocumentStart(mark), b_->OnDocumentStart(mark); }
  void OnDocumentEnd() override { a_->OnDocumentEnd(), b_->OnDocumentEnd(); }
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    a_->OnNull(mark, anchor), b_->OnNull(mark, anchor);
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    a_->OnAlias(mark, anchor), b_->OnAlias(mark, anchor);
  }
  void OnAnchor(const YAML::Mark& mark, const std::string& name) override {
    a_->OnAnchor(mark, name), b_->OnAnchor(mark, name);
  }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    a_->OnScalar(mark, tag, anchor, value), b_->OnScalar(mark, tag, anchor, value);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value style) override {
    a_->OnSequenceStart(mark, tag, anchor, style), b_->OnSequenceStart(mark, tag, anchor, style);
  }
  void OnSequenceEnd() override { a_->OnSequenceEnd(), b_->OnSequenceEnd(); }
  void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value style) override {
    a_->OnMapStart(mark, tag, anchor, style), b_->OnMapStart(mark, tag, anchor, style);
  }
  void OnMapEnd() override { a_->OnMapEnd(), b_->OnMapEnd(); }

 private:
  YAML::EventHandler* a_;
  YAML::EventHandler* b_;
};

// Duplicate keys are a reader's error; the walk follows aliases, so it is
// bounded in nodes and depth.
Error walk(const Node& n, const Limits& limits, std::size_t& budget, int depth) {
  if (budget == 0) return tooLarge();
  if (depth > limits.depth) return tooDeep(n.Mark(), limits.depth);
  --budget;
  std::map<std::string, int> seen;
  for (const auto& [key, value] : n.Entries()) {
    if (key.IsScalar()) {
      const int line = key.Mark().line + 1;
      auto [it, fresh] = seen.emplace(key.Scalar(), line);
      if (!fresh)
        return errors::Format("yaml: line {}: mapping key {} already defined at line {}", line,
                              text::Quote(key.Scalar()), it->second);
    }
    if (auto err = walk(key, limits, budget, depth + 1)) return err;
    if (auto err = walk(value, limits, budget, depth + 1)) return err;
  }
  for (const auto& item : n.Items())
    if (auto err = walk(item, limits, budget, depth + 1)) return err;
  return {};
}

}  // namespace

Result<Stream> Events(std::string_view bytes, YAML::EventHandler& handler, const Limits& limits) {
  return pass(bytes, &handler, limits);
}

Result<Document> Read(std::string_view bytes, const Limits& limits) {
  if (auto doc = ReadBlockSubset(bytes, limits)) return std::move(*doc);
  return ReadByLibrary(bytes, limits);
}

Result<Document> ReadByLibrary(std::string_view bytes, const Limits& limits, YAML::EventHandler* also) {
  treeBuilder tree;
  tee both(&tree, also);
  auto stream = pass(bytes, also ? static_cast<YAML::EventHandler*>(&both) : &tree, limits);
  if (!stream) return Fail(stream.error());
  Document doc;
  static_cast<Stream&>(doc) = *stream;
  if (!doc.found) return doc;
  doc.root = tree.root;
  std::size_t budget = limits.nodes;
  if (auto err = walk(doc.root, limits, budget, 0)) return Fail(err);
  return doc;
}

// ---- scalars ---------------------------------------------------------------

Kind PlainKind(std::string_view s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Kind::Null;
  if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") return Kind::Bool;
  if (looksInt(s)) return Kind::Int;
  if (looksFloat(s)) return Kind::Float;
  return Kind::Str;
}

Kind ScalarKind(const Node& n) {
  if (n.IsNull()) return Kind::Null;
  const std::string& tag = n.Tag();
  if (tag == "?" || tag.empty()) return PlainKind(n.Scalar());
  if (tag == "!" || tag == "tag:yaml.org,2002:str") return Kind::Str;
  if (tag == "tag:yaml.org,2002:null") return Kind::Null;
  if (tag == "tag:yaml.org,2002:bool") return Kind::Bool;
  if (tag == "tag:yaml.org,2002:int") return Kind::Int;
  if (tag == "tag:yaml.org,2002:float") return Kind::Float;
  return Kind::Str;
}

std::string ShortTag(const Node& n) {
  if (n.IsMap()) return "!!map";
  if (n.IsSequence()) return "!!seq";
  const std::string& tag = n.Tag();
  if (tag != "?" && tag != "!" && !tag.empty()) {
    if (tag.starts_with(kCorePrefix)) return "!!" + tag.substr(kCorePrefix.size());
    return tag;
  }
  switch (ScalarKind(n)) {
    case Kind::Null: return "!!null";
    case Kind::Bool: return "!!bool";
    case Kind::Int: return "!!int";
    case Kind::Float: return "!!float";
    case Kind::Str: return "!!str";
  }
  return "!!str";
}

}  // namespace vn::yaml
