// The two ways Read takes to a document, apart so that tests can hold them
// side by side.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <yaml-cpp/eventhandler.h>

#include "internal/platform/yaml/yaml.h"

namespace vn::yaml {

// What the library makes of bytes in the block style that the settings files
// are written in (indented maps and lists of one-line scalars, comments, an
// opening "---"), found without its parser, which costs far more than such a
// file is worth. Nothing for any other text, and so for every text that Read
// refuses: the library then reads it.
std::optional<Document> ReadBlockSubset(std::string_view bytes, const Limits& limits);

// Read through the library alone; also, when given, is handed the events of
// the first document as they pass.
Result<Document> ReadByLibrary(std::string_view bytes, const Limits& limits, YAML::EventHandler* also = nullptr);

// Every property of a document that a reader sets, one node a line, so that
// two readings compare as texts.
std::string Describe(const Document& doc);

}  // namespace vn::yaml
