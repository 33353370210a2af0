/*
 * Checks the building blocks of completion without a forge or git: the filters that shape
 * candidates, the combinators that wrap one completion function in another, and the flags limited
 * to declared values. Most tests build a function from fixed candidates, call it with given
 * arguments and typed text, and compare candidates and directive. The flag tests share a small
 * command tree, which parses arguments first and validates them afterwards, since validation
 * rewrites the parsed variables.
 */
#include "internal/app/frame/completion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/flags.h"
#include "internal/clierr/clierr.h"

namespace vn::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Passes a fresh, empty command, which suits functions that look only at the arguments and the
// typed text.
cli::Completions call(const cli::CompletionFunc& fn, const cli::Args& args, std::string_view typed) {
  cli::Command cmd;
  return fn(cmd, args, typed);
}

// Ignores the typed text and returns every value with CompDefault, so whatever is filtered or
// changed in a result was done by the combinator under test.
cli::CompletionFunc fixed(std::vector<std::string> values) {
  return [values](cli::Command&, const cli::Args&, std::string_view) {
    return cli::Completions{values, cli::CompDefault};
  };
}

TEST(Matching, PrefixIsCaseSensitiveOrderKeptAndBounded) {
  EXPECT_THAT(matching({"main\tbranch", "maint", "Main", "dev"}, "ma"), ElementsAre("main\tbranch", "maint"));
  EXPECT_THAT(matching({"main"}, "Ma"), IsEmpty());
  // The description is not part of the value.
  EXPECT_THAT(matching({"a\tmain"}, "m"), IsEmpty());
  // Sixty values go in and the first fifty come out, v0 to v49, in their old order.
  std::vector<std::string> many;
  for (int i = 0; i < 60; ++i) many.push_back("v" + std::to_string(i));
  auto all = matching(many, "");
  ASSERT_EQ(all.size(), 50u);
  EXPECT_EQ(all.front(), "v0");
  EXPECT_EQ(all.back(), "v49");
}

TEST(Describe, DropsUnsafeValuesAndFlattensDescriptions) {
  std::vector<std::pair<std::string, std::string>> items = {{"good", "  two\n lines\t and   blanks "},
                                                            {"tab\tbed", "x"},
                                                            {"new\nline", "x"},
                                                            {"esc\x1b[31m", "x"},
                                                            {"", "empty"},
                                                            {"bare", "   "}};
  auto out = describe(items, [](const auto& p) { return p; });
  // A tab, line break or escape sequence in a value drops the whole item, since a cleaned value
  // would no longer name the same thing. Descriptions are only display text, so their white space
  // is folded, and a blank one leaves the value without a tab.
  EXPECT_THAT(out, ElementsAre("good\ttwo lines and blanks", "bare"));
}

TEST(CommaSeparated, CompletesTheLastItemWithoutRepeats) {
  auto fn = commaSeparated(fixed({"number", "title", "state\tdesc"}));
  // The text is split after its last comma. The head "number," is put before each candidate, and
  // number itself is left out because it is already in the list.
  auto got = call(fn, {}, "number,");
  EXPECT_THAT(got.candidates, ElementsAre("number,title", "number,state\tdesc"));
  EXPECT_TRUE(got.directive & cli::CompNoSpace);
  // Filtering is the inner function's job; the head stays exactly as typed.
  auto inner = commaSeparated(completeValues({"number", "title"}));
  // Here the inner function does filter: it is given "ti" alone, not the whole text, and its
  // answer title gets the head back.
  EXPECT_THAT(call(inner, {}, "number,ti").candidates, ElementsAre("number,title"));
  EXPECT_THAT(call(inner, {}, "").candidates, ElementsAre("number", "title"));
}

