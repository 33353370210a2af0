/*
 * Runs the tag and tag protection services against a fake forge and checks both what they return
 * and what they send. A test registers canned replies by method and path, calls the service, then
 * compares records, error texts and recorded request bodies. Registering the same method and path
 * again changes the reply, so the order of steps inside a test matters. The map from pattern to
 * rule ID belongs to the caller: Protect and Unprotect look rules up in it and keep it current.
 */
#include "internal/services/tags.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/platform/data/encode.h"
#include "internal/services/errors.h"
#include "internal/services/sdk.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

// Served both for the repository itself and for calls below it, so the wording alone does not say
// which thing is missing.
constexpr const char* kTagRepoGone = R"({"message":"The target couldn't be found."})";
const std::string kCommit = "0123456789abcdef0123456789abcdef01234567";
// Differs from kCommit, and that difference is what makes a tag annotated in the tests below.
const std::string kObject = "fedcba9876543210fedcba9876543210fedcba98";

// Members are initialised in declaration order: the client needs the forge's URL, and both
// services need the client, so the forge has to stay first.
struct TagService : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Tags tags{client};
  TagProtections rules{client};
  void SetUp() override {
    resetPageSizes();
    // One repository that exists and one that does not. With these two routes a 404 on a tag path
    // can be blamed on the tag in o/r but on the repository in o/gone.
    forge.Route("GET", "/api/v1/repos/o/r", testing::Reply::Json(200, R"({"id":7})"));
    forge.Route("GET", "/api/v1/repos/o/gone", testing::Reply::Json(404, kTagRepoGone));
  }
};

TEST(TagFrom, AnnotatedOnlyWhenTheTagObjectDiffersFromTheCommit) {
  struct Case {
    std::string id, commit;
    bool annotated;
  };
  // Only b/a counts as annotated: both hashes are present and differ. Equal hashes (a/a), a
  // missing tag ID and a missing commit all give a lightweight tag.
  for (const auto& c : std::vector<Case>{{"b", "a", true}, {"a", "a", false}, {"", "a", false}, {"b", "", false}}) {
    sdk::Tag t;
    t.Name = "v1";
    t.ID = c.id;
    t.Message = "notes";
    // An empty string leaves Commit unset, so the last case covers an answer with no commit at
    // all, not one with a blank hash.
    if (!c.commit.empty()) t.Commit = sdk::CommitMeta{"", c.commit, {}};
    Tag got = tagFrom(t);
    EXPECT_EQ(got.Annotated, c.annotated) << c.id << "/" << c.commit;
    // The message is kept for annotated tags only; for the other three cases "notes" is dropped.
    EXPECT_EQ(got.Message, c.annotated ? "notes" : "") << c.id << "/" << c.commit;
  }
}

TEST_F(TagService, ListSkipsNullsAndReadsTagObjectsOnlyForAnnotatedTags) {
  // In the template {0} is the commit and {1} the tag object, while doubled braces are literal
  // ones. So v2 has an ID unlike its commit and is annotated, v1 has equal hashes and is not, and
  // the null between them must vanish.
  forge.Route("GET", "/api/v1/repos/o/r/tags",
              testing::Reply::Json(200, fmt::format(R"([
      {{"name":"v2","id":"{1}","message":"Two\n","commit":{{"sha":"{0}"}},"zipball_url":"z","tarball_url":"t"}},
      null,
      {{"name":"v1","id":"{0}","message":"ignored","commit":{{"sha":"{0}"}}}}])",
                                                    kCommit, kObject)));
  forge.Route("GET", "/api/v1/repos/o/r/git/tags/" + kObject,
              testing::Reply::Json(200, R"({"tagger":{"name":"Ann","email":"","date":"2024-01-02T05:04:05+02:00"},
                                          "verification":{"verified":true,"reason":""}})"));
  auto page = tags.List(ctx, "o/r", 30, 1);
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->Items.size(), 2u);
  auto objects = tags.WithTagObjects(ctx, "o/r", page->Items);
  ASSERT_FALSE(objects.Err) << objects.Err.Message();
  // Two tags went in but one object was read, the one belonging to v2.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/git/tags/" + kObject), 1u);
  ASSERT_EQ(objects.Tags.size(), 2u);
  const Tag& v2 = objects.Tags[0];
  EXPECT_EQ(v2.Tagger, "Ann");
  // An empty email in the answer becomes an absent value, not an empty string.
  EXPECT_EQ(v2.TaggerEmail, std::nullopt);
  // Times are normalised to UTC: 05:04:05 at +02:00 is 03:04:05Z.
  EXPECT_EQ(v2.TaggedAt, "2024-01-02T03:04:05Z");
  EXPECT_TRUE(v2.Verified);
  EXPECT_EQ(v2.Message, "Two\n");
  auto value = data::ToValue(objects.Tags[1]);
  ASSERT_TRUE(value);
  std::string text;
  ASSERT_FALSE(data::AppendJSON(text, *value, false));
  // The lightweight tag keeps none of its listed message ("ignored" became empty), and its unset
  // tagger fields are written as null instead of being left out.
  EXPECT_EQ(text, fmt::format(R"({{"annotated":false,"commit":"{0}","id":"{0}","message":"","name":"v1",)"
                              R"("tagged_at":null,"tagger":null,"tagger_email":null,"tarball_url":"",)"
                              R"("verification_reason":"","verified":false,"zipball_url":""}})",
                              kCommit));
}

