/*
 * Pins down how a record type becomes the list of JSON fields a command offers. The tests declare
 * output on small commands and read the result back from annotations, from the type registry and
 * through the lookup that lets a subcommand inherit its parent's fields. Records come from the
 * shared fixture, and some of them have equal field names so that types must be told apart by key.
 */
#include "internal/app/json_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "internal/app/json_output_fixture.h"
#include "internal/app/output.h"
#include "internal/terminal/output/encode.h"

namespace vn::app {
namespace {

using namespace jsontest;

// Declaring output must hand back the same command and leave unrelated annotations alone.
TEST(JSONOutput, DeclaresSortedKeysAndType) {
  auto cmd = command("revisions");
  cmd->Annotations["vn.arguments"] = "kept";
  auto* same = cmd.get();
  auto declared = jsonOutput<Revision>(std::move(cmd));
  EXPECT_EQ(declared.get(), same);
  EXPECT_EQ(same->Annotations["vn.fields"], "author,created_at,message,sha");
  EXPECT_EQ(same->Annotations["vn.fields.type"], terminal::RecordTypeOf<Revision>().Key());
  EXPECT_EQ(same->Annotations["vn.arguments"], "kept");
  // Compares addresses: the registry has to return the very type object, not an equal copy.
  EXPECT_EQ(terminal::outputTypes().Lookup(terminal::RecordTypeOf<Revision>().Key()),
            &terminal::RecordTypeOf<Revision>());

  // A second declaration replaces the first; excluded keys drop out, and one
  // the record lacks changes nothing.
  jsonOutput<Details>(same, {"title", "nosuch"});
  // Of the keys blocks, number and title, title is excluded and "nosuch" is ignored, leaving two.
  EXPECT_EQ(same->Annotations["vn.fields"], "blocks,number");
  EXPECT_EQ(same->Annotations["vn.fields.type"], terminal::RecordTypeOf<Details>().Key());
  jsonOutput<Details>(same, {"nosuch"});
  // Title is back, so exclusions do not add up across declarations.
  EXPECT_EQ(same->Annotations["vn.fields"], "blocks,number,title");
}

TEST(JSONOutput, EmbeddedHiddenAndUntaggedFields) {
  EXPECT_EQ(jsonFields<Details>(), (std::vector<std::string>{"blocks", "number", "title"}));
  std::vector<std::string> walked;
  structJSONFields(terminal::RecordTypeOf<Details>(),
                   [&](std::string_view key, std::string_view, const terminal::TypeInfo&) { walked.emplace_back(key); });
  // The visitor sees the fields unsorted, with number and title before blocks, whereas jsonFields
  // sorts them.
  EXPECT_EQ(walked, (std::vector<std::string>{"number", "title", "blocks"}));

  // Only declared keys are written, every one of them.
  Details d;
  // Hidden and Internal get values so that a leak would show in the text below.
  d.Number = 7;
  d.Hidden = "secret";
  d.Internal = "state";
  auto v = terminal::ToValue(d);
  ASSERT_TRUE(v);
  std::string text;
  // An empty error is false, so ASSERT_FALSE here means that encoding succeeded.
  ASSERT_FALSE(terminal::AppendJSON(text, *v, false));
  // Unset fields are still written: an empty list as [] and an empty title as "".
  EXPECT_EQ(text, R"({"blocks":[],"number":7,"title":""})");
}

// TokenA and TokenB list the same fields, so the field list cannot identify the type and the type
// key has to.
TEST(JSONOutput, RegistryKeysTellEqualRecordsApart) {
  auto a = jsonOutput<TokenA>(command("a"));
  auto b = jsonOutput<TokenB>(command("b"));
  auto c = jsonOutput<TokenA>(command("c"));
  EXPECT_EQ(a->Annotations["vn.fields"], b->Annotations["vn.fields"]);
  EXPECT_NE(a->Annotations["vn.fields.type"], b->Annotations["vn.fields.type"]);
  EXPECT_EQ(terminal::outputTypes().Lookup(b->Annotations["vn.fields.type"]), &terminal::RecordTypeOf<TokenB>());
  auto keys = terminal::outputTypes().Keys();
  // Commands a and c both declare TokenA, yet its key is registered once.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), a->Annotations["vn.fields.type"]), 1);
}

// Builds issue > list and issue > comment > list > deep to show how far inheritance reaches.
TEST(CommandOutputFields, OwnThenParentNeverGrandparent) {
  auto issue = jsonOutput<Base>(command("issue"));
  // Without a run function the group prints nothing itself; its declared fields serve its
  // children.
  issue->Run = nullptr;
  issue->Annotations["vn.group"] = "true";
  auto* list = issue->AddCommand(command("list"));
  auto* comment = issue->AddCommand(jsonOutput<Revision>(command("comment")));
  comment->Annotations["vn.group"] = "true";
  auto* commentList = comment->AddCommand(command("list"));
  auto* deep = commentList->AddCommand(command("deep"));

  EXPECT_FALSE(commandOutputFields(*issue));
  EXPECT_EQ(commandOutputFields(*list), (std::vector<std::string>{"number", "title"}));
  // The nearest parent wins: this list takes the Revision fields of comment, not the Base fields
  // of issue.
  EXPECT_EQ(commandOutputFields(*commentList), jsonFields<Revision>());
  // The parent of deep declares nothing of its own, and what that parent inherited is not passed
  // on.
  EXPECT_FALSE(commandOutputFields(*deep));

  // The local key list applies only while --local reads true.
  auto pr = jsonOutput<Base>(command("pr"));
  bool local = false;
  pr->Flags().BoolVar(&local, "local", "", false, "");
  pr->Annotations["vn.fields.local"] = "branch,number";
  EXPECT_EQ(commandOutputFields(*pr), (std::vector<std::string>{"number", "title"}));
  // Setting the flag to false must act like leaving it out, so being set is not enough to switch
  // lists. Set returns an error, which is false on success.
  ASSERT_FALSE(pr->Flags().Set("local", "false"));
  EXPECT_EQ(commandOutputFields(*pr), (std::vector<std::string>{"number", "title"}));
  ASSERT_FALSE(pr->Flags().Set("local", "true"));
  EXPECT_EQ(commandOutputFields(*pr), (std::vector<std::string>{"branch", "number"}));
}

}  // namespace
}  // namespace vn::app
