// A run for people: heading, facts, jobs with their steps, what it waits
// for and hints; the piped record for scripts. The run watch draws its
// screen with the same pieces.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "internal/services/actions.h"
#include "internal/terminal/display.h"
#include "internal/terminal/table.h"

namespace vn::app {

// On a terminal the full rendering with the hint lines, else runRecord.
std::string renderRun(const terminal::Display& display, const services::Run& run,
                      const std::vector<std::string>& hints);
// The piped form: the run's fields, its URL and one line per job.
std::string runRecord(const terminal::Display& display, const services::Run& run,
                      std::chrono::system_clock::time_point now);
// Shortens the title (not below 8 columns) and then the workflow so that
// both fit in `available` columns.
std::pair<std::string, std::string> fitHeading(int available, std::string title, std::string workflow);
// The facts joined by bullets, wrapping at a fact where the width ends.
std::string joinFacts(const std::vector<terminal::Cell>& cells, const terminal::Display& display);
// The rows of the jobs table: each job, then its steps.
std::vector<std::vector<terminal::Cell>> jobLines(const std::vector<services::Job>& jobs,
                                                  std::chrono::system_clock::time_point now);
// What an unfinished run waits for (approval, a runner); empty otherwise.
std::string waitingForRunner(const services::Run& run);
// The jobs still waiting for a runner, in order.
std::vector<services::Job> queuedJobs(const std::vector<services::Job>& jobs);
// " for " and the distinct labels of the queued jobs, quoted; or empty.
std::string runnerLabels(const services::Run& run);
// The next commands to suggest; `repoFlag` names the repository (" -R o/w")
// or is empty.
std::vector<std::string> runHints(const std::string& repoFlag, const services::Run& run);

}  // namespace vn::app