TEST_F(TagService, TagObjectOutcomes) {
  Tag annotated;
  annotated.Name = "v1";
  annotated.ID = kObject;
  annotated.Commit = kCommit;
  annotated.Annotated = true;

  // The tag object is gone: the tag as it was, no error.
  auto same = tags.WithTagObject(ctx, "o/r", annotated);
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_EQ(same->Tagger, std::nullopt);

  // From here the tag object exists, but its date is not a timestamp; it has to come through
  // unchanged rather than fail the read.
  forge.Route("GET", "/api/v1/repos/o/r/git/tags/" + kObject,
              testing::Reply::Json(200, R"({"tagger":{"name":"Ann","email":"a@x","date":"yesterday"}})"));
  auto dated = tags.WithTagObject(ctx, "o/r", annotated);
  ASSERT_TRUE(dated);
  EXPECT_EQ(dated->TaggedAt, "yesterday");
  EXPECT_EQ(dated->TaggerEmail, "a@x");

  forge.Route("GET", "/api/v1/repos/o/r/git/tags/" + kObject, testing::Reply::Json(403, R"({"message":"forbidden"})"));
  // Twelve copies of one tag make every read hit the 403. The error comes back beside a list that
  // still has twelve slots, and the slot checked is a blank Tag, so callers must look at Err
  // before using the entries.
  std::vector<Tag> many(12, annotated);
  auto objects = tags.WithTagObjects(ctx, "o/r", many);
  ASSERT_TRUE(objects.Err);
  EXPECT_EQ(objects.Tags.size(), 12u);
  EXPECT_TRUE(objects.Tags[0].Name.empty());
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r"), 0u);  // classified without a second read
}

