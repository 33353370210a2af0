// Printing and following job logs.
#include <fmt/format.h>

#include <algorithm>
#include <deque>

#include "internal/app/run/helpers.h"
#include "internal/app/run/logs.h"
#include "internal/platform/data/stamps.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/stream.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

// `noLogsError` wraps this object, so callers can still recognise the cause by identity after the
// run number has been added. `constinit` guarantees that it is ready before any dynamic
// initialisation runs.
constinit const errors::Sentinel errNoneStarted("none of the selected jobs has started");

Error noLogsError(std::int64_t run) { return errors::Wrapf(errNoneStarted, "run {} has no logs", run); }

namespace {

// Buffer size in bytes for one read; only the `--tail` path of `copyLog` reads this way.
constexpr std::size_t logRead = 32768;

// An empty string, a sign or an inner blank gives false, which is what lets `runJob` pass the text
// on to `std::stoll`.
bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The timestamp of each line comes off as the pieces of the log arrive;
// what a piece completes leaves in one write, and the start of a line cut
// by the piece waits for its end.
class stampStripper {
 public:
  explicit stampStripper(terminal::Writer& w) : w_(w) {}
  // If "ab" is held and "c\nd" arrives, "abc\n" is completed and written while "d" is held. Stamps
  // can therefore be cut anywhere by the transfer and are still recognised, because stripping sees
  // whole lines only.
  Error piece(std::string_view p) {
    std::size_t at = 0;
    // Held text plus the new piece is the upper bound for the output, which relies on stripping
    // never making a line longer. The returned count becomes the real size.
    out_.resize_and_overwrite(held_.size() + p.size(), [&](char* out, std::size_t) {
      if (!held_.empty()) {
        const auto nl = p.find('\n');
        // No line is complete yet, so the piece joins the held text; the size of zero makes the
        // call skip its write.
        if (nl == std::string_view::npos) {
          held_.append(p);
          return std::size_t{0};
        }
        held_.append(p.substr(0, nl + 1));
        p.remove_prefix(nl + 1);
        at = data::CopyWithoutStamps(held_, out);
        held_.clear();
      }
      const auto last = p.rfind('\n');
      // For "a\nb\nc" the last line feed is at 3, so `whole` is 4: "a\nb\n" goes out and "c" is
      // held.
      const std::size_t whole = last == std::string_view::npos ? 0 : last + 1;
      held_.assign(p.substr(whole));
      at += data::CopyWithoutStamps(p.substr(0, whole), out + at);
      return at;
    });
    return out_.empty() ? Error() : w_.Write(out_);
  }
  // The last line, which lacked its line feed.
  Error finish() {
    if (held_.empty()) return {};
    const std::string_view shown = withoutTimestamp(held_);
    return w_.Write(shown);
  }

 private:
  terminal::Writer& w_;
  std::string held_, out_;
};

std::string jobHeader(const services::Job& job) {
  return fmt::format("{} (job {})", terminal::SafeLine(job.Name), job.ID);
}

std::string notStartedText(const services::Job& job) {
  if (!job.CompletedAt) return "not started yet";
  return "never started (" + (job.Conclusion.empty() ? job.Status : job.Conclusion) + ")";
}

// The write error is dropped on purpose: a lost notice does not stop the remaining jobs.
void note(commandEnv& env, const std::string& text) { (void)env.streams().ErrOut->Write(text); }

// The arguments are already evaluated when this runs, so it only ranks errors; callers list the
// most telling one first.
Error firstOf(std::initializer_list<Error> errs) {
  for (const auto& e : errs)
    if (e) return e;
  return {};
}

// The bytes unchanged, each piece written as the transfer hands it over.
Error copyStream(terminal::Writer& w, services::Stream& stream) {
  auto copied = stream.WriteTo([&w](std::string_view p) { return w.Write(p); });
  return copied ? Error() : copied.error();
}

}  // namespace

std::string_view withoutTimestamp(std::string_view line) {
  const std::ptrdiff_t k = data::StampLength(line, true);
  if (k <= 0) return line;
  line.remove_prefix(static_cast<std::size_t>(k));
  // Only one blank goes with the stamp, so a line's own indentation survives: a stamp followed by
  // three blanks leaves two.
  if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return line;
}

