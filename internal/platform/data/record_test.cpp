/*
 * Checks that records turn into JSON and back the same way by each route the library offers.
 * Writing goes either straight from a record to text or through a Value, and the two texts and
 * error messages are compared. Reading goes either in one pass over the text or through ParseJSON
 * and a decode of the tree, and both results must meet the same expectations. Further tests cover
 * lists read for chosen keys only, the positions of null entries, records written repeatedly on
 * one thread, and the registry of output types used from several threads. An Error tests true when
 * something failed, hence the many ASSERT_FALSE lines around calls.
 */
#include "internal/platform/data/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "internal/platform/data/encode.h"
#include "internal/platform/data/record_fixture_test.h"

namespace vn::testrecords {

// Inherits the issue's fields through VN_BASE, so its keys are those of Issue, the embedded times
// included, plus blocked_by.
struct IssueDetails : Issue {
  std::vector<std::int64_t> BlockedBy;
};
VN_RECORD(IssueDetails, VN_BASE(Issue), VN_FIELD(BlockedBy, "blocked_by"));

struct Sparse {
  std::string Note;
  int Count = 0;
};
// Only the note carries omitempty, so a default Sparse still writes its zero count.
VN_RECORD(Sparse, VN_FIELD(Note, "note,omitempty"), VN_FIELD(Count, "count"));

// A key given twice, by the record and by one it embeds.
struct Shadowed {
  Sparse Inner;
  std::string Note;
};
// Both Inner and the record itself declare "note", and only the inner one has omitempty, so the
// two ways of writing have to agree on the clash as well as on what counts as left out.
VN_RECORD(Shadowed, VN_EMBED(Inner), VN_FIELD(Note, "note"));

// Keys spelt as the forge spells some: with capitals.
struct MergeForm {
  std::string Do;
  std::string CommitID;
};
VN_RECORD(MergeForm, VN_FIELD(Do, "Do"), VN_FIELD(CommitID, "MergeCommitID"));

// Identical fields, different types.
struct GPGToken {
  std::string Token;
};
VN_RECORD(GPGToken, VN_FIELD(Token, "token"));
struct RegistrationToken {
  std::string Token;
};
VN_RECORD(RegistrationToken, VN_FIELD(Token, "token"));

struct Team {
  std::string Name;
  std::vector<User> Members;
};
VN_RECORD(Team, VN_FIELD(Name, "name"), VN_FIELD(Members, "members"));
struct Board {
  std::optional<User> Owner;
  std::optional<Team> Crew;
  std::string Title;
};
// User is reached by two paths, as the owner and as a member of the crew. The dotted key test
// depends on that: taking the crew whole changes how much of the owner is read.
VN_RECORD(Board, VN_FIELD(Owner, "owner"), VN_FIELD(Crew, "crew"), VN_FIELD(Title, "title"));

// Every field a type that compares its records can hold.
struct Compared {
  std::int32_t Count = 0;
  double Ratio = 0;
  float Half = 0;
  bool Flag = false;
  std::string Name;
  std::optional<std::int64_t> Maybe;
  std::vector<std::int64_t> Numbers;
  std::vector<Label> Labels;
  std::optional<User> Owner;
  vn::data::Time When;
  Timestamps Times;
  bool Hidden = false;   // tagged "-": never written
  std::string internal;  // not declared: never written
};
// Unlike Mixed, it has no map, shared pointer, Value, raw text or Lazy field, and RecordTypeOf
// reports it as Comparable. A field of one of those kinds does not belong here.
VN_RECORD(Compared, VN_FIELD(Count, "count"), VN_FIELD(Ratio, "ratio"), VN_FIELD(Half, "half"), VN_FIELD(Flag, "flag"),
          VN_FIELD(Name, "name"), VN_FIELD(Maybe, "maybe"), VN_FIELD(Numbers, "numbers"), VN_FIELD(Labels, "labels"),
          VN_FIELD(Owner, "owner"), VN_FIELD(When, "when"), VN_EMBED(Times), VN_FIELD(Hidden, "-"));

}  // namespace vn::testrecords

