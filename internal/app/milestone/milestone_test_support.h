// The milestone command tests: a fake forge serving repository o/r, with a
// prompter that answers questions and the milestone form from scripts.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/release/release_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {

// The release tests' scripted prompter, answering milestone forms too.
class scriptedMilestonePrompter : public scriptedReleasePrompter, public terminal::MilestoneForm {
 public:
  std::function<vn::Result<terminal::MilestoneFormValues>(terminal::MilestoneFormValues)> milestoneForm;
  std::vector<terminal::MilestoneFormValues> shownMilestones;

  vn::Result<terminal::MilestoneFormValues> EditMilestone(const Context&, const std::string& heading,
                                                          const terminal::MilestoneFormValues& v) override {
    asked.push_back("form: " + heading);
    shownMilestones.push_back(v);
    if (!milestoneForm) return vn::Fail(errors::New("unexpected form"));
    return milestoneForm(v);
  }
};

struct MilestoneFixture : ::testing::Test {
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  std::shared_ptr<scriptedMilestonePrompter> prompter = std::make_shared<scriptedMilestonePrompter>();

  MilestoneFixture() {
    serveRepository(forge, h);
    h.customize = [this](Dependencies& d) { d.Prompter = prompter; };
  }
  Outcome run(std::vector<std::string> args) { return h.run(std::move(args)); }
  // Every milestone of o/r, on one server page.
  void milestones(const std::string& json) {
    forge.Route("GET", "/api/v1/repos/o/r/milestones", vn::testing::Reply::Json(200, "[]"));
    forge.Route("GET", "/api/v1/repos/o/r/milestones?page=1", vn::testing::Reply::Json(200, json));
  }
  // Answers on a terminal.
  void terminal() { h.outTTY = h.errTTY = h.inTTY = true; }
};

}  // namespace vn::app
