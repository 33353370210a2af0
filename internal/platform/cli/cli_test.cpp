/*
 * Runs command trees end to end under GoogleTest and compares bound variables, error texts and
 * captured output with exact expectations. Tree is an eager fixture whose flags write into its own
 * members and whose actions append to its log; LazyTree is its counterpart for subcommands built
 * on demand. A test fills in words, Run passes them to the root, and the parser calls back into
 * the fixture. Output and logs pile up from run to run, so tests that run words from a table build
 * a new tree for each case.
 */
#include "internal/platform/cli/cli.h"
#include "internal/platform/text/duration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "internal/platform/errors/errors.h"

namespace vn::platform::cli {
namespace {

using namespace std::chrono_literals;

// A small tree: vn [--repo/-R, --json, --yes/-y, --debug] with
//   issue (group) > list [-L/--limit, --label (slice), --web, --state, --assignee (array)]
//                   view <number>
//   version
struct Tree {
  // Owns every command below it. The raw pointers that follow are borrowed from AddCommand and
  // stay valid only while those commands remain in this tree.
  std::unique_ptr<Command> root = std::make_unique<Command>();
  Command* issue = nullptr;
  Command* list = nullptr;
  Command* view = nullptr;
  // Separate buffers, since the tests check which stream a text went to: help, version and
  // completion candidates go to out, while deprecation notices and the completion summary go to
  // err.
  std::string out, err;
  std::vector<std::string> log;  // what ran, in order

  // The flags keep the addresses of these members and the callbacks capture this, so a Tree has to
  // stay where it was constructed; pass it by reference, as the completion test's setup does.
  std::string repo, json, state;
  bool yes = false, debug = false, web = false;
  // Reads 30 once the constructor is done, because defining a flag writes its default to the
  // target at once. The tables rely on this even for "issue view", which has no --limit flag.
  std::int64_t limit = 0;
  std::vector<std::string> labels, assignees;
  std::chrono::nanoseconds interval{};
  // Positional arguments of the last list or view action. The version action leaves it alone.
  Args ranArgs;

  Tree() {
    root->Use = "vn";
    root->Short = "Work from the terminal";
    // With both set the tree prints nothing about a failure, so the tests can demand empty output
    // beside the returned error.
    root->SilenceErrors = root->SilenceUsage = true;
    // A root with subcommands but no validator refuses unknown words. With this one, Find returns
    // the root and leaves the word among the remaining ones, and the test that needs the refusal
    // sets Args to null.
    root->Args = ArbitraryArgs;
    root->SetOut([this](std::string_view s) -> Error {
      out += s;
      return {};
    });
    root->SetErr([this](std::string_view s) -> Error {
      err += s;
      return {};
    });
    // Defined on the root so that every command below accepts them. The descendants share the same
    // Flag objects, so a flag given after "list" also shows as changed here.
    auto& pf = root->PersistentFlags();
    // The back-quoted part becomes the placeholder in usage lines, "--repo OWNER/REPO", and the
    // quotes vanish there. Completion descriptions print the text with its quotes.
    pf.StringVar(&repo, "repo", "R", "", "Select a repository as `OWNER/REPO`");
    pf.StringVar(&json, "json", "", "", "Output JSON with the specified comma-separated `fields`");
    pf.BoolVar(&yes, "yes", "y", false, "Accept confirmations");
    pf.BoolVar(&debug, "debug", "", false, "Log requests");

    // Has no Run, so "issue" alone shows help, and the command counts as available only through
    // its subcommands.
    auto issueCmd = std::make_unique<Command>();
    issueCmd->Use = "issue <command>";
    issueCmd->Short = "Manage issues";
    issueCmd->SuggestFor = {"ticket"};
    issue = root->AddCommand(std::move(issueCmd));

    auto listCmd = std::make_unique<Command>();
    listCmd->Use = "list";
    listCmd->Aliases = {"ls"};
    listCmd->Short = "List issues";
    // Makes a stray word after list fail as an unknown command, which shows when a flag did not
    // take the word after it.
    listCmd->Args = NoArgs;
    auto& f = listCmd->Flags();
    f.Int64Var(&limit, "limit", "L", 30, "Maximum number of results");
    // A slice splits its text at commas while the array flag below keeps each use whole: "-l x,y"
    // adds two labels, "-a x,y" one assignee.
    f.StringSliceVar(&labels, "label", "l", {}, "Filter by `label`");
    f.StringArrayVar(&assignees, "assignee", "a", {}, "Filter by assignee");
    f.BoolVar(&web, "web", "w", false, "Open in the browser");
    f.StringVar(&state, "state", "s", "open", "Filter by state");
    f.DurationVar(&interval, "interval", "i", 3s, "Refresh interval");
    listCmd->Run = [this](Command& c, const Args& args) -> Error {
      log.push_back("run " + std::string(c.Name()));
      ranArgs = args;
      return {};
    };
    list = issue->AddCommand(std::move(listCmd));

    auto viewCmd = std::make_unique<Command>();
    viewCmd->Use = "view <number>";
    viewCmd->Short = "View an issue";
    viewCmd->Args = ExactArgs(1);
    viewCmd->Run = [this](Command& c, const Args& args) -> Error {
      log.push_back("run " + std::string(c.Name()));
      ranArgs = args;
      return {};
    };
    // Ownership moves into the tree here, so viewCmd is null afterwards and the returned pointer
    // is the way to reach the command.
    view = issue->AddCommand(std::move(viewCmd));

    auto versionCmd = std::make_unique<Command>();
    versionCmd->Use = "version";
    versionCmd->Short = "Print the version";
    versionCmd->Run = [this](Command&, const Args&) -> Error {
      log.push_back("run version");
      return {};
    };
    root->AddCommand(std::move(versionCmd));
  }

