/*
 * Drives --select through a real root command, with a scripted chooser in place of a person at a
 * terminal. Picker adds a "pick" command that calls checkSelect and then runSelection, as a list
 * command would. The probe selection uses "config get" for its commands, so the text in the output
 * buffer tells which command lines ran and with which host. The last test calls the action and
 * selection builders directly and runs no command.
 */
#include <deque>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/app_test_support.h"
#include "internal/app/frame/select.h"
#include "internal/terminal/color.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;

// Answers choices from a script and records what was asked.
class scriptedChooser : public terminal::Prompter, public terminal::Chooser {
 public:
  // Taken from the front, one for each menu. These are choice values, not labels: "1" picks the
  // second item.
  std::deque<std::string> answers;
  // One line for each menu, recorded before an answer is looked up, so a canceled menu appears
  // too.
  std::vector<std::string> asked;
  // The free-text and confirm prompts cancel, so a flow that strays into one ends with an error.
  Result<std::string> Ask(const Context&, const std::string&, const terminal::Validator&) override {
    return Fail(terminal::ErrCanceled);
  }
  Result<std::string> AskText(const Context&, const std::string&, const std::string&) override {
    return Fail(terminal::ErrCanceled);
  }
  Result<bool> ConfirmDefault(const Context&, const std::string&, bool) override { return Fail(terminal::ErrCanceled); }
  Result<std::string> SecretInput(const Context&, const std::string&) override { return Fail(terminal::ErrCanceled); }
  Result<std::string> Choose(const Context&, const std::string& title, const std::vector<terminal::Choice>& choices,
                             const std::string& def) override {
    // Gives lines such as "What next? [done]: Show pager Done": title, default, then the labels in
    // order.
    std::string line = title + " [" + def + "]:";
    for (const auto& c : choices) line += " " + c.Label;
    asked.push_back(line);
    // Running out of answers acts as the user leaving the menu.
    if (answers.empty()) return Fail(terminal::ErrCanceled);
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
};

// The chooser is shared with the program's dependencies, so a test can set answers before run and
// read what was asked afterwards. Each run replaces out.
struct Picker {
  Harness h;
  std::shared_ptr<scriptedChooser> chooser = std::make_shared<scriptedChooser>();
  std::shared_ptr<terminal::Buffer> out;

