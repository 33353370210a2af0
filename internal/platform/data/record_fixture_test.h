// Records shaped like the forge's, for the tests of record reading and
// writing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/data/record.h"

namespace vn::testrecords {

struct User {
  std::string Login;
  std::int64_t ID = 0;
};
VN_RECORD(User, VN_FIELD(Login, "login"), VN_FIELD(ID, "id"));

struct Label {
  std::string Name;
  std::string Color;
};
VN_RECORD(Label, VN_FIELD(Name, "name"), VN_FIELD(Color, "color"));

struct Timestamps {
  vn::data::Time CreatedAt;
  std::optional<vn::data::Time> ClosedAt;
};
VN_RECORD(Timestamps, VN_FIELD(CreatedAt, "created_at"), VN_FIELD(ClosedAt, "closed_at"));

struct Issue {
  std::uint64_t Number = 0;
  std::string Title;
  std::optional<std::string> Body;
  std::vector<Label> Labels;
  std::shared_ptr<User> Assignee;
  Timestamps Times;
  bool Pinned = false;   // tagged "-": never written
  std::string internal;  // not declared: never written
};
VN_RECORD(Issue, VN_FIELD(Number, "number"), VN_FIELD(Title, "title"), VN_FIELD(Body, "body"),
          VN_FIELD(Labels, "labels"), VN_FIELD(Assignee, "assignee"), VN_EMBED(Times), VN_FIELD(Pinned, "-"));

}  // namespace vn::testrecords