  // May be called again on the same tree, but out, err and log keep what earlier calls added;
  // clear them first when a later check needs only the new text.
  ExecuteResult Run(Args args) {
    root->SetArgs(std::move(args));
    return root->ExecuteContextC(Context::Background());
  }
};

TEST(Parse, FormsSetFlagsAndArguments) {
  struct Case {
    Args args;
    std::string repo;
    std::int64_t limit;
    bool web;
    Args positional;
  };
  // A shorthand's value may be attached, follow "=", or be the next word: "-Ro/r", "-R=o/r" and
  // "-R o/r" all give "o/r". In "-wL7", w is a bool and takes nothing, so L is read as the next
  // shorthand and takes the rest, 7. Integers accept a base prefix, so 0x10 is 16. After "--" even
  // "--repo" is a plain argument, and a lone "-" always was one.
  const Case cases[] = {
      {{"--repo", "o/r", "issue", "view", "7"}, "o/r", 30, false, {"7"}},
      {{"-R", "o/r", "issue", "view", "7"}, "o/r", 30, false, {"7"}},
      {{"--repo=o/r", "issue", "view", "7"}, "o/r", 30, false, {"7"}},
      {{"-Ro/r", "issue", "view", "7"}, "o/r", 30, false, {"7"}},
      {{"-R=o/r", "issue", "view", "7"}, "o/r", 30, false, {"7"}},
      {{"issue", "view", "7", "--repo", "o/r"}, "o/r", 30, false, {"7"}},
      {{"issue", "--repo", "o/r", "view", "7"}, "o/r", 30, false, {"7"}},
      {{"issue", "view", "--", "-7"}, "", 30, false, {"-7"}},
      {{"issue", "view", "--", "--repo"}, "", 30, false, {"--repo"}},
      {{"issue", "list", "-L50"}, "", 50, false, {}},
      {{"issue", "list", "-L", "50", "--web"}, "", 50, true, {}},
      {{"issue", "list", "--limit=0x10", "-w"}, "", 16, true, {}},
      {{"issue", "ls", "--web=false", "-L=5"}, "", 5, false, {}},
      {{"issue", "list", "-wL7"}, "", 7, true, {}},
      {{"issue", "view", "-"}, "", 30, false, {"-"}},
      {{"issue", "view", ""}, "", 30, false, {""}},
      // A value that looks like a command word is still the flag's value.
      {{"-R", "issue", "issue", "view", "list"}, "issue", 30, false, {"list"}},
  };
  for (const auto& c : cases) {
    // Rows expect an empty repo after others have set it to "o/r", so the values of one row must
    // not reach the next.
    Tree t;
    auto [cmd, err] = t.Run(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // ASSERT leaves the test function at once, so a parse failure ends the table here, whereas the
    // EXPECT lines below report and go on.
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(t.repo, c.repo);
    EXPECT_EQ(t.limit, c.limit);
    EXPECT_EQ(t.web, c.web);
    EXPECT_EQ(t.ranArgs, c.positional);
  }
}

TEST(Parse, BoolDoesNotTakeNextWordAndCombinedShorthands) {
  Tree t;
  // A bool has an implied value, so "--web" is complete by itself and "false" stays behind as an
  // argument. Switching it off takes the "--web=false" form.
  auto [cmd, err] = t.Run({"issue", "list", "--web", "false"});
  // "false" is an argument, and list takes none.
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "unknown command \"false\" for \"vn issue list\"");
  // The command found is returned along with the error, so a caller can tell where the failure
  // happened.
  EXPECT_EQ(cmd, t.list);

  Tree u;
  // One cluster mixes a persistent flag of the root (y) with a local one of list (w). This works
  // because the ancestors' flags are merged into the command's set before parsing.
  ASSERT_FALSE(u.Run({"issue", "list", "-yw"}).err);
  EXPECT_TRUE(u.yes);
  EXPECT_TRUE(u.web);
  EXPECT_TRUE(u.root->PersistentFlags().Changed("yes"));
  EXPECT_FALSE(u.root->PersistentFlags().Changed("debug"));
}

TEST(Parse, ChangedEvenWhenEmpty) {
  Tree t;
  // The "=" with nothing after it is an explicit empty value. Only Changed tells it apart from a
  // flag that was not given, since the bound string is empty either way.
  ASSERT_FALSE(t.Run({"issue", "list", "--json="}).err);
  EXPECT_TRUE(t.list->Flags().Changed("json"));
  EXPECT_TRUE(t.root->PersistentFlags().Changed("json"));
  EXPECT_EQ(t.json, "");
  EXPECT_FALSE(t.list->Flags().Changed("state"));
  EXPECT_EQ(t.state, "open");
}

// Slice values are read as one CSV record: "\"x,y\",z" gives the two items x,y and z, and "a,,b"
// keeps its empty middle item. An empty text gives no items at all, not one empty item.
TEST(Parse, ListFlags) {
  struct Case {
    Args args;
    std::vector<std::string> labels;
  };
  // clang-format off
  const Case cases[] = {
      {{"--label", "a,b"}, {"a", "b"}},
      {{"--label", "a", "-l", "b,c"}, {"a", "b", "c"}},
      {{"--label", "\"x,y\",z"}, {"x,y", "z"}},
      {{"--label="}, {}},
      {{"--label", "a,,b"}, {"a", "", "b"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    Tree t;
    Args args = {"issue", "list"};
    // The rows hold only the flag words; the path to list is put in front here.
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_FALSE(t.Run(args).err) << ::testing::PrintToString(c.args);
    EXPECT_EQ(t.labels, c.labels) << ::testing::PrintToString(c.args);
  }
  Tree t;
  ASSERT_FALSE(t.Run({"issue", "list", "-a", "x,y", "--assignee", "z"}).err);
  EXPECT_EQ(t.assignees, (std::vector<std::string>{"x,y", "z"}));
  // The array's text form is bracketed CSV, so the item holding a comma is quoted to keep it apart
  // from the separator, and z stays bare.
  EXPECT_EQ(t.list->Flags().Lookup("assignee")->Value->String(), "[\"x,y\",z]");
}

TEST(Parse, ErrorsHaveExactTexts) {
  struct Case {
    Args args;
    std::string text;
  };
  // In a cluster the message shows what is left of it: "-wx" is reported as "in -x" because w was
  // already consumed. "-wL" lacks a value since L ends both the cluster and the command line. The
  // stray quote in a"b is the second character, hence column 2. The last two rows come from the
  // argument validators, which run after the flags parsed without error.
  const Case cases[] = {
      {{"issue", "list", "--nope"}, "unknown flag: --nope"},
      {{"issue", "list", "--nope=3"}, "unknown flag: --nope"},
      {{"issue", "list", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"issue", "list", "-wx"}, "unknown shorthand flag: 'x' in -x"},
      {{"issue", "list", "--limit"}, "flag needs an argument: --limit"},
      {{"issue", "list", "-L"}, "flag needs an argument: 'L' in -L"},
      {{"issue", "list", "-wL"}, "flag needs an argument: 'L' in -L"},
      {{"issue", "list", "---x"}, "bad flag syntax: ---x"},
      {{"issue", "list", "--=x"}, "bad flag syntax: --=x"},
      {{"issue", "list", "--limit", "abc"},
       "invalid argument \"abc\" for \"-L, --limit\" flag: strconv.ParseInt: parsing \"abc\": "
       "invalid syntax"},
      {{"issue", "list", "--debug=maybe"},
       "invalid argument \"maybe\" for \"--debug\" flag: strconv.ParseBool: parsing \"maybe\": "
       "invalid syntax"},
      {{"issue", "list", "-i", "5"},
       "invalid argument \"5\" for \"-i, --interval\" flag: time: missing unit in duration \"5\""},
      {{"issue", "list", "--label", "a\"b"},
       "invalid argument \"a\\\"b\" for \"-l, --label\" flag: parse error on line 1, column 2: "
       "bare \" in non-quoted-field"},
      {{"issue", "view"}, "accepts 1 arg(s), received 0"},
      {{"issue", "list", "x"}, "unknown command \"x\" for \"vn issue list\""},
  };
  for (const auto& c : cases) {
    Tree t;
    auto [cmd, err] = t.Run(c.args);
    ASSERT_TRUE(err) << ::testing::PrintToString(c.args);
    EXPECT_EQ(err.Message(), c.text) << ::testing::PrintToString(c.args);
    // A failed parse or validation must end the run before any action, so nothing may have been
    // logged.
    EXPECT_TRUE(t.log.empty());
    EXPECT_EQ(t.out + t.err, "");  // silenced: the caller reports
  }
}

TEST(Parse, FlagErrorsSayWhichFlagAndWhy) {
  struct Case {
    Args args;
    FlagError::Kind kind;
    std::string name;
    bool shorthand;
  };
  // The name comes without dashes and without the "=3" part. In a cluster it is the one character
  // at fault, so "-wx" gives x and "-wL" gives L.
  const Case cases[] = {
      {{"--nope=3"}, FlagError::Unknown, "nope", false},
      {{"-wx"}, FlagError::Unknown, "x", true},
      {{"--limit"}, FlagError::MissingValue, "limit", false},
      {{"-wL"}, FlagError::MissingValue, "L", true},
  };
  for (const auto& c : cases) {
    Tree t;
    Args args = {"issue", "list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto [cmd, err] = t.Run(args);
    // As looks for a FlagError in the error and yields null when there is none, which the last
    // check of this test uses for a refused value.
    const auto* flag = errors::As<FlagError>(err);
    ASSERT_NE(flag, nullptr) << err.Message();
    EXPECT_EQ(flag->kind, c.kind) << err.Message();
    EXPECT_EQ(flag->Name, c.name) << err.Message();
    EXPECT_EQ(flag->Shorthand, c.shorthand) << err.Message();
  }
  // A value the flag refuses is no flag error of this kind.
  Tree t;
  EXPECT_EQ(errors::As<FlagError>(t.Run({"issue", "list", "--limit", "abc"}).err), nullptr);
}

TEST(Parse, FlagErrorsPassTheInheritedHook) {
  Tree t;
  std::string seenOn;
  // Set on the root but triggered by list, which has no hook of its own. The command passed in is
  // the one whose flags failed, not the one holding the hook, as seenOn shows.
  t.root->SetFlagErrorFunc([&](Command& c, Error e) {
    seenOn = c.CommandPath();
    return errors::Wrap(e, "usage");
  });
  auto [cmd, err] = t.Run({"issue", "list", "--limitt", "3"});
  EXPECT_EQ(err.Message(), "usage: unknown flag: --limitt");
  EXPECT_EQ(seenOn, "vn issue list");
  // Argument validators do not pass the flag hook.
  EXPECT_EQ(t.Run({"issue", "view"}).err.Message(), "accepts 1 arg(s), received 0");
}

// A bounded count, the way commands bring their own value types.
class Bounded : public Value {
 public:
  // Only borrows the integer, which therefore has to outlive the flag that owns this value.
  explicit Bounded(int* p) : p_(p) {}
  Error Set(std::string_view t) override {
    // Returns before writing, so the target keeps its old number. The parser puts its own prefix
    // in front: invalid argument "0" for "-p, --page" flag: must be 1..9.
    if (t == "0") return errors::New("must be 1..9");
    *p_ = t[0] - '0';
    return {};
  }
  std::string String() const override { return std::to_string(*p_); }
  std::string_view Type() const override { return "int"; }

 private:
  int* p_;
};

TEST(Parse, OtherValueKinds) {
  Tree t;
  std::map<std::string, std::string> config;
  t.list->Flags().StringToStringVar(&config, "config", "", {}, "Configuration");
  // Must be set before Var is called: a custom flag takes its default text from String() at that
  // moment, so DefValue is "3" and stays so after "-p7" changes the number.
  int bounded = 3;
  t.list->Flags().Var(std::make_unique<Bounded>(&bounded), "page", "p", "Page");
  // "a=1,b=2" is split into two pairs, but "x=y,z" has a single "=" and is one pair whose value
  // keeps the comma. The second use adds its key to the first two and does not replace them.
  ASSERT_FALSE(t.Run({"issue", "list", "--config", "a=1,b=2", "--config=x=y,z", "-p7"}).err);
  EXPECT_EQ(config, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}, {"x", "y,z"}}));
  EXPECT_EQ(bounded, 7);
  EXPECT_EQ(t.list->Flags().Lookup("page")->DefValue, "3");

  // A second tree is needed because defining "config" or "page" again in the same set would abort.
  Tree u;
  u.list->Flags().StringToStringVar(&config, "config", "", {}, "Configuration");
  u.list->Flags().Var(std::make_unique<Bounded>(&bounded), "page", "p", "Page");
  EXPECT_EQ(u.Run({"issue", "list", "--config", "nope"}).err.Message(),
            "invalid argument \"nope\" for \"--config\" flag: nope must be formatted as key=value");
  EXPECT_EQ(u.Run({"issue", "list", "-p", "0"}).err.Message(),
            "invalid argument \"0\" for \"-p, --page\" flag: must be 1..9");
}

TEST(Parse, SetAndReplaceAfterParsing) {
  Tree t;
  ASSERT_FALSE(t.Run({"issue", "list", "--label", "Bug,docs", "--state", "OPEN"}).err);
  FlagSet& fs = t.list->Flags();
  // The way a later check writes back canonical values.
  ASSERT_FALSE(fs.Set("state", "open"));
  // SliceValue is an interface apart from Value, so the list is reached by a cast across the two,
  // which gives null for a value that is no list. Replace swaps all items, whereas another Set
  // would append to those already parsed.
  auto* slice = dynamic_cast<SliceValue*>(fs.Lookup("label")->Value);
  ASSERT_NE(slice, nullptr);
  ASSERT_FALSE(slice->Replace({"bug", "docs"}));
  EXPECT_EQ(t.state, "open");
  EXPECT_EQ(t.labels, (std::vector<std::string>{"bug", "docs"}));
  EXPECT_EQ(*fs.GetStringSlice("label"), (std::vector<std::string>{"bug", "docs"}));
  // The getters do not convert: asking for another kind than the flag's own is an error, as is an
  // undefined name.
  EXPECT_EQ(fs.GetBool("state").error().Message(), "trying to get bool value of flag of type string");
  EXPECT_EQ(fs.GetString("nope").error().Message(), "flag accessed but not defined: nope");
  EXPECT_EQ(fs.Set("nope", "x").Message(), "no such flag -nope");
}

TEST(Parse, DeprecatedFlagIsReported) {
  Tree t;
  t.list->Flags().Lookup("web")->MarkDeprecated("use --browser");
  ASSERT_FALSE(t.Run({"issue", "list", "--web"}).err);
  // The notice is written although SilenceErrors is set, because it is no error: the flag still
  // takes effect and the run succeeds.
  EXPECT_EQ(t.err, "Flag --web has been deprecated, use --browser\n");
  EXPECT_TRUE(t.web);
}

TEST(Validators, Texts) {
  // Never executed; the validators only need a command to be called with, and NoArgs takes its
  // path, "x", for the message.
  Command c;
  c.Use = "x";
  struct Case {
    ArgsFunc fn;
    std::size_t n;
    std::string text;
  };
  // Both ends of RangeArgs are allowed, so 2 passes RangeArgs(1, 2) while 0 and 3 fail. An empty
  // text stands for success. NoArgs quotes the word with escapes, so the tab appears as a
  // backslash and a t.
  const Case cases[] = {
      {ExactArgs(2), 1, "accepts 2 arg(s), received 1"},
      {ExactArgs(2), 2, ""},
      {MaximumNArgs(1), 2, "accepts at most 1 arg(s), received 2"},
      {MaximumNArgs(1), 0, ""},
      {MinimumNArgs(2), 1, "requires at least 2 arg(s), only received 1"},
      {RangeArgs(1, 2), 3, "accepts between 1 and 2 arg(s), received 3"},
      {RangeArgs(1, 2), 0, "accepts between 1 and 2 arg(s), received 0"},
      {RangeArgs(1, 2), 2, ""},
      {NoArgs, 1, "unknown command \"a\\tb\" for \"x\""},
      {NoArgs, 0, ""},
      {ArbitraryArgs, 5, ""},
  };
  for (const auto& k : cases) {
    // Makes n equal words; the tab in them is there for the quoting check on NoArgs.
    Args args(k.n, "a\tb");
    EXPECT_EQ(k.fn(c, args).Message(), k.text);
  }
}

TEST(Hooks, NearestPersistentPreRunRunsBeforeTheAction) {
  Tree t;
  // Logs the path and the argument count to show that an inherited hook gets the command about to
  // run and its arguments, not the root that holds it: "vn issue view" and 1.
  t.root->PersistentPreRun = [&](Command& c, const Args& args) -> Error {
    t.log.push_back("root pre " + c.CommandPath() + " " + std::to_string(args.size()));
    return {};
  };
  ASSERT_FALSE(t.Run({"issue", "view", "3"}).err);
  EXPECT_EQ(t.log, (std::vector<std::string>{"root pre vn issue view 1", "run view"}));

  t.log.clear();
  // Being nearer to view, this hook replaces the root's instead of running after it, so the log
  // holds a single entry. Its error becomes the result and the action is skipped.
  t.issue->PersistentPreRun = [&](Command&, const Args&) -> Error {
    t.log.push_back("issue pre");
    return errors::New("stop");
  };
  EXPECT_EQ(t.Run({"issue", "view", "3"}).err.Message(), "stop");
  EXPECT_EQ(t.log, (std::vector<std::string>{"issue pre"}));

  // A failing validator stops before any hook.
  t.log.clear();
  EXPECT_TRUE(t.Run({"issue", "view"}).err);
  EXPECT_TRUE(t.log.empty());
}

TEST(Execute, HelpVersionAndGroups) {
  Tree t;
  std::vector<std::string> helped;
  // Records the command in place of printing, so the runs below can be compared by path: the -h
  // flag, a command without Run, the help command, and a root given no words.
  t.root->SetHelpFunc([&](Command& c, const Args&) { helped.push_back(c.CommandPath()); });
  t.root->Version = [] { return std::string("1.2.3"); };
  t.root->SetVersionTemplate("{{.Version}}\n");

  ASSERT_FALSE(t.Run({"issue", "list", "-h"}).err);
  ASSERT_FALSE(t.Run({"issue"}).err);  // not runnable: help
  ASSERT_FALSE(t.Run({"help", "issue", "view"}).err);
  ASSERT_FALSE(t.Run({}).err);
  EXPECT_EQ(helped, (std::vector<std::string>{"vn issue list", "vn issue", "vn issue view", "vn"}));
  EXPECT_TRUE(t.log.empty());

  ASSERT_FALSE(t.Run({"--version"}).err);
  ASSERT_FALSE(t.Run({"-v"}).err);
  EXPECT_EQ(t.out, "1.2.3\n1.2.3\n");
  // The version flag is the root's own.
  EXPECT_EQ(t.Run({"issue", "list", "--version"}).err.Message(), "unknown flag: --version");
}

TEST(Execute, DefaultHelpCommandAndPages) {
  Tree t;
  // An unknown topic is answered on the output stream and the run still succeeds, so only the text
  // shows that the topic was not found.
  ASSERT_FALSE(t.Run({"help", "nosuch"}).err);
  EXPECT_TRUE(t.out.starts_with("Unknown help topic \"nosuch\"\nUsage:\n")) << t.out;
  t.out.clear();
  ASSERT_FALSE(t.Run({"issue", "list", "--help"}).err);
  // Each flag section is aligned by itself, so the texts start at different columns in the two.
  // The type column shows the back-quoted word if there is one, otherwise the type's display name,
  // "int" for an int64. Empty and false defaults are left out, so only interval, limit and state
  // show one.
  EXPECT_EQ(t.out,
            "List issues\n\n"
            "Usage:\n  vn issue list [flags]\n\n"
            "Aliases:\n  list, ls\n\n"
            "Flags:\n"
            "  -a, --assignee stringArray   Filter by assignee\n"
            "  -h, --help                   help for list\n"
            "  -i, --interval duration      Refresh interval (default 3s)\n"
            "  -l, --label label            Filter by label\n"
            "  -L, --limit int              Maximum number of results (default 30)\n"
            "  -s, --state string           Filter by state (default \"open\")\n"
            "  -w, --web                    Open in the browser\n\n"
            "Global Flags:\n"
            "      --debug             Log requests\n"
            "      --json fields       Output JSON with the specified comma-separated fields\n"
            "  -R, --repo OWNER/REPO   Select a repository as OWNER/REPO\n"
            "  -y, --yes               Accept confirmations\n");
}

TEST(Execute, ContextReachesTheCommand) {
  Tree t;
  auto [ctx, cancel] = WithCancel(Context::Background());
  // Cancelled before the run, so Done() can be true in the action only if this very context was
  // handed down. Tree::Run passes Background, hence the direct calls below.
  cancel();
  bool done = false;
  t.view->Run = [&](Command& c, const Args&) -> Error {
    done = c.Context().Done();
    return {};
  };
  t.root->SetArgs({"issue", "view", "1"});
  ASSERT_FALSE(t.root->ExecuteContext(ctx));
  EXPECT_TRUE(done);
}

TEST(Find, WalksNamesAndAliasesSkippingFlagValues) {
  Tree t;
  struct Case {
    Args args;
    Command* want;
    Args rest;
  };
  // In the first row "issue" is the value of --repo, and "list" is no command of the root, so the
  // search stays at the root with every word left over. --debug is a bool and takes no value, so
  // the "issue" after it is a command. The remaining words lose the command names but keep flags
  // and their values. One tree serves all rows because Find does not set the flags it passes.
  const Case cases[] = {
      {{"--repo", "issue", "list"}, t.root.get(), {"--repo", "issue", "list"}},
      {{"--repo", "x", "issue", "ls", "a"}, t.list, {"--repo", "x", "a"}},
      {{"-R", "x", "issue", "view", "3"}, t.view, {"-R", "x", "3"}},
      {{"--debug", "issue", "view"}, t.view, {"--debug"}},
      {{"issue", "nosuch"}, t.issue, {"nosuch"}},
      {{"--", "issue"}, t.root.get(), {"--", "issue"}},
  };
  for (const auto& c : cases) {
    auto found = t.root->Find(c.args);
    ASSERT_TRUE(found) << ::testing::PrintToString(c.args);
    EXPECT_EQ(found->first, c.want) << ::testing::PrintToString(c.args);
    EXPECT_EQ(found->second, c.rest) << ::testing::PrintToString(c.args);
  }
}

TEST(Find, TraverseParsesFlagsOnTheWay) {
  Tree t;
  auto found = t.root->Traverse({"--repo", "o/r", "issue", "-y", "view", "3"});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, t.view);
  // Unlike Find, the flags are gone from the remaining words, because each was parsed on the
  // command where it was met.
  EXPECT_EQ(found->second, (Args{"3"}));
  EXPECT_EQ(t.repo, "o/r");
  EXPECT_TRUE(t.yes);
}

TEST(Find, RootWithoutValidatorRefusesUnknownWords) {
  Tree t;
  t.root->Args = nullptr;
  auto [cmd, err] = t.Run({"isue", "list"});
  // "isue" is one inserted letter away from "issue", within the default distance of 2, so the
  // error carries a suggestion. "nosuch" below has no near name and gets none.
  EXPECT_EQ(err.Message(), "unknown command \"isue\" for \"vn\"\n\nDid you mean this?\n\tissue\n");
  EXPECT_TRUE(t.log.empty());
  // Without silencing, the parser reports it itself.
  Tree u;
  u.root->Args = nullptr;
  // SilenceUsage is still set, so the expected text has the error and the one-line hint but no
  // usage page.
  u.root->SilenceErrors = false;
  EXPECT_TRUE(u.Run({"nosuch"}).err);
  EXPECT_EQ(u.err, "Error: unknown command \"nosuch\" for \"vn\"\nRun 'vn --help' for usage.\n");
}

TEST(Find, AliasesAndCalledAs) {
  Tree t;
  ASSERT_FALSE(t.Run({"issue", "ls"}).err);
  EXPECT_EQ(t.list->CalledAs(), "ls");
  EXPECT_EQ(t.log, (std::vector<std::string>{"run list"}));
}

// A root whose builder makes "a" and "b" on demand and records what it made.
struct LazyTree {
  std::unique_ptr<Command> root = std::make_unique<Command>();
  // Names in the order their commands were really constructed. This is how the tests tell building
  // from merely listing.
  std::vector<std::string> built;
  std::string out;

