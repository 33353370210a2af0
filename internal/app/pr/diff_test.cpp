/*
 * Drives whole `pr diff` and `commit diff` runs against a fake forge and checks the output, the
 * exit code and the requests made. The PullDiff tests share a fixture that already serves the
 * repository, and each adds the routes it needs. The DiffStream test holds back part of an answer
 * and looks at the output while the command, on a second thread, still waits for the rest.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <span>
#include <thread>

#include "internal/app/frame/app_test_support.h"
#include "internal/terminal/pager.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using vn::testing::Reply;

// cmd/run.go with 10 lines added and 2 removed, README.md with one added,
// and a binary logo.png; carriage returns and a missing final line end kept.
std::string sampleDiff() {
  // The counts in the first hunk header fit its lines: 4 old ones are "package main", two removed
  // and "end"; 12 new ones are "package main", ten added and "end". A change to the loop has to be
  // carried into that header and into the totals expected below.
  std::string d =
      "diff --git a/cmd/run.go b/cmd/run.go\nindex 1..2 100644\n--- a/cmd/run.go\n+++ b/cmd/run.go\n"
      "@@ -1,4 +1,12 @@\n package main\n-old one\r\n-old two\n";
  for (int i = 0; i < 10; ++i) d += "+new " + std::to_string(i) + "\n";
  d += " end\ndiff --git a/README.md b/README.md\n--- a/README.md\n+++ b/README.md\n@@ -1 +1,2 @@\n # r\n+more\n"
       "diff --git a/logo.png b/logo.png\nindex 3..4 100644\nBinary files a/logo.png and b/logo.png differ\n"
       "diff --git a/z b/z\n--- a/z\n+++ b/z\n@@ -1 +1 @@\n-\x01a\n+b\n\\ No newline at end of file";
  return d;
}

struct PullDiff : ::testing::Test {
  Harness h;
  void SetUp() override { serveRepository(h.forge(), h); }
};

TEST_F(PullDiff, PipedIsByteForByteAndSummariesCount) {
  const std::string diff = sampleDiff();
  h.forge().Route("GET", "/api/v1/repos/o/r/pulls/13.diff", Reply::Text(200, diff));
  auto raw = h.run({"pr", "diff", "13", "-R", "o/r"});
  ASSERT_EQ(raw.code, 0) << raw.err;
  // An exact comparison: a lost \r or \x01, or a line end added after the last line, fails here.
  EXPECT_EQ(raw.out, diff);

  auto stat = h.run({"pr", "diff", "13", "-R", "o/r", "--stat", "--exclude", "z"});
  ASSERT_EQ(stat.code, 0) << stat.err;
  // With z excluded, 10 + 1 lines are added and 2 removed. The binary logo.png counts as a changed
  // file but adds nothing to the line totals.
  EXPECT_EQ(stat.out,
            " cmd/run.go | 12 ++++++++++--\n README.md  |  1 +\n logo.png   | Bin\n"
            " 3 files changed, 11 insertions(+), 2 deletions(-)\n");

  auto only = h.run({"pr", "diff", "13", "-R", "o/r", "--path", "*.md"});
  EXPECT_EQ(only.out,
            "diff --git a/README.md b/README.md\n--- a/README.md\n+++ b/README.md\n@@ -1 +1,2 @@\n # r\n+more\n");

  auto none = h.run({"pr", "diff", "13", "-R", "o/r", "--path", "nothing/", "--stat"});
  EXPECT_EQ(none.code, 0);
  // A filter that matches nothing is still a success; the notice goes to the error stream, so a
  // pipe receives no stray text.
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("no changed file matches --path and --exclude"), std::string::npos) << none.err;

  auto colored = h.run({"pr", "diff", "13", "-R", "o/r", "--color", "always"});
  EXPECT_NE(colored.out.find("\x1b[32m+more\x1b[0m\n"), std::string::npos);
  // The control character in z reaches a pipe unchanged, as checked above, but must not show up in
  // colored output.
  EXPECT_EQ(colored.out.find('\x01'), std::string::npos);
}

TEST_F(PullDiff, NameOnlyReadsTheFileListUnlessFiltered) {
  h.forge().Route("GET", "/api/v1/repos/o/r/pulls/13/files", Reply::Json(200, "[]"));
  // The names are on page 1; the broader route above answers with an empty list.
  h.forge().Expect("GET", "/api/v1/repos/o/r/pulls/13/files?page=1",
                   Reply::Json(200, R"([{"filename":"cmd/run.go"},{"filename":"README.md"}])"));
  auto names = h.run({"pr", "diff", "13", "-R", "o/r", "--name-only"});
  ASSERT_EQ(names.code, 0) << names.err;
  EXPECT_EQ(names.out, "cmd/run.go\nREADME.md\n");
  // Shows that the names came from the file list alone, without a request for the diff.
  EXPECT_EQ(h.forge().Count("GET", "/api/v1/repos/o/r/pulls/13.diff"), 0u);

  // The filtered run takes its names from the diff, so the diff has to be served from here on.
  h.forge().Route("GET", "/api/v1/repos/o/r/pulls/13.diff", Reply::Text(200, sampleDiff()));
  auto filtered = h.run({"pr", "diff", "13", "-R", "o/r", "--name-only", "--path", "cmd/"});
  EXPECT_EQ(filtered.out, "cmd/run.go\n");
}

TEST_F(PullDiff, FlagErrorsComeBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> flags;
    std::string message;
  };
  const Case cases[] = {
      {{"--stat", "--name-only"}, "--name-only, --name-status and --stat cannot be combined"},
      {{"--path", ""}, "--path and --exclude require a pattern"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"pr", "diff", "13", "-R", "o/r"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto got = h.run(args);
    EXPECT_EQ(got.code, 2) << c.message;
    EXPECT_NE(got.err.find(c.message), std::string::npos) << got.err;
  }
  EXPECT_EQ(h.forge().Count("GET", "/api/v1/repos/o/r/pulls/13.diff"), 0u);
}

// Hands the text on as it reads it, as a real pager shows it.
class copyingPager : public terminal::Pager {
 public:
  // An empty read is the end of the text. A read error is returned, so an answer that breaks off
  // is not taken for a complete one.
  Error Page(const Context&, std::string_view, terminal::Reader& text, const terminal::Streams& streams) override {
    char buf[4096];
    for (;;) {
      auto n = text.Read(std::span<char>(buf, sizeof buf));
      if (!n) return n.error();
      if (*n == 0) return Error();
      if (Error err = streams.Out->Write(std::string_view(buf, *n))) return err;
    }
  }
};

TEST(DiffStream, ShowsTheFirstSectionBeforeTheAnswerEnds) {
  // The forge sends half the answer and holds the rest until it stops: what
  // reaches the output by then was written before the answer was read whole.
  std::string diff =
      "diff --git a/a.go b/a.go\n--- a/a.go\n+++ b/a.go\n@@ -1 +1 @@\n-first old\n+first new\n"
      "diff --git a/b.go b/b.go\n--- a/b.go\n+++ b/b.go\n@@ -1,2000 +1,2000 @@\n";
  // These lines come to about 20 KB, so the middle of the answer falls inside b.go: the section of
  // a.go has been sent in full by then, and c.go with its "+last" has not.
  for (int i = 0; i < 2000; ++i) diff += "+line " + std::to_string(i) + "\n";
  diff += "diff --git a/c.go b/c.go\n--- a/c.go\n+++ b/c.go\n@@ -1 +1 @@\n+last\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool terminal;
    std::string path;
    std::string first;
  };
  // The paged case leaves out the line end, because on a terminal the diff is colored and a color
  // reset comes before it.
  const Case cases[] = {
      {"piped, filtered",
       {"pr", "diff", "13", "-R", "o/r", "--exclude", "b.go"},
       false,
       "/api/v1/repos/o/r/pulls/13.diff",
       "+first new\n"},
      {"paged", {"pr", "diff", "13", "-R", "o/r"}, true, "/api/v1/repos/o/r/pulls/13.diff", "+first new"},
      {"commit patch, colored",
       {"commit", "diff", "abc", "-R", "o/r", "--patch", "--color", "always"},
       false,
       "/api/v1/repos/o/r/git/commits/full.patch",
       "\x1b[32m+first new\x1b[0m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own harness, because Stop below ends the forge.
    Harness h;
    serveRepository(h.forge(), h);
    h.forge().Route("GET", "/api/v1/version", Reply::Json(200, R"({"version":"1.23.0"})"));
    h.forge().Route("GET", "/api/v1/repos/o/r/git/commits/abc", Reply::Json(200, R"({"sha":"full"})"));
    auto held = Reply::Text(200, diff);
    held.fault = vn::testing::Fault::kStallMidBody;
    h.forge().Route("GET", c.path, held);
    h.outTTY = c.terminal;
    h.env["VORNA_CLI_PAGER"] = "less";
    // Guards out, which adjust sets during the run while the test thread reads it through written.
    std::mutex mu;
    terminal::WriterPtr out;
    h.adjust = [&](Dependencies& d) {
      d.Pager = std::make_shared<copyingPager>();
      std::lock_guard lk(mu);
      out = d.Streams.Out;
    };
    Outcome got;
    // The run cannot finish while the answer is held, so it needs its own thread for the test to
    // look at the output meanwhile.
    std::thread run([&] { got = h.run(c.args); });
    auto written = [&] {
      std::lock_guard lk(mu);
      auto* b = dynamic_cast<terminal::Buffer*>(out.get());
      // Until adjust has run, out is null, the cast gives null and the output counts as empty.
      return b ? b->String() : std::string();
    };
    bool seen = false;
    // Checks every 5 ms and gives up after 30 seconds, so output that is held back fails the test
    // instead of hanging it.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !seen && std::chrono::steady_clock::now() < until;) {
      seen = written().find(c.first) != std::string::npos;
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Has to come before join: the command waits for the rest of the answer, and join waits for
    // the command.
    h.forge().Stop();
    run.join();
    EXPECT_TRUE(seen) << written();
    // A cut answer must end in an error even though its first part was already shown.
    EXPECT_NE(got.code, 0);
    EXPECT_EQ(got.out.find("last"), std::string::npos);
    // Picks out the filtered case by its last argument; there the excluded section must leave no
    // trace, not even its header.
    if (c.args.back() == "b.go") {
      EXPECT_EQ(got.out.find("b.go"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vn::app
