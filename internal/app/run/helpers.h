// Small pieces the workflow and run commands share: elapsed times, state
// cells, warnings for Actions endpoints a server lacks, commit filters and
// the job named by --job or a job URL.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/frame/download.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/actions.h"
#include "internal/terminal/display.h"
#include "internal/terminal/io.h"
#include "internal/terminal/prompt/prompt.h"
#include "internal/terminal/table.h"
#include "internal/services/stream.h"

namespace vn::app {

class commandEnv;

// How long a run, job or step took, or has been running at `now`; none
// before it started. A start after the end counts as no time at all.
std::optional<std::chrono::nanoseconds> runElapsed(const std::optional<std::string>& startedAt,
                                                   const std::optional<std::string>& completedAt,
                                                   std::chrono::system_clock::time_point now);
// runElapsed for people ("1m 30s"); empty before the start.
std::string runElapsedText(const std::optional<std::string>& startedAt, const std::optional<std::string>& completedAt,
                           std::chrono::system_clock::time_point now);
// The state word (conclusion, else status) styled like its status icon.
terminal::Cell runStateCell(std::string_view status, std::string_view conclusion);

// An error made only of capability errors becomes warnings to print; any
// other error comes back unchanged with no warnings.
struct unsupportedSplit {
  std::vector<std::string> warnings;
  Error err;
};
unsupportedSplit splitUnsupported(const Error& err);

// A --commit value: a full SHA (lower-cased), else a revision of the local
// clone as its full commit; empty for empty text. A usage error otherwise.
Result<std::string> fullCommitSHA(commandEnv& env, const std::string& text);
// A plain workflow file name: no blank or "/", ending in ".yml" or ".yaml".
bool isWorkflowFile(std::string_view text);

// The job of a run that a --job text names: its ID, else its name.
Result<services::Job> findJob(const std::vector<services::Job>& jobs, std::string_view text, std::int64_t run);

// The job a command's arguments name: the --job text, or the job of a job
// URL given as the run (then urlJob is its number).
struct jobRef {
  std::string text;
  std::int64_t urlJob = 0;
};
// `conflict` names an option that cannot go with one job (or is empty).
Result<jobRef> jobOfRunURL(const std::vector<std::string>& args, const std::string& jobText,
                           const std::string& conflict);
// Refuses a job found by name that is not the job of the URL.
Error sameJob(const std::string& jobText, std::int64_t urlJob, const services::Job& job);

// The run a person picks among a repository's recent runs (the first page
// of the run list): at most ten, only unfinished ones when asked.
Result<std::int64_t> pickRun(const Context& ctx, terminal::Chooser& chooser, const std::vector<services::Run>& runs,
                             bool unfinishedOnly, const std::string& repository,
                             std::chrono::system_clock::time_point now);

// The tables of workflows and runs, and the human view of one workflow.
std::vector<terminal::Column> workflowColumns();
std::vector<terminal::Cell> workflowRow(const services::Workflow& w);
std::vector<terminal::Column> runColumns();
std::vector<terminal::Cell> runRow(const services::Run& r, std::chrono::system_clock::time_point now);
// `repoFlag` is what the hint adds to name the repository (" -R o/w"), or "".
std::string renderWorkflow(const services::Workflow& w, const std::vector<services::Run>& runs,
                           const terminal::Display& display, std::chrono::system_clock::time_point now,
                           const std::string& repoFlag);

}  // namespace vn::app