namespace vn::data {
namespace {

using namespace vn::testrecords;

// Object keys come out in alphabetical order, so the expected texts below begin with "assignee"
// although Issue declares its number first.
std::string json(const Value& v) {
  std::string out;
  EXPECT_FALSE(AppendJSON(out, v, false));
  return out;
}

TEST(Record, EncodesEveryDeclaredKeyWithNullsAndEmptyLists) {
  Issue issue;
  // The largest 64-bit unsigned value, 2^64 - 1. It fits no signed 64-bit integer and no double
  // holds it exactly, so a detour through either would change the digits.
  issue.Number = 18446744073709551615ull;
  issue.Title = "Crash";
  // The fraction and the +02:00 offset must both come back in the text, so a time can't be reduced
  // to a UTC instant on the way.
  issue.Times.CreatedAt = ParseTime("2024-03-05T14:07:09.5+02:00");
  auto v = ToValue(issue);
  ASSERT_TRUE(v);
  EXPECT_EQ(json(*v), R"({"assignee":null,"body":null,"closed_at":null,"created_at":"2024-03-05T14:07:09.5+02:00",)"
                      R"("labels":[],"number":18446744073709551615,"title":"Crash"})");

  issue.Labels = {{"bug", "red"}};
  issue.Assignee = std::make_shared<User>(User{"ann", 7});
  // An empty string is still a value: the body is now written as "" where the unset one above gave
  // null.
  issue.Body = "";
  v = ToValue(std::vector<Issue>{issue});
  ASSERT_TRUE(v);
  EXPECT_EQ(json(*v), R"([{"assignee":{"id":7,"login":"ann"},"body":"","closed_at":null,)"
                      R"("created_at":"2024-03-05T14:07:09.5+02:00","labels":[{"color":"red","name":"bug"}],)"
                      R"("number":18446744073709551615,"title":"Crash"}])");
}

TEST(Record, KeysFlattenEmbeddedRecordsAndSkipUnwritten) {
  // JSONFields gives the keys sorted, with those of the base and of the embedded times mixed in.
  // StructJSONFields below keeps the order of declaration instead.
  EXPECT_EQ(JSONFields(RecordTypeOf<IssueDetails>()),
            (std::vector<std::string>{"assignee", "blocked_by", "body", "closed_at", "created_at", "labels", "number",
                                      "title"}));
  std::vector<std::string> order;
  std::vector<TypeInfo> infos;
  StructJSONFields(RecordTypeOf<Issue>(), [&](const FieldDesc& f) {
    order.push_back(f.name);
    infos.push_back(f.info);
  });
  EXPECT_EQ(order,
            (std::vector<std::string>{"number", "title", "body", "labels", "assignee", "created_at", "closed_at"}));
  // The indexes follow the order checked just above: 0 number, 2 body, 3 labels, 4 assignee, 5
  // created_at, 6 closed_at. Moving a field in Issue's declaration moves these too.
  EXPECT_EQ(infos[0].type, JSONType::Integer);
  EXPECT_TRUE(infos[2].nullable);
  EXPECT_EQ(infos[3].type, JSONType::Array);
  EXPECT_EQ(infos[3].items, JSONType::Object);
  EXPECT_EQ(infos[4].type, JSONType::Object);
  EXPECT_TRUE(infos[4].nullable);
  EXPECT_EQ(infos[5].format, "date-time");
  EXPECT_FALSE(infos[5].nullable);
  EXPECT_TRUE(infos[6].nullable);
  EXPECT_EQ(infos[6].format, "date-time");
}

// The text written straight from a record is the text of its encoded
// value, failures included.
TEST(Record, TextWrittenStraightIsTheEncodedValuesText) {
  // Writes one record by both routes and returns the straight text. Each output starts with "[" to
  // show that the writers append to what is already there. The texts are compared only if both
  // routes succeed, since a failed write may leave part of its text behind; the messages are
  // compared in either case.
  auto same = [](const auto& rec, std::string_view what) {
    std::string straight = "[", encoded = "[";
    Error a = detail::appendJSON(straight, rec);
    auto v = ToValue(rec);
    // The route through the tree can fail while the Value is made or while it is written, so b
    // takes the error from whichever step it was.
    Error b = v ? AppendJSON(encoded, *v, false) : v.error();
    EXPECT_EQ(a.Message(), b.Message()) << what;
    if (!a && !b) {
      EXPECT_EQ(straight, encoded) << what;
    }
    return straight;
  };
  Mixed m;
  same(m, "empty");
  // From here each field gets a value at an edge of its range or one that is awkward to print,
  // such as -128 and 255 for the two 8-bit integers.
  m.Small = -128;
  m.Byte = 255;
  m.Count = -7;
  m.Big = std::numeric_limits<std::int64_t>::min();
  m.Huge = std::numeric_limits<std::uint64_t>::max();
  m.Ratio = 0.1;
  m.Half = 1e21f;
  m.Flag = true;
  // Mixes characters that JSON must escape, characters some writers escape for HTML or JavaScript,
  // valid UTF-8 and a lone 0xff byte that is not UTF-8. The space after \xa8 is needed: a hex
  // escape runs on through any hex digits, and "caf" is made of them.
  m.Name = "quote \" back\\slash\n\x01 <&> \xe2\x80\xa8 caf\xc3\xa9 \xff";
  m.Maybe = 0;
  m.Numbers = {3, -1, 0};
  m.Labels = {{"bug", "red"}, {"", ""}};
  m.People = {{"zed", {"z", 2}}, {"ann", {"a", 1}}};
  m.Owner = User{"bo", 9};
  m.Parent = std::make_shared<Issue>();
  m.Parent->Labels = {{"x", "y"}};
  m.Parent->Times.ClosedAt = ParseTime("2024-03-05T14:07:09Z");
  // The keys are given as b, then a, to show that both routes put them in the same order. Value()
  // is a null inside the array.
  m.Extra = Value(Object{{"b", Value(1)}, {"a", Value(Array{Value(), Value("s")})}});
  m.Raw.text = R"({"k": [1, 2.50]})";
  m.When = ParseTime("2024-03-05T14:07:09.5+02:00");
  ASSERT_FALSE(m.Later.Set(User{"lo", 4}));
  const std::string full = same(m, "every codec");
  // Agreement alone would not notice both routes being wrong together, so one number is also
  // checked against its literal digits.
  EXPECT_NE(full.find(R"("huge":18446744073709551615)"), std::string::npos);
  same(std::vector<Mixed>{m, Mixed{}}, "a list");
  same(std::optional<Mixed>(), "none");
  same(Shadowed{{"inner", 1}, "outer"}, "a key twice");
  same(Shadowed{{"", 0}, ""}, "omitted when empty");
  same(IssueDetails{}, "a base");

  // Failures come from the encoding, in its words, however deep.
  Mixed bad = m;
  // JSON has no way to write NaN, so both routes must refuse it with the same message.
  bad.Ratio = std::nan("");
  same(bad, "NaN");
  bad = m;
  bad.Raw.text = "{";
  // The good record comes first, so the failure strikes after part of the list has already been
  // written.
  same(std::vector<Mixed>{m, bad}, "broken raw text");
}

TEST(Record, ARecordWrittenAgainGivesItsOwnText) {
  EXPECT_TRUE(RecordTypeOf<Compared>().Comparable());
  EXPECT_FALSE(RecordTypeOf<Mixed>().Comparable());
  // Ratio stays 0 here. The "minus zero" case sets -0.0, which == calls equal to 0 though its text
  // differs, so == on doubles is not enough to decide that two records share their text.
  Compared base;
  base.Count = 3;
  // Two cases start with these same three letters, "bugs" and "bug" with a null byte after it. The
  // second is built with an explicit length of 4, without which the string would stop at the null.
  base.Name = "bug";
  base.Numbers = {1, 2};
  base.Labels = {{"bug", "red"}};
  base.Owner = User{"bo", 2};
  // Two cases name this same instant differently, as 16:07:09+02:00 and as 14:07:09+00:00. Each
  // must keep its own spelling, so comparing instants would wrongly give the base's text.
  base.When = ParseTime("2024-03-05T14:07:09Z");
  // Each differs from the base in one thing that its text shows, or (the
  // last two) in nothing it shows.
  std::vector<std::pair<std::string, std::function<void(Compared&)>>> cases = {
      {"count", [](Compared& c) { c.Count = 4; }},
      {"minus zero", [](Compared& c) { c.Ratio = -0.0; }},
      {"float", [](Compared& c) { c.Half = 0.5f; }},
      {"flag", [](Compared& c) { c.Flag = true; }},
      {"longer name", [](Compared& c) { c.Name = "bugs"; }},
      {"name with a null byte", [](Compared& c) { c.Name = std::string("bug\0", 4); }},
      {"optional set to zero", [](Compared& c) { c.Maybe = 0; }},
      {"one number more", [](Compared& c) { c.Numbers.push_back(3); }},
      {"numbers in another order",
       [](Compared& c) {
         // Same length and same numbers as the base, so only a comparison in order tells them
         // apart.
         c.Numbers = {2, 1};
       }},
      {"label color", [](Compared& c) { c.Labels[0].Color = "blue"; }},
      {"no labels", [](Compared& c) { c.Labels.clear(); }},
      {"no owner", [](Compared& c) { c.Owner.reset(); }},
      {"empty owner", [](Compared& c) { c.Owner = User{}; }},
      {"same instant in another zone", [](Compared& c) { c.When = ParseTime("2024-03-05T16:07:09+02:00"); }},
      {"UTC as an offset", [](Compared& c) { c.When = ParseTime("2024-03-05T14:07:09+00:00"); }},
      {"a fraction", [](Compared& c) { c.When = ParseTime("2024-03-05T14:07:09.5Z"); }},
      {"embedded time", [](Compared& c) { c.Times.ClosedAt = ParseTime("2024-03-06T00:00:00Z"); }},
      {"unwritten field", [](Compared& c) { c.Hidden = true; }},
      {"undeclared field", [](Compared& c) { c.internal = "x"; }},
  };
  // Compares the text from detail::appendJSON, the call whose result must not depend on earlier
  // writes, with the text from the record type's own AppendJSON. An ASSERT that fails in here
  // leaves only this lambda, and the loop goes on.
  auto check = [](const Compared& c, const std::string& what) {
    std::string again = "[", alone = "[";
    ASSERT_FALSE(detail::appendJSON(again, c)) << what;
    ASSERT_FALSE(RecordTypeOf<Compared>().AppendJSON(&c, alone)) << what;
    EXPECT_EQ(again, alone) << what;
  };
  // On a thread of its own, so that no other test has written these first.
  std::thread([&] {
    for (const auto& [what, change] : cases) {
      // The writes run base, other, other, base. This covers a change of record, an exact repeat
      // and the return to an earlier record; the next round then starts by repeating the base.
      Compared other = base;
      change(other);
      check(base, "base before " + what);
      check(other, what);
      check(other, what + " again");
      check(base, "base after " + what);
    }
  }).join();
}

TEST(Record, OmitEmptyLeavesOutEmptyValues) {
  auto v = ToValue(Sparse{});
  ASSERT_TRUE(v);
  EXPECT_EQ(json(*v), R"({"count":0})");
  // Index 0 is the note, the first field declared. Its options are what follows the comma in
  // "note,omitempty".
  const auto& f = RecordTypeOf<Sparse>().Fields()[0];
  EXPECT_EQ(f.options, "omitempty");
}

TEST(Record, DecodesServerJSONIncludingEmbeddedAndBase) {
  IssueDetails d;
  // Set beforehand, so that finding it still true at the end shows decoding did not reset a field
  // it does not read.
  d.Pinned = true;
  auto err = FromJSON(R"({"number":12,"title":"T","body":null,"labels":[{"name":"x","color":"c"}],
      "assignee":{"login":"bo","id":3},"created_at":"2024-01-02T03:04:05Z","blocked_by":[9],
      "unknown":{"deep":[1]},"-":true})",
                      d);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(d.Number, 12u);
  EXPECT_EQ(d.Title, "T");
  EXPECT_FALSE(d.Body);
  ASSERT_EQ(d.Labels.size(), 1u);
  EXPECT_EQ(d.Labels[0].Name, "x");
  ASSERT_TRUE(d.Assignee);
  EXPECT_EQ(d.Assignee->Login, "bo");
  EXPECT_EQ(Timestamp(d.Times.CreatedAt), "2024-01-02T03:04:05Z");
  EXPECT_EQ(d.BlockedBy, std::vector<std::int64_t>{9});
  EXPECT_TRUE(d.Pinned);

