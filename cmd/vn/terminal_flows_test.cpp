// vn on a terminal of its own against the demo instance, driven as a
// person drives it: the keys typed, the screen read. The sanitized build
// runs these too, so that what only a terminal reaches is checked there.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cmd/vn/demo_forge_test.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/dependencies.h"
#include "internal/app/frame/execute.h"
#include "internal/platform/cli/cli.h"
#include "internal/platform/text/text.h"
#include "internal/platform/forms/forms.h"
#include "internal/testing/process.h"
#include "internal/testing/screen.h"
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
  std::unique_ptr<testing::TerminalChild> start(std::vector<std::string> args, int width = 100, int height = 30) {
    return std::make_unique<testing::TerminalChild>(testing::binaryDir() / "vn", args, env, std::nullopt, width,
                                                    height);
  }
  // The lines a command prints.
  std::vector<std::string> lines(std::vector<std::string> args) {
    testing::RunOptions o;
    o.args = std::move(args);
    o.env = env;
    auto r = testing::RunCommand(testing::binaryDir() / "vn", o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto out = text::Split(text::TrimSpace(r.out), "\n");
    if (out.size() == 1 && out[0].empty()) out.clear();
    return out;
  }
};

// Every hint the forms can show: each key binding of the key map as a
// form writes it.
std::set<std::string> knownHints() {
  namespace forms = platform::forms;
  const forms::KeyMap km = forms::DefaultKeyMap();
  std::set<std::string> all;
  for (const forms::Binding* b : {&km.quit,
                                  &km.input.next,
                                  &km.input.prev,
                                  &km.text.next,
                                  &km.text.prev,
                                  &km.text.newLine,
                                  &km.text.editor,
                                  &km.select.up,
                                  &km.select.down,
                                  &km.select.next,
                                  &km.select.prev,
                                  &km.select.filter,
                                  &km.select.clearFilter,
                                  &km.multiSelect.up,
                                  &km.multiSelect.down,
                                  &km.multiSelect.toggle,
                                  &km.multiSelect.next,
                                  &km.multiSelect.prev,
                                  &km.confirm.toggle,
                                  &km.confirm.accept,
                                  &km.confirm.reject,
                                  &km.confirm.next,
                                  &km.confirm.prev})
    all.insert(b->keys[0] == b->help ? b->help : b->keys[0] + " " + b->help);
  return all;
}

