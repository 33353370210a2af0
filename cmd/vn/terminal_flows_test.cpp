// vn on a terminal of its own against the demo instance, driven as a
// person drives it: the keys typed, the screen read. The sanitized build
// runs these too, so that what only a terminal reaches is checked there.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cmd/vn/demo_forge_test.h"
#include "internal/testing/process.h"
#include "internal/testing/terminal_child.h"
#include "internal/testing/tree.h"

namespace vn {
namespace {

using namespace std::chrono_literals;

struct TerminalFlows : DemoForge {
  void SetUp() override {
    DemoForge::SetUp();
    env["TERM"] = "xterm";
    env["TMPDIR"] = dir.path();
  }
  std::unique_ptr<testing::TerminalChild> start(std::vector<std::string> args) {
    return std::make_unique<testing::TerminalChild>(testing::binaryDir() / "vn", args, env);
  }
};

// A pick from the list, its view, and the question of what next.
TEST_F(TerminalFlows, SelectionViewsThePickAndAsksWhatNext) {
  auto vn = start({"issue", "list", "--select", "-R", "lighthouse/beacon"});
  ASSERT_TRUE(vn->WaitFor("Select an issue")) << vn->Screen();
  vn->Send("\r");
  ASSERT_TRUE(vn->WaitFor("What next?")) << vn->Screen();
  vn->Send("\r");
  auto r = vn->Wait(60s);
  EXPECT_EQ(r.exit_code, 0) << "signal " << r.signal << "\n" << r.out;
  EXPECT_NE(r.out.find("Support a second lamp"), std::string::npos) << r.out;
}

// A new issue through the form, its body written in the configured
// editor, then submitted from the menu.
TEST_F(TerminalFlows, IssueFormTakesItsBodyFromTheEditor) {
  env["VORNA_CLI_EDITOR"] = dir.Write("editor.sh", "#!/bin/sh\nprintf 'Written in the editor.\\n' >\"$1\"\n", 0755);
  auto vn = start({"issue", "create", "-R", "lighthouse/beacon"});
  ASSERT_TRUE(vn->WaitFor("Title")) << vn->Screen();
  vn->Send("The lamp hums at night\r");
  ASSERT_TRUE(vn->WaitFor("What's next?")) << vn->Screen();
  vn->Send("\r");
  auto r = vn->Wait(60s);
  EXPECT_EQ(r.exit_code, 0) << "signal " << r.signal << "\n" << r.out;

  testing::RunOptions o;
  o.args = {"issue", "view", "5", "-R", "lighthouse/beacon", "--json", "title,body"};
  o.env = env;
  auto view = testing::RunCommand(testing::binaryDir() / "vn", o);
  EXPECT_EQ(view.out, "{\"body\":\"Written in the editor.\\n\",\"title\":\"The lamp hums at night\"}\n") << view.err;
}

// The interactive review: its type, a body written in the editor that
// ctrl+e opens from the form, and the diff annotated in the editor.
TEST_F(TerminalFlows, ReviewTakesItsBodyAndTheAnnotatedDiff) {
  env["VORNA_CLI_EDITOR"] = dir.Write(
      "editor.sh",
      "#!/bin/sh\n"
      "case \"$1\" in\n"
      "*review*) awk '{ print } !done && /^[+][^+]/ { print \"# Seal this too.\"; done = 1 }' "
      "\"$1\" >\"$1.new\" && mv \"$1.new\" \"$1\" ;;\n"
      "*) printf 'Tried on the bench.\\n' >\"$1\" ;;\n"
      "esac\n",
      0755);
  auto vn = start({"pr", "review", "2", "-R", "lighthouse/beacon"});
  ASSERT_TRUE(vn->WaitFor("Review type:")) << vn->Screen();
  vn->Send("\x1b[B\x1b[B\r");
  ASSERT_TRUE(vn->WaitFor("ctrl+e opens your editor")) << vn->Screen();
  auto mark = vn->Mark();
  vn->Send("\x05");
  ASSERT_TRUE(vn->WaitFor("Tried on the bench.", mark)) << vn->Screen();
  vn->Send("\r");
  ASSERT_TRUE(vn->WaitFor("Annotate the diff in your editor?")) << vn->Screen();
  vn->Send("y");
  ASSERT_TRUE(vn->WaitFor("Found 1 inline comment in the annotated diff")) << vn->Screen();
  ASSERT_TRUE(vn->WaitFor("Submit comment for #2?")) << vn->Screen();
  vn->Send("y");
  auto r = vn->Wait(60s);
  EXPECT_EQ(r.exit_code, 0) << "signal " << r.signal << "\n" << r.out;

  testing::RunOptions o;
  o.args = {"api", "repos/lighthouse/beacon/pulls/2/reviews", "--jq", ".[] | select(.user.login == \"ada\") | .body"};
  o.env = env;
  auto reviews = testing::RunCommand(testing::binaryDir() / "vn", o);
  EXPECT_NE(reviews.out.find("Tried on the bench."), std::string::npos) << reviews.out << reviews.err;
}

}  // namespace
}  // namespace vn
