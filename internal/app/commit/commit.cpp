// vn commit: the group, its shared pieces, list and compare.
#include "internal/app/commit/commit.h"

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/frame/output.h"
#include "internal/app/tag/tag.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

// The extern declaration in commit.h gives this pointer external linkage. Without it, a const at
// namespace scope would be private to this file and the commands in view.cpp could not link to it.
const char* const commitArguments =
    "A repository can be supplied as NAME (one of yours), OWNER/NAME, HOST/OWNER/NAME or a URL.\n"
    "Without an argument, the repository of the current Git clone is used.";

// Cuts at the first newline and trims the rest, so the blank line after the subject goes too:
// "subject\n\n  body line\n" gives "body line". A newline at the very end is fine, because substr
// at the full length yields an empty view.
std::string commitBody(std::string_view message) {
  auto nl = message.find('\n');
  if (nl == std::string_view::npos) return "";
  return std::string(text::TrimSpace(message.substr(nl + 1)));
}

// An empty login counts as a missing one, so the git author name is used instead of a blank.
std::string commitWho(const services::Commit& c) {
  if (c.AuthorLogin && !c.AuthorLogin->empty()) return *c.AuthorLogin;
  return c.Author;
}

// The remainder is one more item in the join: 25 files give 20 names and "and 5 more", and exactly
// 20 give no such item. No files give an empty string, which commitView relies on to drop its
// field.
std::string commitFileList(const std::vector<std::string>& files) {
  constexpr std::size_t shown = 20;
  std::vector<std::string> items;
  for (std::size_t i = 0; i < files.size() && i < shown; ++i) items.push_back(terminal::SafeLine(files[i]));
  if (files.size() > shown) items.push_back(fmt::format("and {} more", files.size() - shown));
  return text::Join(items, ", ");
}

// Forms that do not match leave both strings empty, so the one check below rejects them all.
// "main...feature" splits at 4 into "main" and "feature"; "main..feature" has no three dots, and
// "main..." leaves the head empty. The trim serves only the check: refs are returned as typed.
Result<std::pair<std::string, std::string>> compareRefs(const std::vector<std::string>& args) {
  std::string base, head;
  if (args.size() == 2) {
    base = args[0];
    head = args[1];
  } else if (args.size() == 1) {
    auto at = args[0].find("...");
    if (at != std::string::npos) {
      base = args[0].substr(0, at);
      head = args[0].substr(at + 3);
    }
  }
  if (text::TrimSpace(base).empty() || text::TrimSpace(head).empty())
    return Fail(clierr::Usage("compare requires <base>...<head> or two refs"));
  return std::pair{base, head};
}

// Shared by list and compare, which set Empty and Context themselves. The cells of Row must keep
// the order of Columns. The lambda copies the terminal flag because it outlives this call inside
// the returned spec.
listSpec<services::Commit> commitListSpec(bool terminal) {
  listSpec<services::Commit> spec;
  spec.Columns = {{.Header = "Commit"}, {.Header = "Message", .Flex = true}, {.Header = "Author"}, {.Header = "Date"}};
  spec.Row = [terminal](const services::Commit& c) -> std::vector<terminal::Cell> {
    std::string sha = terminal ? shortSHA(c.SHA) : pipedSHA(c.SHA);
    return {{.Text = sha, .Link = c.URL, .Muted = true},
            {.Text = terminal::SafeLine(messageSubject(c.Message))},
            {.Text = terminal::SafeLine(commitWho(c))},
            {.Time = data::ParseTime(c.CommittedAt.value_or(""))}};
  };
  return spec;
}

// list ------------------------------------------------------------------------

Error runCommitList(commandEnv& env, commitListOptions& o) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  services::CommitQuery q;
  // Without an argument Ref keeps its default, which the help describes as the default branch. The
  // command allows one argument at most.
  if (!o.args.empty()) q.Ref = o.args[0];
  q.Path = o.path;
  q.Exclude = o.exclude;
  // Only what the output shows is asked of the server, which counts lines,
  // lists files and checks signatures at a cost.
  q.Stat = env.jsonSelects({"additions", "deletions"});
  q.Files = env.jsonSelects({"files"});
  q.Verification = env.jsonSelects({"verified", "verification_reason"});
  auto page = services::Commits{*t.client}.List(env.ctx(), t.Repo, o.limit, o.page, q);
  if (!page) return page.error();
  auto spec = commitListSpec(env.display().TTY);
  spec.Empty = "no commits in " + t.Repo;
  spec.Context = "commits in " + t.Repo;
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