std::pair<data::Time, std::string_view> logTimestamp(std::string_view line) {
  const std::ptrdiff_t k = data::StampLength(line, true);
  if (k <= 0) return {data::Time{}, line};
  const data::Time t = data::ParseTime(line.substr(0, static_cast<std::size_t>(k)));
  return {t, withoutTimestamp(line)};
}

// Both lists grow together, so a name and its window share an index. A failed or cancelled step
// without a readable start is left out of both, as no line could be matched to it.
std::pair<std::vector<stepWindow>, std::vector<std::string>> failedSteps(const services::Job& job) {
  std::vector<stepWindow> windows;
  std::vector<std::string> names;
  for (const auto& s : job.Steps) {
    if ((s.Conclusion != "failure" && s.Conclusion != "cancelled") || !s.StartedAt) continue;
    const data::Time start = data::ParseTime(*s.StartedAt);
    if (start.IsZero()) continue;
    stepWindow w{start.At(), std::nullopt};
    // A step completed at 09:59:30 ends its window at 09:59:31, which keeps a line stamped
    // 09:59:30.7. Without a readable end the window stays open.
    if (s.CompletedAt) {
      const data::Time end = data::ParseTime(*s.CompletedAt);
      // Step times are whole seconds while lines carry fractions.
      if (!end.IsZero()) w.end = end.At() + std::chrono::seconds(1);
    }
    windows.push_back(w);
    names.push_back(s.Name);
  }
  return {windows, names};
}

// Lines without a stamp follow the decision made for the last stamped line, so a multi-line
// message stays together. Unstamped lines ahead of the first stamp are dropped.
std::string linesWithin(std::string_view log, const std::vector<stepWindow>& windows) {
  std::string out;
  bool inside = false;
  while (!log.empty()) {
    const auto nl = log.find('\n');
    const std::string_view line = nl == std::string_view::npos ? log : log.substr(0, nl + 1);
    log.remove_prefix(line.size());
    const auto [t, rest] = logTimestamp(line);
    if (!t.IsZero()) {
      // The start belongs to the window and the end does not; one matching window is enough, so
      // overlapping steps don't print a line twice.
      inside = std::any_of(windows.begin(), windows.end(),
                           [&](const stepWindow& w) { return w.start <= t.At() && (!w.end || *w.end > t.At()); });
    }
    if (inside) out.append(line);
  }
  return out;
}

Error copyLog(terminal::Writer& w, services::Stream& stream, const logOptions& options,
              const std::vector<stepWindow>& windows) {
  services::StreamPtr filtered;
  services::Stream* source = &stream;
  // Filtering by step needs the whole log in memory. If no line falls within a window, the full
  // log is used, so a failed job does not print as empty. `filtered` owns the replacement for as
  // long as `source` points to it.
  if (!windows.empty()) {
    auto all = services::ReadAll(stream);
    if (!all) return all.error();
    std::string kept = linesWithin(*all, windows);
    filtered = services::BytesStream(kept.empty() ? std::move(*all) : std::move(kept));
    source = filtered.get();
  }
  // With stamps kept and no line limit nothing has to be split into lines, so the bytes pass
  // straight through.
  if (options.timestamps && options.tail < 1) return copyStream(w, *source);
  if (options.tail < 1) {
    stampStripper strip(w);
    auto copied = source->WriteTo([&strip](std::string_view p) { return strip.piece(p); });
    if (!copied) return copied.error();
    return strip.finish();
  }

  // The last lines are held, the timestamps taken off.
  std::vector<char> buf(logRead);
  std::string partial;
  std::deque<std::string> last;
  // Adding before dropping keeps at most `tail` lines after each call: with a limit of 2, lines a,
  // b and c leave b and c. The line is copied, so `partial` can be cleared right afterwards.
  const auto take = [&](std::string_view line) {
    last.emplace_back(options.timestamps ? line : withoutTimestamp(line));
    if (static_cast<std::int64_t>(last.size()) > options.tail) last.pop_front();
  };
  for (;;) {
    auto n = source->Read(buf.data(), buf.size());
    if (!n) return n.error();
    if (*n == 0) break;
    std::string_view chunk(buf.data(), *n);
    for (auto nl = chunk.find('\n'); nl != std::string_view::npos; nl = chunk.find('\n')) {
      const std::string_view piece = chunk.substr(0, nl + 1);
      chunk.remove_prefix(nl + 1);
      if (partial.empty()) {
        take(piece);
      } else {
        partial.append(piece);
        take(partial);
        partial.clear();
      }
    }
    partial.append(chunk);
  }
  // A last line without a line feed counts towards the limit like the others.
  if (!partial.empty()) take(partial);
  std::string out;
  for (const auto& l : last) out += l;
  return out.empty() ? Error() : w.Write(out);
}

