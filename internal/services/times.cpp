/*
 * Lists, finds, adds and removes tracked time, and starts, stops and cancels stopwatches on
 * issues. Requests go out through the shared call helpers, and answers become records here.
 * Failures on an issue pass through issueError or, for stopwatch actions, stopwatchError, which
 * recognise server texts and name the repository and issue. Find is built on ListPage, and
 * RunningOn on Running.
 */
#include "internal/services/times.h"

#include <fmt/format.h>

#include <algorithm>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/issues.h"
#include "internal/services/lookups.h"
#include "internal/services/name_or_id.h"
#include "internal/services/repositories.h"
#include "internal/services/sdk.h"

namespace vn::services {

// Supplies the message text in stopwatchError and is attached there as the cause, so the condition
// can be recognised without comparing text.
constinit const errors::Sentinel ErrNoStopwatch("no stopwatch is running");

namespace {

// The match is case-sensitive and on part of the raw message. An error that holds no API answer
// gives false, so callers may pass an empty one.
bool serverSays(const Error& err, std::string_view text) {
  const auto* a = apiError(err);
  return a && a->RawMessage.find(text) != std::string::npos;
}

}  // namespace

// The server's two wordings of the same condition; both must match, or the user gets a general
// issue error instead.
bool trackingOff(const Error& err) {
  return serverSays(err, "timetracker is disabled") || serverSays(err, "time tracking disabled");
}

// The given repository is a fallback: a non-empty full name in the answer's issue replaces it.
// Without an issue in the answer, the issue fields keep their defaults.
TrackedTime trackedTimeFrom(const sdk::TrackedTime& t, const std::string& repository) {
  TrackedTime out;
  out.ID = t.ID;
  out.Seconds = t.Time;
  out.CreatedAt = timestamp(t.Created);
  out.User = t.UserName;
  out.Repository = repository;
  if (t.Issue) {
    if (t.Issue->Repository && !t.Issue->Repository->FullName.empty()) out.Repository = t.Issue->Repository->FullName;
    out.IssueNumber = t.Issue->Index;
    out.IssueTitle = t.Issue->Title;
    out.IssueURL = t.Issue->HTMLURL;
  }
  return out;
}

Error Times::trackingError() const { return errors::Format("time tracking is disabled in {}", Repository); }

// An empty error passes through unchanged, so Delete can return the result directly as success.
// Disabled tracking is tested first because the general mapping would describe the issue instead.
Error Times::issueError(const Ctx& ctx, const Error& err, std::int64_t issue) const {
  if (!err) return err;
  if (trackingOff(err)) return trackingError();
  return services::issueError(ctx, Client, Repository, false, err, issue);
}

Error Times::notFound(std::int64_t issue, std::int64_t id) const {
  return services::notFound("tracked time", std::to_string(id), fmt::format("{}#{}", Repository, issue));
}

// Mine takes precedence over Issue, and an Issue of 0 means the whole repository. Mine needs no
// repository in its request, so Repository is split only for the other two.
Result<Page<TrackedTime>> Times::ListPage(const Ctx& ctx, const TimeOptions& opt) const {
  std::pair<std::string, std::string> parts;
  if (!opt.Mine) {
    auto split = splitRepository(Repository);
    if (!split) return Fail(split.error());
    parts = *split;
  }
  auto page = callPage<sdk::TrackedTime>(
      ctx, Client, opt.Limit, opt.Page, [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& list) {
        sdk::ListTrackedTimesOptions q;
        q.List = list;
        q.User = opt.Username;
        if (opt.Since) q.Since = *opt.Since;
        if (opt.Before) q.Before = *opt.Before;
        if (opt.Mine) return api.Issues.ListMyTrackedTimes(c, q);
        if (opt.Issue != 0) return api.Issues.ListIssueTrackedTimes(c, parts.first, parts.second, opt.Issue, q);
        return api.Issues.ListRepoTrackedTimes(c, parts.first, parts.second, q);
      });
  if (!page) {
    // The caller's own listing is not tied to a repository, so its error is returned without
    // naming one.
    if (opt.Mine) return Fail(page.error());
    if (trackingOff(page.error())) return Fail(trackingError());
    if (opt.Issue != 0) return Fail(issueError(ctx, page.error(), opt.Issue));
    return Fail(Issues{Client, Repository, false}.listError(ctx, page.error(), "issues"));
  }
  Page<TrackedTime> out;
  out.More = page->More;
  out.Total = page->Total;
  out.Counted = page->Counted;
  out.Nulls = page->Nulls;
  for (const auto& t : page->Items) {
    out.Items.push_back(trackedTimeFrom(t, Repository));
  }
  return out;
}

// Reads the issue's entries in pages of 50 through ListPage and scans them for the id. No match
// gives the same not-found error as Delete.
Result<TrackedTime> Times::Find(const Ctx& ctx, std::int64_t issue, std::int64_t id) const {
  auto all = listEvery<TrackedTime>(ctx.ctx(), 50, [&](std::int64_t size, std::int64_t page) {
    TimeOptions o;
    o.Issue = issue;
    o.Limit = size;
    o.Page = page;
    return ListPage(ctx, o);
  });
  if (!all) return Fail(all.error());
  for (const auto& t : *all) {
    if (t.ID == id) return t;
  }
  return Fail(notFound(issue, id));
}

Result<TrackedTime> Times::Create(const Ctx& ctx, std::int64_t issue, std::int64_t seconds) const {
  auto made = repoCall(ctx, Client, Repository,
                       [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                         sdk::AddTimeOption o;
                         o.Time = seconds;
                         return api.Issues.AddTime(c, owner, name, issue, o);
                       });
  if (!made) return Fail(issueError(ctx, made.error(), issue));
  TrackedTime out = trackedTimeFrom(*made, Repository);
  // Set from the argument, so the number is right even when the answer carries no issue.
  out.IssueNumber = issue;
  return out;
}

Error Times::Delete(const Ctx& ctx, std::int64_t issue, std::int64_t id) const {
  Error err = repoDo(ctx, Client, Repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                       return api.Issues.DeleteTime(c, owner, name, issue, id);
                     });
  // Tested before the general mapping so that the message names the missing entry, not the issue.
  // On success err is empty and issueError hands it back.
  if (serverSays(err, "tracked_time does not exist")) return notFound(issue, id);
  return issueError(ctx, err, issue);
}