  Issue bad;
  // The number is unsigned, so -1 is an error rather than a value wrapped round to a huge one, and
  // the message has to name the key.
  err = FromJSON(R"({"number":-1})", bad);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("number"), std::string::npos) << err.Message();
  err = FromJSON(R"({"title":5})", bad);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("cannot read number as string"), std::string::npos) << err.Message();
}

// Both decoders: the one pass over the text and the value tree.
template <class T>
std::pair<T, T> decodedBothWays(std::string_view text) {
  // Each route fills a fresh T, so nothing read by the first can hide a gap in the second.
  T once, tree;
  auto err = FromJSON(text, once);
  EXPECT_FALSE(err) << err.Message();
  auto v = ParseJSON(text);
  EXPECT_TRUE(v) << v.error().Message();
  // EXPECT does not stop the function, and ASSERT can't be used in one that returns a value, so a
  // failed parse has to be kept away from *v here.
  if (v) {
    err = FromValue(*v, tree);
    EXPECT_FALSE(err) << err.Message();
  }
  return {once, tree};
}

TEST(Record, KeysMatchExactlyFirstThenIgnoringLetterCase) {
  struct Case {
    std::string text;
    std::string title, login;
  } cases[] = {
      {R"({"Title":"T","ASSIGNEE":{"Login":"bo"}})", "T", "bo"},
      {R"({"TITLE":"folded","title":"exact"})", "exact", ""},
      {R"({"title":"exact","Title":"folded"})", "exact", ""},
      {R"({"Title":"first","tITLE":"last"})", "last", ""},
      // The long s folds to s.
      {"{\"a\u017Fsignee\":{\"LOGIN\":\"s\"}}", "", "s"},
      {R"({"titles":"no","titl":"no"})", "", ""},
  };
  // An exact key wins wherever it stands: "exact" is kept both after and before "folded". Between
  // two keys that match only by folding, the later one wins, so "Title" then "tITLE" gives "last".
  // Keys one letter longer or shorter match nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto [once, tree] = decodedBothWays<Issue>(c.text);
    for (const Issue* got : {&once, &tree}) {
      EXPECT_EQ(got->Title, c.title);
      EXPECT_EQ(got->Assignee ? got->Assignee->Login : "", c.login);
    }
  }
  // Declared keys with capitals match lower-case ones too.
  auto [once, tree] = decodedBothWays<MergeForm>(R"({"do":"merge","mergecommitid":"abc","Do":"squash"})");
  // The exact "Do" comes after "do" and replaces "merge" with "squash", while "mergecommitid" has
  // no exact rival and is taken.
  for (const MergeForm* got : {&once, &tree}) {
    EXPECT_EQ(got->Do, "squash");
    EXPECT_EQ(got->CommitID, "abc");
  }
}

