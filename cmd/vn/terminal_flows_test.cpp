// vn on a terminal of its own against the demo instance, driven as a
// person drives it: the keys typed, the screen read. The sanitized build
// runs these too, so that what only a terminal reaches is checked there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cmd/vn/demo_forge_test.h"
#include "internal/app/frame/dependencies.h"
#include "internal/app/frame/execute.h"
#include "internal/platform/cli/cli.h"
#include "internal/platform/text/text.h"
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
  std::unique_ptr<testing::TerminalChild> start(std::vector<std::string> args, int width = 100) {
    return std::make_unique<testing::TerminalChild>(testing::binaryDir() / "vn", args, env, std::nullopt, width, 30);
  }
};

// On each of the four lists, "/" and a word narrow the choice and Enter
// opens the matching item, at 80 and 120 columns.
TEST_F(TerminalFlows, SelectionFiltersEachList) {
  struct Case {
    std::vector<std::string> args;
    std::string word;
    std::string viewed;  // shown by the item's view only
  } cases[] = {
      {{"issue", "list", "--select", "-R", "lighthouse/beacon"}, "wir", "which pin drives the lamp"},
      {{"pr", "list", "--select", "-R", "lighthouse/beacon"}, "fog", "Halves the blink period"},
      {{"release", "list", "--select", "-R", "lighthouse/beacon"}, "light", "one flash every two seconds"},
      {{"repo", "list", "lighthouse", "--select"}, "beac", "Firmware for a small signal lamp"},
  };
  for (int width : {80, 120}) {
    for (const auto& c : cases) {
      auto vn = start(c.args, width);
      ASSERT_TRUE(vn->WaitFor("/ filter")) << c.args[0] << "\n" << vn->Screen();
      auto mark = vn->Mark();
      vn->Send("/");
      ASSERT_TRUE(vn->WaitFor("esc clear filter", mark)) << c.args[0] << "\n" << vn->Screen();
      mark = vn->Mark();
      vn->Send("zzz");
      ASSERT_TRUE(vn->WaitFor("no matches", mark)) << c.args[0] << "\n" << vn->Screen();
      mark = vn->Mark();
      vn->Send("\x7f\x7f\x7f" + c.word);
      ASSERT_TRUE(vn->WaitFor("/ " + c.word, mark)) << c.args[0] << "\n" << vn->Screen();
      mark = vn->Mark();
      vn->Send("\r");
      ASSERT_TRUE(vn->WaitFor("What next?", mark)) << c.args[0] << "\n" << vn->Screen();
      EXPECT_NE(vn->Screen().find(c.viewed, mark), std::string::npos) << c.args[0] << " " << width;
      vn->Send("\r");
      auto r = vn->Wait(60s);
      EXPECT_EQ(r.exit_code, 0) << c.args[0] << " signal " << r.signal << "\n" << r.out;
    }
  }
}

// Without a keyring that answers, the login form offers the private file
// alone, and the pasted token is kept there.
TEST_F(TerminalFlows, LoginWithoutAKeyringKeepsTheToken) {
  const std::string instance = env["VORNA_INSTANCE_URL"];
  env.erase("VORNA_TOKEN");
  env.erase("VORNA_INSTANCE_URL");
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + dir.Join("no-bus");
  auto vn = start({"auth", "login", "--host", instance}, 80);
  ASSERT_TRUE(vn->WaitFor("How would you like to log in?")) << vn->Screen();
  vn->Send("\r");
  ASSERT_TRUE(vn->WaitFor("Paste an access token")) << vn->Screen();
  ASSERT_TRUE(vn->WaitFor("The system keyring cannot be used here")) << vn->Screen();
  vn->Send("demo-token\r");
  auto mark = vn->Mark();
  ASSERT_TRUE(vn->WaitFor("Private file", mark)) << vn->Screen();
  vn->Send("\r");
  ASSERT_TRUE(vn->WaitFor("Configure git", mark)) << vn->Screen();
  vn->Send("n");
  auto r = vn->Wait(60s);
  EXPECT_EQ(r.exit_code, 0) << "signal " << r.signal << "\n" << r.out;
  EXPECT_EQ(r.out.find("System keyring"), std::string::npos) << r.out;

  testing::RunOptions o;
  o.args = {"issue", "view", "3", "-R", "lighthouse/beacon", "--json", "title"};
  o.env = env;
  auto view = testing::RunCommand(testing::binaryDir() / "vn", o);
  EXPECT_EQ(view.out, "{\"title\":\"Document the wiring\"}\n") << view.err;
}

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

// The editors a person may meet, each doing as its name says to the file
// vn hands it ($1).
const std::pair<const char*, const char*> hostileEditors[] = {
    {"raw mode then SIGKILL", "stty raw -echo; printf 'saved\\n' >> \"$1\"; kill -KILL $$"},
    {"raw mode then SIGTERM", "stty raw -echo -isig; printf 'saved\\n' >> \"$1\"; kill -TERM $$"},
    {"a crash", "stty raw -echo; printf 'saved\\n' >> \"$1\"; kill -SEGV $$"},
    {"a FIFO", "rm \"$1\"; mkfifo \"$1\""},
    {"a link to /dev/zero", "rm \"$1\"; ln -s /dev/zero \"$1\""},
    {"a link to another file", "rm \"$1\"; ln -s \"$OTHER\" \"$1\""},
    {"a directory", "rm \"$1\"; mkdir \"$1\""},
    {"a hard link", "rm \"$1\"; ln \"$OTHER\" \"$1\""},
};

