// Command lines of the workflow and run groups against the fake forge.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/git_repo.h"

namespace vn::app::test {

using vn::testing::Reply;

// One workflow is active and the other disabled_manually, so a test can tell the two states apart;
// the second entry has no html_url, which gives a row without a link.
inline const char* const twoWorkflows = R"({"workflows":[
  {"id":"ci.yml","name":"CI","path":".vorna/workflows/ci.yml","state":"active","html_url":"https://h/o/w/ci"},
  {"id":"n.yml","name":"Nightly","path":".vorna/workflows/n.yml","state":"disabled_manually"}],"total_count":2})";

// The run starts at 10:00:00 and completes at 10:01:30, so its elapsed time reads "1m 30s";
// created_at is a minute before the start, which keeps age and elapsed time distinct.
inline const char* const oneRun = R"({"total_count":1,"workflow_runs":[{"id":34,"path":"ci.yml@refs/heads/main",
  "display_title":"Fix","status":"completed","conclusion":"success","head_branch":"main","event":"push",
  "html_url":"https://h/o/w/actions/runs/34","started_at":"2024-05-01T10:00:00Z",
  "completed_at":"2024-05-01T10:01:30Z","created_at":"2024-05-01T09:59:00Z"}]})";

// Command lines against the fake forge with the environment's token.
struct Actions : ::testing::Test {
  Harness h;
  vn::testing::FakeForge& forge = h.forge();

  // GoogleTest builds a new fixture for each test, so a route that one test replaces does not
  // reach the next.
  Actions() {
    h.signIn("alice");
    forge.Route("GET", "/api/v1/repos/o/w", Reply::Json(200, R"({"id":1,"full_name":"o/w"})"));
    forge.Route("GET", "/api/v1/repos/o/w/actions/workflows", Reply::Json(200, twoWorkflows));
  }
  // Appends the repository after the given words, so a test's command line matches the o/w routes
  // above without naming it.
  Outcome run(std::vector<std::string> args) {
    args.push_back("-R");
    args.push_back("o/w");
    return h.run(std::move(args));
  }
  // Counts the recorded requests under /api/v1/repos/, leaving requests to other paths out of the
  // number.
  std::size_t apiRequests() {
    std::size_t n = 0;
    for (const auto& r : forge.Requests())
      if (r.path.starts_with("/api/v1/repos/")) ++n;
    return n;
  }
};

}  // namespace vn::app::test
