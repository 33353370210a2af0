/*
 * Runs the jobs command from its command line to its printed output, against a fake forge that
 * serves the jobs of run 34. It covers the piped table, JSON fields with paging, a run without
 * jobs, and a surplus argument.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/run/fixture_test.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using test::Actions;
using vn::testing::Reply;

TEST_F(Actions, RunJobs) {
  const std::string path = "/api/v1/repos/o/w/actions/runs/34/jobs";
  forge.Route("GET", path, Reply::Json(200, R"({"total_count":1,"jobs":[{"id":812,"run_id":34,"name":"build",
    "status":"completed","conclusion":"success","started_at":"2024-05-01T10:00:00Z",
    "completed_at":"2024-05-01T10:01:30Z"}]})"));
  auto o = run({"run", "jobs", "34"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "completed\tsuccess\t812\tbuild\t1m 30s\n");
  // Also checks that a run may be written as "#34".
  auto json = run({"run", "jobs", "#34", "--json", "id,name", "-L", "5", "--page", "2"});
  EXPECT_EQ(json.out, "[{\"id\":812,\"name\":\"build\"}]\n");
  // The last request is the one from the JSON call, since the earlier call used the same path.
  auto sent = forge.Requests("GET", path).back();
  EXPECT_EQ(sent.Param("limit"), "5");
  EXPECT_EQ(sent.Param("page"), "2");

  // Routing the path again replaces the reply; an empty list is a success with nothing on standard
  // output.
  forge.Route("GET", path, Reply::Json(200, R"({"total_count":0,"jobs":[]})"));
  auto empty = run({"run", "jobs", "34"});
  EXPECT_EQ(empty.code, 0);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(run({"run", "jobs", "34", "35"}).code, 2);
}

}  // namespace
}  // namespace vn::app
