#include "internal/platform/yaml/node.h"

namespace vn::yaml {

namespace {

const std::shared_ptr<const Node::Data>& nullData() {
  static const auto data = std::make_shared<const Node::Data>();
  return data;
}

const std::shared_ptr<const Node::Data>& undefinedData() {
  static const auto data = [] {
    auto d = std::make_shared<Node::Data>();
    d->type = NodeType::Undefined;
    return std::shared_ptr<const Node::Data>(std::move(d));
  }();
  return data;
}

}  // namespace

Node::Node() : data_(nullData()) {}

Node Node::Text(std::string text, std::string tag) {
  auto d = std::make_shared<Data>();
  d->type = NodeType::Scalar;
  d->scalar = std::move(text);
  d->tag = std::move(tag);
  return Node(std::move(d));
}

Node Node::Undefined() { return Node(undefinedData()); }

NodeType Node::Type() const { return data_->type; }
const std::string& Node::Scalar() const { return data_->scalar; }
const std::string& Node::Tag() const { return data_->tag; }
NodeStyle Node::Style() const { return data_->style; }
yaml::Mark Node::Mark() const { return data_->mark; }
const std::vector<std::pair<Node, Node>>& Node::Entries() const { return data_->entries; }
const std::vector<Node>& Node::Items() const { return data_->items; }

std::size_t Node::size() const {
  if (IsMap()) return data_->entries.size();
  if (IsSequence()) return data_->items.size();
  return 0;
}

Node Node::operator[](std::string_view key) const {
  for (const auto& [k, v] : data_->entries)
    if (k.IsScalar() && k.Scalar() == key) return v;
  return Undefined();
}

}  // namespace vn::yaml
