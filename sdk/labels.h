// Repository label and milestone options (the records are shared with the
// issue area).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sdk/core.h"
#include "sdk/issues.h"

namespace vn::sdk {

// Option records for creating, editing and listing labels and milestones, with the VN_RECORD
// tables that give the JSON keys of the request bodies. In the create and edit types Validate
// refuses bad input before a request is sent; the list types carry paging and filters for the
// query string instead.
struct CreateLabelOption {
  std::string Name;
  std::string Color;
  std::string Description;
  bool Exclusive = false;
  bool IsArchived = false;
  Error Validate() const;
};
VN_RECORD(CreateLabelOption, VN_FIELD(Name, "name"), VN_FIELD(Color, "color"), VN_FIELD(Description, "description"),
          VN_FIELD(Exclusive, "exclusive"), VN_FIELD(IsArchived, "is_archived"));

struct EditLabelOption {
  // Unset means that no value was given and is sent as null; a name that is set but empty is
  // refused by Validate.
  std::optional<std::string> Name;
  std::optional<std::string> Color;
  std::optional<std::string> Description;
  std::optional<bool> Exclusive;
  std::optional<bool> IsArchived;
  Error Validate() const;
};
VN_RECORD(EditLabelOption, VN_FIELD(Name, "name"), VN_FIELD(Color, "color"), VN_FIELD(Description, "description"),
          VN_FIELD(Exclusive, "exclusive"), VN_FIELD(IsArchived, "is_archived"));

struct ListLabelsOptions {
  ListOptions List;
};

struct CreateMilestoneOption {
  std::string Title;
  std::string Description;
  StateType State;
  // Sent under the key "due_on", as null when unset.
  std::optional<Time> Deadline;
  Error Validate() const;
};
VN_RECORD(CreateMilestoneOption, VN_FIELD(Title, "title"), VN_FIELD(Description, "description"),
          VN_FIELD(State, "state"), VN_FIELD(Deadline, "due_on"));

struct EditMilestoneOption {
  // Not optional, unlike its neighbours: the empty string passes Validate and is sent as
  // "title":"".
  std::string Title;
  std::optional<std::string> Description;
  std::optional<StateType> State;
  std::optional<Time> Deadline;
  Error Validate() const;
};
VN_RECORD(EditMilestoneOption, VN_FIELD(Title, "title"), VN_FIELD(Description, "description"), VN_FIELD(State, "state"),
          VN_FIELD(Deadline, "due_on"));

struct ListMilestoneOption {
  ListOptions List;
  // An empty state or name adds no key to the query.
  StateType State;
  std::string Name;
  // The query of the values as they stand.
  std::string QueryEncode() const;
};

}  // namespace vn::sdk
