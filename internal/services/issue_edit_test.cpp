/*
 * Tests the edit of an issue through a fake forge, judging it by the requests sent, their order
 * and their bodies as well as by the returned item. The fixture answers only the read of item 12,
 * and each test that edits adds the write routes it needs. The merging of lists is also tested
 * directly, without the edit around it.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/issues.h"
#include "internal/testing/fake_forge.h"

namespace vn::services {
namespace {

using testing::Reply;

struct IssueEditCore : ::testing::Test {
  testing::FakeForge forge;
  transport::Client client = transport::New(forge.URL(), "secret", false);
  Ctx ctx;
  Issues svc{client, "o/r", false};

  void SetUp() override {
    resetPageSizes();
    forge.Route("GET", "/api/v1/repos/o/r/issues/12", Reply::Json(200, item()));
  }
  // The doubled braces stand for literal ones in the format string. Both arguments go in unquoted
  // and must be JSON arrays. The ID 112 differs from the number 12, so mixing them up would show.
  static std::string item(const std::string& labels = "[]", const std::string& assignees = "[]") {
    return fmt::format(R"({{"id":112,"number":12,"title":"T","state":"open","labels":{},"assignees":{}}})", labels,
                       assignees);
  }
  // Method and path of the recorded requests in their order, which lets a test compare the whole
  // sequence and so catch extra requests too.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& r : forge.Requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
};

TEST(MergeUnique, KeepsFirstOfEqualAndDropsRemoved) {
  auto fold = [](const std::string& a, const std::string& b) { return text::EqualFold(a, b); };
  // "bob" falls to the removed "BOB", "rowan" is a repeat of "Rowan", whose spelling stays, and
  // "carol" is appended.
  EXPECT_EQ(mergeUnique<std::string>({"Rowan", "bob"}, {"rowan", "carol"}, fold, {"BOB"}),
            (std::vector<std::string>{"Rowan", "carol"}));
  EXPECT_EQ(mergeUnique<std::string>({"bob"}, {}, fold, {"bob"}), std::vector<std::string>{});
}

TEST_F(IssueEditCore, FieldsFirstThenLabels) {
  forge.Route("PATCH", "/api/v1/repos/o/r/issues/12", Reply::Json(201, item()));
  forge.Route("PUT", "/api/v1/repos/o/r/issues/12/labels", Reply::Json(200, R"([{"id":5,"name":"bug"}])"));
  IssueEdit e;
  e.Title = "New";
  e.Labels = std::vector<std::int64_t>{5};
  auto [got, err] = svc.Edit(ctx, 12, e);
  ASSERT_FALSE(err) << err.Message();
  // No GET follows: the item comes from the PATCH answer and needs no second read.
  EXPECT_EQ(sent(),
            (std::vector<std::string>{"PATCH /api/v1/repos/o/r/issues/12", "PUT /api/v1/repos/o/r/issues/12/labels"}));
  ASSERT_EQ(got.Labels.size(), 1u);
  // The PATCH answered with no labels, so "bug" can only come from the PUT answer.
  EXPECT_EQ(got.Labels[0].Name, "bug");
  EXPECT_EQ(forge.Requests("PUT", "/api/v1/repos/o/r/issues/12/labels")[0].body, R"({"labels":[5]})");

  // Labels alone: the PUT, then the item read again; an empty set is sent.
  forge.ClearRequests();
  e = IssueEdit{};
  // A present, empty list, which asks for all labels to go; an absent one would send no PUT.
  e.Labels = std::vector<std::int64_t>{};
  auto [again, err2] = svc.Edit(ctx, 12, e);
  ASSERT_FALSE(err2) << err2.Message();
  EXPECT_EQ(sent(),
            (std::vector<std::string>{"PUT /api/v1/repos/o/r/issues/12/labels", "GET /api/v1/repos/o/r/issues/12"}));
  EXPECT_EQ(forge.Requests("PUT", "/api/v1/repos/o/r/issues/12/labels")[0].body, R"({"labels":[]})");
  EXPECT_EQ(again.Number, 12);
}

TEST_F(IssueEditCore, RefusedLabelsSayWhatWasSent) {
  forge.Route("PATCH", "/api/v1/repos/o/r/issues/12", Reply::Json(201, item()));
  forge.Route("PUT", "/api/v1/repos/o/r/issues/12/labels", Reply::Json(403, R"({"message":"forbidden"})"));
  IssueEdit e;
  // Zero is a value here, not "absent": it has to reach the server as "milestone":0 to take the
  // item out of its milestone.
  e.Milestone = 0;
  e.Labels = std::vector<std::int64_t>{5};
  auto [got, err] = svc.Edit(ctx, 12, e);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "the other changes were sent, but the labels were left unchanged: Vorna refuses label changes from people "
            "who cannot write to the issues of o/r");
  EXPECT_TRUE(errors::As<RefusedError>(err));
  // The fields went through, so the item is returned beside the error.
  EXPECT_EQ(got.Number, 12);
  EXPECT_EQ(
      forge.Requests("PATCH", "/api/v1/repos/o/r/issues/12")[0].body.find(R"("milestone":0)") != std::string::npos,
      true);

  e = IssueEdit{};
  e.Labels = std::vector<std::int64_t>{5};
  auto [none, err2] = svc.Edit(ctx, 12, e);
  // No field request was made before the refusal, so there is no item to return and the record
  // stays empty.
  EXPECT_EQ(none.Number, 0);
  EXPECT_EQ(err2.Message(),
            "Vorna refuses label changes from people who cannot write to the issues of o/r; nothing was changed");

  // A token without the scope keeps its own error.
  forge.Route(
      "PUT", "/api/v1/repos/o/r/issues/12/labels",
      Reply::Json(403, R"({"message":"token does not have at least one of required scope(s): [write:issue]"})"));
  auto [x, err3] = svc.Edit(ctx, 12, e);
  // The status is 403 as before; only the message differs, and it alone must keep the error from
  // becoming a refusal.
  EXPECT_FALSE(errors::As<RefusedError>(err3));
  EXPECT_TRUE(IsMissingScope(err3));
}

TEST_F(IssueEditCore, ChangesBecomeWholeLists) {
  forge.Route("GET", "/api/v1/repos/o/r/issues/12",
              Reply::Json(200, item(R"([{"id":1,"name":"priority/low","exclusive":true},{"id":2,"name":"docs"}])",
                                    R"([{"login":"Rowan"},{"login":"bob"}])")));
  forge.Route("GET", "/api/v1/repos/o/r/labels",
              Reply::Json(200, R"([{"id":1,"name":"priority/low","exclusive":true},{"id":2,"name":"docs"},
                                   {"id":3,"name":"priority/high","exclusive":true}])"));
  forge.Route("GET", "/api/v1/repos/o/r/labels?page=2", Reply::Json(200, "[]"));
  // An owner that is no organisation answers 404, which must count as "no organisation labels" and
  // not fail the edit.
  forge.Route("GET", "/api/v1/orgs/o", Reply::Json(404, R"({"message":"not found"})"));
  forge.Route("PATCH", "/api/v1/repos/o/r/issues/12", Reply::Json(201, item()));
  forge.Route("PUT", "/api/v1/repos/o/r/issues/12/labels", Reply::Json(200, "[]"));
  IssueEdit e;
  // In order: labels added, labels removed, assignees added, assignees removed.
  e.Changes = MetadataChanges{{3}, {}, {"rowan", "carol"}, {"BOB"}};
  auto [got, err] = svc.Edit(ctx, 12, e);
  ASSERT_FALSE(err) << err.Message();
  // Label 3 claims the scope "priority", which drops 1; 2 has no scope and stays, and 3 is
  // appended.
  EXPECT_EQ(forge.Requests("PUT", "/api/v1/repos/o/r/issues/12/labels")[0].body, R"({"labels":[2,3]})");
  auto patch = forge.Requests("PATCH", "/api/v1/repos/o/r/issues/12")[0].body;
  EXPECT_NE(patch.find(R"("assignees":["Rowan","carol"])"), std::string::npos) << patch;

  // No exclusive label on the item: no catalog read.
  forge.ClearRequests();
  Label docs;
  docs.ID = 2;
  docs.Name = "docs";
  IssueEdit add;
  add.Changes = MetadataChanges{{3}, {}, {}, {"bob"}};
  // Label 3 is exclusive in the catalog, but "docs" is not, so there is nothing it could replace
  // and no reason to look it up.
  auto applied = svc.applyChangesTo(ctx, {docs}, {"bob"}, add);
  ASSERT_TRUE(applied);
  EXPECT_TRUE(forge.Requests().empty());
  EXPECT_EQ(applied->Labels, (std::vector<std::int64_t>{2, 3}));
  // Removing the last assignee must give a present, empty list; an absent one would leave "bob" on
  // the server.
  ASSERT_TRUE(applied->Assignees);
  EXPECT_TRUE(applied->Assignees->empty());
  EXPECT_FALSE(applied->Changes);
}

}  // namespace
}  // namespace vn::services
