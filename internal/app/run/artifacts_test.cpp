/*
 * Checks run artifact list with piped and JSON output against a fake forge, and the terminal cells
 * by calling artifactRow directly. The Actions fixture supplies the forge and the run helper; the
 * tests ask for run 34 of o/w. The second test separates a run without artifacts from a run that
 * does not exist.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/run/fixture_test.h"
#include "internal/app/run/run.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using test::Actions;
using vn::testing::Reply;

const std::string listPath = "/api/v1/repos/o/w/actions/runs/34/artifacts";

TEST_F(Actions, ArtifactList) {
  // The null entry has to be dropped, which leaves three rows; that is why .[2] below selects
  // artifact 7 and not 6. Two artifacts may share a name and still get a row each.
  forge.Route("GET", listPath, Reply::Json(200, R"({"total_count":3,"artifacts":[
    {"id":5,"name":"build","size_in_bytes":2048,"expired":false,"expires_at":"2024-06-01T00:00:00Z"},
    null,
    {"id":6,"name":"build","size_in_bytes":10,"expired":true,"expires_at":"2024-05-02T00:00:00Z"},
    {"id":7,"name":"logs","size_in_bytes":1}]})"));
  auto o = run({"run", "artifact", "list", "34"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out,
            "5\tbuild\t2048\t2024-06-01T00:00:00Z\tfalse\n"
            "6\tbuild\t10\t2024-05-02T00:00:00Z\ttrue\n"
            "7\tlogs\t1\t\tfalse\n");
  auto json = run({"run", "artifact", "list", "34", "--json", "id,size_in_bytes,expires_at", "--jq", ".[2]"});
  EXPECT_EQ(json.out, "{\"expires_at\":null,\"id\":7,\"size_in_bytes\":1}\n");

  // The command above ran as piped, so the readable size and the red "expired" cell are checked on
  // the row itself.
  auto cells = artifactRow(services::Artifact{.ID = 6,
                                              .Name = "b",
                                              .Size = 2048,
                                              .URL = "",
                                              .Expired = true,
                                              .CreatedAt = {},
                                              .UpdatedAt = {},
                                              .ExpiresAt = "2024-05-02T00:00:00Z"});
  EXPECT_EQ(cells[2].Text, "2.0 KiB");
  EXPECT_EQ(cells[4].Text, "expired");
  EXPECT_EQ(cells[4].Color, "red");
}

TEST_F(Actions, ArtifactListOfAMissingRun) {
  // An empty list does not say whether the run exists, so the error has to come from the run route
  // below.
  forge.Route("GET", listPath, Reply::Json(200, R"({"total_count":0,"artifacts":[]})"));
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs/34", Reply::Json(404, R"({"message":"not found"})"));
  auto o = run({"run", "artifact", "list", "34"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("run 34 not found in o/w"));

  // With the run present, the same empty list is a success and prints an empty JSON array.
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs/34", Reply::Json(200, R"({"id":34})"));
  auto empty = run({"run", "artifact", "list", "34", "--json", "id"});
  EXPECT_EQ(empty.code, 0) << empty.err;
  EXPECT_EQ(empty.out, "[]\n");
}

}  // namespace
}  // namespace vn::app
