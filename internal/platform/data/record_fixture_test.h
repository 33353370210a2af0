// Records shaped like the forge's, for the tests of record reading and
// writing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/data/record.h"

namespace vn::testrecords {

// Tests build users by position, as in User{"ann", 7}, so Login has to stay ahead of ID.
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
  // While unset it is written as null, with its key still present.
  std::optional<vn::data::Time> ClosedAt;
};
VN_RECORD(Timestamps, VN_FIELD(CreatedAt, "created_at"), VN_FIELD(ClosedAt, "closed_at"));

struct Issue {
  std::uint64_t Number = 0;
  std::string Title;
  std::optional<std::string> Body;
  std::vector<Label> Labels;
  // A null pointer is written as null, and reading an object for this key makes the User it points
  // to.
  std::shared_ptr<User> Assignee;
  Timestamps Times;
  bool Pinned = false;   // tagged "-": never written
  std::string internal;  // not declared: never written
};
// The order here is the order in which StructJSONFields hands the fields out, and a test picks
// them by index: 2 is body, 4 is assignee. VN_EMBED puts created_at and closed_at among the
// issue's own keys, at 5 and 6, with no key for Times itself.
VN_RECORD(Issue, VN_FIELD(Number, "number"), VN_FIELD(Title, "title"), VN_FIELD(Body, "body"),
          VN_FIELD(Labels, "labels"), VN_FIELD(Assignee, "assignee"), VN_EMBED(Times), VN_FIELD(Pinned, "-"));

// One field of every codec, for comparing the one-pass reading of text with
// reading through the value tree.
struct Mixed {
  std::int8_t Small = 0;
  std::uint8_t Byte = 0;
  std::int32_t Count = 0;
  std::int64_t Big = 0;
  std::uint64_t Huge = 0;
  double Ratio = 0;
  float Half = 0;
  bool Flag = false;
  std::string Name;
  std::optional<std::int64_t> Maybe;
  std::vector<std::int64_t> Numbers;
  std::vector<Label> Labels;
  std::map<std::string, User> People;
  std::optional<User> Owner;
  std::shared_ptr<Issue> Parent;
  vn::data::Value Extra;
  vn::data::RawJSON Raw;
  vn::data::Time When;
  vn::data::Lazy<User> Later;
};
// A field added to the struct but not listed here would not be written, so the comparisons made
// with Mixed would pass without touching its codec.
VN_RECORD(Mixed, VN_FIELD(Small, "small"), VN_FIELD(Byte, "byte"), VN_FIELD(Count, "count"), VN_FIELD(Big, "big"),
          VN_FIELD(Huge, "huge"), VN_FIELD(Ratio, "ratio"), VN_FIELD(Half, "half"), VN_FIELD(Flag, "flag"),
          VN_FIELD(Name, "name"), VN_FIELD(Maybe, "maybe"), VN_FIELD(Numbers, "numbers"), VN_FIELD(Labels, "labels"),
          VN_FIELD(People, "people"), VN_FIELD(Owner, "owner"), VN_FIELD(Parent, "parent"), VN_FIELD(Extra, "extra"),
          VN_FIELD(Raw, "raw"), VN_FIELD(When, "when"), VN_FIELD(Later, "later"));

}  // namespace vn::testrecords