TEST(Record, MinusZeroIsZeroForIntegers) {
  auto [once, tree] = decodedBothWays<Mixed>(R"({"big":-0,"count":-0,"huge":-0,"maybe":-0,"ratio":-0})");
  // Integers have no minus zero, so -0 must read as plain 0, even for the unsigned field that
  // refuses real negatives. The double keeps its sign, which takes signbit to see because -0.0 ==
  // 0 holds.
  for (const Mixed* got : {&once, &tree}) {
    EXPECT_EQ(got->Big, 0);
    EXPECT_EQ(got->Count, 0);
    EXPECT_EQ(got->Huge, 0u);
    EXPECT_EQ(got->Maybe, std::optional<std::int64_t>(0));
    EXPECT_TRUE(got->Ratio == 0 && std::signbit(got->Ratio));
  }
}

// A null entry of a list is no entry, read in one pass or through the tree,
// at the top or inside a record; an empty record is one. The positions of
// the skipped nulls are kept where asked for. A list whose elements may be
// null keeps them.
TEST(Record, NullListEntriesAreSkipped) {
  const std::string users = R"([null,{"login":"a","id":5},{},null])";
  auto tree = ParseJSON(users);
  ASSERT_TRUE(tree);
  std::vector<User> onePass, viaTree, counted;
  ASSERT_FALSE(FromJSON(users, onePass));
  ASSERT_FALSE(Codec<std::vector<User>>::Decode(*tree, viaTree));
  for (const auto* got : {&onePass, &viaTree}) {
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0].ID, 5);
    EXPECT_EQ((*got)[1].Login, "");
  }
  // Starts with a stale position, so the result {0, 3} also proves that the call replaces what was
  // there.
  NullEntries nulls{9};
  ASSERT_FALSE(FromJSON(users, counted, nulls));
  EXPECT_EQ(counted.size(), 2u);
  EXPECT_EQ(nulls, (NullEntries{0, 3}));
  // What the one pass leaves to the tree (a duplicate key) counts the same.
  ASSERT_FALSE(FromJSON(R"([{"id":1,"id":2},null])", counted, nulls));
  ASSERT_EQ(counted.size(), 1u);
  // Of the two ids in one object the later is kept, so 1 gives way to 2.
  EXPECT_EQ(counted[0].ID, 2);
  EXPECT_EQ(nulls, (NullEntries{1}));
  // A null in place of the whole list is an empty list, and it clears both the record and the
  // position left by the call before.
  ASSERT_FALSE(FromJSON("null", counted, nulls));
  EXPECT_TRUE(counted.empty());
  EXPECT_TRUE(nulls.empty());

  Issue issue;
  ASSERT_FALSE(FromJSON(R"({"labels":[null,{"name":"bug"}]})", issue));
  ASSERT_EQ(issue.Labels.size(), 1u);
  EXPECT_EQ(issue.Labels[0].Name, "bug");
  std::vector<std::int64_t> ids;
  ASSERT_FALSE(FromJSON("[1,null,2]", ids));
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2}));

  std::vector<std::optional<User>> maybe;
  ASSERT_FALSE(FromJSON(users, maybe));
  // All four entries stay when the element is optional: an empty one, the user, a default user for
  // {}, and an empty one again.
  ASSERT_EQ(maybe.size(), 4u);
  EXPECT_FALSE(maybe[0]);
  EXPECT_EQ(maybe[1]->ID, 5);
}

