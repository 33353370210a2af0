/*
 * Builds command trees with a Harness and checks three things: what each command declares about
 * itself, how groups build their subcommands on demand, and how the flags given on a command line
 * are read back. Trees come from two sources: the program's own root, walked recursively from its
 * top, and small hand-made parents that carry deliberate mistakes. For the latter, shapeProblems
 * returns one line of text per mistake, and the tests compare the whole list, so an extra problem
 * fails as surely as a lost one. Looking up a command can build part of a tree, so the lazy checks
 * take a fresh root for each lookup.
 */
#include "internal/app/frame/command.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/frame/command_testing.h"
#include "internal/app/frame/execute.h"
#include "internal/app/frame/flags.h"
#include "internal/auth/credentials.h"
#include "internal/clierr/clierr.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

// Three optional strings whose JSON names suggest times, for the "dates" command below. Only
// created_at is expected to be reported: due_date carries the date-time tag, and closed passes
// without one.
struct Dated {
  std::optional<std::string> Created, Due, Closed;
};
VN_RECORD(Dated, VN_FIELD(Created, "created_at"), VN_FIELD(Due, "due_date,date-time"), VN_FIELD(Closed, "closed"));

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Shape, EveryCommandOfTheTreeDeclaresItself) {
  Harness h;
  auto [root, app] = newRoot(h.deps());
  EXPECT_THAT(shapeProblems(*root), IsEmpty());
}

// Commands that only change things on the server take --dry-run; those that
// also change the clone or the settings (pr create, repo clone, config set)
// do not. vn upgrade and vn extension upgrade have a flag of that name with
// a meaning of their own.
TEST(Shape, DryRunGoesToTheServerOnlyWrites) {
  // The comparison is exact in both directions: a command that gains or loses the flag fails until
  // this list changes with it. The entries need not be in order, since both sides are sorted
  // before they are compared.
  std::vector<std::string> want = {
      "admin cron run", "admin org create", "admin user badge add", "admin user badge delete", "admin user create",
      "admin user delete", "admin user edit", "admin user key create", "admin user key delete", "admin user rename",
      "api", "branch create", "branch protect", "branch rename", "branch unprotect", "gpg-key create", "gpg-key delete",
      "gpg-key verify", "issue attachment delete", "issue attachment edit", "issue attachment upload",
      "issue comment attachment delete", "issue comment", "issue comment attachment edit",
      "issue comment attachment upload", "issue comment create", "issue comment delete", "issue comment edit",
      "issue create", "issue delete", "issue edit", "issue lock", "issue move", "issue pin", "issue unlock",
      "issue unpin", "label create", "label edit", "label import", "milestone close", "milestone create",
      "milestone delete", "milestone edit", "milestone issue add", "milestone issue remove", "milestone reopen",
      "notification mark-read", "notification mark-unread", "notification pin", "notification unpin", "org create",
      "org delete", "org edit", "org member conceal", "org member publicize", "org member remove", "package delete",
      "package link", "package unlink", "package upload", "pr attachment delete", "pr attachment edit",
      "pr attachment upload", "pr comment attachment delete", "pr comment attachment edit", "pr comment",
      "pr comment attachment upload", "pr comment create", "pr comment delete", "pr comment edit", "pr delete",
      "pr edit", "pr lock", "pr pin", "pr ready", "pr review", "pr review cancel-request", "pr review create",
      "pr review delete", "pr review dismiss", "pr review reply", "pr review request", "pr review resolve",
      "pr review submit", "pr review undismiss", "pr review unresolve", "pr unlock", "pr unpin", "pr update-branch",
      "project close", "project create", "project delete", "project edit", "project reopen", "project workflow create",
      "project workflow delete", "project workflow disable", "project workflow edit", "project workflow enable",
      "release asset delete", "release asset edit", "release asset upload", "release create", "release edit",
      "release publish", "release upload", "repo archive", "repo create", "repo deploy-key add",
      "repo deploy-key delete", "repo edit", "repo migrate", "repo rename", "repo transfer", "repo unarchive",
      "run cancel", "run delete", "run rerun", "runner delete", "runner disable", "runner enable", "runner token",
      "secret delete", "secret set", "ssh-key create", "ssh-key delete", "tag create", "tag delete", "tag protect",
      "tag unprotect", "team create", "team delete", "team edit", "team member add", "team member remove",
      "team repo add", "team repo remove", "time cancel", "time create", "time delete", "time reset", "time start",
      "time stop", "variable delete", "variable set", "webhook create", "webhook delete", "webhook edit",
      "webhook test", "wiki create", "wiki delete", "wiki edit", "workflow disable", "workflow enable", "workflow run",
      // Their constructors add it.
      "branch delete", "issue close", "issue reopen", "label delete", "pr close", "pr reopen", "pr merge",
      "release delete", "repo delete"};
  std::sort(want.begin(), want.end());
  Harness h;
  auto [root, app] = newRoot(h.deps());
  std::vector<std::string> got;
  // The path leaves out the root's name: the root is visited with an empty path, so its child
  // gives "issue" with no leading space, and the next level gives "issue create". The lambda is
  // held in a std::function because it has to call itself.
  std::function<void(cli::Command&, const std::string&)> visit = [&](cli::Command& cmd, const std::string& path) {
    if (cmd.HasParent() && cmd.Flags().Lookup("dry-run")) got.push_back(path);
    for (auto* sub : cmd.Commands())
      visit(*sub, path.empty() ? std::string(sub->Name()) : path + " " + std::string(sub->Name()));
  };
  visit(*root, "");
  // These two are dropped from the result rather than added to the wanted list, because their flag
  // is not the one under test.
  std::erase_if(got, [](const std::string& p) { return p == "upgrade" || p == "extension upgrade"; });
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
}

