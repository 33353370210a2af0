// The record of config.yml. Only what reads or sets a preference includes
// this, so that a new preference rebuilds what uses it.
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/settings/unknown.h"

namespace vn::settings {

// The aliases of config.yml. The fast reader keeps their block's text, its
// form checked as it reads it, and decodes an alias when it is asked for: a
// start names one alias at most, and should not pay for every one a person
// keeps. Copies share the block.
class AliasMap {
 public:
  using Map = std::map<std::string, std::string>;
  AliasMap() = default;
  AliasMap(Map m) : map_(std::move(m)) {}  // NOLINT: a map is its aliases
  AliasMap(std::initializer_list<Map::value_type> m) : map_(m) {}
  // The lines of a block the fast reader has checked, each key once at
  // indent; count is the number of lines.
  static AliasMap Block(std::string lines, int indent, std::size_t count);

  bool empty() const { return block_ ? block_->count == 0 : map_.empty(); }
  std::size_t size() const { return block_ ? block_->count : map_.size(); }
  // The expansion of name, decoded alone.
  std::optional<std::string> Find(std::string_view name) const;
  std::size_t count(std::string_view name) const { return Find(name) ? 1 : 0; }
  // Every alias, decoded once.
  const Map& All() const;
  Map::const_iterator begin() const { return All().begin(); }
  Map::const_iterator end() const { return All().end(); }
  // The map to change.
  Map& Edit();
  std::string& operator[](const std::string& name) { return Edit()[name]; }
  void clear() { Edit().clear(); }
  friend bool operator==(const AliasMap& a, const AliasMap& b) { return a.All() == b.All(); }

 private:
  struct block {
    std::string lines;
    int indent = 0;
    std::size_t count = 0;
    mutable std::once_flag once;
    mutable Map decoded;
  };
  std::shared_ptr<const block> block_;
  Map map_;  // when there is no block
};

// The record of config.yml, over the built-in defaults.
struct Preferences {
  std::string Version = "1";
  std::string DefaultHost;
  std::string GitProtocol = "https";
  std::string Editor;
  std::string Prompt = "enabled";
  std::string Pager;
  std::string Browser;
  std::string Color = "auto";
  std::string Hyperlinks = "auto";
  std::string Markdown = "auto";
  std::string Remote;
  std::string HTTPTimeout = "2m";
  AliasMap Aliases;
  std::string Extensions = "enabled";
  std::vector<std::string> ExtensionHosts;
  std::vector<std::string> ExtensionOwners;
  settings::Unknown Unknown;

  // The preferences as written: values equal to their defaults blanked.
  Preferences stored() const;
};

}  // namespace vn::settings
