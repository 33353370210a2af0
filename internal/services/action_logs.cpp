// Job logs: snapshots, following a growing log, and the run's archive.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "internal/auth/sha256.h"
#include "internal/services/actions.h"
#include "internal/services/errors.h"
#include "internal/services/lookups.h"
#include "internal/services/poll.h"
#include "internal/services/sdk.h"
#include "internal/transport/api_error.h"

namespace vn::services {

constinit const errors::Sentinel ErrNotStarted("job not started");
constinit const errors::Sentinel ErrNoLogs("logs unavailable");

namespace {

// Also the upper bound on the size of a piece passed to emit.
constexpr std::size_t followBuffer = 32768;

Error jobLogError(std::int64_t job, const Error& cause) { return errors::Wrapf(cause, "job {}", job); }

bool noLogYet(const Error& err) { return errors::Is(err, ErrNotStarted) || errors::Is(err, ErrNoLogs); }

// Closes the body on every way out of the scope, including early errors.
struct closeOnExit {
  transport::BodyPtr body;
  ~closeOnExit() {
    if (body) (void)body->Close();
  }
};

// What one poll's snapshot added to the log.
struct followState {
  // Bytes that emit has accepted; this is also the offset where the next snapshot's new data
  // begins.
  std::int64_t emitted = 0;
  // Hash of exactly the first emitted bytes. The two fields must change together, or the next poll
  // would report a changed log.
  std::optional<std::array<std::uint8_t, 32>> digest;
};

Error readFailure(const Ctx& ctx, const Error& err) { return transport::ResponseError(ctx, nullptr, err); }

// Skips the bytes already emitted (checking they are unchanged), then emits
// the rest in reads of one buffer.
Error copyNew(const Ctx& ctx, transport::Body& body, followState& st, const logEmit& emit, std::vector<char>& buf) {
  auth::Sha256Hasher hash;
  std::int64_t skipped = 0;
  // Each snapshot starts from the beginning of the log. With 4 bytes emitted and a snapshot of
  // "abc\nmore\n", this loop hashes "abc\n" and the next one emits "more\n". A read failure here
  // leaves st untouched, so the poll can be repeated.
  while (skipped < st.emitted) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(st.emitted - skipped, buf.size()));
    auto n = body.Read(buf.data(), want);
    if (!n) return readFailure(ctx, n.error());
    if (*n == 0) {
      const Error eof = errors::New("EOF");
      return errors::WithCause("job log snapshot became shorter; select the current run attempt: EOF", eof);
    }
    hash.Update(std::string_view(buf.data(), *n));
    skipped += static_cast<std::int64_t>(*n);
  }
  // Checked before anything new is emitted, so output from a rewritten log is never appended to
  // the old. On the first poll there is nothing to compare.
  if (st.emitted > 0 && hash.Sum() != st.digest) {
    return errors::New("job log contents changed while following; restart with the current attempt");
  }
  for (;;) {
    auto n = body.Read(buf.data(), buf.size());
    if (!n) {
      // Pieces emitted before the failure stay counted, so the digest has to cover them for a
      // later poll to resume after them.
      st.digest = hash.Sum();
      return readFailure(ctx, n.error());
    }
    if (*n == 0) break;
    const std::string_view piece(buf.data(), *n);
    if (Error err = emit(piece)) {
      st.digest = hash.Sum();
      return err;
    }
    // Hashed and counted only after emit succeeded; a rejected piece is not part of the emitted
    // prefix.
    hash.Update(piece);
    st.emitted += static_cast<std::int64_t>(*n);
  }
  st.digest = hash.Sum();
  return {};
}

}  // namespace

Result<transport::BodyPtr> Actions::JobLogs(const Ctx& ctx, std::int64_t job) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Actions.GetRepoRunJobLogsReader(c, owner, name, job);
                    });
  if (r) return std::move(*r);
  const auto* a = apiError(r.error());
  if (a != nullptr && a->Status == 404) {
    // Both cases arrive as status 404, and only the server's message tells them apart.
    const bool notStarted = a->RawMessage.find("not started") != std::string::npos;
    return Fail(jobLogError(job, notStarted ? ErrNotStarted : ErrNoLogs));
  }
  return Fail(r.error());
}