Result<services::Job> runJob(const services::Actions& actions, const Context& ctx,
                             const std::vector<services::Job>& jobs, std::int64_t run, const std::string& text) {
  auto found = findJob(jobs, text, run);
  if (found) return found;
  const std::string trimmed(text::TrimSpace(text));
  // Only a not-found result leads to a lookup by ID; other errors are returned as they are. At
  // most 18 digits are accepted, and since the largest 64-bit value has 19, `std::stoll` cannot
  // overflow.
  if (errors::As<services::NotFoundError>(found.error()) != nullptr && digits(trimmed) && trimmed.size() < 19) {
    return actions.RunJob(ctx, run, std::stoll(trimmed));
  }
  return found;
}

Result<std::vector<services::Job>> selectJobs(const services::Actions& actions, const Context& ctx,
                                              const std::vector<services::Job>& jobs, bool failed,
                                              const std::string& text, std::int64_t run) {
  // A named job wins over `failed` and may be one that the list lacks, since `runJob` can fetch it
  // by ID.
  if (!text.empty()) {
    auto job = runJob(actions, ctx, jobs, run, text);
    if (!job) return Fail(job.error());
    return std::vector<services::Job>{std::move(*job)};
  }
  if (!failed) return jobs;
  std::vector<services::Job> out;
  for (const auto& j : jobs)
    if (j.Conclusion == "failure" || j.Conclusion == "cancelled") out.push_back(j);
  if (!out.empty()) return out;
  // An empty selection is an error in both cases, but an unfinished job means that failures may
  // still come, so the message says so.
  const bool running = std::any_of(jobs.begin(), jobs.end(), [](const services::Job& j) { return !j.Completed(); });
  if (running) return Fail(errors::Format("run {} has no failed or canceled jobs yet; it is still running", run));
  return Fail(errors::Format("run {} has no failed or canceled jobs", run));
}

terminal::WriterPtr logWriter(commandEnv& env) {
  const auto& s = env.streams();
  // Pipes and files get the log's bytes unfiltered; only a terminal gets the filtering writer.
  if (!s.OutTTY) return s.Out;
  const bool color = env.colorEnabled();
  return std::make_shared<terminal::safeWriter>(s.Out, color, !color);
}

Error printJobLogs(commandEnv& env, const services::Actions& actions, std::int64_t run,
                   const std::vector<services::Job>& jobs, const logOptions& options) {
  auto w = logWriter(env);
  const Context& ctx = env.ctx();
  std::size_t printed = 0;
  Error failure;
  for (const auto& job : jobs) {
    std::string header = jobHeader(job);
    // Starting from this error sends a job that has not started down the same path as one for
    // which the request reports it, without asking for its log.
    Result<services::StreamPtr> stream = Fail(services::ErrNotStarted);
    if (job.Started()) stream = actions.JobLogs(ctx, job.ID);
    if (!stream) {
      if (errors::Is(stream.error(), services::ErrNotStarted)) {
        note(env, fmt::format("{}: {}\n", header, notStartedText(job)));
        continue;
      }
      if (errors::Is(stream.error(), services::ErrNoLogs)) {
        note(env, fmt::format("{}: logs unavailable\n", header));
        continue;
      }
      failure = stream.error();
      break;
    }
    services::StreamPtr body = *stream;
    std::vector<stepWindow> windows;
    if (options.failedSteps) {
      auto [ws, names] = failedSteps(job);
      windows = std::move(ws);
      if (!names.empty()) header += ", failed steps: " + terminal::SafeLine(text::Join(names, ", "));
    }
    // The header is written only once a log stream is open, so this exit has to close the body
    // itself.
    if (Error err = env.streams().ErrOut->Write(header + "\n")) {
      (void)body->Close();
      failure = err;
      break;
    }
    Error copied = copyLog(*w, *body, options, windows);
    Error closed = body->Close();
    // Resetting after each job keeps a colour left open in one log from running into the next.
    Error reset = terminal::ResetSGR(*w);
    if ((failure = firstOf({copied, closed, reset}))) break;
    ++printed;
  }
  // Skipped jobs are no failure as long as one log was printed; if all were skipped, the command
  // fails instead of ending with no output.
  if (!failure && printed == 0) failure = noLogsError(run);
  Error reset = terminal::ResetSGR(*w);
  return failure ? failure : reset;
}

