// The label file that export writes and import reads: one
// "#COLOR NAME ;DESCRIPTION ;FLAGS" row a line, with comments and blank lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/services/labels.h"

namespace vn::app {

// A colour without its one optional leading "#".
std::string withoutHash(const std::string& s);
// Exactly six hexadecimal digits, either case.
bool colorForm(const std::string& s);

struct labelFlagSet {
  bool exclusive = false, archived = false;
};
// Whether a field is a list of flags, and which it names.
std::optional<labelFlagSet> labelFlags(std::string_view field);
// One line; no options for a blank line or a comment.
Result<std::optional<services::LabelOptions>> parseLabelRow(std::string_view line, int row);
// Every label row of a file, in order.
Result<std::vector<services::LabelOptions>> parseLabelFile(std::string_view text);
// The row of a label, refused when it would not read back the same.
Result<std::string> formatLabel(const services::Label& label);

}  // namespace vn::app