// A list member of a record learns where its nulls stood, and writes as a
// list.
struct Wrapped {
  Listed<User> Users;
};
VN_RECORD(Wrapped, VN_FIELD(Users, "users"));

// A list read for some keys fills only their fields (embedded ones too) and
// leaves the rest as made, yet checks the whole text: a skipped value must
// still be JSON, though not of its field's type.
TEST(Record, AListReadForSomeKeysFillsOnlyThose) {
  const std::string text =
      R"([{"number":1,"title":"a","body":"b","labels":[{"name":"bug"}],"assignee":{"login":"x"},)"
      R"("created_at":"2026-01-02T03:04:05Z","closed_at":null},null,{"title":"c","number":2,"body":7}])";
  std::vector<Issue> got;
  NullEntries nulls;
  // A key that no field has, such as "no_such_key", is ignored rather than refused. The second
  // record's body is the number 7, which would not fit a string, but it is not asked for and so
  // passes.
  ASSERT_FALSE(FromJSON(text, got, nulls, {"number", "labels", "created_at", "no_such_key"}));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(nulls, (NullEntries{1}));
  EXPECT_EQ(got[0].Number, 1u);
  ASSERT_EQ(got[0].Labels.size(), 1u);
  EXPECT_EQ(got[0].Labels[0].Name, "bug");
  EXPECT_EQ(Timestamp(got[0].Times.CreatedAt), "2026-01-02T03:04:05Z");
  EXPECT_EQ(got[0].Title, "");
  EXPECT_FALSE(got[0].Body);
  EXPECT_FALSE(got[0].Assignee);
  EXPECT_EQ(got[1].Number, 2u);
  EXPECT_EQ(got[1].Title, "");

  // Every key, as without a list of them; the wrong type is then an error.
  EXPECT_TRUE(FromJSON(text, got, nulls));
  // Naming the body makes its type matter again, so the 7 fails.
  EXPECT_TRUE(FromJSON(text, got, nulls, {"number", "title", "body"}));
  // The three texts break in values that are not asked for: a string without its end, a misspelt
  // true, and an open bracket under a key Issue does not have.
  for (const char* broken : {R"([{"number":1,"body":"b})", R"([{"number":1,"body":tru}])", R"([{"number":1,"x":[}])"}) {
    EXPECT_TRUE(FromJSON(broken, got, nulls, {"number"})) << broken;
  }

  // A skipped value that repeats the one before is passed over; one that
  // only begins like it is read, and checked, on its own.
  const std::string same = R"({"labels":[{"name":"a"}],"title":"t","assignee":{"login":"x"},"number":)";
  // The shared part stops right before the number, so records one and two repeat their labels,
  // title and assignee exactly. The third only begins alike: its labels go on with {} and its
  // title is "tt".
  ASSERT_FALSE(FromJSON("[" + same + "1}," + same + "2}," + R"({"labels":[{"name":"a"},{}],"title":"tt","number":3}])",
                        got, nulls, {"number"}));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].Number, 3u);
  // Each tail goes wrong just where a hasty match with the earlier value could jump past it: a
  // stray x, a cut escape, a key without a value and an object left open.
  for (const char* tail : {R"({"labels":[{"name":"a"}]x})", R"({"labels":[{"name":"a"}],"title":"t\u00"})",
                           R"({"labels":[{"name":"a"},{"name":}]})", R"({"assignee":{"login":"x"})"}) {
    EXPECT_TRUE(FromJSON("[" + same + "1}," + tail + "]", got, nulls, {"number"})) << tail;
  }

  // Values that take turns are each passed over as the older ones they
  // repeat; one that only begins like an older one is still checked.
  const std::vector<std::string> turns = {R"([{"name":"a"}])", "[]", R"([{"name":"b"},{"name":"c"}])"};
  std::string page = "[";
  // With three values in turn, record 3 repeats the labels of record 0 rather than those of record
  // 2 just before it, so remembering only the previous value would not find the repeat.
  for (int i = 0; i < 9; ++i)
    page += R"({"labels":)" + turns[static_cast<std::size_t>(i) % 3] + R"(,"number":)" + std::to_string(i) + "},";
  // The last comma is cut before the list is closed. The page itself keeps it, so that the tails
  // below can follow as a further record.
  ASSERT_FALSE(FromJSON(page.substr(0, page.size() - 1) + "]", got, nulls, {"number"}));
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[8].Number, 8u);
  for (const char* tail :
       {R"({"labels":[{"name":"a"}]x})", R"({"labels":[]]})", R"({"labels":[{"name":"b"},{"name":"c"},]})"}) {
    EXPECT_TRUE(FromJSON(page + tail + "]", got, nulls, {"number"})) << tail;
  }
}