  LazyTree() {
    root->Use = "vn";
    root->SilenceErrors = root->SilenceUsage = true;
    root->Args = ArbitraryArgs;
    root->SetOut([this](std::string_view s) -> Error {
      out += s;
      return {};
    });
    // A local of the constructor, so the builder functions below hold it by copy. What it captures
    // is this, which ties them to the fixture's address.
    auto make = [this](Command& parent, std::string_view name) {
      built.emplace_back(name);
      auto c = std::make_unique<Command>();
      c->Use = std::string(name);
      c->Short = "Command " + std::string(name);
      c->Run = [this](Command& self, const Args&) -> Error { return self.WriteOut("ran " + std::string(self.Name())); };
      return parent.AddCommand(std::move(c));
    };
    root->SetCommandBuilder({
        .named = [make](Command& parent, std::string_view word) -> Command* {
          // Null says that the word names no subcommand here.
          return word == "a" || word == "b" ? make(parent, word) : nullptr;
        },
        .rest =
            [make](Command& parent) {
              for (std::string_view name : {"a", "b"}) {
                bool have = false;
                for (auto& c : parent.Children()) have = have || c->Name() == name;
                // A command that was named earlier is already in the tree; without this check it
                // would be built and added a second time.
                if (!have) make(parent, name);
              }
            },
        .listing = {},
    });
  }

