// vn status: the account's open work across repositories, in titled
// sections; scripts get the dashboard record.
#include <fmt/format.h>

#include "internal/app/args.h"
#include "internal/app/command.h"
#include "internal/app/flags.h"
#include "internal/app/help.h"
#include "internal/app/output.h"
#include "internal/platform/text/text.h"
#include "internal/services/status.h"
#include "internal/terminal/color.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

namespace {

struct statusOptions : commandOptions {
  std::int64_t limit = 30;
  bool runs = true;
};

std::string styled(const terminal::Display& d, std::string_view color, const std::string& text) {
  return d.Color ? terminal::Colorize(color, text) : text;
}

std::string bold(const terminal::Display& d, const std::string& text) {
  return d.Color && !text.empty() ? "\x1b[1m" + text + "\x1b[0m" : text;
}

// One titled section of rows; the last column (the URL) only when piped.
template <class T, class Row>
std::string section(const terminal::Display& d, const std::string& title, const std::vector<T>& records, Row row) {
  std::string out = bold(d, title) + "\n";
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
  auto [found, err] = env.frame().resolveRequest(env.ctx(), req);
  if (err || found.Host != t.Host || found.Repo.empty()) return {};
  return {found.Repo, found.RepoSource};
}

Error runStatus(commandEnv& env, statusOptions& o) {
  auto [t, err] = env.resolve(false);
  if (err) return err;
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

  std::string out = fmt::format("{} on {}\n\n", bold(d, terminal::SafeLine(status.User)), terminal::SafeLine(status.Host));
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

std::unique_ptr<cli::Command> statusCommand(application& app) {
  auto o = std::make_shared<statusOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "status";
  cmd->Short = "Show your work across repositories";
  cmd->Long =
      "Show the open issues and pull requests assigned to you, the reviews requested from you\n"
      "and the open issues and pull requests that mention you. In a clone it also shows the\n"
      "failing Actions runs of the clone's repository. -R scopes everything to one repository.";
  cmd->Example =
      "$ vn status\n"
      "$ vn status -R OWNER/REPO --runs=false";
  cmd->Args = usageArgs(cli::NoArgs);
  positiveIntVar(*cmd, &o->limit, "limit", 30, 100, "Maximum results in each section (1..100)");
  cmd->Flags().BoolVar(&o->runs, "runs", "", true,
                       "Include the failing Actions runs of the selected or discovered repository");
  declare(*cmd, {.output = outputKind::fields, .record = outputRecord<services::AccountStatus>()});
  bindRun<statusOptions>(app, *cmd, o, runStatus);
  return cmd;
}

const bool registered = registerCommand({"status", statusCommand, nullptr});

}  // namespace

}  // namespace vn::app
