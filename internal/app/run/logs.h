// Job logs for people and pipes: choosing the jobs, printing snapshots
// (tail, timestamps, failed steps) and following logs while jobs run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/services/actions.h"
#include "internal/terminal/io.h"
#include "internal/services/stream.h"

namespace vn::app {

// "none of the selected jobs has started"; compared by identity.
extern const errors::Sentinel errNoneStarted;
// "run N has no logs: none of the selected jobs has started".
Error noLogsError(std::int64_t run);

struct logOptions {
  std::int64_t tail = 0;  // 1 or more: only the last lines of each log
  bool timestamps = false;
  bool failedSteps = false;
};

// The time span of one failed step; a zero end is open.
struct stepWindow {
  data::Time::Instant start{};
  std::optional<data::Time::Instant> end;
};

// The job a --job text names within the run, fetched by ID when the list
// does not hold it.
Result<services::Job> runJob(const services::Actions& actions, const Context& ctx,
                             const std::vector<services::Job>& jobs, std::int64_t run, const std::string& text);
// The jobs whose logs are printed: the named one, the failed and cancelled
// ones, or all.
Result<std::vector<services::Job>> selectJobs(const services::Actions& actions, const Context& ctx,
                                              const std::vector<services::Job>& jobs, bool failed,
                                              const std::string& text, std::int64_t run);

// Standard output; on a terminal filtered of control characters, colours
// kept only where colour is on.
terminal::WriterPtr logWriter(commandEnv& env);

// One snapshot of each job's log, names on standard error.
Error printJobLogs(commandEnv& env, const services::Actions& actions, std::int64_t run,
                   const std::vector<services::Job>& jobs, const logOptions& options);
// Follows the jobs' logs one after another until each completes; `ctx`
// carries the caller's deadline.
Error followJobLogs(commandEnv& env, const Context& ctx, const services::Actions& actions, std::int64_t run,
                    std::chrono::nanoseconds interval, const std::vector<services::Job>& jobs, bool timestamps);

// The pieces, exposed for tests.
Error copyLog(terminal::Writer& w, services::Stream& stream, const logOptions& options,
              const std::vector<stepWindow>& windows);
std::pair<std::vector<stepWindow>, std::vector<std::string>> failedSteps(const services::Job& job);
std::string linesWithin(std::string_view log, const std::vector<stepWindow>& windows);
// The time a log line starts with and the line without it; the zero time
// and the line unchanged when it starts with no timestamp.
std::pair<data::Time, std::string_view> logTimestamp(std::string_view line);
// The line without the timestamp it starts with (and the blank after it),
// found without reading the time.
std::string_view withoutTimestamp(std::string_view line);

// Turns the pieces of a followed log into lines: the job's prefix before
// each line, timestamps removed unless kept.
class prefixWriter {
 public:
  prefixWriter(terminal::Writer& w, std::string prefix, bool timestamps)
      : w_(w), prefix_(std::move(prefix)), timestamps_(timestamps) {}
  Error Write(std::string_view p);
  // Ends a last line that lacked its line feed.
  Error Flush();

 private:
  terminal::Writer& w_;
  std::string prefix_;
  bool timestamps_;
  bool midLine_ = false;
  std::string pending_;
};

}  // namespace vn::app