  Error Run(Args args) {
    root->SetArgs(std::move(args));
    return root->ExecuteContextC(Context::Background()).err;
  }
};

TEST(Builder, BuildsTheNamedCommandAloneAndTheRestWhenListed) {
  LazyTree t;
  EXPECT_TRUE(t.root->HasSubCommands());
  ASSERT_FALSE(t.Run({"b"}));
  EXPECT_EQ(t.out, "ran b");
  // Only the word's own command was made; "a" is still held back, which CommandsPending confirms.
  EXPECT_EQ(t.built, (std::vector<std::string>{"b"}));
  EXPECT_TRUE(t.root->CommandsPending());
  // Listing builds the rest once; what was built stays.
  auto names = [&] {
    std::vector<std::string> out;
    for (auto* c : t.root->Commands()) out.emplace_back(c->Name());
    return out;
  };
  // "help" is there because the run above attached it. Asking twice shows that the first listing
  // used up the builder: built gains "a" once.
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "help"}));
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "help"}));
  EXPECT_EQ(t.built, (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(t.root->CommandsPending());
}

TEST(Builder, UnknownWordsAndSuggestionsSeeEveryCommand) {
  LazyTree t;
  // "aa" is one edit from "a" and two from "b", both within the default distance. With no listing
  // to read names from, the commands have to be built to be compared.
  EXPECT_EQ(t.root->SuggestionsFor("aa"), (std::vector<std::string>{"a", "b"}));
  LazyTree u;
  auto found = u.root->Find({"c"});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, u.root.get());
  // Without a listing, a word that the builder does not name makes the lookup build the rest
  // before it gives up.
  EXPECT_EQ(u.built, (std::vector<std::string>{"a", "b"}));
  LazyTree v;
  ASSERT_FALSE(v.Run({"--help"}));
  EXPECT_NE(v.out.find("Command a"), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("Command b"), std::string::npos) << v.out;
}

