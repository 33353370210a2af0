/*
 * Checks the wording of argument errors, the number and name-list parsers, and the flag helpers of
 * flags.h, mostly by exact message text. The argument test builds a small command tree first,
 * because the noun in a message comes from the command's ancestors. The number cases run from a
 * table, and the flag test sets values on one command and then reads the bound variables. Changing
 * a message in the code under test therefore means changing it here too.
 */
#include "internal/app/frame/args.h"

#include <gtest/gtest.h>

#include "internal/app/frame/flags.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {
namespace {

// Ownership moves to the parent, so the returned pointer is good only while the tree lives. The
// empty Run gives the command something to execute.
cli::Command* add(cli::Command& parent, std::string use) {
  auto c = std::make_unique<cli::Command>();
  c->Use = std::move(use);
  c->Run = [](cli::Command&, const cli::Args&) { return Error(); };
  return parent.AddCommand(std::move(c));
}

TEST(Args, ProblemsNameTheMissingArgument) {
  cli::Command root;
  root.Use = "vn";
  auto* pr = add(root, "pr");
  auto* review = add(*pr, "review");
  auto* reply = add(*review, "reply <number> <comment-id>");
  auto* issue = add(root, "issue");
  auto* view = add(*issue, "view {<number> | <url>}");
  // A non-empty Example is what makes the full message below end in "for examples".
  view->Example = "$ vn issue view 1";
  auto* runner = add(root, "runner");
  auto* rview = add(*runner, "view <id>");
  auto* labels = add(*issue, "label <label>...");

  // Stands in for a validator's failure; its text shows up only where argumentProblem finds
  // nothing more exact to say.
  auto fail = errors::New("accepts 2 arg(s), received 0");
  // From "reply" the climb passes "review" and stops at "pr", which is spelled out as "pull
  // request".
  EXPECT_EQ(argumentProblem(*reply, {}, fail), "missing pull request number");
  // "comment-id" already says what it identifies, so no group name is put before it.
  EXPECT_EQ(argumentProblem(*reply, {"1"}, fail), "missing comment ID");
  EXPECT_EQ(argumentProblem(*rview, {}, fail), "missing runner ID");
  EXPECT_EQ(argumentProblem(*reply, {"1", "2", "3"}, fail), "too many arguments");
  // Two arguments exceed the single word, but its trailing dots rule out "too many arguments", and
  // the validator's text comes through.
  EXPECT_EQ(argumentProblem(*labels, {"a", "b"}, fail), "accepts 2 arg(s), received 0");
  EXPECT_EQ(usageArguments("view {<number> | <url>} [flags]"), std::vector<std::string>{"{<number> | <url>}"});

  auto err = usageArgs(cli::ExactArgs(1))(*view, {});
  EXPECT_EQ(clierr::ExitCode(err), 2);
  EXPECT_EQ(err.Message(),
            "missing issue number\nUsage: vn issue view {<number> | <url>}\nRun 'vn issue view --help' for examples.");

  // The blank is the third argument and there are two names, so the last name, "column", is used.
  auto blank = nonBlankArgs(cli::ArbitraryArgs, {"issue", "column"})(*view, {"1", "a", " "});
  EXPECT_EQ(blank.Message(), "column cannot be empty");
}

TEST(Args, Numbers) {
  // A `want` of 0 marks input that must be refused, which is unambiguous because number never
  // returns 0.
  struct Case {
    const char* in;
    std::int64_t want;
  } cases[] = {{"#12", 12}, {"+12", 12}, {"##12", 0},
               {"0", 0},    {"-1", 0},   {" 1", 0},
               {"12a", 0},  {"#", 0},    {"99999999999999999999", 0},
               {"0x10", 0}};
  for (const auto& c : cases) {
    auto n = number(c.in);
    if (c.want) {
      ASSERT_TRUE(n.has_value()) << c.in;
      EXPECT_EQ(*n, c.want);
    } else {
      ASSERT_FALSE(n.has_value()) << c.in;
      EXPECT_EQ(n.error().Message(), "invalid resource number " + text::Quote(c.in));
    }
  }
  EXPECT_EQ(resourceNumbers("issue", {"3", "#3"}).error().Message(),
            "issue 3 is selected more than once; supply unique numbers");
  EXPECT_EQ(resourceNumbers("issue", {"x"}).error().Message(), "invalid issue number \"x\"");
  // `names` is trimmed by the first call and passes again in the second, so `empty` alone causes
  // that failure.
  std::vector<std::string> names{" a ", "b"}, empty{"  "};
  EXPECT_FALSE(requireNames("label", "", {&names}));
  EXPECT_EQ(names[0], "a");
  EXPECT_EQ(requireNames("label", "; use --set-labels= to clear", {&names, &empty}).Message(),
            "label names cannot be empty; use --set-labels= to clear");
}

TEST(Flags, BoundedAndEnumerated) {
  cli::Command cmd;
  cmd.Use = "list";
  std::int64_t limit = 0, page = 0;
  // Binds both variables to the flags, so the Set calls below write through to them.
  pageFlags(cmd, &limit, &page);
  struct Case {
    const char* flag;
    const char* value;
    const char* err;
  } cases[] = {
      {"limit", "0", R"(invalid argument "0" for "-L, --limit" flag: must be 1..1000)"},
      {"limit", "1001", R"(invalid argument "1001" for "-L, --limit" flag: must be 1..1000)"},
      {"limit", "abc", R"(invalid argument "abc" for "-L, --limit" flag: must be 1..1000)"},
      {"limit", "1000", ""},
      {"page", "0", R"(invalid argument "0" for "--page" flag: must be a positive integer)"},
      {"page", "x", R"(invalid argument "x" for "--page" flag: must be a positive integer)"},
      {"page", "4611686018427388",
       R"(invalid argument "4611686018427388" for "--page" flag: must be 1..4611686018427387)"},
  };
  // An empty `err` means the value is accepted. The last page value is one above the upper bound
  // its message states.
  for (const auto& c : cases) {
    auto err = cmd.Flags().Set(c.flag, c.value);
    EXPECT_EQ(err.Message(), c.err) << c.flag << "=" << c.value;
  }
  // 1000 is the one limit in the table that is accepted, and it is the last one set.
  EXPECT_EQ(limit, 1000);

  // Two choices are joined by "or" alone; three also get commas.
  EXPECT_EQ(oneOf("order", "x", {"asc", "desc"}).Message(), "--order must be asc or desc");
  EXPECT_EQ(oneOf("color", "x", {"auto", "always", "never"}).Message(), "--color must be auto, always, or never");

  std::string state;
  enumFlag(cmd, &state, "state", "s", "open", "Filter by state", {"open", "closed", "all"});
  // Case and surrounding spaces are forgiven: after validateEnums has passed, " OPEN " reads as
  // "open".
  ASSERT_FALSE(cmd.Flags().Set("state", " OPEN "));
  EXPECT_FALSE(validateEnums(cmd));
  EXPECT_EQ(state, "open");
  // Set takes an unknown value without complaint; the refusal comes from validateEnums, so a
  // command must call it before using the value.
  ASSERT_FALSE(cmd.Flags().Set("state", "bogus"));
  EXPECT_EQ(validateEnums(cmd).Message(), "--state must be open, closed, or all");

  EXPECT_EQ(pollInterval(std::chrono::milliseconds(500)).Message(), "--interval must be at least 1s");
  // An entry with a slash is sorted into the teams, the plain "alice" is not.
  auto reviewers = splitReviewers("reviewer", {"alice", "org/core"});
  ASSERT_TRUE(reviewers.has_value());
  EXPECT_EQ(reviewers->teams, std::vector<std::string>{"org/core"});
  // A team needs exactly one slash with text on both sides.
  for (const char* bad : {"org/", "/team", "a/b/c"}) EXPECT_FALSE(splitReviewers("reviewer", {bad}).has_value()) << bad;
  // "Docs" and " docs " count as the same label, yet the message quotes each as it was given.
  EXPECT_EQ(refuseAddedAndRemoved("label", {"Docs"}, {" docs "}).Message(),
            "--add-label \"Docs\" cannot be combined with --remove-label \" docs \"");
}

}  // namespace
}  // namespace vn::app