// A lazy group (every registered group, and the nested ones that ask for
// it) builds the subcommand a word names, by its name or an alias, and
// nothing else, and lists stand-ins that say what the built commands say.
TEST(Registration, GroupsBuildTheNamedSubcommandAlone) {
  Harness h;
  // This tree is the reference: its groups list their real subcommands, and the lazily built trees
  // made below are compared with it.
  auto full = NewRoot(h.deps());
  // Walks from a command up to the root and puts each name in front, so "vn pr review create"
  // becomes {"pr", "review", "create"}. The root is left out because Find starts below it.
  auto words = [](cli::Command& cmd) {
    std::vector<std::string> out;
    for (auto* c = &cmd; c->HasParent(); c = c->Parent()) out.insert(out.begin(), std::string(c->Name()));
    return out;
  };
  int lazy = 0;
  // Returns void because the ASSERT macros need it. A failed ASSERT leaves only the visit of that
  // group; its caller goes on with the next one.
  std::function<void(cli::Command&)> visit = [&](cli::Command& group) {
    for (auto* sub : group.Commands()) visit(*sub);
    if (!group.HasParent() || group.Commands().empty()) return;
    auto [listing, listingApp] = newRoot(h.deps());
    auto listed = listing->Find(words(group));
    ASSERT_TRUE(listed) << group.CommandPath();
    // A group that already has its subcommands in a fresh tree is not lazy, so it is neither
    // checked nor counted.
    if (!listed->first->CommandsPending()) return;
    ++lazy;
    std::vector<std::string> standIns, built;
    for (auto* sub : listed->first->Listed())
      standIns.push_back(fmt::format("{} {} {}", sub->Name(), sub->Short, sub->IsAvailableCommand()));
    EXPECT_TRUE(listed->first->CommandsPending()) << group.CommandPath() << " built its subcommands to list them";
    for (auto* sub : group.Commands()) {
      if (sub->IsAvailableCommand()) built.push_back(fmt::format("{} {} {}", sub->Name(), sub->Short, true));
      auto path = sub->CommandPath();
      std::vector<std::string> names{std::string(sub->Name())};
      for (const auto& alias : sub->Aliases) names.push_back(alias);
      for (const auto& name : names) {
        // Each name gets a new root: a subcommand built by an earlier lookup would blur what this
        // one builds.
        auto [root, app] = newRoot(h.deps());
        auto line = words(group);
        line.push_back(name);
        auto found = root->Find(line);
        ASSERT_TRUE(found) << path << " as " << name;
        EXPECT_EQ(found->first->CommandPath(), path) << name;
        // The parent must still be pending after the lookup; that shows the named subcommand was
        // built without its siblings.
        EXPECT_TRUE(found->first->Parent()->CommandsPending()) << path << " as " << name << " built its whole group";
      }
    }
    EXPECT_EQ(standIns, built) << group.CommandPath();
    // A word the group does not name builds nothing.
    auto [typo, typoApp] = newRoot(h.deps());
    auto line = words(group);
    line.push_back("no-such-subcommand");
    auto none = typo->Find(line);
    ASSERT_TRUE(none) << group.CommandPath();
    EXPECT_TRUE(none->first->CommandsPending()) << group.CommandPath();
  };
  visit(*full);
  int registered = 0;
  for (const auto& r : registeredCommands()) registered += r.eachSubcommand ? 1 : 0;
  // Guards against a test that passes by skipping everything. With 20 registered groups that build
  // by subcommand, at least 21 lazy ones must be seen, so one or more nested groups have to be
  // among them.
  EXPECT_GT(lazy, registered);
}

