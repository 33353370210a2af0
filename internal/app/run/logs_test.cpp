/*
 * Tests the run logs command end to end against a fake forge, then the line handling beneath it
 * with hand-made streams. The Actions tests route canned replies by path, call run with the
 * arguments, and check the exit code, both outputs and the counted requests. They rely on a later
 * Route for the same path replacing the earlier one. The RunLogs tests call logTimestamp, copyLog
 * and prefixWriter directly. Their Stream doubles decide where the incoming bytes are cut, and
 * their Writer doubles record each write so that its boundaries can be compared.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "internal/app/run/fixture_test.h"
#include "internal/app/run/logs.h"
#include "internal/app/run/run.h"
#include "internal/services/stream.h"
#include "internal/terminal/io.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test::Actions;
using vn::testing::Reply;

// The run, repository and job numbers here must agree with those in the arguments, URLs and JSON
// below, or the requests miss their routes.
const std::string logsJobsPath = "/api/v1/repos/o/w/actions/runs/34/jobs";
const std::string logPath = "/api/v1/repos/o/w/actions/jobs/812/logs";

// Name, status and conclusion are pasted in without JSON escaping, so they must not contain quotes
// or backslashes. The steps argument is raw JSON and must be a whole array. The job always has a
// start and an end time, whatever its status.
std::string job(std::int64_t id, const std::string& name, const std::string& status, const std::string& conclusion,
                const std::string& steps = "[]") {
  return fmt::format(R"({{"id":{},"run_id":34,"name":"{}","status":"{}","conclusion":"{}","run_attempt":1,
    "started_at":"2024-05-01T10:00:00Z","completed_at":"2024-05-01T10:01:30Z","steps":{}}})",
                     id, name, status, conclusion, steps);
}
// total_count follows the list, and a comma goes before each entry but the first, so an empty list
// still gives valid JSON.
std::string jobs(const std::vector<std::string>& list) {
  std::string body = fmt::format(R"({{"total_count":{},"jobs":[)", list.size());
  for (std::size_t i = 0; i < list.size(); ++i) body += (i ? "," : "") + list[i];
  return body + "]}";
}

// Reads in binary mode so that the bytes compare unchanged. A file that cannot be opened reads as
// an empty string, which then shows up as a mismatch in the caller.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The job's heading goes to stderr, which leaves stdout with nothing but log text. With --tail 1
// the result is "plain": the newline that ends the log does not count as the start of another,
// empty line.
TEST_F(Actions, RunLogsSnapshot) {
  forge.Route("GET", logsJobsPath, Reply::Json(200, jobs({job(812, "build", "completed", "success")})));
  const std::string log = "2024-05-01T10:00:00.1234567Z Building\nplain\n";
  forge.Route("GET", logPath, Reply::Text(200, log));
  auto o = run({"run", "logs", "34"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "Building\nplain\n");
  EXPECT_THAT(o.err, HasSubstr("build (job 812)"));
  auto kept = run({"run", "logs", "34", "--timestamps"});
  EXPECT_EQ(kept.out, log);
  auto tail = run({"run", "logs", "34", "--tail", "1"});
  EXPECT_EQ(tail.out, "plain\n");
}

TEST_F(Actions, RunLogsFlagRules) {
  const std::string url = forge.URL() + "/o/w/actions/runs/34/jobs/812";
  // clang-format off
  for (const auto& [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--interval", "500ms"}, "--interval must be at least 1s"},
           {{"--interval", "2s"}, "--interval requires --follow"},
           {{"--follow", "--timeout", "0s"}, "--timeout must be positive"},
           {{"--tail", "0"}, "--tail must be positive"},
           {{"--json"}, "run logs emits text; --json is not supported"},
           {{"--output", "l.zip", "--timestamps"},
            "--output and --dir download the whole run and cannot be combined with --job, --failed, --follow, --tail or "
            "--timestamps"},
           {{"--clobber"}, "--clobber requires --output or --dir"},
           {{"--follow", "--failed"}, "--follow cannot be combined with --failed"},
           {{"--failed", "--job", "build"}, "--failed cannot be combined with --job"},
       }) {
    // clang-format on
    forge.ClearRequests();
    // The flags follow a valid run ID, so the error can only come from the flags.
    std::vector<std::string> line = {"run", "logs", "34"};
    line.insert(line.end(), args.begin(), args.end());
    auto o = run(line);
    EXPECT_EQ(o.code, 2) << err;
    EXPECT_THAT(o.err, HasSubstr(err));
    // The recorded requests were cleared for this case, so zero proves that the flags were turned
    // down before any API call.
    EXPECT_EQ(apiRequests(), 0u) << err;
  }
  // A job URL already selects one job, so --failed clashes with it just as it does with --job.
  auto failed = run({"run", "logs", url, "--failed"});
  EXPECT_EQ(failed.code, 2);
  EXPECT_THAT(failed.err, HasSubstr("--failed cannot be combined with the URL of job 812"));

  // The URL's job, named by number or by a name that is that job.
  forge.Route(
      "GET", logsJobsPath,
      Reply::Json(200, jobs({job(812, "build", "completed", "success"), job(813, "test", "completed", "success")})));
  forge.Route("GET", logPath, Reply::Text(200, "b\n"));
  EXPECT_EQ(run({"run", "logs", url, "--job", "812"}).out, "b\n");
  EXPECT_EQ(run({"run", "logs", url, "--job", "build"}).out, "b\n");
  // The run does have a job named test, number 813. The error therefore comes from its differing
  // from the URL's job, not from an unknown name.
  auto other = run({"run", "logs", url, "--job", "test"});
  EXPECT_EQ(other.code, 2);
  EXPECT_THAT(other.err, HasSubstr("--job test cannot be combined with the URL of job 812"));
}

// With --failed the successful job is left out, and of the failed job only the lines that fall
// within its failed step are printed.
TEST_F(Actions, RunLogsFailedSteps) {
  // Step times have whole seconds while log lines carry fractions. The failed step runs from
  // second 5 to second 9, and the gap after second 4 belongs to neither step.
  const std::string steps = R"([{"number":1,"name":"Setup","conclusion":"success","started_at":"2024-05-01T10:00:00Z",
    "completed_at":"2024-05-01T10:00:04Z"},{"number":2,"name":"Run tests","conclusion":"failure",
    "started_at":"2024-05-01T10:00:05Z","completed_at":"2024-05-01T10:00:09Z"}])";
  forge.Route(
      "GET", logsJobsPath,
      Reply::Json(200, jobs({job(812, "build", "completed", "success"), job(813, "test", "completed", "failure", steps),
                             job(814, "lint", "completed", "canceled")})));
  // The line at 04.9 comes before the failed step and is dropped. The one at 09.999 still belongs
  // to it, because an end of 09 covers that whole second, and the one at 10 is past it. The line
  // without a timestamp goes with the line before it.
  forge.Route("GET", "/api/v1/repos/o/w/actions/jobs/813/logs",
              Reply::Text(200,
                          "2024-05-01T10:00:04.9Z setup\n2024-05-01T10:00:05.000Z fail 1\ncontinued\n"
                          "2024-05-01T10:00:09.999Z fail 2\n2024-05-01T10:00:10Z after\n"));
  auto o = run({"run", "logs", "34", "--failed"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "fail 1\ncontinued\nfail 2\n");
  EXPECT_THAT(o.err, HasSubstr("test (job 813), failed steps: Run tests"));
  // The successful job's log must not even be fetched.
  EXPECT_EQ(forge.Count("GET", logPath), 0u);

  // With just a successful job left, there is nothing to select, and the command fails instead of
  // printing nothing.
  forge.Route("GET", logsJobsPath, Reply::Json(200, jobs({job(812, "build", "completed", "success")})));
  auto none = run({"run", "logs", "34", "--failed"});
  EXPECT_EQ(none.code, 1);
  EXPECT_THAT(none.err, HasSubstr("run 34 has no failed or canceled jobs"));
}

TEST_F(Actions, RunLogsWithoutLogs) {
  // These jobs are written out by hand because job() always sets a start time. Job 812 has none,
  // so it counts as not started; job 813 has one, but its log answers 404. Each gets its own note,
  // and as no log was printed the exit code is 1.
  forge.Route("GET", logsJobsPath,
              Reply::Json(200, jobs({R"({"id":812,"name":"build","status":"queued"})",
                                     R"({"id":813,"name":"gone","status":"completed","conclusion":"success",
                                         "started_at":"2024-05-01T10:00:00Z"})"})));
  forge.Route("GET", "/api/v1/repos/o/w/actions/jobs/813/logs", Reply::Json(404, R"({"message":"expired"})"));
  auto o = run({"run", "logs", "34"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("build (job 812): not started yet"));
  EXPECT_THAT(o.err, HasSubstr("gone (job 813): logs unavailable"));
  EXPECT_THAT(o.err, HasSubstr("run 34 has no logs: none of the selected jobs has started"));
}

TEST_F(Actions, RunLogsArchive) {
  // The explicit lengths keep the zero byte, at which a plain C string would end. The comparisons
  // below thus show that binary content arrives unchanged.
  const std::string bytes = std::string("PK\x03\x04", 4) + std::string("\0\xff zip", 5);
  forge.Route("GET", "/api/v1/repos/o/w/actions/runs/34/logs", Reply::Text(200, bytes));
  const std::string dir = h.dir.Join("out");
  auto o = run({"run", "logs", "34", "--dir", dir});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(readFile(dir + "/run-34-logs.zip"), bytes);
  // The file now exists, so the same command is a usage error until the user says whether to
  // replace or keep it.
  auto again = run({"run", "logs", "34", "--dir", dir});
  EXPECT_EQ(again.code, 2);
  // clang-format off
  EXPECT_THAT(again.err, HasSubstr(dir + "/run-34-logs.zip already exists; pass --clobber to replace it or "
                                          "--skip-existing to keep it"));
  // clang-format on
  forge.ClearRequests();
  EXPECT_EQ(run({"run", "logs", "34", "--dir", dir, "--skip-existing"}).code, 0);
  // Keeping the existing file must also save the download: no request for the archive since the
  // requests were cleared.
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/w/actions/runs/34/logs"), 0u);
  // With "-" the archive goes to stdout as it is, and the usual download message is left out.
  auto piped = run({"run", "logs", "34", "--output", "-"});
  EXPECT_EQ(piped.out, bytes);
  EXPECT_THAT(piped.err, Not(HasSubstr("Downloaded")));
}

// Two polls: the log grows, then the job completes.
TEST_F(Actions, RunLogsFollow) {
  forge.RouteSequence("GET", logsJobsPath,
                      {Reply::Json(200, jobs({job(812, "build", "in_progress", "")})),
                       Reply::Json(200, jobs({job(812, "build", "in_progress", "")})),
                       Reply::Json(200, jobs({job(812, "build", "completed", "success")}))});
  // The second reply repeats the log from its start, as a growing log does. Output without
  // duplicates shows that the follower skips what it has already handled, and that the cut "tw"
  // comes out once, as "two".
  forge.RouteSequence(
      "GET", logPath,
      {Reply::Text(200, "2024-05-01T10:00:00Z one\n2024-05-01T10:00:01Z tw"),
       Reply::Text(200, "2024-05-01T10:00:00Z one\n2024-05-01T10:00:01Z two\n2024-05-01T10:00:02Z three")});
  auto o = run({"run", "logs", "34", "--follow", "--interval", "1s"});
  EXPECT_EQ(o.code, 0) << o.err;
  // The log's last line has no newline, yet following it ends the output with one.
  EXPECT_EQ(o.out, "one\ntwo\nthree\n");
  EXPECT_EQ(forge.Count("GET", logPath), 2u);
}

TEST(RunLogs, LineHandling) {
  // rest is the line without its timestamp and the one space after it; the line ending stays, even
  // when nothing else is left. Seven fraction digits are accepted, but ten are not, and such a
  // line comes back whole.
  struct Case {
    std::string line, rest;
    bool stamped;
  } stamps[] = {
      {"2024-05-01T10:00:00.1234567Z Building\n", "Building\n", true},
      {"2024-05-01T10:00:00Z\r\n", "\r\n", true},
      {"2024-05-01T10:00:00+02:00 x", "x", true},
      {"2024-05-01T10:00:00.1234567890Z ten digits\n", "2024-05-01T10:00:00.1234567890Z ten digits\n", false},
      {"plain line\n", "plain line\n", false},
      {"\n", "\n", false},
  };
  for (const auto& c : stamps) {
    // A zero time is how logTimestamp reports that the line has no timestamp.
    auto [t, rest] = logTimestamp(c.line);
    EXPECT_EQ(rest, c.rest) << c.line;
    EXPECT_EQ(!t.IsZero(), c.stamped) << c.line;
  }

  std::string ten;
  // The modulo keeps the seconds to one digit, so the tenth line is stamped 10:00:00, earlier than
  // the others. A tail must therefore count lines and not compare times.
  for (int i = 1; i <= 10; ++i) ten += fmt::format("2024-05-01T10:00:0{}Z l{}\n", i % 10, i);
  struct Tail {
    std::int64_t tail;
    std::string log, out;
  } tails[] = {{3, ten, "l8\nl9\nl10\n"}, {3, "a\nb", "a\nb"}, {0, "a\nb", "a\nb"}};
  // Three of ten lines gives l8 to l10. A log shorter than the tail is printed whole, and 0 sets
  // no limit. A last line without a newline stays without one.
  for (const auto& c : tails) {
    terminal::Buffer out;
    auto body = services::BytesStream(c.log);
    ASSERT_FALSE(copyLog(out, *body, logOptions{.tail = c.tail}, {}));
    EXPECT_EQ(out.String(), c.out) << c.tail;
  }
}

// What one read brings leaves in one write; a line cut between reads is
// joined before its timestamp comes off.
TEST(RunLogs, OneWritePerRead) {
  // Each Read returns bytes from one piece only, so the test controls where reads end. A piece
  // larger than the buffer is spread over several reads. Pieces must not be empty, since a read of
  // zero bytes means the end.
  struct pieces : services::Stream {
    std::vector<std::string> left;
    Result<std::size_t> Read(char* buf, std::size_t n) override {
      if (left.empty()) return std::size_t{0};
      std::string& p = left.front();
      const std::size_t k = std::min(n, p.size());
      std::memcpy(buf, p.data(), k);
      p.erase(0, k);
      // A used-up piece must go at once, or the next read would return zero and end the stream
      // early.
      if (p.empty()) left.erase(left.begin());
      return k;
    }
  };
  // Keeps the writes apart, where a Buffer would join them and hide how many there were.
  struct counting : terminal::Writer {
    std::vector<std::string> writes;
    Error Write(std::string_view p) override {
      writes.emplace_back(p);
      return {};
    }
  };
  std::string many;
  for (int i = 0; i < 1000; ++i) many += fmt::format("2024-05-01T10:00:00Z line {}\n", i);
  // The first case is 29,890 bytes (1000 lines of 27 bytes plus 2890 digits), all expected from
  // one read. In the second, the cut "2024-05-" is held back until the next read completes it, and
  // "c" leaves by itself at the end of the stream. In the third, nothing is written until the
  // newline arrives.
  struct Case {
    std::vector<std::string> reads, writes;
  } cases[] = {
      {{many}, {[] {
         std::string s;
         for (int i = 0; i < 1000; ++i) s += fmt::format("line {}\n", i);
         return s;
       }()}},
      {{"2024-05-01T10:00:00Z a\n2024-05-", "01T10:00:01Z b\n2024-05-01T10:00:02Z c"}, {"a\n", "b\n", "c"}},
      {{"2024-05-01T10:00:00Z one long", " line", " ends\n"}, {"one long line ends\n"}},
  };
  for (const auto& c : cases) {
    pieces body;
    body.left = c.reads;
    counting out;
    ASSERT_FALSE(copyLog(out, body, logOptions{}, {}));
    // The first case's input is about 30 KB, so the failure message shows just its beginning.
    EXPECT_EQ(out.writes, c.writes) << c.reads.front().substr(0, 40);
  }
}

// Wherever the pieces of a log are cut, the lines print the same, each
// piece's whole lines in one write.
TEST(RunLogs, LinesCutAnywherePrintTheSame) {
  // Returns at most `most` bytes per read, and zero once `at` reaches the end. `most` must be at
  // least 1, or the first read would already look like the end.
  struct sliced : services::Stream {
    std::string log;
    std::size_t at = 0, most = 1;
    Result<std::size_t> Read(char* buf, std::size_t n) override {
      const std::size_t k = std::min({n, most, log.size() - at});
      std::memcpy(buf, log.data() + at, k);
      at += k;
      return k;
    }
  };
  const std::string log =
      "2024-05-01T10:00:00.1234567Z Building\nplain line\n\n2024-05-01T10:00:01Z\r\n"
      "2024-05-01T10:00:02+02:00  indented\n2024-05-01t10:00:03Z lower\n2024-05-01T10:00:04.5Z last";
  // Only one space goes with a timestamp, so " indented" keeps its second one. A lowercase t does
  // not make a timestamp, and a line holding nothing but a timestamp keeps its "\r\n".
  const std::string shown = "Building\nplain line\n\n\r\n indented\n2024-05-01t10:00:03Z lower\nlast";
  // Goes from single bytes to the whole log at once, so that cuts fall inside timestamps, between
  // "\r" and "\n", and at line ends.
  for (std::size_t most = 1; most <= log.size(); ++most) {
    sliced body;
    body.log = log;
    body.most = most;
    terminal::Buffer out;
    ASSERT_FALSE(copyLog(out, body, logOptions{}, {}));
    EXPECT_EQ(out.String(), shown) << "pieces of " << most;
  }
}

// A body that hands its bytes over where they lie is never read into a
// buffer of the printer's own.
TEST(RunLogs, PiecesHandedOverAreNotReadAgain) {
  // Read fails on purpose: if copyLog used it instead of WriteTo, the error would surface in the
  // assertion below.
  struct handedOver : services::Stream {
    std::vector<std::string> pieces;
    Result<std::size_t> Read(char*, std::size_t) override { return Fail(errors::New("read into a buffer")); }
    // Stops at the first error of the sink and otherwise returns the number of bytes handed over.
    Result<std::int64_t> WriteTo(const Sink& sink) override {
      std::int64_t n = 0;
      for (const auto& p : pieces) {
        if (Error err = sink(p)) return Fail(err);
        n += static_cast<std::int64_t>(p.size());
      }
      return n;
    }
  };
  struct counting : terminal::Writer {
    std::vector<std::string> writes;
    Error Write(std::string_view p) override {
      writes.emplace_back(p);
      return {};
    }
  };
  const std::vector<std::string> pieces = {"2024-05-01T10:00:00Z a\n2024-05-01T10:0", "0:01Z b\nc\n", "d"};
  // With timestamps kept, nothing has to be inspected and the pieces pass through as they came,
  // half lines included. Without them, the cut second line waits for its remainder and leaves
  // together with "c".
  for (const bool timestamps : {false, true}) {
    handedOver body;
    body.pieces = pieces;
    counting out;
    ASSERT_FALSE(copyLog(out, body, logOptions{.timestamps = timestamps}, {}));
    const std::vector<std::string> stripped = {"a\n", "b\nc\n", "d"};
    EXPECT_EQ(out.writes, timestamps ? pieces : stripped);
  }
}

TEST(RunLogs, PrefixWriterMakesLines) {
  // A prefix appears once per line, however the line was cut: "a\nb" and then "c\n" give
  // "build\ta" and "build\tbc". With no prefix and timestamps kept, the pieces pass through and no
  // newline is added.
  struct Case {
    std::string prefix;
    bool timestamps;
    std::vector<std::string> pieces;
    std::string out;
  } cases[] = {
      {"", false, {"2024-05-01T10:00:00Z he", "llo\n2024-05-01T10:00:01Z x"}, "hello\nx\n"},
      {"build\t", true, {"a\nb", "c\n", "d"}, "build\ta\nbuild\tbc\nbuild\td\n"},
      {"build\t", false, {"2024-05-01T10:00:00Z a\n", "b"}, "build\ta\nbuild\tb\n"},
      {"", true, {"a", "b"}, "ab"},
  };
  for (const auto& c : cases) {
    terminal::Buffer out;
    prefixWriter w(out, c.prefix, c.timestamps);
    for (const auto& p : c.pieces) ASSERT_FALSE(w.Write(p));
    // Flush completes a last line that came without a newline; without it, "d" in the second case
    // would lack its line end.
    ASSERT_FALSE(w.Flush());
    EXPECT_EQ(out.String(), c.out);
  }
}

}  // namespace
}  // namespace vn::app