Error followJobLogs(commandEnv& env, const Context& ctx, const services::Actions& actions, std::int64_t run,
                    std::chrono::nanoseconds interval, const std::vector<services::Job>& jobs, bool timestamps) {
  auto w = logWriter(env);
  std::size_t followed = 0;
  Error failure;
  for (const auto& job : jobs) {
    const std::string header = jobHeader(job);
    // A job that completed without starting will never have a log, so it is passed over instead of
    // being waited for.
    if (!job.Started() && job.Completed()) {
      note(env, fmt::format("{}: {}\n", header, notStartedText(job)));
      continue;
    }
    note(env, job.Started() ? header + "\n" : header + ": waiting for it to start\u2026\n");
    // The prefix depends on how many jobs were selected, so it stays even if the others turn out
    // to have no logs.
    prefixWriter pw(*w, jobs.size() > 1 ? terminal::SafeLine(job.Name) + "\t" : std::string(), timestamps);
    Error err = actions.FollowJobLogs(ctx, run, job.ID, interval, [&](std::string_view p) { return pw.Write(p); });
    if (errors::Is(err, services::ErrNotStarted)) {
      note(env, header + ": never started\n");
      continue;
    }
    if (errors::Is(err, services::ErrNoLogs)) {
      note(env, header + ": logs unavailable\n");
      continue;
    }
    // Flushing comes before `err` is examined, so a line cut off by a timeout or failure still
    // gets printed and ended. `err` is then reported ahead of any flush error.
    Error flushed = pw.Flush();
    Error reset = terminal::ResetSGR(*w);
    if ((failure = firstOf({err, flushed, reset}))) break;
    ++followed;
  }
  if (!failure && followed == 0) failure = noLogsError(run);
  Error reset = terminal::ResetSGR(*w);
  return failure ? failure : reset;
}

// With stamps kept, part of a line is written at once, and `midLine_` stops a second prefix: "ab"
// then "c\n" under prefix "build\t" gives "build\tab", then "c\n". With stamps removed, an
// unfinished line waits in `pending_`, as its stamp may be incomplete.
Error prefixWriter::Write(std::string_view p) {
  if (prefix_.empty() && timestamps_) return w_.Write(p);
  std::string out;
  while (!p.empty()) {
    const auto nl = p.find('\n');
    const std::string_view piece = nl == std::string_view::npos ? p : p.substr(0, nl + 1);
    p.remove_prefix(piece.size());
    const bool whole = piece.back() == '\n';
    std::string_view shown = piece;
    if (!timestamps_) {
      pending_.append(piece);
      if (!whole) continue;
      shown = withoutTimestamp(pending_);
    }
    if (!midLine_) out += prefix_;
    out.append(shown);
    midLine_ = !whole;
    // `shown` may point into `pending_`, so clearing has to come after the append.
    pending_.clear();
  }
  if (out.empty()) return {};
  return w_.Write(out);
}

// Held text "hi" under prefix "build\t" leaves as "build\thi\n". Both states are reset, so a
// second call writes nothing. In pass-through mode neither is ever set, and no line feed is added.
Error prefixWriter::Flush() {
  std::string out;
  if (!pending_.empty()) {
    if (!midLine_) out += prefix_;
    out.append(withoutTimestamp(pending_));
    midLine_ = true;
    pending_.clear();
  }
  if (!midLine_) return out.empty() ? Error() : w_.Write(out);
  midLine_ = false;
  out += "\n";
  return w_.Write(out);
}

}  // namespace vn::app
