// vn status: the account's open work across repositories, in titled
// sections; scripts get the dashboard record.
#include "internal/app/status/status.h"

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/flags.h"
#include "internal/app/frame/help.h"
#include "internal/app/frame/output.h"
#include "internal/app/discussion/discussion_view.h"
#include "internal/app/frame/references.h"
#include "internal/app/frame/tables.h"
#include "internal/clierr/clierr.h"
#include "internal/services/reviews.h"
#include "internal/platform/text/text.h"
#include "internal/services/status.h"
#include "internal/terminal/color.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

namespace {

struct currentPull {
  std::optional<services::Pull> pull;
  std::string branch;
  std::vector<services::Check> checks;
};

std::string styled(const terminal::Display& d, std::string_view color, const std::string& text) {
  return d.Color ? terminal::Colorize(color, text) : text;
}

std::string statusBold(const terminal::Display& d, const std::string& text) {
  return d.Color && !text.empty() ? "\x1b[1m" + text + "\x1b[0m" : text;
}

// One titled section of rows; the last column (the URL) only when piped.
template <class T, class Row>
std::string section(const terminal::Display& d, const std::string& title, const std::vector<T>& records, Row row) {
  std::string out = statusBold(d, title) + "\n";
  if (records.empty()) return out + "  " + styled(d, "muted", "Nothing here") + "\n\n";
  std::vector<std::vector<terminal::Cell>> rows;
  for (const auto& r : records) rows.push_back(row(r));
  std::vector<terminal::Column> columns(rows.front().size());
  for (std::size_t i = 1; i + 1 < columns.size(); ++i) columns[i].Flex = true;
  columns.back().PipedOnly = true;
  terminal::Display narrowed = d;
  if (narrowed.Width > 2) narrowed.Width -= 2;
  return out + indent(terminal::Table(columns, rows, narrowed)) + "\n";
}

std::string statusSection(const terminal::Display& d, const std::string& title,
                          const std::vector<services::SearchItem>& hits, const std::string& scope) {
  return section(d, title, hits, [&](const services::SearchItem& h) {
    const bool here = !scope.empty() && text::EqualFold(h.Repository, scope);
    std::string ref = here ? fmt::format("#{}", h.Number) : fmt::format("{}#{}", h.Repository, h.Number);
    return std::vector<terminal::Cell>{{.Text = ref, .Link = h.URL}, {.Text = h.Title}, {.Text = h.URL}};
  });
}

terminal::Cell runIcon(const services::Run& r) {
  const std::string& word = r.Conclusion.empty() ? r.Status : r.Conclusion;
  if (word == "success") return {.Text = "✓", .Color = "green"};
  if (word == "failure" || word == "warning" || word == "error") return {.Text = "X", .Color = "red"};
  if (word == "skipped" || word == "canceled" || word == "cancelled") return {.Text = "-", .Muted = true};
  return {.Text = "*", .Color = "yellow"};
}

std::string runsSection(const terminal::Display& d, const std::string& title, const std::vector<services::Run>& runs) {
  return section(d, title, runs, [](const services::Run& r) {
    return std::vector<terminal::Cell>{{.Text = std::to_string(r.ID), .Link = r.URL},
                                       runIcon(r),
                                       {.Text = r.Title},
                                       {.Text = r.Conclusion},
                                       {.Text = r.URL}};
  });
}

// The repository of the clone, when it lies on the instance of `t`.
std::pair<std::string, std::string> discoveredRepository(commandEnv& env, const target& t) {
  targetRequest req;
  req.needsRepo = true;
  req.quiet = true;
  auto [found, err] = env.resolveRequest(req);
  if (err || found.Host != t.Host || found.Repo.empty()) return {};
  return {found.Repo, found.RepoSource};
}

// The pull request of the current branch with its reviews and checks; a
// lookup that fails only warns.
currentPull currentPullStatus(commandEnv& env) {
  currentPull out;
  if (!env.global().repo.empty()) return out;
  auto branch = env.currentBranch();
  if (!branch) return out;
  out.branch = *branch;
  target t;
  auto [number, err] = env.pullNumber({}, true, t);
  if (err) {
    if (!errors::Is(err, errNoOpenPull) && clierr::ExitCode(err) != 2) {
      env.feedback("!", "yellow",
                   fmt::format("Could not look up the pull request of {}: {}", out.branch, err.Message()));
    }
    return out;
  }
  const services::Pulls pulls{*t.client, t.Repo};
  auto pull = pulls.View(env.ctx(), number);
  if (!pull) {
    env.feedback("!", "yellow", fmt::format("Could not read pull request #{}: {}", number, pull.error().Message()));
    return out;
  }
  if (auto reviews = services::Reviews{*t.client, t.Repo}.All(env.ctx(), number); reviews) {
    services::approvalRules rules;
    *pull = pulls.withReviews(env.ctx(), *pull, *reviews, rules);
  }
  if (!pull->HeadSHA.empty()) {
    if (auto checks = pulls.checksForCommit(env.ctx(), pull->HeadSHA); checks) out.checks = std::move(*checks);
  }
  out.pull = std::move(*pull);
  return out;
}

std::string currentBranchSection(const terminal::Display& d, const currentPull& c) {
  if (c.branch.empty()) return "";
  std::string out = statusBold(d, "Current branch") + "\n";
  if (!c.pull) {
    // clang-format off
    return out + "  " + styled(d, "muted", "There is no pull request associated with [" + terminal::SafeLine(c.branch) + "]") +
           "\n\n";
    // clang-format on
  }
  const services::Pull& p = *c.pull;
  std::string state = p.Merged ? "merged" : p.State;
  if (state == "open" && p.Draft) state = "draft";
  std::vector<terminal::Column> columns{{.Prefix = "#"}, {.Flex = true}, {}};
  std::vector<std::vector<terminal::Cell>> rows{
      {{.Text = std::to_string(p.Number), .Link = p.URL, .Color = std::string(lookup(stateColors, state))},
       {.Text = p.Title},
       {.Text = "[" + (p.Head.empty() ? c.branch : p.Head) + "]", .Color = "cyan"}}};
  terminal::Display narrowed = d;
  if (narrowed.Width > 2) narrowed.Width -= 2;
  out += indent(terminal::Table(columns, rows, narrowed));
  std::vector<std::string> words;
  if (std::string checks = checkSummary(c.checks); !checks.empty()) words.push_back("Checks: " + checks);
  if (p.ReviewDecision == "approved") words.emplace_back("Review: Approved");
  if (p.ReviewDecision == "changes_requested") words.emplace_back("Review: Changes requested");
  if (p.ReviewDecision == "review_required") words.emplace_back("Review: Review required");
  if (state != "open") words.push_back(titleCase(state));
  if (!words.empty()) out += "    - " + text::Join(words, " · ") + "\n";
  return out + "\n";
}

Error runPullStatus(commandEnv& env, statusOptions& o, const target& t) {
  const terminal::Display d = env.display();
  auto [status, err] = services::Status{*t.client, t.Repo}.Pulls(env.ctx(), o.limit);
  if (err) return err;
  currentPull current = currentPullStatus(env);
  status.CurrentBranch = current.pull;
  if (machineOutput(env.global())) return env.writeJSON(status);
  std::string out = currentBranchSection(d, current);
  out += statusSection(d, "Created by you", status.Authored, t.Repo);
  out += statusSection(d, "Assigned to you", status.Assigned, t.Repo);
  out += statusSection(d, "Requesting a code review from you", status.ReviewRequested, t.Repo);
  if (out.ends_with('\n')) out.pop_back();
  return env.writeHuman(out);
}

Error runStatus(commandEnv& env, statusOptions& o) {
  auto [t, err] = env.resolve(false);
  if (err) return err;
  if (o.pullMode) return runPullStatus(env, o, t);
  const terminal::Display d = env.display();
  std::string runs = o.runs ? t.Repo : "", source;
  bool discovered = false;
  if (o.runs && t.Repo.empty()) {
    std::tie(runs, source) = discoveredRepository(env, t);
    discovered = !runs.empty();
  }
  auto [status, serr] = services::Status{*t.client, t.Repo}.Summary(env.ctx(), o.limit, runs, discovered);
  if (serr) return serr;
  if (machineOutput(env.global())) return env.writeJSON(status);

  std::string out = fmt::format("{} on {}\n\n", statusBold(d, terminal::SafeLine(status.User)),
                                terminal::SafeLine(status.Host));
  out += statusSection(d, "Assigned issues", status.AssignedIssues, t.Repo);
  out += statusSection(d, "Assigned pull requests", status.PullRequests.Assigned, t.Repo);
  out += statusSection(d, "Review requests", status.PullRequests.ReviewRequested, t.Repo);
  out += statusSection(d, "Mentions", status.Mentions, t.Repo);
  if (status.RunsIncluded) {
    std::string title = "Failing runs in " + status.RunsRepository;
    if (discovered) {
      if (source.starts_with("remote ")) source = "git " + source;
      title += " (from " + source + ")";
    }
    out += runsSection(d, title, status.FailingRuns);
  }
  if (out.ends_with('\n')) out.pop_back();
  return env.writeHuman(out);
}

}  // namespace

