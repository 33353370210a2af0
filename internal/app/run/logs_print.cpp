// Printing and following job logs.
#include <fmt/format.h>

#include <algorithm>
#include <deque>

#include "internal/app/run/helpers.h"
#include "internal/app/run/logs.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/stream.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

constinit const errors::Sentinel errNoneStarted("none of the selected jobs has started");

Error noLogsError(std::int64_t run) { return errors::Wrapf(errNoneStarted, "run {} has no logs", run); }

namespace {

constexpr std::size_t logRead = 32768;

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A token shaped like an RFC 3339 time with at most nine fraction digits;
// checked before parsing so that plain lines cost little.
bool timestampShape(std::string_view t) {
  if (t.size() < 20 || t.size() > 35 || t[4] != '-' || t[10] != 'T' || t[13] != ':') return false;
  std::size_t i = 19;
  if (t[i] == '.') {
    std::size_t j = i + 1;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
    if (j == i + 1 || j - i - 1 > 9) return false;
    i = j;
  }
  if (i >= t.size()) return false;
  if (t[i] == 'Z' || t[i] == 'z') return i + 1 == t.size();
  return (t[i] == '+' || t[i] == '-') && t.size() - i == 6;
}

std::string jobHeader(const services::Job& job) {
  return fmt::format("{} (job {})", terminal::SafeLine(job.Name), job.ID);
}

std::string notStartedText(const services::Job& job) {
  if (!job.CompletedAt) return "not started yet";
  return "never started (" + (job.Conclusion.empty() ? job.Status : job.Conclusion) + ")";
}

void note(commandEnv& env, const std::string& text) { (void)env.streams().ErrOut->Write(text); }

Error firstOf(std::initializer_list<Error> errs) {
  for (const auto& e : errs)
    if (e) return e;
  return {};
}

Error copyStream(terminal::Writer& w, services::Stream& stream) {
  std::vector<char> buf(logRead);
  for (;;) {
    auto n = stream.Read(buf.data(), buf.size());
    if (!n) return n.error();
    if (*n == 0) return {};
    if (Error err = w.Write(std::string_view(buf.data(), *n))) return err;
  }
}

}  // namespace

std::pair<data::Time, std::string_view> logTimestamp(std::string_view line) {
  const auto end = line.find_first_of(" \r\n");
  const std::string_view token = line.substr(0, end);
  if (!timestampShape(token)) return {data::Time{}, line};
  const data::Time t = data::ParseTime(token);
  if (t.IsZero()) return {data::Time{}, line};
  std::string_view rest = end == std::string_view::npos ? std::string_view() : line.substr(end);
  if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return {t, rest};
}

std::pair<std::vector<stepWindow>, std::vector<std::string>> failedSteps(const services::Job& job) {
  std::vector<stepWindow> windows;
  std::vector<std::string> names;
  for (const auto& s : job.Steps) {
    if ((s.Conclusion != "failure" && s.Conclusion != "cancelled") || !s.StartedAt) continue;
    const data::Time start = data::ParseTime(*s.StartedAt);
    if (start.IsZero()) continue;
    stepWindow w{start.At(), std::nullopt};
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

std::string linesWithin(std::string_view log, const std::vector<stepWindow>& windows) {
  std::string out;
  bool inside = false;
  while (!log.empty()) {
    const auto nl = log.find('\n');
    const std::string_view line = nl == std::string_view::npos ? log : log.substr(0, nl + 1);
    log.remove_prefix(line.size());
    const auto [t, rest] = logTimestamp(line);
    if (!t.IsZero()) {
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
  if (!windows.empty()) {
    auto all = services::ReadAll(stream);
    if (!all) return all.error();
    std::string kept = linesWithin(*all, windows);
    filtered = services::BytesStream(kept.empty() ? std::move(*all) : std::move(kept));
    source = filtered.get();
  }
  if (options.timestamps && options.tail < 1) return copyStream(w, *source);

  // What each read brings is written in one call: the whole lines it
  // completes, the timestamps taken off. A line cut by the read waits for
  // the rest of it.
  std::vector<char> buf(logRead);
  std::string partial, out;
  std::deque<std::string> last;
  const auto take = [&](std::string_view line) {
    const std::string_view shown = options.timestamps ? line : logTimestamp(line).second;
    if (options.tail < 1) {
      out.append(shown);
      return;
    }
    last.emplace_back(shown);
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
    if (!out.empty()) {
      if (Error err = w.Write(out)) return err;
      out.clear();
    }
  }
  if (!partial.empty()) take(partial);
  for (const auto& l : last) out += l;
  return out.empty() ? Error() : w.Write(out);
}

Result<services::Job> runJob(const services::Actions& actions, const Context& ctx,
                             const std::vector<services::Job>& jobs, std::int64_t run, const std::string& text) {
  auto found = findJob(jobs, text, run);
  if (found) return found;
  const std::string trimmed(text::TrimSpace(text));
  if (errors::As<services::NotFoundError>(found.error()) != nullptr && digits(trimmed) && trimmed.size() < 19) {
    return actions.RunJob(ctx, run, std::stoll(trimmed));
  }
  return found;
}

Result<std::vector<services::Job>> selectJobs(const services::Actions& actions, const Context& ctx,
                                              const std::vector<services::Job>& jobs, bool failed,
                                              const std::string& text, std::int64_t run) {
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
  const bool running = std::any_of(jobs.begin(), jobs.end(), [](const services::Job& j) { return !j.Completed(); });
  if (running) return Fail(errors::Format("run {} has no failed or canceled jobs yet; it is still running", run));
  return Fail(errors::Format("run {} has no failed or canceled jobs", run));
}

terminal::WriterPtr logWriter(commandEnv& env) {
  const auto& s = env.streams();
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
    if (Error err = env.streams().ErrOut->Write(header + "\n")) {
      (void)body->Close();
      failure = err;
      break;
    }
    Error copied = copyLog(*w, *body, options, windows);
    Error closed = body->Close();
    Error reset = terminal::ResetSGR(*w);
    if ((failure = firstOf({copied, closed, reset}))) break;
    ++printed;
  }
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
    if (!job.Started() && job.Completed()) {
      note(env, fmt::format("{}: {}\n", header, notStartedText(job)));
      continue;
    }
    note(env, job.Started() ? header + "\n" : header + ": waiting for it to start\u2026\n");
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
    Error flushed = pw.Flush();
    Error reset = terminal::ResetSGR(*w);
    if ((failure = firstOf({err, flushed, reset}))) break;
    ++followed;
  }
  if (!failure && followed == 0) failure = noLogsError(run);
  Error reset = terminal::ResetSGR(*w);
  return failure ? failure : reset;
}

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
      shown = logTimestamp(pending_).second;
    }
    if (!midLine_) out += prefix_;
    out.append(shown);
    midLine_ = !whole;
    pending_.clear();
  }
  if (out.empty()) return {};
  return w_.Write(out);
}

Error prefixWriter::Flush() {
  std::string out;
  if (!pending_.empty()) {
    if (!midLine_) out += prefix_;
    out.append(logTimestamp(pending_).second);
    midLine_ = true;
    pending_.clear();
  }
  if (!midLine_) return out.empty() ? Error() : w_.Write(out);
  midLine_ = false;
  out += "\n";
  return w_.Write(out);
}

}  // namespace vn::app