// Every command of the program's tree with an --editor flag, by its path
// below the root.
std::vector<std::string> editorLeaves() {
  auto root = app::NewRoot(app::Dependencies{});
  std::vector<std::string> out;
  std::function<void(platform::cli::Command&, const std::string&)> walk = [&](platform::cli::Command& c,
                                                                              const std::string& path) {
    auto subs = c.Commands();
    if (c.Flags().Lookup("editor")) out.push_back(path);
    for (auto* sub : subs) walk(*sub, path.empty() ? std::string(sub->Name()) : path + " " + std::string(sub->Name()));
  };
  walk(*root, "");
  return out;
}

// vn run on a terminal with a hostile editor: the terminal's modes before
// and after, how vn ended, and what its files became.
struct HostileEditors : TerminalFlows {
  std::string tmp, other;
  void SetUp() override {
    TerminalFlows::SetUp();
    tmp = dir.Join("tmp");
    env["TMPDIR"] = tmp;
    other = dir.Write("other.txt", "secret content of another file\n");
    env["OTHER"] = other;
    env["RAN"] = dir.Join("ran");
  }
  // The editor: `hostile` for the files whose name holds `victim`, else it
  // writes a body as a person would.
  void editor(const std::string& hostile, const std::string& victim) {
    env["VORNA_CLI_EDITOR"] = dir.Write("editor.sh",
                                        "#!/bin/sh\nulimit -c 0\n: > \"$RAN\"\ncase \"$1\" in\n*" + victim + "*) " +
                                            hostile + " ;;\n*) printf 'Written by me.\\n' > \"$1\" ;;\nesac\n",
                                        0755);
  }
  // What the forge holds that any of these commands could change.
  std::string forgeState() {
    std::string all;
    for (const char* route : {"repos/lighthouse/beacon/issues?state=all", "repos/lighthouse/beacon/issues/1/comments",
                              "repos/lighthouse/beacon/issues/2/comments", "repos/lighthouse/beacon/pulls/2/reviews",
                              "repos/lighthouse/beacon/releases", "repos/lighthouse/beacon/milestones?state=all"}) {
      testing::RunOptions o;
      o.args = {"api", route};
      o.env = env;
      auto r = testing::RunCommand(testing::binaryDir() / "vn", o);
      all += std::string(route) + ": " + r.out + r.err + "\n";
    }
    return all;
  }
  std::unique_ptr<testing::TerminalChild> startOnTerminal(const std::vector<std::string>& args) {
    std::filesystem::remove_all(tmp);
    std::filesystem::create_directories(tmp);
    std::filesystem::remove(dir.Join("ran"));
    std::filesystem::remove(dir.Join("rc"));
    // The shell reads the modes before vn starts and after it ended.
    std::vector<std::string> line = {"-c",
                                     "stty -g > \"$0.before\"; \"$@\"; echo $? > \"$0.rc\"; stty -g > \"$0.after\"",
                                     dir.Join("modes"), testing::binaryDir() / "vn"};
    line.insert(line.end(), args.begin(), args.end());
    return std::make_unique<testing::TerminalChild>("/bin/sh", line, env);
  }
  // Checks one run: vn ended by itself, gave the terminal back, showed no
  // byte of the other file, and named each file it kept once.
  void check(testing::TerminalChild& vn, const std::string& what, const std::string& mustKeep = "") {
    using namespace std::chrono_literals;
    auto r = vn.Wait(30s);
    SCOPED_TRACE(what + "\n" + r.out);
    EXPECT_FALSE(r.timed_out);
    auto read = [](const std::string& p) {
      std::ifstream in(p);
      return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string rc = read(dir.Join("modes.rc"));
    EXPECT_NE(rc, "") << "vn did not end";
    EXPECT_NE(rc, "0\n");
    EXPECT_EQ(read(dir.Join("modes.before")), read(dir.Join("modes.after")));
    EXPECT_TRUE(std::filesystem::exists(dir.Join("ran"))) << "the editor never ran";
    EXPECT_EQ(r.out.find("secret content"), std::string::npos);
    std::map<std::string, int> named;
    for (std::size_t at = 0; (at = r.out.find("raft saved at ", at)) != std::string::npos;) {
      at += 14;
      auto end = r.out.find_first_of("; \r\n", at);
      ++named[r.out.substr(at, end - at)];
    }
    bool kept = mustKeep.empty();
    for (const auto& [path, times] : named) {
      EXPECT_EQ(times, 1) << path;
      kept = kept || read(path).find(mustKeep) != std::string::npos;
    }
    EXPECT_TRUE(kept) << "no named file holds " << mustKeep;
    // Every file of vn's left in the temporary directory is one it named.
    for (const auto& e : std::filesystem::directory_iterator(tmp)) {
      struct stat sb {};
      if (lstat(e.path().c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_nlink != 1) continue;
      EXPECT_TRUE(named.count(e.path().string())) << "unnamed " << e.path();
    }
  }
};

// Each command with an --editor flag, found in the command tree, against
// each hostile editor: vn ends by itself, the terminal is as before, nothing
// of the other file is shown or sent, nothing is submitted, and every file
// it kept is named once.
TEST_F(HostileEditors, EveryEditorFlag) {
  // A pending review of ada's and a comment of hers on the pull request,
  // for the commands that edit them.
  for (const std::vector<std::string>& setup :
       {std::vector<std::string>{"pr", "review", "2", "--pending", "-b", "First pass"},
        std::vector<std::string>{"pr", "comment", "2", "--body", "A comment"}}) {
    testing::RunOptions o;
    o.args = setup;
    o.args.insert(o.args.end(), {"-R", "lighthouse/beacon"});
    o.env = env;
    ASSERT_EQ(testing::RunCommand(testing::binaryDir() / "vn", o).exit_code, 0) << setup[1];
  }
  testing::RunOptions ids;
  ids.args = {"api", "repos/lighthouse/beacon/issues/2/comments", "--jq", ".[0].id"};
  ids.env = env;
  const std::string comment(text::TrimSpace(testing::RunCommand(testing::binaryDir() / "vn", ids).out));
  // How each command reaches its editor on the demo instance; none: it
  // cannot, and why.
  const std::map<std::string, std::vector<std::string>> reach = {
      {"issue create", {"-t", "A title"}},
      {"issue edit", {"1"}},
      {"issue comment", {"1"}},
      {"issue comment create", {"1"}},
      {"issue comment edit", {"11"}},
      {"pr create", {"--head", "fog-mode", "-t", "A title"}},
      {"pr edit", {"2"}},
      {"pr comment", {"2"}},
      {"pr comment create", {"2"}},
      {"pr comment edit", {comment}},
      {"pr review", {"2", "--comment"}},
      {"pr review create", {"2", "--comment"}},
      {"pr review submit", {"2", "--comment"}},
      {"pr review dismiss", {"2", "31"}},
      {"pr review reply", {"2", "5"}},
      {"pr merge", {"2", "--merge", "--delete-branch=false", "--yes"}},
      {"release create", {"v9.9.9"}},
      {"release edit", {"v1.0.0"}},
      {"milestone create", {"-t", "2.0"}},
      {"milestone edit", {"1.1"}},
      {"wiki create", {"Home"}},
  };
  // The demo serves no wiki page: wiki edit stops before its editor.
  const std::set<std::string> unreachable = {"wiki edit"};
  const std::string before = forgeState();
  for (const auto& leaf : editorLeaves()) {
    auto how = reach.find(leaf);
    if (unreachable.count(leaf)) continue;
    if (how == reach.end()) {
      ADD_FAILURE() << "how does \"" << leaf << "\" reach its editor on the demo instance?";
      continue;
    }
    for (const auto& [name, hostile] : hostileEditors) {
      editor(hostile, "");
      std::vector<std::string> args = text::Fields(leaf);
      args.insert(args.end(), how->second.begin(), how->second.end());
      for (const char* extra : {"-R", "lighthouse/beacon", "--editor"}) args.push_back(extra);
      auto vn = startOnTerminal(args);
      check(*vn, leaf + " with " + name);
    }
  }
  EXPECT_EQ(forgeState(), before);
}

// The interactive review: the body a person wrote in the form survives an
// annotated diff the editor ruins, and a ruined body leaves the form
// standing until the person leaves it.
TEST_F(HostileEditors, TheReviewsBodyAndAnnotatedDiff) {
  const std::string before = forgeState();
  for (const bool diff : {true, false}) {
    for (const auto& [name, hostile] : hostileEditors) {
      editor(hostile, diff ? "review" : "vn-edit-");
      auto vn = startOnTerminal({"pr", "review", "2", "-R", "lighthouse/beacon"});
      ASSERT_TRUE(vn->WaitFor("Review type:")) << vn->Screen();
      vn->Send("\x1b[B\x1b[B\r");
      ASSERT_TRUE(vn->WaitFor("ctrl+e opens your editor")) << vn->Screen();
      auto mark = vn->Mark();
      vn->Send("\x05");
      if (diff) {
        ASSERT_TRUE(vn->WaitFor("Written by me.", mark)) << vn->Screen();
        vn->Send("\r");
        ASSERT_TRUE(vn->WaitFor("Annotate the diff in your editor?")) << vn->Screen();
        vn->Send("y");
        check(*vn, std::string("the annotated diff with ") + name, "Written by me.");
        continue;
      }
      // The form again, with why the editor's text is not in it.
      ASSERT_TRUE(vn->WaitFor("ctrl+e opens your editor", mark)) << vn->Screen();
      vn->Send("\x03");
      const bool saved = std::string(hostile).find("saved") != std::string::npos;
      check(*vn, std::string("the review's body with ") + name, saved ? "saved" : "");
    }
  }
  EXPECT_EQ(forgeState(), before);
}

}  // namespace
}  // namespace vn