Result<transport::BodyPtr> Actions::RunLogsArchive(const Ctx& ctx, std::int64_t run) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Actions.GetRepoRunLogsReader(c, owner, name, run);
                    });
  if (r) return std::move(*r);
  return Fail(repositoryItemError(ctx, Client, Repository, r.error(), "logs of run", std::to_string(run)));
}

// Each poll reads the job's state, then fetches the whole log and emits what is new. It returns
// without error only after a complete copy taken once the job was seen completed. Failures that
// the outage state accepts for retry lead to another poll after the interval; a cancelled wait
// ends the call.
Error Actions::FollowJobLogs(const Ctx& ctx, std::int64_t run, std::int64_t job, std::chrono::nanoseconds interval,
                             const logEmit& emit) const {
  if (interval <= std::chrono::nanoseconds::zero()) return errors::New("log polling interval must be positive");
  followState st;
  std::int64_t attempt = 0;
  outage state;
  std::vector<char> buf(followBuffer);
  const auto wait = [&] { return sleepCtx(ctx.ctx(), std::chrono::duration_cast<Clock::duration>(interval)); };

  for (;;) {
    auto jobs = Jobs(ctx, run);
    if (!jobs) {
      if (!state.retry(ctx.ctx(), jobs.error())) return jobs.error();
      if (Error err = wait()) return err;
      continue;
    }
    state.retry(ctx.ctx(), {});
    services::Job current;
    auto it = std::find_if(jobs->begin(), jobs->end(), [&](const services::Job& j) { return j.ID == job; });
    if (it != jobs->end()) {
      current = *it;
    } else {
      // The job is absent from the run's list, so it is asked for directly before being declared
      // gone.
      auto one = RunJob(ctx, run, job);
      if (!one) {
        if (errors::As<NotFoundError>(one.error()) != nullptr) {
          return errors::Format("job {} no longer belongs to run {}", job, run);
        }
        return one.error();
      }
      current = std::move(*one);
    }
    // Zero means no attempt has been seen yet. A new attempt has a log of its own, which must not
    // be joined to the output so far.
    if (attempt != 0 && current.RunAttempt != attempt) {
      return errors::New("job attempt changed while following logs; restart with the current attempt");
    }
    attempt = current.RunAttempt;
    // Taken before the log is fetched. In the reverse order, lines written between the two
    // requests would be lost when the job finished.
    const bool completed = current.Completed();

    auto snapshot = JobLogs(ctx, job);
    if (!snapshot) {
      const Error& err = snapshot.error();
      if (state.retry(ctx.ctx(), err)) {
        if (Error e = wait()) return e;
        continue;
      }
      // A missing log is worth waiting for only while the job is unfinished and nothing has been
      // emitted. Once completed, a job that never started would otherwise be polled forever.
      if (st.emitted > 0 || completed || !noLogYet(err)) return err;
      // The server did answer, so this wait does not count towards an outage.
      state.failingSince.reset();
      if (Error e = wait()) return e;
      continue;
    }
    Error copied;
    {
      // The inner scope closes the snapshot before the wait, so no response is held open between
      // polls.
      closeOnExit guard{*snapshot};
      copied = copyNew(ctx, **snapshot, st, emit, buf);
    }
    if (copied) {
      if (state.retry(ctx.ctx(), copied)) {
        if (Error e = wait()) return e;
        continue;
      }
      // When the context has ended, its error is reported in place of the read failure.
      if (Error c = ctx.ctx().Err()) return c;
      return copied;
    }
    if (completed) return {};
    state.failingSince.reset();
    if (Error e = wait()) return e;
  }
}

}  // namespace vn::services