TEST(Builder, AListingStandsInForWhatIsNotBuiltAndUnknownWordsBuildNothing) {
  LazyTree t;
  std::vector<std::string> listed;
  // Replaces the builder from the constructor. Built and listed commands get different summaries,
  // so Short alone reveals which kind a list returned.
  t.root->SetCommandBuilder({
      .named = [&t](Command& parent, std::string_view word) -> Command* {
        if (word != "a" && word != "b") return nullptr;
        t.built.emplace_back(word);
        auto c = std::make_unique<Command>();
        c->Use = std::string(word);
        c->Short = "Built " + std::string(word);
        c->Run = [](Command&, const Args&) -> Error { return {}; };
        return parent.AddCommand(std::move(c));
      },
      .rest = [&t](Command&) { t.built.emplace_back("rest"); },
      .listing =
          [&listed](Command&) {
            listed.emplace_back("listing");
            std::vector<std::unique_ptr<Command>> out;
            for (std::string_view name : {"b", "a"}) {
              auto c = std::make_unique<Command>();
              c->Use = std::string(name);
              c->Short = "Listed " + std::string(name);
              c->Run = [](Command&, const Args&) -> Error { return {}; };
              out.push_back(std::move(c));
            }
            return out;
          },
  });
  auto shorts = [&] {
    std::vector<std::string> out;
    for (auto* c : t.root->Listed())
      if (c->Name() != "help") out.push_back(c->Short);
    return out;
  };
  EXPECT_EQ(t.root->SuggestionsFor("aa"), (std::vector<std::string>{"a", "b"}));
  auto found = t.root->Find({"c"});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, t.root.get());
  // Neither suggestions nor an unknown word may build anything here: the names come from the
  // listing, and a word that "named" rejects is final.
  EXPECT_TRUE(t.built.empty());
  // A stand-in is never found: the word builds the command, which then takes
  // its place in the list.
  ASSERT_FALSE(t.Run({"b"}));
  EXPECT_EQ(t.built, (std::vector<std::string>{"b"}));
  EXPECT_EQ(shorts(), (std::vector<std::string>{"Listed a", "Built b"}));
  EXPECT_EQ(listed, (std::vector<std::string>{"listing"}));
  // Whoever needs the commands themselves still builds them.
  (void)t.root->Commands();
  EXPECT_EQ(t.built, (std::vector<std::string>{"b", "rest"}));
}

