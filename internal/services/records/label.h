// The output record of a label.
#pragma once

#include <cstdint>
#include <string>

#include "internal/platform/data/record.h"

namespace vn::services {

// Some code fills this by position, so add new fields at the end.
struct Label {
  std::int64_t ID = 0;
  std::string Name;
  std::string Color;
  std::string Description;
  bool Exclusive = false;
  bool Archived = false;
};
// Archived is the one field whose key, is_archived, differs from its name.
VN_RECORD(Label, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Color, "color"),
          VN_FIELD(Description, "description"), VN_FIELD(Exclusive, "exclusive"), VN_FIELD(Archived, "is_archived"));

}  // namespace vn::services
