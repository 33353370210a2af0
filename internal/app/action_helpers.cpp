/*
 * Small steps for commands about workflow runs and jobs: elapsed time and state cells for display,
 * and checks that turn argument text into a commit SHA, a job or a usage error of code 2.
 * jobOfRunURL and sameJob work as a pair: the first takes a job ID from a run URL, and once the
 * caller has found a job, the second compares the two. A job ID of 0 means that the URL named
 * none. No state is kept between calls.
 */
#include "internal/app/action_helpers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "internal/app/clone_checks.h"
#include "internal/app/references.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/name_or_id.h"
#include "internal/terminal/output/duration.h"
#include "internal/terminal/output/format.h"

namespace vn::app {

namespace {

Error usageError(std::string text) { return clierr::Wrap(2, errors::New(std::move(text))); }

// Missing text and text that parses to the zero time both come back empty, so callers handle one
// case.
std::optional<terminal::Time> readTime(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  terminal::Time t = terminal::ParseTime(*text);
  if (t.IsZero()) return std::nullopt;
  return t;
}

}  // namespace

std::optional<std::chrono::nanoseconds> runElapsed(const std::optional<std::string>& startedAt,
                                                   const std::optional<std::string>& completedAt,
                                                   std::chrono::system_clock::time_point now) {
  auto start = readTime(startedAt);
  if (!start) return std::nullopt;
  auto end = readTime(completedAt);
  const auto until = end ? end->At : std::chrono::time_point_cast<std::chrono::nanoseconds>(now);
  // An end before the start gives zero: from 10:00:05 to 10:00:03 is 0 s, not -2 s.
  return std::max(std::chrono::nanoseconds::zero(), until - start->At);
}

std::string runElapsedText(const std::optional<std::string>& startedAt, const std::optional<std::string>& completedAt,
                           std::chrono::system_clock::time_point now) {
  auto d = runElapsed(startedAt, completedAt, now);
  if (!d) return "";
  return terminal::Duration(d->count());
}

terminal::Cell runStateCell(std::string_view status, std::string_view conclusion) {
  terminal::Cell c = terminal::StatusIcon(status, conclusion);
  c.Text = std::string(conclusion.empty() ? status : conclusion);
  return c;
}

// All or nothing: a single cause that is not a CapabilityError returns the whole error and drops
// the warnings gathered so far.
unsupportedSplit splitUnsupported(const Error& err) {
  if (!err) return {};
  std::vector<Error> list{err};
  if (dynamic_cast<const JoinError*>(err.node()) != nullptr) list = err.node()->Causes();
  unsupportedSplit out;
  for (const auto& e : list) {
    if (errors::As<services::CapabilityError>(e) == nullptr) return {{}, err};
    out.warnings.push_back(e.Message());
  }
  return out;
}

Result<std::string> fullCommitSHA(application& app, const Context& ctx, const std::string& text) {
  if (text.empty()) return std::string();
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // An upper-case SHA is accepted and returned in lower case; the local clone is asked for the
  // text as typed, since ref names can differ by case.
  if (isFullSHA(lower)) return lower;
  if (std::string local = localCommit(app, ctx, text); !local.empty()) return local;
  return Fail(usageError(fmt::format("--commit requires a full commit SHA, or a revision of the local clone; {} is neither",
                                     text::Quote(text))));
}

bool isWorkflowFile(std::string_view text) {
  if (text.find_first_of(" /") != std::string_view::npos) return false;
  const auto dot = text.rfind('.');
  if (dot == std::string_view::npos) return false;
  // The extension must match exactly: "ci.yml" passes, "ci.YML" does not.
  const auto ext = text.substr(dot);
  return ext == ".yml" || ext == ".yaml";
}

Result<services::Job> findJob(const std::vector<services::Job>& jobs, std::string_view text, std::int64_t run) {
  services::NameOrID<services::Job> lookup;
  lookup.Kind = "job";
  lookup.Scope = fmt::format("run {}", run);
  lookup.ID = [](const services::Job& j) { return j.ID; };
  lookup.Name = [](const services::Job& j) { return j.Name; };
  return lookup.Find(jobs, text);
}

Result<jobRef> jobOfRunURL(const std::vector<std::string>& args, const std::string& jobText,
                           const std::string& conflict) {
  if (args.empty()) return jobRef{jobText, 0};
  auto r = parseRef(args.front(), refKind::runRef);
  if (!r || r->Job == 0) return jobRef{jobText, 0};
  const std::int64_t job = r->Job;
  if (!conflict.empty()) return Fail(usageError(fmt::format("{} cannot be combined with the URL of job {}", conflict, job)));
  // Only a number can be compared here. With job 7 in the URL, "7" passes, "8" is refused, and
  // "build" is returned beside 7 for sameJob to check.
  if (auto n = services::numericKey(jobText); n && *n != job) {
    return Fail(usageError(fmt::format("--job {} cannot be combined with the URL of job {}", jobText, job)));
  }
  return jobRef{jobText.empty() ? std::to_string(job) : jobText, job};
}

Error sameJob(const std::string& jobText, std::int64_t urlJob, const services::Job& job) {
  if (urlJob == 0 || urlJob == job.ID) return {};
  return usageError(fmt::format("--job {} cannot be combined with the URL of job {}", jobText, urlJob));
}

}  // namespace vn::app