TEST_F(TagService, CreateAndDelete) {
  forge.Route(
      "POST", "/api/v1/repos/o/r/tags",
      testing::Reply::Json(201, fmt::format(R"({{"name":"v1","id":"{0}","commit":{{"sha":"{0}"}}}})", kCommit)));
  auto made = tags.Create(ctx, "o/r", "v1", "", "");
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_FALSE(made->Annotated);
  // An empty message and target are sent as empty strings, not left out of the body.
  EXPECT_EQ(forge.Requests("POST", "/api/v1/repos/o/r/tags").at(0).body,
            R"({"tag_name":"v1","message":"","target":""})");

  // The repository o/r still answers, so this 404 is put down to the target. The error quotes the
  // target when one was given and leaves the name out when it was empty.
  forge.Route("POST", "/api/v1/repos/o/r/tags", testing::Reply::Json(404, R"({"message":"target not found"})"));
  EXPECT_EQ(tags.Create(ctx, "o/r", "v1", "nope", "").error().Message(), "target \"nope\" not found in o/r");
  EXPECT_EQ(tags.Create(ctx, "o/r", "v1", "", "").error().Message(), "target not found in o/r");
  forge.Route("POST", "/api/v1/repos/o/r/tags", testing::Reply::Json(409, R"({"message":"tag already exists"})"));
  EXPECT_EQ(tags.Create(ctx, "o/r", "v1", "", "").error().Message(), "tag \"v1\" already exists in o/r");
  // Here the repository read gives 404 as well, so the error names the repository although no
  // target was passed.
  forge.Route("POST", "/api/v1/repos/o/gone/tags", testing::Reply::Json(404, kTagRepoGone));
  EXPECT_EQ(tags.Create(ctx, "o/gone", "v1", "", "").error().Message(), "repository o/gone not found");

  forge.Route("DELETE", "/api/v1/repos/o/r/tags/v1", testing::Reply::Json(204, ""));
  // An Error that tests false means success.
  EXPECT_FALSE(tags.Delete(ctx, "o/r", "v1"));
  // No route exists for v2, which the fake forge answers as not found; o/r exists, so the tag is
  // blamed.
  EXPECT_EQ(tags.Delete(ctx, "o/r", "v2").Message(), "tag \"v2\" not found in o/r");
  EXPECT_EQ(tags.View(ctx, "o/gone", "v2").error().Message(), "repository o/gone not found");
}

// Tag protection -----------------------------------------------------------------

TEST_F(TagService, RuleIDsReadEveryPageAndTheFirstRuleWins) {
  // Two rules share the pattern v*, with a null between them. The map must keep ID 4, the first
  // one met, and not let 5 overwrite it.
  auto page1 = testing::Reply::Json(200, R"([{"id":4,"name_pattern":"v*"},null,{"id":5,"name_pattern":"v*"}])");
  // The Link header with rel="next" announces a second page; rc-* exists only there, so stopping
  // after page one would lose it.
  page1.Header("Link", "<" + forge.URL() + "/api/v1/repos/o/r/tag_protections?page=2&limit=3>; rel=\"next\"");
  forge.Route("GET", "/api/v1/repos/o/r/tag_protections", page1);
  forge.Route("GET", "/api/v1/repos/o/r/tag_protections?page=2",
              testing::Reply::Json(200, R"([{"id":9,"name_pattern":"rc-*"}])"));
  auto ids = rules.RuleIDs(ctx, "o/r");
  ASSERT_TRUE(ids) << ids.error().Message();
  EXPECT_EQ(*ids, (TagRuleIDs{{"v*", 4}, {"rc-*", 9}}));

  forge.Route("GET", "/api/v1/repos/o/gone/tag_protections", testing::Reply::Json(404, kTagRepoGone));
  EXPECT_EQ(rules.List(ctx, "o/gone").error().Message(), "repository o/gone not found");
}

