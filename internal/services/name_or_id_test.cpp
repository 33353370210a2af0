/*
 * Checks NameOrID on small in-memory lists, with callbacks in place of a server: how a key picks a
 * record, and when CreateUnique and RefuseRename refuse, create or update.
 */
#include "internal/services/name_or_id.h"

#include <gtest/gtest.h>

namespace vn::services {
namespace {

struct Rec {
  std::int64_t id;
  std::string name;
};

NameOrID<Rec> finder(bool byName = false, bool exact = false) {
  return {"label", "o/r", [](const Rec& r) { return r.id; }, [](const Rec& r) { return r.name; }, byName, exact};
}

TEST(NameOrID, Find) {
  // Two records share ID 12 and Find returns the first, as it reports no ambiguity for IDs. The
  // name "12" of ID 40 is reached only by name, and the empty name of ID 50 by a key of blanks.
  const std::vector<Rec> recs{{12, "bug"}, {3, "docs"},  {9, "Docs"}, {12, "dup-id"},
                              {40, "12"},  {41, "DOCS"}, {50, ""},    {7, "Straße"}};
  struct Case {
    std::string key;
    bool byName, exact;
    std::int64_t want;  // 0: failure with `text`
    std::string text;
  };
  // Keys are trimmed, and a sign or leading zero still makes a number: "+12" and "012" both find
  // ID 12. The 25-digit key does not fit 64 bits, so its error quotes it as a name, while 99 goes
  // unquoted.
  const std::vector<Case> cases{
      {" 12 ", false, false, 12, ""},
      {"+12", false, false, 12, ""},
      {"012", false, false, 12, ""},
      {"12", true, false, 40, ""},
      {"docs", false, false, 3, ""},
      {"dOcs", false, false, 0, "label \"dOcs\" is ambiguous in o/r (IDs 3, 9, 41); pass an ID"},
      {"dOcs", false, true, 0, "label \"dOcs\" not found in o/r"},
      {"99", false, false, 0, "label 99 not found in o/r"},
      {"99", true, false, 0, "label \"99\" not found in o/r"},
      {"1234567890123456789012345", false, false, 0, "label \"1234567890123456789012345\" not found in o/r"},
      {"   ", false, false, 50, ""},
      {"STRASSE", false, false, 0, "label \"STRASSE\" not found in o/r"},
      {"straße", false, false, 7, ""},
      {"a\tb\"", false, false, 0, "label \"a\\tb\\\"\" not found in o/r"},
  };
  for (const auto& c : cases) {
    auto got = finder(c.byName, c.exact).Find(recs, c.key);
    if (c.want != 0) {
      ASSERT_TRUE(got) << c.key << ": " << got.error().Message();
      EXPECT_EQ(got->id, c.want) << c.key;
    } else {
      ASSERT_FALSE(got) << c.key;
      EXPECT_EQ(got.error().Message(), c.text);
    }
  }
  EXPECT_EQ(finder().Find({}, "").error().Message(), "label \"\" not found in o/r");
  // Stops at "nope", so "also-missing" is not mentioned.
  auto all = finder().FindAll(recs, {"bug", "nope", "also-missing"});
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().Message(), "label \"nope\" not found in o/r");
  // Repeated keys give repeated records.
  EXPECT_EQ(finder().FindAll(recs, {"3", "3"})->size(), 2u);
}

TEST(NameOrID, CreateUniqueAndRefuseRename) {
  const std::vector<Rec> recs{{1, "docs"}, {5, "ui"}};
  int created = 0;
  auto create = [&]() -> Result<Rec> {
    ++created;
    return Rec{99, "new"};
  };
  Rec updatedFrom{};
  auto update = [&](const Rec& r) -> Result<Rec> {
    updatedFrom = r;
    return Rec{r.id, "changed"};
  };
  // Neither callback runs here; created ends at 1 because only the numeric name below gets as far
  // as creating.
  auto clash = finder().CreateUnique(recs, "Docs", false, create, update);
  EXPECT_EQ(clash.Err.Message(), "label \"docs\" already exists in o/r");
  EXPECT_NE(errors::As<ConflictError>(clash.Err), nullptr);
  auto forced = finder().CreateUnique(recs, "Docs", true, create, update);
  EXPECT_FALSE(forced.Err);
  EXPECT_TRUE(forced.Updated);
  EXPECT_EQ(updatedFrom.id, 1);
  // A numeric name is never an ID.
  auto numeric = finder().CreateUnique(recs, "5", false, create, update);
  EXPECT_FALSE(numeric.Err);
  EXPECT_FALSE(numeric.Updated);
  EXPECT_EQ(numeric.Record.id, 99);
  EXPECT_EQ(created, 1);

  EXPECT_FALSE(finder().RefuseRename(recs, recs[0], "docs"));
  // The new name matches the record's own in another case, and its ID exempts it.
  EXPECT_FALSE(finder().RefuseRename(recs, recs[0], "Docs"));
  EXPECT_EQ(finder().RefuseRename(recs, recs[0], "UI").Message(), "label \"ui\" already exists in o/r");
}

}  // namespace
}  // namespace vn::services