// The screen a terminal of this size shows now.
std::vector<std::string> screenRows(testing::TerminalChild& vn, int width, int height) {
  testing::Screen screen(width, height);
  screen.Feed(vn.Screen());
  auto rows = screen.Rows();
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::string joined(const std::vector<std::string>& rows) {
  std::string all;
  for (const auto& r : rows) all += r + "\n";
  return all;
}

std::size_t cellsOf(const std::string& row) {
  std::size_t n = 0;
  for (unsigned char c : row) n += (c & 0xc0) != 0x80;
  return n;
}

// One step of a form as the screen shows it: its foot is rows of whole
// hints, each one the form has, the quit key's last, none wider than the
// form draws.
void checkHints(const std::vector<std::string>& rows, int width, const std::string& what) {
  static const std::set<std::string> known = knownHints();
  std::size_t first = rows.size();
  while (first > 0 && !rows[first - 1].empty()) --first;
  ASSERT_LT(first, rows.size()) << what << "\n" << joined(rows);
  for (std::size_t i = first; i < rows.size(); ++i) {
    EXPECT_LE(cellsOf(rows[i]), static_cast<std::size_t>(width - 1)) << what << "\n" << joined(rows);
    for (const auto& hint : text::Split(rows[i], " \u2022 "))
      EXPECT_TRUE(known.count(hint)) << what << ": \"" << hint << "\"\n" << joined(rows);
  }
  EXPECT_TRUE(rows.back().ends_with("ctrl+c quit")) << what << "\n" << joined(rows);
}

// The last error under a field, its rows joined, without blanks: what it
// says, however it was wrapped.
std::string shownError(const std::vector<std::string>& rows) {
  std::string all;
  for (std::size_t i = rows.size(); i-- > 0;) {
    if (!rows[i].starts_with("* ")) continue;
    for (std::size_t k = i; k < rows.size() && (k == i || rows[k].starts_with("  ")); ++k) all += rows[k].substr(2);
    break;
  }
  std::erase(all, ' ');
  return all;
}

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

// With "/" the filter line comes on top of the list: every item of the
// page shows, or a sign that there are more, at 80x24 and 120x40.
TEST_F(TerminalFlows, SelectionFilterShowsEveryItem) {
  struct Case {
    std::vector<std::string> args, labels;
  } cases[] = {
      {{"issue", "list", "--select", "-R", "lighthouse/beacon"},
       lines({"issue", "list", "-R", "lighthouse/beacon", "--json", "number,title", "--jq",
              ".[] | \"#\\(.number) \\(.title)\""})},
      {{"repo", "list", "lighthouse", "--select"},
       lines({"repo", "list", "lighthouse", "--json", "full_name", "--jq", ".[].full_name"})},
  };
  for (auto [width, height] : {std::pair{80, 24}, std::pair{120, 40}}) {
    for (const auto& c : cases) {
      ASSERT_FALSE(c.labels.empty()) << c.args[0];
      auto vn = start(c.args, width, height);
      ASSERT_TRUE(vn->WaitFor("/ filter")) << c.args[0] << "\n" << vn->Screen();
      for (bool filtering : {false, true}) {
        if (filtering) {
          auto mark = vn->Mark();
          vn->Send("/");
          ASSERT_TRUE(vn->WaitFor("esc clear filter", mark)) << c.args[0] << "\n" << vn->Screen();
        }
        auto rows = screenRows(*vn, width, height);
        const std::string shown = joined(rows);
        const bool more = shown.find("\u2193") != std::string::npos;
        for (const auto& label : c.labels) {
          if (more) break;
          EXPECT_NE(shown.find(label + "\n"), std::string::npos)
              << c.args[0] << " " << width << "x" << height << " filtering " << filtering << ": " << label << "\n"
              << shown;
        }
        checkHints(rows, width, c.args[0]);
      }
      vn->Send("\x03");
      EXPECT_EQ(vn->Wait(60s).exit_code, 130);
    }
  }
}

// A milestone, a release and an issue through their forms at 40, 60 and
// 80 columns, every step read off the screen: its hints whole, the quit
// key's always there, and an error's every word shown. A failed editor's
// text that the form says is kept stays after the milestone is made.
TEST_F(TerminalFlows, FormsAtEveryWidth) {
  env["VORNA_CLI_EDITOR"] = dir.Write("editor.sh", "#!/bin/sh\nprintf 'half written\\n' > \"$1\"\nexit 3\n", 0755);
  for (int width : {40, 60, 80}) {
    const int height = 30;
    const std::string at = std::to_string(width);
    std::unique_ptr<testing::TerminalChild> vn;
    // Sends keys, waits for what the step shows, and checks it.
    auto step = [&](const std::string& keys, const std::string& shows, const std::string& what) {
      // After a step that failed, the rest of the tour shows nothing more.
      if (HasFatalFailure()) return;
      auto mark = keys.empty() ? 0 : vn->Mark();
      vn->Send(keys);
      ASSERT_TRUE(vn->WaitFor(shows, mark)) << what << " " << width << "\n" << vn->Screen();
      ASSERT_TRUE(vn->WaitFor("ctrl+c quit", mark)) << what << " " << width << "\n" << vn->Screen();
      checkHints(screenRows(*vn, width, height), width, what + " at " + at);
    };

    vn = start({"milestone", "create", "-R", "lighthouse/beacon"}, width, height);
    step("", "ctrl+c quit", "milestone title");
    step("m" + at + "\r", "ctrl+e open editor", "milestone description");
    step("\x05", "exit status 3", "milestone editor failure");
    std::vector<std::string> kept;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("vn-edit-")) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u) << width;
    std::string said = "editor failed: exit status 3; the text it saved is kept in " + kept[0];
    std::erase(said, ' ');
    EXPECT_EQ(shownError(screenRows(*vn, width, height)), said) << width << "\n" << vn->Screen();
    step("\r", "YYYY-MM-DD", "milestone deadline");
    vn->Send("\r");
    auto r = vn->Wait(60s);
    EXPECT_EQ(r.exit_code, 0) << width << " signal " << r.signal << "\n" << r.out;
    std::ifstream file(kept[0]);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(file)), {}), "half written\n") << width;
    std::filesystem::remove(kept[0]);

    // A form walked through its steps, and the Enter that ends it.
    struct Step {
      std::string keys, shows, what;
    };
    auto tour = [&](const std::vector<std::string>& args, const std::vector<Step>& steps) {
      vn = start(args, width, height);
      for (const auto& s : steps) step(s.keys, s.shows, s.what);
      vn->Send("\r");
      auto done = vn->Wait(60s);
      EXPECT_EQ(done.exit_code, 0) << args[0] << " " << width << " signal " << done.signal << "\n" << done.out;
    };
    tour({"release", "create", "-R", "lighthouse/beacon"}, {{"", "ctrl+c quit", "release tag"},
                                                            {"\r", "input cannot be empty", "release tag refused"},
                                                            {"v0." + at + "\r", "Title", "release title"},
                                                            {"\r", "alt+enter", "release notes"},
                                                            {"\r", "Target", "release target"},
                                                            {"\r", "y yes", "release draft"},
                                                            {"\r", "y yes", "release prerelease"}});
    env.erase("VORNA_CLI_EDITOR");
    tour({"issue", "create", "-R", "lighthouse/beacon"}, {{"", "ctrl+c quit", "issue title"},
                                                          {"Hum " + at + "\r", "alt+enter", "issue body"},
                                                          {"\r", "What's next?", "issue menu"},
                                                          {"\x1b[B\r", "Assignees", "issue assignees"},
                                                          {"\r", "Milestone", "issue milestone"},
                                                          {"\r", "Labels", "issue labels"},
                                                          {"\r", "Due date", "issue due date"},
                                                          {"\r", "What's next?", "issue menu again"}});
    env["VORNA_CLI_EDITOR"] = dir.Join("editor.sh");
  }
}