TEST_F(TagService, ProtectEditsAnExistingRuleAndCreatesANewOne) {
  // The map decides the request: v* is in it and leads to a PATCH of rule 4, while rc-* is not and
  // needs a POST.
  TagRuleIDs ids{{"v*", 4}};
  forge.Route("PATCH", "/api/v1/repos/o/r/tag_protections/4",
              testing::Reply::Json(200, R"({"id":4,"name_pattern":"v*","whitelist_usernames":["bob"]})"));
  TagProtectionChanges teams;
  teams.Teams = std::vector<std::string>{"ops"};
  auto edited = rules.Protect(ctx, "o/r", "v*", ids, teams);
  ASSERT_TRUE(edited) << edited.error().Message();
  EXPECT_FALSE(edited->Created);
  // A list that was not given goes out as null, which keeps it apart from a list given as empty,
  // sent as [] further down.
  EXPECT_EQ(forge.Requests("PATCH", "/api/v1/repos/o/r/tag_protections/4").at(0).body,
            R"({"name_pattern":null,"whitelist_usernames":null,"whitelist_teams":["ops"]})");
  // Unlisted returns the requested names that the saved rule lacks. The reply has no team list, so
  // "ops" is left over; users were never requested, so bob does not show up.
  auto left = teams.Unlisted(edited->Rule);
  EXPECT_TRUE(left.Users.empty());
  EXPECT_EQ(left.Teams, (std::vector<std::string>{"ops"}));
  EXPECT_EQ(edited->Rule.Teams, std::vector<std::string>{});

  TagProtectionChanges noUsers;
  noUsers.Users = std::vector<std::string>{};
  ASSERT_TRUE(rules.Protect(ctx, "o/r", "v*", ids, noUsers));
  EXPECT_EQ(forge.Requests("PATCH", "/api/v1/repos/o/r/tag_protections/4").at(1).body,
            R"({"name_pattern":null,"whitelist_usernames":[],"whitelist_teams":null})");

  // Clearing the log first makes the empty check below prove that the refusal happened before
  // anything was sent.
  forge.ClearRequests();
  // The same empty user list that is valid for an edit is refused for a new rule, which needs at
  // least one name.
  EXPECT_TRUE(errors::Is(rules.Protect(ctx, "o/r", "rc-*", ids, noUsers).error(), ErrTagProtectionNeedsNames));
  EXPECT_TRUE(forge.Requests().empty());

  forge.Route("POST", "/api/v1/repos/o/r/tag_protections",
              testing::Reply::Json(201, R"({"id":8,"name_pattern":"rc-*","whitelist_usernames":["Ann"]})"));
  TagProtectionChanges users;
  // The forge answers with "Ann" for "ann"; names are compared without regard to case, so nothing
  // counts as unlisted.
  users.Users = std::vector<std::string>{"ann"};
  auto created = rules.Protect(ctx, "o/r", "rc-*", ids, users);
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_TRUE(created->Created);
  // Protect stores the new rule's ID in the caller's map, so a later call for rc-* would edit rule
  // 8 instead of creating another.
  EXPECT_EQ(ids.at("rc-*"), 8);
  EXPECT_TRUE(users.Unlisted(created->Rule).Users.empty());
  // Unlike an edit, a create sends the list that was not given as [] and not as null.
  EXPECT_EQ(forge.Requests("POST", "/api/v1/repos/o/r/tag_protections").at(0).body,
            R"({"name_pattern":"rc-*","whitelist_usernames":["ann"],"whitelist_teams":[]})");

  forge.Route("POST", "/api/v1/repos/o/r/tag_protections",
              testing::Reply::Json(404, R"({"message":"user does not exist [uid: 0, name: zed]"})"));
  users.Users = std::vector<std::string>{"zed"};
  EXPECT_EQ(rules.Protect(ctx, "o/r", "x*", ids, users).error().Message(), "user \"zed\" not found");
}

TEST_F(TagService, UnprotectUpdatesTheIDs) {
  TagRuleIDs ids{{"v*", 4}};
  // A pattern absent from the map fails locally, without asking the forge.
  EXPECT_EQ(rules.Unprotect(ctx, "o/r", "rc-*", ids).Message(), "tag protection \"rc-*\" not found in o/r");
  EXPECT_TRUE(forge.Requests().empty());
  forge.Route("DELETE", "/api/v1/repos/o/r/tag_protections/4", testing::Reply::Json(500, R"({"message":"boom"})"));
  EXPECT_TRUE(rules.Unprotect(ctx, "o/r", "v*", ids));
  // After a failed delete the entry stays, so the map still matches the forge and the call can be
  // repeated; only a successful delete erases it.
  EXPECT_EQ(ids.count("v*"), 1u);
  forge.Route("DELETE", "/api/v1/repos/o/r/tag_protections/4", testing::Reply::Json(204, ""));
  EXPECT_FALSE(rules.Unprotect(ctx, "o/r", "v*", ids));
  EXPECT_TRUE(ids.empty());
}

TEST_F(TagService, OwnerIsOrganization) {
  forge.Route("GET", "/api/v1/orgs/o", testing::Reply::Json(200, R"({"id":5})"));
  EXPECT_EQ(rules.OwnerIsOrganization(ctx, "o"), true);
  // There is no organization route for alice, and that not-found answer means false, not an error.
  EXPECT_EQ(rules.OwnerIsOrganization(ctx, "alice"), false);
}

}  // namespace
}  // namespace vn::services