// A dotted key reads one field of the records a field holds; a record type
// that another key takes whole, directly or inside another record, is read
// whole wherever it stands.
TEST(Record, DottedKeysReadTheNestedFieldsTheyName) {
  std::vector<Issue> issues;
  NullEntries nulls;
  // Naming labels.name still creates each label and naming assignee.login still creates the user;
  // the fields not named keep their defaults, so the color is "" and the ID 0.
  ASSERT_FALSE(FromJSON(R"([{"number":1,"labels":[{"name":"bug","color":"red"}],"assignee":{"login":"x","id":7}}])",
                        issues, nulls, {"labels.name", "assignee.login"}));
  ASSERT_EQ(issues.size(), 1u);
  ASSERT_EQ(issues[0].Labels.size(), 1u);
  EXPECT_EQ(issues[0].Labels[0].Name, "bug");
  EXPECT_EQ(issues[0].Labels[0].Color, "");
  ASSERT_TRUE(issues[0].Assignee);
  EXPECT_EQ(issues[0].Assignee->Login, "x");
  EXPECT_EQ(issues[0].Assignee->ID, 0);
  EXPECT_EQ(issues[0].Number, 0u);

  const std::string boards =
      R"([{"owner":{"login":"o","id":1},"crew":{"name":"c","members":[{"login":"m","id":2}]},"title":"t"}])";
  std::vector<Board> got;
  // Only the owner's login is named, but "crew" takes Team whole and Team holds Users. User is
  // therefore read whole everywhere, and the owner's ID comes out as 1.
  ASSERT_FALSE(FromJSON(boards, got, nulls, {"owner.login", "crew"}));
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(got[0].Crew);
  ASSERT_EQ(got[0].Crew->Members.size(), 1u);
  EXPECT_EQ(got[0].Crew->Members[0].ID, 2);
  ASSERT_TRUE(got[0].Owner);
  EXPECT_EQ(got[0].Owner->ID, 1);
  EXPECT_EQ(got[0].Title, "");
  // Now no key takes User whole, so the owner's ID stays 0, and the members present in the text
  // are not read.
  ASSERT_FALSE(FromJSON(boards, got, nulls, {"owner.login", "crew.name"}));
  EXPECT_EQ(got[0].Owner->ID, 0);
  EXPECT_EQ(got[0].Crew->Name, "c");
  EXPECT_TRUE(got[0].Crew->Members.empty());
}

