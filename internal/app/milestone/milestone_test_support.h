// The milestone command tests: a fake forge serving repository o/r, with a
// prompter that answers questions and the milestone form from scripts.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/app/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {

class scriptedMilestonePrompter : public terminal::Prompter, public terminal::MilestoneForm {
 public:
  bool confirm = true;
  std::function<vn::Result<terminal::MilestoneFormValues>(terminal::MilestoneFormValues)> form;
  std::vector<std::string> asked;  // confirmations and form headings
  std::vector<terminal::MilestoneFormValues> shown;

  vn::Result<std::string> Ask(const Context&, const std::string& prompt, const terminal::Validator&) override {
    return vn::Fail(errors::New("unexpected question " + prompt));
  }
  vn::Result<std::string> AskText(const Context&, const std::string& prompt, const std::string&) override {
    return vn::Fail(errors::New("unexpected question " + prompt));
  }
  vn::Result<bool> ConfirmDefault(const Context&, const std::string& question, bool) override {
    asked.push_back(question);
    return confirm;
  }
  vn::Result<std::string> SecretInput(const Context&, const std::string& prompt) override {
    return vn::Fail(errors::New("unexpected question " + prompt));
  }
  vn::Result<terminal::MilestoneFormValues> EditMilestone(const Context&, const std::string& heading,
                                                          const terminal::MilestoneFormValues& v) override {
    asked.push_back("form: " + heading);
    shown.push_back(v);
    if (!form) return vn::Fail(errors::New("unexpected form"));
    return form(v);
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
