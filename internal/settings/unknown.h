// The keys of a settings record that the program does not know, kept so that
// every rewrite preserves them.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "internal/platform/data/value.h"
#include "internal/platform/yaml/node.h"

namespace vn::settings {

// Keys of one level of a settings file that the program does not declare,
// with the YAML node read for each (value, tag and style). Nodes are never
// changed once read, so a working snapshot may share them with the snapshot
// it came from.
class Unknown {
 public:
  // A copy with key set to a string scalar (written as a string even when it
  // looks like a number or a boolean); an empty value removes the key.
  Unknown With(std::string_view key, std::string_view value) const;
  // Each key's node as a plain value (text, number, boolean, list or map);
  // nodes that have no plain form are left out.
  std::map<std::string, data::Value> Values() const;

  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }
  const std::map<std::string, yaml::Node>& Nodes() const { return nodes_; }
  void Set(std::string key, yaml::Node node);

 private:
  std::map<std::string, yaml::Node> nodes_;
};

}  // namespace vn::settings
