/*
 * Checks how commands declare JSON keys and how those keys are looked up again. The first tests
 * declare record types on commands and compare the traits, the type registry and the encoded text.
 * The last one builds a small command tree and asks commandOutputFields which keys apply at each
 * level.
 */
#include "internal/app/frame/json_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "internal/app/frame/command.h"
#include "internal/app/frame/json_output_fixture.h"
#include "internal/app/frame/output.h"
#include "internal/platform/data/encode.h"

namespace vn::app {
namespace {

using namespace jsontest;

TEST(JSONOutput, DeclaresSortedKeysAndType) {
  auto cmd = command("revisions");
  // Set beforehand to show that the declaration leaves unrelated traits alone.
  changeTraits(*cmd).arguments = "kept";
  auto* same = cmd.get();
  auto declared = jsonOutput<Revision>(std::move(cmd));
  EXPECT_EQ(declared.get(), same);
  EXPECT_EQ(traitsOf(*same).fields, (std::vector<std::string>{"author", "created_at", "message", "sha"}));
  EXPECT_EQ(traitsOf(*same).record, &data::RecordTypeOf<Revision>());
  EXPECT_EQ(traitsOf(*same).output, outputKind::fields);
  EXPECT_EQ(traitsOf(*same).arguments, "kept");
  EXPECT_EQ(data::outputTypes().Lookup(data::RecordTypeOf<Revision>().Key()), &data::RecordTypeOf<Revision>());

  // A second declaration replaces the first; excluded keys drop out, and one
  // the record lacks changes nothing.
  jsonOutput<Details>(same, {"title", "nosuch"});
  EXPECT_EQ(traitsOf(*same).fields, (std::vector<std::string>{"blocks", "number"}));
  EXPECT_EQ(traitsOf(*same).record, &data::RecordTypeOf<Details>());
  // Exclusions do not add up across calls: title, dropped by the previous declaration, is back.
  jsonOutput<Details>(same, {"nosuch"});
  EXPECT_EQ(traitsOf(*same).fields, (std::vector<std::string>{"blocks", "number", "title"}));
}

TEST(JSONOutput, EmbeddedHiddenAndUntaggedFields) {
  EXPECT_EQ(jsonFields<Details>(), (std::vector<std::string>{"blocks", "number", "title"}));
  std::vector<std::string> walked;
  structJSONFields(data::RecordTypeOf<Details>(),
                   [&](std::string_view key, std::string_view, const data::TypeInfo&) { walked.emplace_back(key); });
  // The walk enters Base first and so gives number and title before blocks, unlike the sorted list
  // above.
  EXPECT_EQ(walked, (std::vector<std::string>{"number", "title", "blocks"}));

  // Only declared keys are written, every one of them.
  Details d;
  d.Number = 7;
  // Hidden and Internal get values so that their absence from the text cannot be put down to
  // emptiness; the empty blocks and title are still written.
  d.Hidden = "secret";
  d.Internal = "state";
  auto v = data::ToValue(d);
  ASSERT_TRUE(v);
  std::string text;
  ASSERT_FALSE(data::AppendJSON(text, *v, false));
  EXPECT_EQ(text, R"({"blocks":[],"number":7,"title":""})");
}

TEST(JSONOutput, RegistryKeysTellEqualRecordsApart) {
  auto a = jsonOutput<TokenA>(command("a"));
  auto b = jsonOutput<TokenB>(command("b"));
  auto c = jsonOutput<TokenA>(command("c"));
  // Equal key lists do not make the types equal: the registry must still return TokenB for b.
  EXPECT_EQ(traitsOf(*a).fields, traitsOf(*b).fields);
  EXPECT_NE(traitsOf(*a).record->Key(), traitsOf(*b).record->Key());
  EXPECT_EQ(data::outputTypes().Lookup(traitsOf(*b).record->Key()), &data::RecordTypeOf<TokenB>());
  EXPECT_EQ(traitsOf(*c).record, traitsOf(*a).record);
  auto keys = data::outputTypes().Keys();
  // TokenA was declared by both a and c, yet its key is registered once.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), traitsOf(*a).record->Key()), 1);
}

TEST(CommandOutputFields, OwnThenParentNeverGrandparent) {
  auto issue = jsonOutput<Base>(command("issue"));
  // issue becomes a group that cannot run but keeps its declared fields, so it yields none itself
  // and still supplies them to list.
  issue->Run = nullptr;
  changeTraits(*issue).role = commandRole::group;
  auto* list = issue->AddCommand(command("list"));
  auto* comment = issue->AddCommand(jsonOutput<Revision>(command("comment")));
  changeTraits(*comment).role = commandRole::group;
  auto* commentList = comment->AddCommand(command("list"));
  auto* deep = commentList->AddCommand(command("deep"));

  EXPECT_FALSE(commandOutputFields(*issue));
  EXPECT_EQ(commandOutputFields(*list), (std::vector<std::string>{"number", "title"}));
  // The nearest parent wins: the keys come from comment, not from issue above it.
  EXPECT_EQ(commandOutputFields(*commentList), jsonFields<Revision>());
  // The parent of deep declares nothing, and the search does not go on to comment.
  EXPECT_FALSE(commandOutputFields(*deep));

  // The local key list applies only while --local reads true.
  auto pr = jsonOutput<Base>(command("pr"));
  bool local = false;
  pr->Flags().BoolVar(&local, "local", "", false, "");
  changeTraits(*pr).localFields = {"branch", "number"};
  EXPECT_EQ(commandOutputFields(*pr), (std::vector<std::string>{"number", "title"}));
  // Set returns an error, so false means success. Giving the flag explicitly as false must still
  // select the ordinary keys.
  ASSERT_FALSE(pr->Flags().Set("local", "false"));
  EXPECT_EQ(commandOutputFields(*pr), (std::vector<std::string>{"number", "title"}));
  ASSERT_FALSE(pr->Flags().Set("local", "true"));
  EXPECT_EQ(commandOutputFields(*pr), (std::vector<std::string>{"branch", "number"}));
}

}  // namespace
}  // namespace vn::app
