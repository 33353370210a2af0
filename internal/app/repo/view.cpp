// vn repo view.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/repo/repo.h"
#include "internal/platform/data/time.h"
#include "internal/platform/text/text.h"
#include "internal/services/branches.h"
#include "internal/services/records/repository.h"
#include "internal/terminal/time_text.h"

namespace vn::app {

namespace {

// "0 forks", "1 fork", "2 forks".
std::string counted(std::int64_t n, std::string_view noun) {
  // Only the end of the noun changes, so it must form its plural with a plain "s": 2 and "open
  // pull request" give "2 open pull requests".
  return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s");
}

// Builds one view that serves both terminal and piped output. Badges and the meta line carry state
// and counts for a terminal, and the PipedOnly fields repeat the same facts as label and value for
// scripts. A new fact of that sort therefore needs an entry in both places.
terminal::View repositoryView(const std::string& readme, const services::Repository& r,
                              const terminal::Display& display, const data::Time& now) {
  terminal::View v;
  v.Title = r.FullName;
  const std::string visibility = visibilityWord(r);
  v.Badges.push_back({.Text = visibility, .Color = visibility == "public" ? "green" : "yellow"});
  for (const auto& word : stateWords(r)) {
    if (word == "archived") {
      v.Badges.push_back({.Text = "archived (read-only)", .Color = "yellow"});
    } else {
      v.Badges.push_back({.Text = word, .Muted = true});
    }
  }
  // With 1 star, 1 fork, 0 issues and 2 pull requests the joined line reads "★ 1 · 1 fork · 0 open
  // issues · 2 open pull requests".
  std::vector<std::string> meta{fmt::format("★ {}", r.Stars), counted(r.Forks, "fork"),
                                counted(r.OpenIssues, "open issue"), counted(r.OpenPulls, "open pull request")};
  if (r.UpdatedAt) {
    // A date that parses to the zero time is left out like a missing one, since a relative time
    // counted from zero would mean nothing.
    if (auto when = data::ParseTime(*r.UpdatedAt); !when.IsZero()) {
      meta.push_back("updated " + terminal::RelativeTime(now, when));
    }
  }
  v.Meta = text::Join(meta, " · ");
  auto number = [](std::int64_t n) { return std::to_string(n); };
  // Optional sources fall back to empty text instead of dropping the field, so the piped form
  // keeps the same labels in the same order for every repository.
  v.Fields = {
      {.Label = "Visibility", .Value = visibility, .PipedOnly = true},
      {.Label = "State", .Value = text::Join(stateWords(r), ", "), .PipedOnly = true},
      {.Label = "Description", .Value = r.Description},
      {.Label = "Forked from", .Value = r.Parent ? r.Parent->FullName : ""},
      {.Label = "Mirror of", .Value = mirrorSourceURL(r)},
      {.Label = "Default branch", .Value = r.DefaultBranch},
      {.Label = "Website", .Value = r.Website},
      {.Label = "Topics", .Value = r.Topics ? text::Join(*r.Topics, ", ") : ""},
      {.Label = "Stars", .Value = number(r.Stars), .PipedOnly = true},
      {.Label = "Forks", .Value = number(r.Forks), .PipedOnly = true},
      {.Label = "Open issues", .Value = number(r.OpenIssues), .PipedOnly = true},
      {.Label = "Open pull requests", .Value = number(r.OpenPulls), .PipedOnly = true},
      {.Label = "Clone", .Value = r.CloneURL},
      {.Label = "SSH", .Value = r.SSHURL},
  };
  v.Body = readme;
  // Placeholders are for a terminal only; piped output keeps the README text as it came, even if
  // that is nothing. A README of nothing but white space counts as missing here.
  if (display.TTY && text::TrimSpace(readme).empty()) {
    v.Body = r.Empty ? "_This repository is empty._" : "_This repository has no README._";
  }
  v.Kind = "repository";
  v.URL = r.URL;
  return v;
}

}  // namespace

// Fetches the repository first in both modes, because the browser address is built from its URL
// and the text view from its fields.
Error runRepoView(commandEnv& env, repoViewOptions& o) {
  // Has to come before resolve, which is not given the argument itself and can learn of it only
  // through env.
  if (Error err = repositoryArgument(env, o.args)) return err;
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto repos = repositoriesOf(t);
  auto r = repos.View(env.ctx(), t.Repo);
  if (!r) return r.error();
  if (o.web) {
    if (o.branch.empty()) return env.openBrowser(r->URL);
    // The branch is looked up only to prove that it exists; a misspelt name then ends in an error
    // instead of a browser page that leads nowhere.
    auto branch = services::Branches{*t.client}.View(env.ctx(), t.Repo, o.branch);
    if (!branch) return branch.error();
    return env.openBrowser(branchURL(o.branch, r->URL));
  }
  std::string readme;
  // JSON output has no place for the README and an empty repository has none, so both skip the
  // request. The text then stays empty, and repositoryView picks its placeholder from r.Empty.
  if (env.global().json.empty() && !r->Empty) {
    auto file = repos.Readme(env.ctx(), t.Repo, o.branch);
    if (!file) return file.error();
    readme = std::move(file->Text);
  }
  auto display = env.display();
  const data::Time now = data::Time::From(env.now());
  // The lambda captures locals by reference, so it must not be called after this function has
  // returned.
  return env.writeView(*r,
                       [&](const services::Repository& repo) { return repositoryView(readme, repo, display, now); });
}

std::unique_ptr<cli::Command> repoViewCommand(application& app, runFunc<repoViewOptions> run) {
  // The flags write through raw pointers into this object, and bindRun receives the same shared
  // pointer, which is how parsed values reach the run function.
  auto o = std::make_shared<repoViewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "view [<repository>]";
  cmd->Long =
      "View a repository: its description, state, counts and clone URLs, followed by its README, which\n"
      "is rendered on a terminal.";
  cmd->Example =
      "# View the repository of the current clone\n"
      "$ vn repo view\n\n"
      "# View the README of another branch\n"
      "$ vn repo view owner/repo --branch develop\n\n"
      "# Open a repository in the browser\n"
      "$ vn repo view owner/repo --web";
  cmd->Args = nonBlankArgs(cli::MaximumNArgs(1), {"repository"});
  cmd->ValidArgsFunction = firstArg(completeRepos(app));
  auto& f = cmd->Flags();
  f.BoolVar(&o->web, "web", "w", false, "Open the repository, or with --branch that branch, in the browser");
  f.StringVar(&o->branch, "branch", "b", "", "Show the README of this branch (default: the default branch)");
  cmd->RegisterFlagCompletionFunc("branch", completeBranches(app));
  declare(*cmd, {.output = outputKind::fields,
                 .arguments = "A repository can be supplied as NAME (one of yours), OWNER/NAME, HOST/OWNER/NAME or a "
                              "URL.\nWithout an argument, the repository of the current Git clone is used."});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