TEST(Suggestions, NearPrefixAndListedWordsInNameOrder) {
  Tree t;
  auto add = [&](const char* use, std::vector<std::string> sugg = {}, bool hidden = false) {
    auto c = std::make_unique<Command>();
    c->Use = use;
    c->SuggestFor = std::move(sugg);
    c->Hidden = hidden;
    // A command without an action or an available subcommand is not available itself and would
    // never be suggested.
    c->Run = [](Command&, const Args&) -> Error { return {}; };
    t.root->AddCommand(std::move(c));
  };
  add("pr", {"pull"});
  add("auth", {"login"});
  add("issues-secret", {}, true);
  add("isolate");
  // "issues-secret" begins with neither "isue" nor a near match, and "isolate" is too many edits
  // away, so one name remains.
  EXPECT_EQ(t.root->SuggestionsFor("isue"), (std::vector<std::string>{"issue"}));
  EXPECT_EQ(t.root->SuggestionsFor("ISSUE"), (std::vector<std::string>{"issue"}));
  // "pr" is within distance 2 of "is"; the hidden command is never offered.
  EXPECT_EQ(t.root->SuggestionsFor("is"), (std::vector<std::string>{"isolate", "issue", "pr"}));
  EXPECT_EQ(t.root->SuggestionsFor("Login"), (std::vector<std::string>{"auth"}));
  EXPECT_EQ(t.root->SuggestionsFor("pull"), (std::vector<std::string>{"pr"}));
  EXPECT_EQ(t.root->SuggestionsFor("ticket"), (std::vector<std::string>{"issue"}));
  EXPECT_TRUE(t.root->SuggestionsFor("zzzzzz").empty());
  // A subcommand listed both by distance and by its words appears once.
  add("pull", {"pul"});
  // "pull" matches by distance, by prefix and by its listed word, yet appears once. "pr" is two
  // edits away: one letter replaced and one removed.
  EXPECT_EQ(t.root->SuggestionsFor("pul"), (std::vector<std::string>{"pr", "pull"}));
}

