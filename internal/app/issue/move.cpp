// vn issue move.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/issue/issue.h"
#include "internal/app/frame/references.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/projects.h"

namespace vn::app {
namespace {

// The issue, an optional "to", and one column.
Error moveArguments(cli::Command& cmd, const cli::Args& args) {
  // A problem text left empty means the shape is acceptable; the later blank check relies on that.
  // Shape errors are settled first, so a lone blank argument is reported as a missing column.
  std::string problem;
  if (args.empty()) {
    problem = "missing issue number";
  } else if (args.size() == 1) {
    problem = "missing column";
  } else if (args.size() == 3 && args[1] != "to") {
    // Three arguments without "to" most likely come from an unquoted name, so the last two are
    // joined into the suggestion: 47 In progress gives "In progress".
    problem = "issue move takes one column; quote a column name with spaces, such as " +
              text::Quote(args[1] + " " + args[2]);
  } else if (args.size() > 3) {
    problem = "too many arguments";
  }
  if (problem.empty()) {
    // Blank arguments pass the size tests, so they are looked for here. Index 0 is the issue; a
    // blank at a later index is reported as the column.
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (text::TrimSpace(args[i]).empty())
        return clierr::Usage(std::string(i == 0 ? "issue" : "column") + " cannot be empty");
    }
    return {};
  }
  // The argument error carries the use line, the command path and whether examples exist, and the
  // wrapper gives it the usage exit status.
  return clierr::Wrap(clierr::Exit::Usage,
                      Error::Make<argumentError>(problem, cmd.UseLine(), cmd.CommandPath(), !cmd.Example.empty()));
}

}  // namespace

// Relies on moveArguments having run: front() and back() need a non-empty list.
Error runIssueMove(commandEnv& env, issueMoveOptions& o) {
  const std::string project(text::TrimSpace(o.project));
  // An absent --project is passed on as an empty string, so a blank one typed by the user has to
  // be told apart through given() and refused before the reference is resolved.
  if (o.given("project") && project.empty()) return clierr::Usage("--project cannot be empty");
  target t;
  auto [number, err] = env.resolveRef(o.args.front(), refKind::issueRef, t);
  if (err) return err;
  // Taking the last argument skips the optional "to": both 47 Done and 47 to Done yield Done.
  const std::string column(text::TrimSpace(o.args.back()));
  auto moved = services::Projects{*t.client, t.Repo}.Move(env.ctx(), number, column, project);
  if (!moved) return moved.error();
  // The label starts in lower case to fit inside "Moved ..."; the warning below capitalizes it
  // because it opens the sentence there.
  const std::string label = std::string(moved->Issue.Kind == "pull" ? "pull request " : "issue ") +
                            refLabel(t.Repo, number, moved->Issue.Title);
  // Being in the wanted column already is a success with a warning, so repeating the command does
  // not fail.
  if (moved->Unchanged) {
    env.warn(fmt::format("{} is already in {} on project {}", firstUpper(label), text::Quote(moved->Column),
                         text::Quote(moved->Project)));
    return {};
  }
  env.done(fmt::format("Moved {} to {} on project {}", label, text::Quote(moved->Column), text::Quote(moved->Project)));
  return {};
}

std::unique_ptr<cli::Command> issueMoveCommand(application& app, runFunc<issueMoveOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  auto o = std::make_shared<issueMoveOptions>();
  cmd->Use = "move {<number> | <url>} [to] <column>";
  cmd->Long =
      "Move an issue to another column of the project board it is on. The column is matched by ID,\n"
      "then by name, then ignoring case, spaces and punctuation, so that in-progress finds \"In\n"
      "progress\". An issue on several projects needs --project to say which board to move it on.\n"
      "Moving issues on organization projects needs a token that can write to the organization.";
  cmd->Example =
      "$ vn issue move 47 to Todo\n"
      "$ vn issue move 47 to \"In progress\"\n"
      "$ vn issue move 47 in-progress --project Roadmap";
  cmd->Args = moveArguments;
  cmd->ValidArgsFunction = firstArg(completeIssues(app, "open"));
  // The flag writes through a raw pointer into the shared options, so they must live as long as
  // the command.
  cmd->Flags().StringVar(&o->project, "project", "", "",
                         "Move the issue on the project with this ID or `title`, a number being an ID first");
  declare(*cmd, {.output = outputKind::text,
                 .reason = "moving an issue does not return a resource",
                 .writes = true,
                 .arguments = refArguments(refKind::issueRef)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