// Subcommands built one at a time share what their group made once: the
// group's own flags, which the parser knows before any subcommand is built.
TEST(Registration, SubcommandsShareTheStateTheirGroupMade) {
  Harness h;
  auto [root, app] = newRoot(h.deps());
  // The flag stands before the subcommand on purpose. Unless the parser already knows that --org
  // takes a value, "acme" would be read as the subcommand's name.
  auto first = root->Find({"label", "--org", "acme", "list"});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first->CommandPath(), "vn label list");
  auto second = root->Find({"label", "create"});
  ASSERT_TRUE(second);
  auto* group = root->Built("label");
  ASSERT_NE(group, nullptr);
  ASSERT_NE(group->PersistentFlags().Lookup("org"), nullptr);
  // Compares pointers, not names: both subcommands must see the very flag object of the group, and
  // a second flag that is merely equal would fail.
  ASSERT_EQ(group->PersistentFlags().Lookup("org"), second->first->LookupFlag("org"));
  ASSERT_EQ(group->PersistentFlags().Lookup("org"), first->first->LookupFlag("org"));
}

// A subcommand's summary, aliases and hidden mark come from its group's
// entry; a builder that sets them again is a fault of the tree.
TEST(Registration, BuildersLeaveTheSummaryToTheirGroup) {
  Harness h;
  auto [root, app] = newRoot(h.deps());
  std::shared_ptr<void> state;
  cli::Command parent;
  parent.Use = "g";
  subcommandAdder add(*app, parent, subcommandAdder::purpose::rest, {}, state);
  // The well-behaved case: the builder sets neither summary nor aliases, so "Do x" and the lookup
  // by "ex" below can only come from this entry. It adds nothing to the problems.
  add({.name = "x", .summary = "Do x", .aliases = "ex"}, [] {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "x";
    cmd->Run = [](cli::Command&, const cli::Args&) { return Error(); };
    declare(*cmd, {.output = outputKind::text, .reason = "x prints text"});
    return cmd;
  });
  // Breaks three rules at once: the name differs from the entry, the summary is set again, and the
  // alias is unlisted. Repeating the very same summary text still counts as a problem.
  add("y", "Do y", [] {
    auto cmd = std::make_unique<cli::Command>();
    cmd->Use = "why";
    cmd->Short = "Do y";
    cmd->Aliases = {"yy"};
    cmd->Run = [](cli::Command&, const cli::Args&) { return Error(); };
    declare(*cmd, {.output = outputKind::text, .reason = "y prints text"});
    return cmd;
  });
  auto* x = parent.Built("ex");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->Short, "Do x");
  EXPECT_THAT(shapeProblems(parent),
              ElementsAre("g why: its group names it \"y\"", "g why: its builder sets the summary that its group gives",
                          "g why: its builder sets aliases that its group does not list"));
}

