// Reading and writing the settings files' YAML: one document per file,
// declared keys into records, every other key kept as its node.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"
#include "internal/platform/yaml/yaml.h"
#include "internal/settings/hosts.h"
#include "internal/settings/preferences.h"

namespace vn::settings {

struct Policy;

// The file's YAML, read once for the checks and decoders below; a fault is
// "parse FILE: ...".
Result<yaml::Document> parse(std::string_view file, std::string_view bytes);

// The top-level keys of the file's first document, after the version check.
Result<std::map<std::string, yaml::Node>> versionedKeys(std::string_view file, std::string_view bytes);
Result<std::map<std::string, yaml::Node>> versionedKeys(std::string_view file, const yaml::Document& docs);

// Reads the only document of bytes into the record over its current values;
// with strict set, a key the record does not declare is an error.
Error decode(std::string_view file, std::string_view bytes, Preferences& out, bool strict);
Error decode(std::string_view file, std::string_view bytes, Hosts& out, bool strict);
Error decode(std::string_view file, std::string_view bytes, Policy& out, bool strict);
Error decode(std::string_view file, const yaml::Document& docs, Preferences& out, bool strict);
Error decode(std::string_view file, const yaml::Document& docs, Hosts& out, bool strict);
Error decode(std::string_view file, const yaml::Document& docs, Policy& out, bool strict);

// The YAML text of a record, keys in their declared order, maps sorted. Fails
// on text that YAML cannot hold unchanged (bytes that are not UTF-8).
Result<std::string> encode(const Preferences& p);
Result<std::string> encode(const Hosts& h);
// The same written over source, the file's text as read: what the record
// does not change keeps its text there, comments included. Written afresh
// when source is empty or cannot be taken apart.
Result<std::string> encode(const Preferences& p, std::string_view source);
Result<std::string> encode(const Hosts& h, std::string_view source);

}  // namespace vn::settings
