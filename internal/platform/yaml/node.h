// A YAML node as vn reads it: its type, text, tag and style, and where it
// starts in the text. Both readers build this tree, so that the library's
// own node type stays inside read.cpp; a node is shared and never changed
// once read, so a copy is cheap and an alias is one node reached twice.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vn::yaml {

// Counted from 0, as the library counts; -1 for a node made by the program.
struct Mark {
  int pos = -1;
  int line = -1;
  int column = -1;

  bool IsNull() const { return pos == -1 && line == -1 && column == -1; }
};

enum class NodeType { Undefined, Null, Scalar, Sequence, Map };
enum class NodeStyle { Default, Block, Flow };

class Node {
 public:
  struct Data;

  // A null node (as the library's default node is).
  Node();
  explicit Node(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
  // A plain text, tagged as given ("?" for a plain scalar, "!" for a quoted one).
  static Node Text(std::string text, std::string tag);
  // What a lookup finds for a key that is not there.
  static Node Undefined();

  NodeType Type() const;
  bool IsDefined() const { return Type() != NodeType::Undefined; }
  explicit operator bool() const { return IsDefined(); }
  bool IsNull() const { return Type() == NodeType::Null; }
  bool IsScalar() const { return Type() == NodeType::Scalar; }
  bool IsSequence() const { return Type() == NodeType::Sequence; }
  bool IsMap() const { return Type() == NodeType::Map; }

  // Empty for anything but a scalar.
  const std::string& Scalar() const;
  const std::string& Tag() const;
  NodeStyle Style() const;
  yaml::Mark Mark() const;

  // A map's entries in the order of the text; a key given twice is there twice.
  const std::vector<std::pair<Node, Node>>& Entries() const;
  // A sequence's items.
  const std::vector<Node>& Items() const;
  // Entries of a map, items of a sequence, else 0.
  std::size_t size() const;
  // The value of the first scalar key equal to key; undefined when there is none.
  Node operator[](std::string_view key) const;

 private:
  std::shared_ptr<const Data> data_;
};

struct Node::Data {
  NodeType type = NodeType::Null;
  NodeStyle style = NodeStyle::Default;
  yaml::Mark mark;
  std::string scalar;
  std::string tag;
  std::vector<std::pair<Node, Node>> entries;
  std::vector<Node> items;
};

}  // namespace vn::yaml
