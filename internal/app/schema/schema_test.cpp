/*
 * Tests the step from declared record fields and a command tree to a schema: C++ types become JSON
 * type names, commands report their fields, and bad paths give usage errors. Field schemas are
 * compared as encoded JSON text, so a missing, wrong or surplus property fails. A small hand-built
 * tree feeds the buildSchema checks, which makes exact path lists possible. The last test runs the
 * schema command through the Harness instead, and so checks just the outer shape, the messages and
 * the exit codes.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/json_output.h"
#include "internal/app/frame/json_output_fixture.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/data/encode.h"

namespace vn::app::jsontest {

// Every kind of declared type the schema maps.
struct Kinds {
  std::optional<data::Time> ClosedAt;
  // An integer stays an integer with no format, even under a name ending in _at.
  std::int64_t UpdatedAt = 0;
  std::string Note;
  std::string DueDate;
  std::string StartedAt;
  // Arrays report one word for their element type, here "object"; the element's own fields are not
  // expanded.
  std::vector<Revision> Items;
  // As array elements, times are expected as plain "string", without the date-time format a single
  // time gets.
  std::vector<data::Time> Times;
  std::vector<std::string> Names;
  std::map<std::string, std::string> Extra;
  // Can hold values of differing types, so the schema gives no type at all and marks the field
  // nullable.
  data::Value Any;
  double Score = 0;
  bool Draft = false;
  // A pointer may be null, so this is a nullable object, while a record held in an array carries
  // no such mark.
  std::shared_ptr<Revision> Parent;
};
// Options after the comma change the schema. omitempty makes note nullable although std::string
// has no null, and date-time gives due_date a format that started_at, of the same C++ type, lacks.
// The order here is also the order the test expects back.
VN_RECORD(Kinds, VN_FIELD(ClosedAt, "closed_at"), VN_FIELD(UpdatedAt, "updated_at"), VN_FIELD(Note, "note,omitempty"),
          VN_FIELD(DueDate, "due_date,date-time"), VN_FIELD(StartedAt, "started_at"), VN_FIELD(Items, "items"),
          VN_FIELD(Times, "times"), VN_FIELD(Names, "names"), VN_FIELD(Extra, "extra"), VN_FIELD(Any, "any"),
          VN_FIELD(Score, "score"), VN_FIELD(Draft, "draft"), VN_FIELD(Parent, "parent"));

}  // namespace vn::app::jsontest

namespace vn::app {
namespace {

using namespace jsontest;

std::string encode(const fieldSchema& f) {
  auto v = data::ToValue(f);
  EXPECT_TRUE(v);
  std::string text;
  // AppendJSON returns an error value, so a false result is the success case.
  EXPECT_FALSE(data::AppendJSON(text, *v, false));
  return text;
}

TEST(Schema, FieldTypes) {
  auto fields = structFieldSchemas(data::RecordTypeOf<Kinds>());
  std::map<std::string, std::string> got;
  for (const auto& f : fields) got[f.Name] = encode(f);
  std::map<std::string, std::string> want = {
      {"closed_at", R"({"format":"date-time","name":"closed_at","nullable":true,"type":"string"})"},
      {"updated_at", R"({"name":"updated_at","type":"integer"})"},
      {"note", R"({"name":"note","nullable":true,"type":"string"})"},
      {"due_date", R"({"format":"date-time","name":"due_date","type":"string"})"},
      // A string holds a time only where its tag says so, whatever its name.
      {"started_at", R"({"name":"started_at","type":"string"})"},
      {"items", R"({"items":"object","name":"items","type":"array"})"},
      {"times", R"({"items":"string","name":"times","type":"array"})"},
      {"names", R"({"items":"string","name":"names","type":"array"})"},
      {"extra", R"({"name":"extra","type":"object"})"},
      {"any", R"({"name":"any","nullable":true})"},
      {"score", R"({"name":"score","type":"number"})"},
      {"draft", R"({"name":"draft","type":"boolean"})"},
      {"parent", R"({"name":"parent","nullable":true,"type":"object"})"},
  };
  EXPECT_EQ(got, want);
  // The map loses the order and would fold two fields of one name into one, so the count and the
  // ends are checked on the vector itself. ASSERT stops the test before front() and back() could
  // touch an empty vector.
  ASSERT_EQ(fields.size(), want.size());
  EXPECT_EQ(fields.front().Name, "closed_at");  // declaration order
  EXPECT_EQ(fields.back().Name, "parent");
}

TEST(Schema, DescribeFields) {
  // The record type is attached to the parent "rev" while the child "list" is described, so this
  // also shows that a command finds its type through its parent.
  auto cmd = jsonOutput<Revision>(command("rev"));
  auto* child = cmd->AddCommand(command("list"));
  auto described = describeFields(*child, {"sha", "computed", "created_at"});
  ASSERT_EQ(described.size(), 3u);
  EXPECT_EQ(encode(described[0]), R"({"name":"sha","type":"string"})");
  // A key that yields no type is still described, by its name alone, rather than dropped or
  // refused.
  EXPECT_EQ(encode(described[1]), R"({"name":"computed"})");
  EXPECT_EQ(encode(described[2]), R"({"format":"date-time","name":"created_at","type":"string"})");

  // Keys without a registered type: names only.
  auto plain = command("config");
  declare(*plain, {.output = outputKind::fields, .fields = {"key", "value"}});
  auto names = describeFields(*plain, {"key", "value"});
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(encode(names[1]), R"({"name":"value"})");
}

// vn
//   issue (group, Base)   list (alias ls), view (Details), delete (text)
//   pr (group)            status (Revision, hidden)
//   config list           fields without a type
//   version               text
std::unique_ptr<cli::Command> tree() {
  auto root = command("vn");
  root->Run = nullptr;
  auto issue = jsonOutput<Base>(command("issue"));
  // Without a Run the command is a pure group. It passes Base on to its children but does not
  // appear in a report itself.
  issue->Run = nullptr;
  auto list = command("list");
  // Set before the move below, which leaves the local pointer empty. Reports must show the main
  // name even when the alias was typed.
  list->Aliases = {"ls"};
  issue->AddCommand(std::move(list));
  // Its own record type, Details, stands in place of the Base that the group would pass down.
  issue->AddCommand(jsonOutput<Details>(command("view")));
  auto del = command("delete");
  declare(*del, {.output = outputKind::text, .reason = "issue deletion does not return a resource"});
  issue->AddCommand(std::move(del));
  root->AddCommand(std::move(issue));
  auto pr = command("pr");
  pr->Run = nullptr;
  auto status = jsonOutput<Revision>(command("status"));
  // Hidden commands still belong in the schema: the report test expects "vn pr status".
  status->Hidden = true;
  pr->AddCommand(std::move(status));
  root->AddCommand(std::move(pr));
  auto config = command("config");
  config->Run = nullptr;
  // Shares the name "list" with the issue command, so just the full path tells the two apart.
  auto configList = command("list");
  declare(*configList, {.output = outputKind::fields, .fields = {"key", "value"}});
  config->AddCommand(std::move(configList));
  root->AddCommand(std::move(config));
  auto version = command("version");
  declare(*version, {.output = outputKind::text, .reason = "version prints text"});
  root->AddCommand(std::move(version));
  rejectUnknownSubcommands(*root);
  return root;
}

std::vector<std::string> paths(const schemaReport& r) {
  std::vector<std::string> out;
  for (const auto& c : r.Commands) out.push_back(c.Command);
  return out;
}

TEST(Schema, Report) {
  auto root = tree();
  // No words means the whole tree.
  auto all = buildSchema(*root, {});
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(all->Version, 1);
  // Paths come back sorted, not in the order of adding: "vn config list" leads although tree()
  // adds issue first. "vn version" and "vn issue delete" are absent because they declare text
  // output.
  EXPECT_EQ(paths(*all),
            (std::vector<std::string>{"vn config list", "vn issue list", "vn issue view", "vn pr status"}));
  // Entry 1 is "vn issue list", which declares nothing itself, so these two fields come from the
  // Base of its group.
  ASSERT_EQ(all->Commands[1].Fields.size(), 2u);
  EXPECT_EQ(all->Commands[1].Fields[0].Type, "integer");

  // A leaf selects itself, an alias resolves to the main name, and a group selects the commands
  // below it that output fields. "issue" therefore gives list and view, and passes over delete
  // without an error.
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> want;
  } found[] = {
      {{"issue", "list"}, {"vn issue list"}},
      {{"issue", "ls"}, {"vn issue list"}},
      {{"issue"}, {"vn issue list", "vn issue view"}},
      {{"pr"}, {"vn pr status"}},
  };
  for (const auto& c : found) {
    auto r = buildSchema(*root, c.words);
    ASSERT_TRUE(r) << c.words[0] << ": " << r.error().Message();
    EXPECT_EQ(paths(*r), c.want) << c.words.size();
  }

  // Naming a text command directly is an error, unlike meeting one inside a group. For an unknown
  // command the message repeats the full list of words, so "issue list extra" is shown whole
  // although its first two words are valid.
  struct Bad {
    std::vector<std::string> words;
    std::string want;
  } bad[] = {
      {{"nosuch"}, "unknown command nosuch; use vn help to list commands"},
      {{"issue", "list", "extra"}, "unknown command issue list extra; use vn help to list commands"},
      {{"version"}, "vn version outputs no JSON fields"},
      {{"issue", "delete"}, "vn issue delete outputs no JSON fields"},
  };
  for (const auto& c : bad) {
    auto r = buildSchema(*root, c.words);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().Message(), c.want);
    EXPECT_EQ(clierr::ExitCode(r.error()), 2);
  }
}

TEST(Schema, Command) {
  Harness h;
  // Asking for the type of .commands rather than its content keeps this check independent of which
  // commands are registered.
  auto o = h.run({"schema", "--jq", "[.schema_version, (.commands | type)]"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[1,\"array\"]\n");
  o = h.run({"schema"});
  EXPECT_EQ(o.code, 0) << o.err;
  // Object keys are sorted in the output, so "commands" opens the text and "schema_version" closes
  // it.
  EXPECT_TRUE(o.out.starts_with("{\"commands\":[")) << o.out;
  EXPECT_TRUE(o.out.ends_with("],\"schema_version\":1}\n")) << o.out;

  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"schema", "nosuch"}, "unknown command nosuch; use vn help to list commands"},
      {{"schema", "version"}, "vn version outputs no JSON fields"},
      {{"schema", "--json", "name"}, "schema always prints JSON; --json is not supported"},
  };
  for (const auto& c : cases) {
    o = h.run(c.args);
    EXPECT_EQ(o.code, 2) << c.err;
    // A refused call must leave stdout empty, so that a script reading JSON from it gets no
    // partial document.
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
  }
}

}  // namespace
}  // namespace vn::app