TEST(Tree, PathsUseLinesAndFlagSets) {
  Tree t;
  EXPECT_EQ(t.list->CommandPath(), "vn issue list");
  EXPECT_EQ(t.list->UseLine(), "vn issue list [flags]");
  EXPECT_EQ(t.view->Root(), t.root.get());
  std::vector<std::string> names;
  for (Command* c : t.root->Commands()) names.emplace_back(c->Name());
  // No "help" here, because nothing was executed and the help command is attached by Execute or by
  // the explicit call further down.
  EXPECT_EQ(names, (std::vector<std::string>{"issue", "version"}));

  auto names_of = [](const FlagSet& fs) {
    std::string s;
    fs.VisitAll([&](Flag& f) { s += f.Name + " "; });
    return s;
  };
  EXPECT_EQ(names_of(t.list->LocalFlags()), "assignee interval label limit state web ");
  EXPECT_EQ(names_of(t.list->InheritedFlags()), "debug json repo yes ");
  // Availability: hidden, deprecated and the help command are not; a bare
  // command with only help text is a help topic.
  auto topic = std::make_unique<Command>();
  topic->Use = "environment";
  Command* env = t.root->AddCommand(std::move(topic));
  t.root->InitDefaultHelpCmd();
  EXPECT_TRUE(env->IsAdditionalHelpTopicCommand());
  EXPECT_FALSE(env->IsAvailableCommand());
  EXPECT_FALSE(t.root->HelpCommand()->IsAvailableCommand());
  EXPECT_FALSE(t.issue->IsAdditionalHelpTopicCommand());
  EXPECT_TRUE(t.issue->IsAvailableCommand());
  // With list hidden and view deprecated, issue has no available subcommand left, and having no
  // Run it stops being available too.
  t.list->Hidden = true;
  t.view->Deprecated = "use show";
  EXPECT_FALSE(t.issue->IsAvailableCommand());
  EXPECT_FALSE(t.issue->HasAvailableSubCommands());

  // The inherited flag is the root's very flag object.
  EXPECT_EQ(t.list->InheritedFlags().Lookup("repo"), t.root->PersistentFlags().Lookup("repo"));
}

TEST(FlagUsages, AlignedLinesWithPlaceholdersAndDefaults) {
  FlagSet fs;
  std::string s;
  bool b = false;
  std::int64_t n = 0;
  std::vector<std::string> v;
  std::chrono::nanoseconds d{};
  // Several flags share s, which is harmless here: each definition overwrites it, but the usage
  // lines take the default from the text stored in each flag.
  fs.StringVar(&s, "repo", "R", "", "Select a repository as `OWNER/REPO`");
  fs.StringVar(&s, "state", "", "open", "Filter by state");
  fs.BoolVar(&b, "web", "w", false, "Open the browser");
  fs.Int64Var(&n, "limit", "L", 30, "Maximum\nnumber");
  fs.StringSliceVar(&v, "label", "", {}, "Labels");
  fs.DurationVar(&d, "interval", "", 0s, "Interval");
  fs.StringVar(&s, "secret", "", "", "Hidden")->Hidden = true;
  // The longest left part, "--interval duration", sets the column, three blanks after it, and a
  // line break in a usage text continues at that column. The zero duration shows no default, and
  // the hidden flag gets no line.
  EXPECT_EQ(fs.FlagUsages(),
            "      --interval duration   Interval\n"
            "      --label strings       Labels\n"
            "  -L, --limit int           Maximum\n"
            "                            number (default 30)\n"
            "  -R, --repo OWNER/REPO     Select a repository as OWNER/REPO\n"
            "      --state string        Filter by state (default \"open\")\n"
            "  -w, --web                 Open the browser\n");
}

TEST(FlagUsages, CopiesPresentFlagsWithoutTouchingTheTree) {
  Tree t;
  ASSERT_FALSE(t.Run({"issue", "list", "-L", "5"}).err);
  // CopyFlag needs the shared handle, not the raw pointer from Lookup, because the copy keeps the
  // original alive.
  FlagPtr orig = t.list->Flags().LookupShared("limit");
  FlagPtr copy = CopyFlag(orig);
  copy->Usage = "Limit";
  copy->Annotations["x"] = {"y"};
  FlagSet fs;
  fs.AddFlag(copy);
  // Still says 30 although the run set 5: the usage line shows the default text, not the current
  // value.
  EXPECT_EQ(fs.FlagUsages(), "  -L, --limit int   Limit (default 30)\n");
  EXPECT_EQ(orig->Usage, "Maximum number of results");
  EXPECT_TRUE(orig->Annotations.empty());
  EXPECT_TRUE(copy->Changed);
  ASSERT_FALSE(copy->Value->Set("9"));
  // Texts and annotations are separate in the copy, but the value is shared, so a Set through the
  // copy changes the tree's own variable.
  EXPECT_EQ(t.limit, 9);
}