// 5,000 lines of a log pasted into the body of the issue form, then typed
// on: the form answers and the issue carries the text whole.
TEST_F(TerminalFlows, PasteFiveThousandLinesIntoTheIssueBody) {
  std::string log;
  for (int i = 0; i < 5000; ++i) log += fmt::format("{:05d} lamp pulse ok 12ms\r", i);
  auto vn = start({"issue", "create", "-R", "lighthouse/beacon"}, 80);
  ASSERT_TRUE(vn->WaitFor("Title")) << vn->Screen();
  vn->Send("A pasted log\r");
  ASSERT_TRUE(vn->WaitFor("Body")) << vn->Screen();
  auto mark = vn->Mark();
  vn->Send("\x1b[200~" + log + "\x1b[201~");
  vn->Send("and on");
  ASSERT_TRUE(vn->WaitFor("and on", mark)) << vn->Screen().substr(mark);
  vn->Send("\r");
  ASSERT_TRUE(vn->WaitFor("What's next?", mark)) << vn->Screen().substr(mark);
  vn->Send("\r");
  auto r = vn->Wait(60s);
  ASSERT_EQ(r.exit_code, 0) << "signal " << r.signal;
  std::replace(log.begin(), log.end(), '\r', '\n');
  testing::RunOptions o;
  o.args = {"issue", "view", "5", "-R", "lighthouse/beacon", "--json", "title,body", "--jq", ".title, .body"};
  o.env = env;
  auto view = testing::RunCommand(testing::binaryDir() / "vn", o);
  EXPECT_EQ(view.out, "A pasted log\n" + log + "and on\n") << view.err;
}