TEST(Record, ListedMembersKeepTheirNulls) {
  const std::string text = R"({"users":[{"id":1},null,null]})";
  auto tree = ParseJSON(text);
  ASSERT_TRUE(tree);
  Wrapped onePass, viaTree;
  ASSERT_FALSE(FromJSON(text, onePass));
  ASSERT_FALSE(Codec<Wrapped>::Decode(*tree, viaTree));
  for (const auto* got : {&onePass, &viaTree}) {
    ASSERT_EQ(got->Users.size(), 1u);
    // Positions count entries of the text, not of the list kept: the user stood at 0 and the nulls
    // at 1 and 2.
    EXPECT_EQ(got->Users.Nulls, (NullEntries{1, 2}));
  }
  auto v = ToValue(onePass);
  ASSERT_TRUE(v);
  // The positions are for the reader alone: the skipped nulls are not written back, and the record
  // looks like any other with a list.
  EXPECT_EQ(json(*v), R"({"users":[{"id":1,"login":""}]})");
}

TEST(Record, RegistryKeysAreQualifiedAndUnique) {
  const auto& a = RegisterOutputType<GPGToken>();
  const auto& b = RegisterOutputType<RegistrationToken>();
  // Registering a type again must neither add a second entry nor move the first, since a is still
  // compared by address below.
  RegisterOutputType<GPGToken>();
  EXPECT_EQ(a.Key(), "vn::testrecords::GPGToken");
  EXPECT_EQ(b.Key(), "vn::testrecords::RegistrationToken");
  EXPECT_EQ(outputTypes().Lookup("vn::testrecords::GPGToken"), &a);
  EXPECT_EQ(outputTypes().Lookup("vn::testrecords::RegistrationToken"), &b);
  EXPECT_EQ(outputTypes().Lookup("vn::testrecords::Nothing"), nullptr);

  // A jthread joins when destroyed, so the test waits for all eight at its closing brace. Together
  // they register the same type 1600 times, and each lookup, coming after its own thread's
  // registration, must find it.
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([] {
      for (int k = 0; k < 200; ++k) {
        RegisterOutputType<Issue>();
        EXPECT_NE(outputTypes().Lookup("vn::testrecords::Issue"), nullptr);
      }
    });
}

}  // namespace
}  // namespace vn::data