TEST(Combinators, MergeGivenFirstArgAndPositions) {
  auto merged = mergeCompletions({fixed({"main\tlocal", "dev"}), fixed({"main\tremote", "feature"})});
  auto got = call(merged, {}, "");
  // Both lists offer main, and the first list's entry with its description is kept.
  EXPECT_THAT(got.candidates, ElementsAre("main\tlocal", "dev", "feature"));
  // Both inner functions return CompDefault, so this directive comes from the merge itself.
  EXPECT_EQ(got.directive, cli::CompNoFileComp);

  auto without = withoutGiven(fixed({"1\tone", "2\ttwo", "3"}));
  // Arguments are compared with the part before the tab, so "2" removes the candidate described as
  // "two".
  EXPECT_THAT(call(without, {"2", "3"}, "").candidates, ElementsAre("1\tone"));

  auto first = firstArg(fixed({"x"}));
  EXPECT_THAT(call(first, {}, "").candidates, ElementsAre("x"));
  auto given = call(first, {"a"}, "");
  EXPECT_THAT(given.candidates, IsEmpty());
  EXPECT_EQ(given.directive, cli::CompNoFileComp);

  // One leading argument is completed by the given function and the next by files. As repetition
  // is off, a third position offers nothing; with it on, files are offered again.
  auto paths = pathArgs(1, fixed({"user"}), false, completeFiles);
  EXPECT_THAT(call(paths, {}, "").candidates, ElementsAre("user"));
  EXPECT_EQ(call(paths, {"u"}, "").directive, cli::CompDefault);
  EXPECT_EQ(call(paths, {"u", "f"}, "").directive, cli::CompNoFileComp);
  auto repeat = pathArgs(1, fixed({"user"}), true, completeFiles);
  EXPECT_EQ(call(repeat, {"u", "f"}, "").directive, cli::CompDefault);
}

TEST(CompleteDefaults, FileAndDirectoryFlagsAndGivenArguments) {
  cli::Command root;
  root.Use = "vn";
  auto child = std::make_unique<cli::Command>();
  child->Use = "child";
  std::string s;
  child->Flags().StringVar(&s, "body-file", "", "", "");
  child->Flags().StringVar(&s, "output", "", "", "");
  child->Flags().StringVar(&s, "dir", "", "", "");
  child->Flags().StringVar(&s, "title", "", "", "");
  child->ValidArgsFunction = [](cli::Command&, const cli::Args&, std::string_view) {
    return cli::Completions{{"1", "2"}, cli::CompNoFileComp};
  };
  auto* c = root.AddCommand(std::move(child));
  // Runs on the root after the child is added, and must reach the child's flags and arguments from
  // there.
  completeDefaults(root);
  cli::Args none;
  EXPECT_EQ(c->FlagCompletionFunc("body-file")(*c, none, "").directive, cli::CompDefault);
  EXPECT_EQ(c->FlagCompletionFunc("output")(*c, none, "").directive, cli::CompDefault);
  EXPECT_EQ(c->FlagCompletionFunc("dir")(*c, none, "").directive, cli::CompFilterDirs);
  // A flag whose name does not suggest a path gets no completion function, so the result tests as
  // false.
  EXPECT_FALSE(c->FlagCompletionFunc("title"));
  // The child's own function still returns both values. The wrapper put around it removes the "1"
  // that was already given.
  EXPECT_THAT(c->ValidArgsFunction(*c, {"1"}, "").candidates, ElementsAre("2"));
}