// In line mode "-" for the label's optional description leaves it empty.
TEST_F(TerminalFlows, LineModeDashEmptiesTheLabelsDescription) {
  env["TERM"] = "dumb";
  auto vn = start({"label", "create", "-R", "lighthouse/beacon"}, 80);
  ASSERT_TRUE(vn->WaitFor("Label name")) << vn->Screen();
  vn->Send("hum\r");
  ASSERT_TRUE(vn->WaitFor("Color")) << vn->Screen();
  vn->Send("\r");
  ASSERT_TRUE(vn->WaitFor("Description (optional):")) << vn->Screen();
  vn->Send(" - \r");
  auto r = vn->Wait(60s);
  ASSERT_EQ(r.exit_code, 0) << "signal " << r.signal << "\n" << r.out;
  EXPECT_EQ(lines({"api", "repos/lighthouse/beacon/labels", "--jq", ".[] | select(.name == \"hum\") | .description"}),
            std::vector<std::string>{});
  EXPECT_EQ(lines({"api", "repos/lighthouse/beacon/labels", "--jq", ".[] | select(.name == \"hum\") | .name"}),
            std::vector<std::string>{"hum"});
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

// The terminal after everything a run showed on it.
testing::Screen modesAfter(const std::string& shown) {
  testing::Screen screen(100, 30);
  screen.Feed(shown);
  return screen;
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
    // What a full-screen editor switches on, then killed before it can
    // switch it off.
    {"full screen then SIGKILL",
     "printf '\\033[?1049h\\033[?1000h\\033[?1006h\\033[?2004h\\033[?1h\\033=\\033[?25l'; "
     "printf 'saved\\n' >> \"$1\"; kill -KILL $$"},
    {"full screen then SIGTERM",
     "printf '\\033[?1049h\\033[?1002h\\033[?2004h\\033=\\033[?25l'; printf 'saved\\n' >> \"$1\"; kill -TERM $$"},
};

// Every command of the program's tree that `wanted` picks, by its path
// below the root.
std::vector<std::string> commandsWhere(const std::function<bool(platform::cli::Command&)>& wanted) {
  auto root = app::NewRoot(app::Dependencies{});
  std::vector<std::string> out;
  std::function<void(platform::cli::Command&, const std::string&)> walk = [&](platform::cli::Command& c,
                                                                              const std::string& path) {
    auto subs = c.Commands();
    if (wanted(c)) out.push_back(path);
    for (auto* sub : subs) walk(*sub, path.empty() ? std::string(sub->Name()) : path + " " + std::string(sub->Name()));
  };
  walk(*root, "");
  return out;
}

// Those with an --editor flag.
std::vector<std::string> editorLeaves() {
  return commandsWhere([](platform::cli::Command& c) { return c.Flags().Lookup("editor") != nullptr; });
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
    EXPECT_EQ(modesAfter(r.out).ModesChanged(), "");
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

// Those that declare they redraw their output on the alternate screen.
std::vector<std::string> redrawingLeaves() {
  return commandsWhere([](platform::cli::Command& c) { return app::traitsOf(c).redraws; });
}

// A demo instance of its own in `repositories`, whose address `env` then
// holds: the demo's runs complete as they are read, so a case that must find
// one still running starts afresh.
std::unique_ptr<testing::Child> ownDemo(const std::string& repositories, testing::EnvMap& env) {
  using namespace std::chrono_literals;
  auto forge = std::make_unique<testing::Child>(
      testing::binaryDir() / "internal/testing/vn-fake-forge",
      std::vector<std::string>{testing::sourceDir() / "scripts/demo.json", "--repositories", repositories});
  auto base = forge->ReadLine(60s);
  if (!base || !base->starts_with("http://")) return nullptr;
  env["VORNA_INSTANCE_URL"] = *base;
  return forge;
}

// Each command that redraws on the alternate screen, found in the command
// tree, ended by SIGINT (Ctrl-C), SIGTERM and SIGHUP while it waits: exit
// 130, and the terminal's screen modes as they were before it ran.
TEST_F(TerminalFlows, RedrawingCommandsLeaveTheirScreenOnEverySignal) {
  // How each reaches its live view and then waits for a minute.
  const std::map<std::string, std::vector<std::string>> reach = {
      {"run watch", {"13", "--interval", "1m"}},
      {"pr checks", {"2", "--watch", "--interval", "1m"}},
  };
  const auto leaves = redrawingLeaves();
  EXPECT_FALSE(leaves.empty());
  int instances = 0;
  for (const auto& leaf : leaves) {
    auto how = reach.find(leaf);
    if (how == reach.end()) {
      ADD_FAILURE() << "how does \"" << leaf << "\" reach its live view on the demo instance?";
      continue;
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(leaf + " ended by " + strsignal(sig));
      auto demo = ownDemo(dir.Join("git-" + std::to_string(++instances)), env);
      ASSERT_TRUE(demo);
      std::vector<std::string> args = text::Fields(leaf);
      args.insert(args.end(), how->second.begin(), how->second.end());
      args.insert(args.end(), {"-R", "lighthouse/beacon"});
      auto vn = start(args);
      ASSERT_TRUE(vn->WaitFor("Press Ctrl+C to quit.")) << vn->Screen();
      if (sig == SIGINT) {
        vn->Send("\x03");
      } else {
        vn->Signal(sig);
      }
      auto r = vn->Wait(60s);
      EXPECT_EQ(r.exit_code, 130) << "signal " << r.signal << "\n" << r.out;
      const auto modes = modesAfter(r.out);
      EXPECT_TRUE(modes.ModeEverOn("alternate screen")) << r.out;
      EXPECT_EQ(modes.ModesChanged(), "") << r.out;
      demo->CloseStdin();
      demo->Wait(30s);
    }
  }
}

// An editor that saved its text and then stopped itself, on the direct
// path and from the review's form, and SIGINT (Ctrl-C), SIGTERM or SIGHUP
// to vn: the command ends with 130, names the draft once, sends nothing,
// and leaves no stopped editor behind.
TEST_F(HostileEditors, AStoppedEditorDoesNotHoldAnInterrupt) {
  const std::string pidFile = dir.Join("editor.pid");
  env["EDITOR_PID"] = pidFile;
  env["VORNA_CLI_EDITOR"] = dir.Write("stopping.sh",
                                      "#!/bin/sh\nprintf 'Written, then stopped.\\n' > \"$1\"\n"
                                      "echo $$ > \"$EDITOR_PID.new\" && mv \"$EDITOR_PID.new\" \"$EDITOR_PID\"\n"
                                      "kill -STOP $$\n",
                                      0755);
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool form;  // the review's form, whose ctrl+e opens the editor
  } ways[] = {
      {"the direct path", {"issue", "comment", "create", "1", "--editor", "-R", "lighthouse/beacon"}, false},
      {"the review's form", {"pr", "review", "2", "-R", "lighthouse/beacon"}, true},
  };
  const std::string before = forgeState();
  for (const auto& way : ways) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(way.name) + ", " + strsignal(sig));
      std::filesystem::remove_all(tmp);
      std::filesystem::create_directories(tmp);
      std::filesystem::remove(pidFile);
      auto vn = start(way.args);
      if (way.form) {
        ASSERT_TRUE(vn->WaitFor("Review type:")) << vn->Screen();
        vn->Send("\x1b[B\x1b[B\r");
        ASSERT_TRUE(vn->WaitFor("ctrl+e opens your editor")) << vn->Screen();
        vn->Send("\x05");
      }
      pid_t editor = 0;
      for (int i = 0; i < 6000 && !editor; ++i) {
        std::ifstream in(pidFile);
        pid_t got = 0;
        if (in >> got && testing::ProcessState(got) == 'T') editor = got;
        if (!editor) std::this_thread::sleep_for(10ms);
      }
      ASSERT_GT(editor, 0) << "the editor never stopped\n" << vn->Screen();
      if (sig == SIGINT) {
        vn->Send("\x03");
      } else {
        vn->Signal(sig);
      }
      auto r = vn->Wait(60s);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.exit_code, 130) << "signal " << r.signal << "\n" << r.out;
      EXPECT_EQ(r.out.find("Error:"), std::string::npos) << r.out;
      std::vector<std::string> named;
      for (std::size_t at = 0; (at = r.out.find("Draft saved at ", at)) != std::string::npos;) {
        at += 15;
        named.push_back(r.out.substr(at, r.out.find_first_of("\r\n", at) - at));
      }
      ASSERT_EQ(named.size(), 1u) << r.out;
      std::ifstream draft(named[0]);
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(draft)), {}), "Written, then stopped.\n") << named[0];
      bool gone = false;
      for (int i = 0; i < 3000 && !gone; ++i) {
        gone = testing::ProcessEnded(editor);
        if (!gone) std::this_thread::sleep_for(10ms);
      }
      EXPECT_TRUE(gone) << "the editor is still there, " << testing::ProcessState(editor);
    }
  }
  EXPECT_EQ(forgeState(), before);
}