// The flags write through pointers into the options, so these must outlive this function; hence
// the shared_ptr, which bindRun receives too. The run parameter defaults to runCommitList in
// commit.h, and a caller can pass another function to replace it.
std::unique_ptr<cli::Command> commitListCommand(application& app, runFunc<commitListOptions> run) {
  auto o = std::make_shared<commitListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list [<ref>]";
  cmd->Long =
      "List the commits reachable from a branch, a tag or a commit, newest first; by default from the\n"
      "default branch. --path keeps the commits that changed a file or directory and --not leaves out those\n"
      "that another ref has too.\n\n"
      "The additions, deletions and files of --json cost the server extra work and are read only when the\n"
      "output includes them, as are verified and verification_reason.";
  cmd->Example =
      "$ vn commit list\n$ vn commit list release/1.2 --limit 50\n$ vn commit list --path internal/app/ --not v1.0.0\n"
      "$ vn commit list --json sha,author_login,message --jq '.[] | .sha[:7] + \" \" + (.message | split(\"\\n\")[0])'";
  cmd->Args = nonBlankArgs(cli::MaximumNArgs(1), {"ref"});
  cmd->ValidArgsFunction = firstArg(completeBranches(app));
  pageFlags(*cmd, &o->limit, &o->page);
  cmd->Flags().StringVar(&o->path, "path", "", "", "Only commits that changed this file or directory");
  cmd->Flags().StringVar(&o->exclude, "not", "", "", "Leave out the commits that this `ref` has too");
  declare(*cmd, {.output = outputKind::fields, .arguments = commitArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// compare ---------------------------------------------------------------------

Error runCommitCompare(commandEnv& env, commitCompareOptions& o) {
  // The arguments are checked before the repository is resolved, so a malformed range fails as a
  // usage error without a request.
  auto refs = compareRefs(o.args);
  if (!refs) return refs.error();
  // These names refer into refs, which therefore has to stay alive until the end of the function.
  const auto& [base, head] = *refs;
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto cmp = services::Commits{*t.client}.Compare(env.ctx(), t.Repo, base, head);
  if (!cmp) return cmp.error();
  // Machine output gets the whole comparison, so total_commits stands beside the commits and an
  // empty comparison still yields an object.
  if (machineOutput(env.global())) return env.writeJSON(*cmp);
  auto spec = commitListSpec(env.display().TTY);
  spec.Empty = head + " has no commits that " + base + " has not";
  spec.Context = fmt::format("commits that {} has and {} has not", terminal::SafeLine(head), terminal::SafeLine(base));
  // The comparison is written as a single page with nothing after it, and its total comes from
  // TotalCommits, not from the number of rows.
  return env.writeTable(cmp->Commits, spec, 1, false, cmp->TotalCommits, true);
}

std::unique_ptr<cli::Command> commitCompareCommand(application& app, runFunc<commitCompareOptions> run) {
  auto o = std::make_shared<commitCompareOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "compare {<base>...<head> | <base> <head>}";
  cmd->Long =
      "List the commits that <head> has and <base> has not: what a pull request from <head> into <base>\n"
      "would bring. Both are branches, tags or commits.";
  cmd->Example = "$ vn commit compare main...feature/login\n$ vn commit compare v1.1.0 v1.2.0 --json total_commits";
  // Only the count is checked here. A single argument without "..." gets through and is turned
  // down by compareRefs.
  cmd->Args = usageArgs(cli::RangeArgs(1, 2));
  declare(*cmd,
          {.output = outputKind::fields, .record = outputRecord<services::Comparison>(), .arguments = commitArguments});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// The group -------------------------------------------------------------------

std::unique_ptr<cli::Command> commitCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "commit";
  group->Long =
      "List the commits of a repository, look at one, show or compare changes, and see the state that CI\n"
      "reported for a commit. A commit is named by its SHA, or by a branch or tag, which stands for the commit it\n"
      "points to. These commands read the repository on the server: they need no clone.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Commit>()});
  return group;
}

// Subcommands are handed over as builders, so it is up to add whether and when one is built. The
// lambdas hold app by reference, so app must outlive them. Names match the first word of the Use
// text that the builder sets.
void commitSubcommands(application& app, subcommandAdder& add) {
  add("list", "List commits", [&] { return commitListCommand(app); });
  add("view", "View a commit", [&] { return commitViewCommand(app); });
  add("diff", "Show the changes of a commit", [&] { return commitDiffCommand(app); });
  add("compare", "List the commits that one ref has and another has not", [&] { return commitCompareCommand(app); });
  add("status", "Show the state that CI reported for a commit", [&] { return commitStatusCommand(app); });
  add("pr", "Find the pull request that merged a commit", [&] { return commitPullCommand(app); });
}

namespace {
// The constant exists for its initializer: registering happens during static initialization, with
// no explicit call from elsewhere. The group and its subcommands are separate entries, since
// commitCommand returns a group without children.
const bool commitRegistered = registerCommand({
    .name = "commit",
    .summary = "Work with the commits of a repository",
    .build = commitCommand,
    .eachSubcommand = commitSubcommands,
});
}  // namespace

}  // namespace vn::app
