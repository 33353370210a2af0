// The completion scripts loaded into real shells. The test executable doubles
// as the program the scripts call: run as "vn" (a link in a temporary PATH)
// with VN_COMPLETION_FIXTURE set, it answers the completion request from a
// small command tree and exits before the tests start.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/command.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/execute.h"
#include "internal/app/frame/flags.h"
#include "internal/testing/process.h"

namespace vn::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The flags write through the three pointers, so the strings and the vector must outlive the
// returned tree.
std::unique_ptr<cli::Command> fixtureTree(std::string* json, std::string* state, std::vector<std::string>* status) {
  auto root = std::make_unique<cli::Command>();
  root->Use = "vn";
  // Set on the root as a persistent flag, so "issue list" accepts it as well; the fields declared
  // on list below are what the --json cases expect as candidates.
  root->PersistentFlags().StringVar(json, "json", "", "", "Output JSON with the specified comma-separated `fields`");
  auto auth = std::make_unique<cli::Command>();
  auth->Use = "auth";
  auth->Short = "Authenticate vn with an instance";
  auth->Run = [](cli::Command&, const cli::Args&) { return Error(); };
  root->AddCommand(std::move(auth));
  auto issue = std::make_unique<cli::Command>();
  issue->Use = "issue";
  issue->Short = "Manage issues";
  auto list = std::make_unique<cli::Command>();
  list->Use = "list";
  list->Short = "List issues";
  declare(*list, {.output = outputKind::fields, .fields = {"number", "title", "state"}});
  list->Run = [](cli::Command&, const cli::Args&) { return Error(); };
  enumFlag(*list, state, "state", "s", "open", "Filter by state", {"open", "closed", "all"});
  list->Flags().StringSliceVar(status, "status", "", {}, "Filter by status");
  enumValues(*list, "status", {"unread", "read", "pinned"});
  issue->AddCommand(std::move(list));
  root->AddCommand(std::move(issue));
  root->InitCompleteCmd();
  root->SetDefaultCompDirective(cli::CompNoFileComp);
  root->RegisterFlagCompletionFunc("json", outputFieldCompletion());
  completeDefaults(*root);
  return root;
}

// Answers a completion request when started as the fixture program.
const bool fixtureServed = [] {
  // This initializer runs before main. In an ordinary test run the variable is unset and the tests
  // go on as usual.
  if (!std::getenv("VN_COMPLETION_FIXTURE")) return false;
  // No argv is at hand in a static initializer, so the words come from /proc. Each ends in a NUL,
  // and getline keeps empty ones, which matters because an empty last word asks for all
  // candidates.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string word;
  while (std::getline(in, word, '\0')) args.push_back(word);
  std::string json, state;
  std::vector<std::string> status;
  auto root = fixtureTree(&json, &state, &status);
  root->SetArgs(cli::Args(args.begin() + 1, args.end()));
  auto err = root->Execute();
  // _exit does not flush stdio, so candidates still buffered for the pipe would be lost. It also
  // keeps the test runner's main from starting.
  std::fflush(stdout);
  _exit(err ? 1 : 0);
}();

// Gives each test a fresh directory with a "vn" link to this executable and one completion script
// per shell, then helpers to run a shell command line there.
class Shells : public ::testing::Test {
 protected:
  void SetUp() override {
    bin = fs::path(dir.Join("bin"));
    fs::create_directories(bin);
    // The link is resolved first: a link to /proc/self/exe itself would lead to whichever process
    // opened it, such as the shell.
    fs::create_symlink(fs::read_symlink("/proc/self/exe"), bin / "vn");
    for (auto shell : {"bash", "zsh", "fish", "powershell"}) {
      std::ofstream(dir.Join(std::string("vn.") + shell)) << cli::GenCompletionScript(shell, "vn", true);
    }
  }
  // The link's directory comes first in PATH, so the scripts call this executable as vn. HOME is
  // moved so that the user's own shell files stay out.
  std::string env() const {
    return "env VN_COMPLETION_FIXTURE=1 PATH=" + bin.string() + ":/usr/bin:/bin HOME=" + dir.path() + " ";
  }
  // Returns standard output only, and an empty string when the command cannot start. The exit
  // status is dropped, so callers judge by the text.
  static std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
  }
  // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'. Results
  // can be nested, as when a script that holds quoted words is quoted again for -c.
  static std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
      if (c == '\'') out += "'\\''";
      else out.push_back(c);
    }
    return out + "'";
  }
  vn::testing::TempDir dir;
  fs::path bin;
};

struct Case {
  std::string line;      // what was typed before the completion request
  std::string expected;  // candidates, one a line, as the shell lists them
};

// A trailing blank asks for a new word. In the list cases the candidates repeat what was typed
// before the comma, and a value already given is not offered again.
const Case cases[] = {
    {"vn au", "auth"},
    {"vn issue list --state ", "open\nclosed\nall"},
    {"vn issue list --state c", "closed"},
    {"vn issue list --status read,", "read,unread\nread,pinned"},
    {"vn issue list --json number,ti", "number,title"},
    {"vn issue list --json ", "number\ntitle\nstate"},
};