// True means the server accepted the reset, false that there was no tracked time to clear; other
// failures are errors.
Result<bool> Times::Reset(const Ctx& ctx, std::int64_t issue) const {
  Error err = repoDo(ctx, Client, Repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                       return api.Issues.ResetIssueTime(c, owner, name, issue);
                     });
  if (serverSays(err, "tracked_time does not exist")) return false;
  if (err) return Fail(issueError(ctx, err, issue));
  return true;
}

// Covers the caller's stopwatches in whatever repository they run, which is why each record
// carries its own "owner/name".
Result<std::vector<Stopwatch>> Times::Running(const Ctx& ctx) const {
  auto got = callAll<sdk::StopWatch>(ctx, Client, 50, [](const Ctx& c, sdk::Client& api, const sdk::ListOptions& page) {
    return api.Issues.ListMyStopwatches(c, sdk::ListStopwatchesOptions{page});
  });
  if (!got) return Fail(got.error());
  std::vector<Stopwatch> out;
  for (const auto& s : *got) {
    out.push_back(
        Stopwatch{s.RepoOwnerName + "/" + s.RepoName, s.IssueIndex, s.IssueTitle, s.Seconds, timestamp(s.Created)});
  }
  return out;
}

// A failed listing returns a default result instead of an error. certainlyNone becomes true only
// once the listing has been read in full.
Times::runningOn Times::RunningOn(const Ctx& ctx, std::int64_t issue) const {
  auto all = Running(ctx);
  if (!all) return {};
  runningOn out;
  out.certainlyNone = true;
  for (const auto& s : *all) {
    if (s.IssueNumber != issue) continue;
    // The same issue number in another repository already clears the certainty: asked for o/r#12
    // while x/y#12 runs, the result has found unset and certainlyNone false.
    out.certainlyNone = false;
    if (foldEqual(s.Repository, Repository)) {
      out.stopwatch = s;
      out.found = true;
      return out;
    }
  }
  return out;
}

// Separates the 409 answers by their text, since the status is the same for a stopwatch already
// running and for none running.
Error Times::stopwatchError(const Ctx& ctx, const Error& err, std::int64_t issue) const {
  if (!err) return err;
  if (const auto* a = apiError(err)) {
    // Lowered once, so the texts searched for below must be in lower case.
    const std::string msg = text::ToLower(a->RawMessage);
    if (a->Status == 409 && msg.find("again if it already exists") != std::string::npos) {
      return errors::Format("a stopwatch is already running on {}#{}", Repository, issue);
    }
    if (a->Status == 409 && msg.find("non-existent stopwatch") != std::string::npos) {
      return errors::WithCause(fmt::format("{} on {}#{}", ErrNoStopwatch.Message(), Repository, issue), ErrNoStopwatch);
    }
    // A 403 without a message does not say why. The repository's settings tell disabled tracking
    // from missing rights; if they cannot be read or lack tracker data, the refusal is reported as
    // missing write access.
    if (a->Status == 403 && a->ServerMessage.empty()) {
      auto repo = Repositories{Client}.get(ctx, Repository);
      if (repo && repo->InternalTracker && !repo->InternalTracker->EnableTimeTracker) return trackingError();
      return Error::Make<RefusedError>(
          fmt::format("a stopwatch on {}#{} requires write access to the issue or pull request", Repository, issue),
          err);
    }
  }
  return issueError(ctx, err, issue);
}

// An empty error from the request passes through as success; a stopwatch already on the issue
// becomes an error that says so.
Error Times::Start(const Ctx& ctx, std::int64_t issue) const {
  return stopwatchError(ctx,
                        repoDo(ctx, Client, Repository,
                               [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                                 return api.Issues.StartIssueStopWatch(c, owner, name, issue);
                               }),
                        issue);
}

// With no stopwatch on the issue the returned error has ErrNoStopwatch as its cause.
Error Times::Stop(const Ctx& ctx, std::int64_t issue) const {
  return stopwatchError(ctx,
                        repoDo(ctx, Client, Repository,
                               [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                                 return api.Issues.StopIssueStopWatch(c, owner, name, issue);
                               }),
                        issue);
}

// Shares Stop's error mapping, including the ErrNoStopwatch cause, and differs in the request it
// sends.
Error Times::Cancel(const Ctx& ctx, std::int64_t issue) const {
  return stopwatchError(ctx,
                        repoDo(ctx, Client, Repository,
                               [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                                 return api.Issues.DeleteIssueStopwatch(c, owner, name, issue);
                               }),
                        issue);
}

}  // namespace vn::services