// The passphrase of the account's SSH key is asked as every question is:
// Esc cancels (exit 3, "Canceled."), Ctrl-C interrupts (exit 130); neither
// is a failed authentication.
TEST_F(TerminalFlows, PassphraseQuestionEndsAsEveryQuestion) {
  const std::string key = dir.Join("locked");
  testing::RunOptions keygen;
  keygen.args = {"-q", "-t", "ed25519", "-N", "a passphrase", "-f", key};
  ASSERT_EQ(testing::RunCommand("ssh-keygen", keygen).exit_code, 0);
  std::filesystem::create_directories(dir.Join("home/.config/vorna-cli"));
  dir.Write("home/.config/vorna-cli/hosts.yml", "hosts:\n  " + env["VORNA_INSTANCE_URL"] +
                                                    ":\n    user: ada\n    users:\n"
                                                    "      ada: {auth_method: httpsign, ssh_key: " +
                                                    key + "}\n");
  env.erase("VORNA_TOKEN");
  const struct {
    const char* key;
    int code;
    const char* report;
  } cases[] = {{"\x1b", 3, "Canceled."}, {"\x03", 130, ""}};
  for (const auto& c : cases) {
    auto vn = start({"api", "user"});
    ASSERT_TRUE(vn->WaitFor("Passphrase for " + key)) << vn->Screen();
    vn->Send(c.key);
    auto r = vn->Wait(60s);
    EXPECT_EQ(r.exit_code, c.code) << r.out;
    EXPECT_EQ(r.out.find("Error:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.report), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace vn