// Fills in the variables bash would set and calls the completion function directly, so no
// interactive shell is needed.
TEST_F(Shells, BashCompletionFunction) {
  if (!fs::exists("/bin/bash")) GTEST_SKIP() << "no bash";
  for (const auto& c : cases) {
    // The words as bash splits the line; the last one may be empty.
    std::string words;
    std::istringstream split(c.line);
    for (std::string w; split >> w;) words += " " + quote(w);
    // Stream extraction drops the trailing blank, so the empty word is added by hand. "vn issue
    // list --state " gives five words and a COMP_CWORD of 4.
    if (c.line.back() == ' ') words += " ''";
    std::string script =
        "source " + dir.Join("vn.bash") + "; COMP_WORDS=(" + words +
        "); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); __vn_complete; printf '%s\\n' \"${COMPREPLY[@]}\"";
    // Standard error is merged in, so a complaint from the shell or script breaks the comparison.
    auto out = run(env() + "bash --norc -c " + quote(script) + " 2>&1");
    EXPECT_EQ(out, c.expected + "\n") << c.line;
  }
}

TEST_F(Shells, FishCompletionCommand) {
  if (!fs::exists("/usr/bin/fish")) GTEST_SKIP() << "no fish";
  for (const auto& c : cases) {
    std::string script = "source " + dir.Join("vn.fish") + "; complete -C " + quote(c.line);
    std::string out;
    std::istringstream lines(run(env() + "fish --no-config -c " + quote(script) + " 2>&1"));
    // fish puts a description after a tab; only the candidate is kept. Without a tab, find gives
    // npos and the whole line stays.
    for (std::string l; std::getline(lines, l);) out += l.substr(0, l.find('\t')) + "\n";
    auto expected = c.expected + "\n";
    // fish keeps a list's word open with a second, longer candidate.
    if (c.line.ends_with(",ti") || c.line == "vn issue list --state c" || c.line == "vn au") {
      // These lines may be followed by further candidates, so only the start is compared.
      EXPECT_THAT(out, ::testing::StartsWith(expected)) << c.line;
    } else {
      EXPECT_EQ(out, expected) << c.line;
    }
  }
}

// zsh completes only inside its line editor, so it runs in a terminal.
TEST_F(Shells, ZshUnderATerminal) {
  if (!fs::exists("/usr/bin/zsh") || !fs::exists("/usr/bin/tmux")) GTEST_SKIP() << "no zsh or tmux";
  // compinit comes before the script because it defines the compdef function that zsh completions
  // register with. The fixed prompt is what waitFor looks for below.
  std::ofstream(dir.Join(".zshrc")) << "autoload -U compinit; compinit -u\nsource " << dir.Join("vn.zsh")
                                    << "\nPS1='$ '\n";
  // The process id gives each test process its own tmux server, apart from one the user may have
  // running.
  std::string socket = "vn-help-test-" + std::to_string(getpid());
  std::string tmux = "tmux -L " + socket + " ";
  run(tmux + "new-session -d -x 120 -y 30 " + quote(env() + "ZDOTDIR=" + dir.path() + " zsh -i"));
  auto screen = [&] { return run(tmux + "capture-pane -p"); };
  auto waitFor = [&](const std::string& text) {
    // Polls for about five seconds at most. On a timeout the last screen is returned, so the
    // caller's check fails and shows it.
    for (int i = 0; i < 100; ++i) {
      auto s = screen();
      if (s.find(text) != std::string::npos) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return screen();
  };
  // Keys are sent only once the prompt is up.
  waitFor("$ ");
  // A mark typed after the completion shows whether a blank was added.
  auto complete = [&](const std::string& typed, const std::string& expected) {
    run(tmux + "send-keys C-u " + quote(typed) + " Tab");
    // The captured screen may lack trailing blanks, so "vn auth " is awaited as "vn auth"; the
    // mark typed afterwards then shows whether the blank is there.
    waitFor(std::string(expected.substr(0, expected.find_last_not_of(' ') + 1)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    run(tmux + "send-keys '#'");
    return waitFor(expected + "#");
  };
  EXPECT_THAT(complete("vn au", "vn auth "), HasSubstr("$ vn auth #"));
  // No blank after a list item: the word stays open for the next one.
  EXPECT_THAT(complete("vn issue list --status read,p", "read,pinned"), HasSubstr("--status read,pinned#"));
  EXPECT_THAT(complete("vn issue list --json number,ti", "number,title"), HasSubstr("--json number,title#"));
  run(tmux + "send-keys C-u");
  std::string s;
  run(tmux + "send-keys C-u 'vn issue list --state ' Tab");
  // With several candidates zsh lists them; the other two are looked for on the same screen.
  s = waitFor("closed");
  EXPECT_THAT(s, HasSubstr("open"));
  EXPECT_THAT(s, HasSubstr("all"));
  // The checks above are EXPECTs, which do not leave the test, so the server is stopped after a
  // failed one too.
  run(tmux + "kill-server");
}

// Checks the text of the generated script and starts no PowerShell. The last argument is false
// here, unlike in SetUp, and the script then calls __completeNoDesc.
TEST_F(Shells, PowerShellScriptAsksTheProgram) {
  auto script = cli::GenCompletionScript("powershell", "vn", false);
  EXPECT_THAT(script, HasSubstr("Register-ArgumentCompleter -Native -CommandName 'vn'"));
  EXPECT_THAT(script, HasSubstr("& $program __completeNoDesc @words"));
  EXPECT_THAT(script, HasSubstr("$directive -band 1"));
}

}  // namespace
}  // namespace vn::app
