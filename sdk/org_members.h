// Members of an organisation and the labels it defines for all its
// repositories: the options of their endpoints.
#pragma once

#include <optional>
#include <string>

#include "sdk/core.h"

namespace vn::sdk {

struct ListOrgMembershipOption {
  ListOptions List;
};

struct ListOrgLabelsOptions {
  ListOptions List;
};

// The create endpoint sends the option unchecked; callers that want the
// check run Validate first.
struct CreateOrgLabelOption {
  std::string Name;
  std::string Color;
  std::string Description;
  bool Exclusive = false;

  Error Validate() const;
};
VN_RECORD(CreateOrgLabelOption, VN_FIELD(Name, "name"), VN_FIELD(Color, "color"), VN_FIELD(Description, "description"),
          VN_FIELD(Exclusive, "exclusive"));

struct EditOrgLabelOption {
  std::optional<std::string> Name;
  std::optional<std::string> Color;
  std::optional<std::string> Description;
  std::optional<bool> Exclusive;
  std::optional<bool> IsArchived;
};
VN_RECORD(EditOrgLabelOption, VN_FIELD(Name, "name"), VN_FIELD(Color, "color"), VN_FIELD(Description, "description"),
          VN_FIELD(Exclusive, "exclusive,omitempty"), VN_FIELD(IsArchived, "is_archived,omitempty"));

}  // namespace vn::sdk