TEST(Durations, FormatAndParse) {
  struct Case {
    std::chrono::nanoseconds d;
    std::string text;
  };
  // clang-format off
  const Case cases[] = {
      {0s, "0s"},         {1s, "1s"},          {90min, "1h30m0s"},  {2min, "2m0s"},
      {500ms, "500ms"},   {1500ms, "1.5s"},    {-3s, "-3s"},        {1us, "1\xc2\xb5s"},
      {7ns, "7ns"},       {26h + 3s, "26h0m3s"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Each text is checked in both directions, so formatting loses nothing that parsing needs. The
    // microsecond unit is written with the UTF-8 micro sign.
    EXPECT_EQ(text::FormatDuration(c.d), c.text);
    auto back = ParseDuration(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, c.d) << c.text;
  }
  EXPECT_EQ(*ParseDuration("1h30m"), 90min);
  EXPECT_EQ(*ParseDuration(".5m"), 30s);
  EXPECT_EQ(*ParseDuration("+0"), 0s);
  EXPECT_EQ(ParseDuration("").error().Message(), "time: invalid duration \"\"");
  EXPECT_EQ(ParseDuration("1x").error().Message(), "time: unknown unit \"x\" in duration \"1x\"");
  EXPECT_EQ(ParseDuration("1").error().Message(), "time: missing unit in duration \"1\"");
  EXPECT_EQ(ParseDuration("h").error().Message(), "time: invalid duration \"h\"");
  // That many hours is about 3.6e22 nanoseconds, beyond the roughly 9.2e18 a signed 64-bit count
  // holds, so it is refused and not wrapped around.
  EXPECT_EQ(ParseDuration("9999999999h").error().Message(), "time: invalid duration \"9999999999h\"");
}

TEST(Completion, RequestPrintsCandidatesAndDirective) {
  struct Case {
    Args words;
    std::string out;
  };
  auto setup = [](Tree& t) {
    // Echoes its inputs into the description: the typed text, the number of arguments before it
    // and the value of --repo. The row with "-R o/r" thus proves that the flags were parsed before
    // the function was called.
    t.view->ValidArgsFunction = [](Command& c, const Args& args, std::string_view typed) {
      Completions r;
      r.candidates = {std::string("1\tfirst ") + std::string(typed) + " " + std::to_string(args.size()) + " " +
                      *c.Flags().GetString("repo")};
      // Directives are bits: 4 for no file completion plus 32 for keep order, which the request
      // prints as ":36".
      r.directive = CompNoFileComp | CompKeepOrder;
      return r;
    };
    // Only the first line of a description is printed, so "second line" must not appear. The
    // function ignores the typed text, and "--state=c" still prints "open": its candidates are not
    // filtered afterwards.
    t.list->RegisterFlagCompletionFunc("state", [](Command&, const Args&, std::string_view) {
      return Completions{{"open\tOpen ones\nsecond line", "closed"}, CompNoFileComp};
    });
  };
  // clang-format off
  const Case cases[] = {
      {{"__complete", ""}, "help\tHelp about any command\nissue\tManage issues\n"
                           "version\tPrint the version\n:4\n"},
      {{"__completeNoDesc", "is"}, "issue\n:4\n"},
      {{"__complete", "--repo", "o/r", "issue", "l"}, "list\tList issues\n:4\n"},
      {{"__complete", "issue", "view", "x"}, "1\tfirst x 0\n:36\n"},
      {{"__complete", "-R", "o/r", "issue", "view", ""}, "1\tfirst  0 o/r\n:36\n"},
      {{"__complete", "issue", "list", "--state", ""}, "open\tOpen ones\nclosed\n:4\n"},
      {{"__complete", "issue", "list", "--state=c"}, "open\tOpen ones\nclosed\n:4\n"},
      {{"__complete", "issue", "list", "--w"}, "--web\tOpen in the browser\n:4\n"},
      {{"__complete", "issue", "list", "-w", "--w"}, ":4\n"},  // given already
      {{"__complete", "issue", "list", "--la"}, "--label\tFilter by `label`\n:4\n"},
      {{"__complete", "issue", "list", "--j"},
       "--json\tOutput JSON with the specified comma-separated `fields`\n:4\n"},
      {{"__complete", "issue", "list", "--web", ""}, ":0\n"},
      {{"__complete", "issue", "list", "--help", ""}, ":4\n"},
      {{"__complete", "help", "is"}, "issue\tManage issues\n:4\n"},
      {{"__complete", "help", "issue", ""}, "list\tList issues\nview\tView an issue\n:4\n"},
      {{"__complete", "issue", "list", "--nope", ""}, ":0\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    Tree t;
    setup(t);
    std::vector<std::string> preRan;
    t.root->PersistentPreRun = [&](Command& cmd, const Args&) -> Error {
      preRan.emplace_back(cmd.Name());
      return {};
    };
    auto [cmd, err] = t.Run(c.words);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(t.out, c.out) << ::testing::PrintToString(c.words);
    // The hook runs once, for the request command. The command being completed runs neither hook
    // nor action, so pressing Tab has no side effects from it.
    EXPECT_EQ(preRan, (std::vector<std::string>{"__complete"}));
    // The readable summary goes to the error stream, leaving the output with just the candidates
    // and the directive line.
    EXPECT_TRUE(t.err.starts_with("Completion ended with directive: ")) << t.err;
    EXPECT_TRUE(t.log.empty());
  }
  Tree t;
  setup(t);
  ASSERT_FALSE(t.Run({"__complete", "issue", "view", ""}).err);
  EXPECT_EQ(t.err, "Completion ended with directive: no file completion, keep order\n");
}

TEST(Completion, DefaultDirectiveIsInherited) {
  Tree t;
  // The same words end in ":0" in the table above. Set on the root, the new default reaches list
  // and turns this into ":4".
  t.root->SetDefaultCompDirective(CompNoFileComp);
  ASSERT_FALSE(t.Run({"__complete", "issue", "list", "--web", ""}).err);
  EXPECT_EQ(t.out, ":4\n");
}

}  // namespace
}  // namespace vn::platform::cli