// A tree with two single-value flags and one list flag. The flags hold the addresses of the
// members, so an object must stay where it was built. The command belongs to root, and cmd only
// points at it.
struct EnumTree {
  cli::Command root;
  cli::Command* cmd = nullptr;
  std::string state, order;
  std::vector<std::string> status;
  EnumTree() {
    root.Use = "vn";
    auto c = std::make_unique<cli::Command>();
    c->Use = "list";
    enumFlag(*c, &state, "state", "s", "open", "Filter by state", {"open", "closed", "all"});
    enumFlag(*c, &order, "order", "", "", "Order", {"asc", "desc"});
    c->Flags().StringSliceVar(&status, "status", "", {"unread", "pinned"}, "Status");
    // A list flag is declared in the usual way first, then given its allowed values by name.
    enumValues(*c, "status", {"unread", "read", "pinned"});
    c->Run = [](cli::Command&, const cli::Args&) { return Error(); };
    cmd = root.AddCommand(std::move(c));
  }
  // Validation has to follow parsing: it checks the flags that were given and writes the declared
  // spelling back into their variables.
  Error parse(const cli::Args& args) {
    if (auto err = cmd->ParseFlags(args)) return err;
    return validateEnums(*cmd);
  }
};

TEST(EnumeratedFlags, AcceptAnyCaseAndRewriteToDeclaredSpelling) {
  {
    EnumTree t;
    ASSERT_FALSE(t.parse({"--state", " OPEN "}));
    EXPECT_EQ(t.state, "open");
  }
  {
    EnumTree t;
    // Each item is trimmed and matched by itself, and the given list replaces the default of
    // unread and pinned.
    ASSERT_FALSE(t.parse({"--status", "READ, Pinned"}));
    EXPECT_THAT(t.status, ElementsAre("read", "pinned"));
  }
  {
    EnumTree t;
    // An empty list is allowed and clears the default, whereas an empty value for --state is
    // refused.
    ASSERT_FALSE(t.parse({"--status", ""}));
    EXPECT_THAT(t.status, IsEmpty());
  }
  {
    // Defaults are never checked.
    EnumTree t;
    // Written straight into the variable, so the flag does not count as given and the value passes
    // unchecked.
    t.state = "bogus";
    ASSERT_FALSE(t.parse({}));
    EXPECT_EQ(t.state, "bogus");
  }
}

TEST(EnumeratedFlags, RefuseOutsideValuesWithTheFlagsMessage) {
  struct Case {
    cli::Args args;
    std::string message;
  } cases[] = {
      {{"--state", "merged"}, "--state must be open, closed, or all"},
      {{"--state", ""}, "--state must be open, closed, or all"},
      {{"--order", "up"}, "--order must be asc or desc"},
      {{"--status", "read,bogus"}, "--status must be unread, read, or pinned"},
      // Only the first failing flag by name is reported.
      {{"--status", "x", "--order", "y", "--state", "z"}, "--order must be asc or desc"},
  };
  // Each case starts from a new tree, as parsing leaves values behind in the flags. In the last
  // case all three flags are wrong, and order is reported because it sorts before state and
  // status.
  for (const auto& c : cases) {
    EnumTree t;
    auto err = t.parse(c.args);
    ASSERT_TRUE(err) << c.message;
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_EQ(clierr::ExitCode(err), 2);
  }
}

TEST(EnumeratedFlags, CompleteDeclaredValues) {
  EnumTree t;
  auto state = t.cmd->FlagCompletionFunc("state");
  EXPECT_THAT(state(*t.cmd, {}, "").candidates, ElementsAre("open", "closed", "all"));
  // Completion matches case exactly, although parsing accepts OPEN for open.
  EXPECT_THAT(state(*t.cmd, {}, "OP").candidates, IsEmpty());
  auto status = t.cmd->FlagCompletionFunc("status");
  auto got = status(*t.cmd, {}, "read,");
  // read is already in the list and is not offered again. The others keep their declared order.
  EXPECT_THAT(got.candidates, ElementsAre("read,unread", "read,pinned"));
  EXPECT_TRUE(got.directive & cli::CompNoSpace);
  EXPECT_TRUE(got.directive & cli::CompNoFileComp);
  // The allowed values are added to the usage text from the declaration, so the help need not
  // repeat them by hand.
  EXPECT_EQ(t.cmd->Flags().Lookup("state")->Usage, "Filter by state {open|closed|all}");
}

}  // namespace
}  // namespace vn::app