// Gives each subcommand of one group its own fault and expects the problems by command name, not
// in the order the commands were added. The second half checks what the frame adds to a sound
// command.
TEST(Shape, ProblemsNameTheCommand) {
  // The parent takes ownership, and the pointer returned is for declaring or changing the command
  // afterwards.
  auto command = [](cli::Command& parent, std::string use) {
    auto c = std::make_unique<cli::Command>();
    c->Use = std::move(use);
    c->Run = [](cli::Command&, const cli::Args&) { return Error(); };
    return parent.AddCommand(std::move(c));
  };
  cli::Command root;
  root.Use = "vn";
  auto* thing = command(root, "thing");
  // A group without a run is fine as long as it has subcommands, so "vn thing" itself is not
  // reported; "empty" below has neither and is.
  thing->Run = nullptr;
  command(*thing, "list");
  declare(*command(*thing, "show"), {.output = outputKind::text});
  declare(*command(*thing, "edit"), {.output = outputKind::fields, .fields = {"number"}, .writes = true});
  declare(*command(*thing, "view"), {.output = outputKind::fields});
  declare(*command(*thing, "dates"), {.output = outputKind::fields, .record = outputRecord<Dated>()});
  auto* empty = command(*thing, "empty");
  empty->Run = nullptr;
  auto* search = command(*thing, "search");
  declare(*search, {.output = outputKind::text, .reason = "search prints text"});
  search->Flags().String("state", "", "", "");
  auto none = [](cli::Command&, const cli::Args&, std::string_view) { return cli::Completions{}; };
  search->RegisterFlagCompletionFunc("state", none);
  // Registering twice, or for a flag that does not exist, does not stop the program here; the
  // faults surface later through shapeProblems. The first registration for "state" is valid and
  // leaves no entry.
  search->RegisterFlagCompletionFunc("state", none);
  search->RegisterFlagCompletionFunc("sort", none);
  EXPECT_THAT(shapeProblems(root),
              ElementsAre("vn thing dates: string field created_at holds a time; tag it date-time",
                          "vn thing edit: writes without --dry-run", "vn thing empty: neither a run nor subcommands",
                          "vn thing list: no output kind declared",
                          "vn thing search: flag \"state\" already has a completion function",
                          "vn thing search: flag \"sort\" does not exist", "vn thing show: no reason to refuse --json",
                          "vn thing view: output fields without keys"));

  // The frame's finishing gives a writer its --dry-run and a list its short alias.
  Harness h;
  auto [tree, app] = newRoot(h.deps());
  auto added = std::make_unique<cli::Command>();
  added->Use = "list";
  added->Run = [](cli::Command&, const cli::Args&) { return Error(); };
  // The command sets no alias and no --dry-run itself, so finding it as "ls" and finding the flag
  // both prove the frame's work.
  declare(*added, {.output = outputKind::text, .reason = "list prints text", .writes = true});
  replaceCommand(*app, *tree, {"alias"}, std::move(added));
  auto found = tree->Find({"alias", "ls"});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first->Name(), "list");
  EXPECT_NE(found->first->Flags().Lookup("dry-run"), nullptr);
}

TEST(GivenFlags, OwnFlagsAreTheCommandsNotTheInherited) {
  cli::Command root;
  root.Use = "vn";
  root.PersistentFlags().String("repo", "R", "", "");
  auto child = std::make_unique<cli::Command>();
  child->Use = "list";
  for (const char* name : {"web", "state", "limit"}) child->Flags().String(name, "", "", "");
  child->Flags().Bool("all", "", false, "");
  givenFlags given;
  child->Run = [&given](cli::Command& c, const cli::Args&) {
    // Read inside the run, when the line has been parsed; the result is kept outside so that it
    // can be checked after execution.
    given = givenFlags::of(c);
    return Error();
  };
  root.AddCommand(std::move(child));
  // Here --web is a string flag and consumes "x", while --all is a bool and takes no value.
  // --limit is defined but not given, so it must not show up below.
  root.SetArgs({"list", "-R", "o/r", "--web", "x", "--state", "open", "--all"});
  ASSERT_FALSE(root.ExecuteContextC(Context::Background()).err);
  // Names come sorted, not in the order typed: repo, web, state, all becomes all, repo, state,
  // web. A flag given as -R is listed under its long name.
  EXPECT_EQ(given.names(), (std::vector<std::string>{"all", "repo", "state", "web"}));
  EXPECT_EQ(given.own(), (std::vector<std::string>{"all", "state", "web"}));
  EXPECT_TRUE(given("repo"));
  EXPECT_FALSE(given("limit"));
  // Taking web and state from the own flags leaves all, hence true. With all excepted too nothing
  // is left, and the inherited repo does not count, hence false.
  EXPECT_TRUE(given.ownBesides({"web", "state"}));
  EXPECT_FALSE(given.ownBesides({"all", "web", "state"}));

  // The first own flag in name order is the one refused; inherited ones are
  // never refused.
  EXPECT_EQ(requireWebFlags(given, {"state"}).Message(),
            "--all cannot be combined with --web; the browser only receives --state");
  // An Error that tests false means no refusal: --web need not be in the allowed list, and the
  // given repo is inherited.
  EXPECT_FALSE(requireWebFlags(given, {"all", "state"}));
  // The same rule with another flag as the anchor: state itself and the listed web pass, which
  // leaves --all to be refused, with the reason put after the semicolon.
  EXPECT_EQ(onlyFlagsWith(given, "state", "it says why", {"web"}).Message(),
            "--all cannot be combined with --state; it says why");
}

}  // namespace
}  // namespace vn::app