  // Runs `vn [extra...] pick [flags...]` where pick offers the items with
  // --select semantics.
  Error run(const std::vector<std::string>& args, const std::vector<selectItem>& items,
            const selection<selectItem>& sel) {
    h.inTTY = h.errTTY = true;
    auto deps = h.deps();
    deps.Prompter = chooser;
    // The cast is unchecked: the harness must supply a Buffer as its output stream.
    out = std::static_pointer_cast<terminal::Buffer>(deps.Streams.Out);
    auto [root, app] = newRoot(deps);
    auto* a = app.get();
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "pick";
    // The flag writes through a raw pointer; the copy held by Run keeps the bool alive as long as
    // the command's handler.
    auto selected = std::make_shared<bool>(false);
    selectFlag(*cmd, selected.get());
    // Declared so that Refusals can pass --web to this command.
    cmd->Flags().Bool("web", "", false, "");
    // items and sel are copied into the handler because runSelection's callbacks refer to them by
    // reference while the menus run.
    cmd->Run = [a, items, sel, selected](cli::Command& c, const cli::Args&) -> Error {
      if (auto err = checkSelect(*a, givenFlags::of(c), *selected)) return err;
      return runSelection(*a, c, items, "https://h.example.com", sel, 1, false);
    };
    root->AddCommand(std::move(cmd));
    root->SetArgs(args);
    return root->ExecuteContextC(Context::Background()).err;
  }
};

// Viewing prints the host; the single action prints the config value whose key is the item's
// title.
selection<selectItem> probe() {
  selection<selectItem> s;
  s.noun = "a thing";
  s.label = [](const selectItem& i) { return i.Title; };
  // default_host follows --host, so the output shows that the host was
  // added in front of "--".
  s.view = [](const selectItem&) -> std::vector<std::string> { return {"config", "get", "--", "default_host"}; };
  s.actions = [](const selectItem& i) {
    return std::vector<selectAction>{{"Show " + i.Title, {"config", "get", "--", i.Title}}};
  };
  return s;
}

TEST(Select, ViewThenOneAction) {
  Picker p;
  p.h.dir.Write("config/config.yml", "editor: nano\npager: less\n");
  // "1" picks pager, then "0" its only action. The output is therefore the host from the view,
  // followed by "less" from the config file.
  p.chooser->answers = {"1", "0"};
  auto err = p.run({"pick", "--select"}, {{.Title = "editor"}, {.Title = "pager"}}, probe());
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(p.out->String(), "https://h.example.com\nless\n");
  EXPECT_EQ(p.chooser->asked, (std::vector<std::string>{"Select a thing (/ to filter) []: editor pager",
                                                        "What next? [done]: Show pager Done"}));

  // "done" ends the flow after the view, so only the host is printed.
  Picker done;
  done.chooser->answers = {"0", "done"};
  ASSERT_FALSE(done.run({"pick", "--select"}, {{.Title = "editor"}}, probe()));
  EXPECT_EQ(done.out->String(), "https://h.example.com\n");

  // With no answers the first menu cancels, and that error comes back unchanged through the
  // command.
  Picker esc;
  EXPECT_EQ(esc.run({"pick", "--select"}, {{.Title = "editor"}}, probe()), terminal::ErrCanceled);
}

TEST(Select, Refusals) {
  {
    Picker p;
    auto err = p.run({"pick", "--select", "--json", "x"}, {{.Title = "a"}}, probe());
    EXPECT_EQ(err.Message(), "--select cannot be combined with --json");
    err = p.run({"pick", "--select", "--web"}, {{.Title = "a"}}, probe());
    EXPECT_EQ(err.Message(), "--select cannot be combined with --web");
  }
  {
    // The empty record shows that the refusal comes before a menu opens.
    Picker p;
    auto err = p.run({"pick", "--select", "--no-input"}, {{.Title = "a"}}, probe());
    EXPECT_EQ(err.Message(), "--select requires a terminal where vn can prompt");
    EXPECT_TRUE(p.chooser->asked.empty());
  }
}

TEST(Select, Actions) {
  auto labels = [](const std::vector<selectAction>& actions) {
    std::vector<std::string> out;
    for (const auto& a : actions) out.push_back(a.label);
    return out;
  };
  selectItem open{.Number = 7, .State = "open"};
  // State is "closed" here, yet the expected list has no Reopen, since Merged takes precedence.
  selectItem merged{.Number = 7, .State = "closed", .Merged = true};
  EXPECT_EQ(labels(pullActions("o/r", open)), (std::vector<std::string>{"Check out", "Show the diff", "Review", "Merge",
                                                                        "Comment", "Close", "Open in the browser"}));
  EXPECT_EQ(labels(pullActions("o/r", merged)),
            (std::vector<std::string>{"Check out", "Show the diff", "Comment", "Open in the browser"}));
  EXPECT_EQ(labels(discussionActions("issue", 3, "closed", "o/r")),
            (std::vector<std::string>{"Comment", "Reopen", "Open in the browser"}));
  // Values from the server stay positional behind "--".
  auto rel = releaseSelection("o/r");
  // A tag with a leading dash would read as a flag if it stood before "--".
  selectItem tag{.Title = "First", .Tag = "-rc1"};
  EXPECT_EQ(rel.label(tag), "-rc1 First");
  EXPECT_EQ(rel.view(tag), (std::vector<std::string>{"release", "view", "-R", "o/r", "--", "-rc1"}));
  auto issues = issueSelection("o/r", "all");
  EXPECT_EQ(issues.noun, "an issue or pull request");
  // The list was asked for "all", but the item's own Kind selects the pr command.
  EXPECT_EQ(issues.view({.Number = 5, .Kind = "pull"}),
            (std::vector<std::string>{"pr", "view", "-R", "o/r", "--", "5"}));
}

}  // namespace
}  // namespace vn::app
