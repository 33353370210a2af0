// The release command tests: a fake forge serving repository o/w, command
// lines run in-process with the dependencies a test adjusts.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {

// Answers questions and release forms from scripts, recording what it was
// asked.
class scriptedReleasePrompter : public terminal::Prompter, public terminal::ReleaseForm {
 public:
  std::vector<std::string> answers;  // for Ask, in order
  bool confirm = true;
  // Each form call edits the values it is given; an error ends it.
  std::function<vn::Result<terminal::ReleaseFormValues>(terminal::ReleaseFormValues)> form;
  std::vector<std::string> asked;  // questions, confirmations and form headings
  std::vector<terminal::ReleaseFormValues> shown;

  vn::Result<std::string> Ask(const Context&, const std::string& prompt, const terminal::Validator&) override {
    asked.push_back(prompt);
    if (answers.empty()) return vn::Fail(errors::New("unexpected question " + prompt));
    auto a = answers.front();
    answers.erase(answers.begin());
    return a;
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
  vn::Result<terminal::ReleaseFormValues> EditRelease(const Context&, const std::string& heading,
                                                      const terminal::ReleaseFormValues& v) override {
    asked.push_back("form: " + heading);
    shown.push_back(v);
    if (!form) return vn::Fail(errors::New("unexpected form"));
    return form(v);
  }
};

// An editor that writes a fixed text into a real draft file.
class scriptedEditor : public terminal::Editor {
 public:
  std::string dir;
  std::string text;
  std::vector<std::string> given;  // the texts it started from
  std::string lastPath;

  terminal::DraftResult Edit(const Context&, const std::string&, const std::string& start) override {
    given.push_back(start);
    auto path = terminal::SaveDraft(dir, "release-*.md", text);
    if (!path) return {terminal::Draft{}, path.error()};
    lastPath = *path;
    return {terminal::Draft{*path, text}, vn::Error()};
  }
  terminal::DraftResult EditPath(const Context&, const std::string&, const std::string& path,
                                 const std::string& t) override {
    return {terminal::Draft{path, t}, vn::Error()};
  }
};

struct ReleaseFixture : ::testing::Test {
  Harness h;
  vn::testing::FakeForge& forge = h.forge();
  // Where commands run (--cwd); a plain directory unless a test makes a clone.
  std::string work;
  // Whether runs get -R o/w.
  bool repoFlag = true;
  std::shared_ptr<scriptedReleasePrompter> prompter = std::make_shared<scriptedReleasePrompter>();
  std::shared_ptr<scriptedEditor> editor = std::make_shared<scriptedEditor>();

  // Runs get the scripted prompter and editor on a terminal.
  void interactive() {
    h.inTTY = h.errTTY = h.outTTY = true;
    h.env["VORNA_CLI_EDITOR"] = "true";
    editor->dir = h.dir.Join("drafts");
    std::filesystem::create_directories(editor->dir);
    h.adjust = [this](Dependencies& d) {
      d.Prompter = prompter;
      d.Editor = editor;
    };
  }

  ReleaseFixture() : work(h.dir.Join("work")) {
    std::filesystem::create_directories(work);
    h.signIn("alice");
    forge.Route("GET", "/api/v1/repos/o/w",
                vn::testing::Reply::Json(200, R"({"id":7,"full_name":"o/w","default_branch":"main"})"));
  }

  Outcome run(std::vector<std::string> args) {
    if (repoFlag) args.insert(args.end(), {"-R", "o/w"});
    args.insert(args.end(), {"--cwd", work});
    return h.run(args);
  }

  static nlohmann::json json(const std::string& body) { return nlohmann::json::parse(body); }

  // Requests other than GET, in order.
  std::vector<vn::testing::RecordedRequest> writes() const {
    std::vector<vn::testing::RecordedRequest> out;
    for (auto& r : forge.Requests())
      if (r.method != "GET") out.push_back(r);
    return out;
  }
};

}  // namespace vn::app
