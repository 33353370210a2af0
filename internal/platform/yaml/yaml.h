// The one reader of YAML text, bounded so that no file can hang a command or
// exhaust its memory, and the one writer, whose output that reader takes
// back unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/mark.h>

#include "internal/platform/errors/errors.h"
#include "internal/platform/yaml/node.h"

namespace vn::yaml {

// How far a document may reach: nesting of collections, and nodes visited
// when aliases are followed (a small file can name an enormous tree, or one
// without end, through aliases).
struct Limits {
  int depth = 100;
  std::size_t nodes = 1'000'000;
};

// What a stream holds at its start.
struct Stream {
  bool found = false;  // a first document
  bool more = false;   // a second document follows, well formed or not
};

struct Document : Stream {
  Node root;  // null when there is no document
};

// Reads the first document of bytes. Refused, with "yaml: line N..." and
// what is wrong: text that is not UTF-8, a syntax fault, nesting deeper than
// the limits, a tree larger than them, and a key given twice in one map.
Result<Document> Read(std::string_view bytes, const Limits& limits = {});

// The events of the first document of bytes for handler, with the checks of
// Read but for duplicate keys; aliases are handed over as aliases.
Result<Stream> Events(std::string_view bytes, YAML::EventHandler& handler, const Limits& limits = {});

// ---- scalars ---------------------------------------------------------------

enum class Kind { Null, Bool, Int, Float, Str };

// The kind an untagged plain scalar reads as.
Kind PlainKind(std::string_view s);
// The kind a scalar node reads as, from its tag or, when plain, its text.
Kind ScalarKind(const Node& n);
// "!!str", "!!int", "!!map", ... for messages.
std::string ShortTag(const Node& n);

// ---- writing ---------------------------------------------------------------

struct Entry;

// A value to write: a text (always a string), a boolean, an integer, a node
// read earlier (kept with its tags), or a block mapping or sequence.
struct Out {
  enum class T { Text, Bool, Int, Node, Map, Seq } t = T::Text;
  std::string text;
  bool b = false;
  std::int64_t i = 0;
  Node node;
  // Entry, not a pair: a pair needs Out complete where it is named.
  std::vector<Entry> entries;
  std::vector<Out> items;
  // A value the writer leaves out, as a missing key or a null reads the
  // same (a default): written only where the text rewritten holds it
  // unchanged or as a null, and kept there as written.
  bool optional = false;

  static Out Text(std::string s);
  static Out Bool(bool v);
  static Out Int(std::int64_t v);
  static Out Of(Node n);
  static Out Map();
  static Out Seq();
  Out& add(std::string key, Out v);
  // The same for an optional value.
  Out& addOptional(std::string key, Out v);
};

struct Entry {
  std::string first;
  Out second;
};

// The text of a top-level mapping, keys in the order given. Fails on text
// that YAML cannot hold unchanged (bytes that are not UTF-8), naming its key.
Result<std::string> Write(const Out& top);
// The same for entries of a block mapping whose keys stand at column indent,
// each level below step columns further in.
Result<std::string> WriteEntries(const std::vector<Entry>& entries, int indent, int step);

// A node as one flow value that reads back to the same value wherever a node
// may stand, in a flow collection too; aliases are written out.
std::string Inline(const Node& n);
// What follows "key:" (or "-") for n when that stands at column indent: a
// space and a scalar or flow value, or a line break and the block below.
std::string WriteValue(const Node& n, int indent, int step);

// Whether an unchanged value would stand in the text as read: a text as any
// scalar with that text, a node as an equal node (tags and collection styles
// alike, positions aside), maps and lists entry by entry in order.
bool Same(const Out& v, const Node& n);
bool Same(const Node& a, const Node& b);

// The text of top rewritten over source, the file it replaces: entries
// whose value is unchanged keep their text as written (comments, quoting,
// styles, tags, anchors); changed ones keep the comments above them and at
// the end of their line; the head and tail comments stay; an alias whose
// anchor the new order puts after it, or that no longer stands, takes the
// anchor or the value. A source of only comments keeps them at the head.
// Nothing when source is not a block mapping that can be taken apart this
// way; the caller then writes top afresh.
std::optional<std::string> WriteOver(const Out& top, std::string_view source, const Limits& limits = {});

}  // namespace vn::yaml