std::unique_ptr<cli::Command> statusCommand(application& app, bool pullMode, runFunc<statusOptions> run) {
  if (!run) run = runStatus;
  auto o = std::make_shared<statusOptions>();
  o->pullMode = pullMode;
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "status";
  if (pullMode) {
    cmd->Long =
        "Show the pull request of the current branch with its checks and review state, then your\n"
        "open pull requests: created by you, assigned to you, and requesting your review.";
    cmd->Example =
        "$ vn pr status\n"
        "$ vn pr status -R OWNER/REPO";
  } else {
    cmd->Long =
        "Show the open issues and pull requests assigned to you, the reviews requested from you\n"
        "and the open issues and pull requests that mention you. In a clone it also shows the\n"
        "failing Actions runs of the clone's repository. -R scopes everything to one repository.";
    cmd->Example =
        "$ vn status\n"
        "$ vn status -R OWNER/REPO --runs=false";
  }
  cmd->Args = usageArgs(cli::NoArgs);
  positiveIntVar(*cmd, &o->limit, "limit", 30, 100, "Maximum results in each section (1..100)");
  if (!pullMode) {
    cmd->Flags().BoolVar(&o->runs, "runs", "", true,
                         "Include the failing Actions runs of the selected or discovered repository");
  }
  declare(*cmd, {.output = outputKind::fields,
                 .record = pullMode ? outputRecord<services::PullStatus>() : outputRecord<services::AccountStatus>()});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

namespace {
const bool statusRegistered = registerCommand({
    .name = "status",
    .summary = "Show your work across repositories",
    .build = [](application& app) { return statusCommand(app, false); },
});
}  // namespace

}  // namespace vn::app
