// --jq in the built program: what its memory holds for a large result, and
// programs answered as the jq program built on the same library answers
// them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/vn/spawn_support_test.h"
#include "internal/testing/process.h"
#include "internal/testing/sanitizer.h"
#include "internal/testing/tree.h"

namespace vn {
namespace {

std::string binary() { return testing::binaryDir() / "vn"; }

// vn's own memory beside a result: the program, its libraries, the engine's
// start and the pieces of output on their way.
constexpr long kMarginKB = 24 * 1024;

struct Peak {
  bool exited = false;
  int code = -1;
  long peakKB = 0;
};

// Runs `args` with its output read piece by piece by `read`; its exit and
// the most memory it held.
Peak runReading(const std::vector<std::string>& args, const testing::EnvMap& env,
                const std::function<void(std::string_view)>& read) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  execLine line(args, env);
  const pid_t pid = line.start(fds[1]);
  ::close(fds[1]);
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fds[0], buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    read(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  ::close(fds[0]);
  Peak p;
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return p;
  p.exited = WIFEXITED(status);
  p.code = p.exited ? WEXITSTATUS(status) : -1;
  p.peakKB = usage.ru_maxrss;
  return p;
}

// One string result goes out as it is formatted: the output is the result
// to the byte, and vn holds little more than the engine's own copy of it.
TEST(BinaryJq, LargeStringResultAddsLittleToItsSize) {
  if (vn::testing::kAddressSanitizer) GTEST_SKIP() << "a sanitized build's memory is no measure";
  constexpr std::size_t kUnits = 40'000'000;
  struct Case {
    std::string program, head, unit, tail;
  } cases[] = {
      {"\"x\" * 4e7", "", "x", "\n"},
      {"[\"x\" * 4e7]", "[\"", "x", "\"]\n"},
      {"\"\\u00e9\" * 4e7", "", "\xc3\xa9", "\n"},
  };
  testing::TempDir home;
  const auto env = testing::IsolatedEnv(home.path());
  for (const auto& c : cases) {
    const std::size_t size = c.head.size() + kUnits * c.unit.size() + c.tail.size();
    std::size_t at = 0, wrong = 0;
    auto check = [&](std::string_view piece) {
      for (char ch : piece) {
        char want;
        if (at < c.head.size()) {
          want = c.head[at];
        } else if (at < size - c.tail.size()) {
          want = c.unit[(at - c.head.size()) % c.unit.size()];
        } else if (at < size) {
          want = c.tail[at - (size - c.tail.size())];
        } else {
          want = 0;
        }
        if (ch != want) ++wrong;
        ++at;
      }
    };
    auto p = runReading({binary(), "config", "list", "--json", "color", "--jq", c.program}, env, check);
    ASSERT_TRUE(p.exited) << c.program;
    EXPECT_EQ(p.code, 0) << c.program;
    EXPECT_EQ(at, size) << c.program;
    EXPECT_EQ(wrong, 0u) << c.program;
    const long resultKB = static_cast<long>(size / 1024);
    EXPECT_LE(p.peakKB, resultKB + resultKB / 4 + kMarginKB)
        << c.program << ": " << p.peakKB << " KB at the peak for a result of " << resultKB << " KB";
  }
}

// What the jq program answers on this machine, --jq answers alike: programs
// that build large values, recurse deep and finish.
TEST(BinaryJq, AnswersWhatJqAnswers) {
  if (vn::testing::kAddressSanitizer) GTEST_SKIP() << "these take more memory than a sanitized build has room for";
  const char* programs[] = {
      "[range(3e7)] | length",
      "\"x\" * 3e8 | length",
      "[range(2e6) | tostring] | add | length",
      "\"ab\" * 1e7 | explode | length",
      "[range(5e6)] | tojson | fromjson | length",
      "[range(1e6) | {a: ., b: [.]}] | map(.b[0]) | add",
      "reduce range(1e6) as $i ({}; .[$i % 100000 | tostring] += 1) | length",
      "def f: if . < 1e6 then (. + 1 | f) + 0 else . end; 0 | f",
  };
  testing::TempDir home;
  testing::RunOptions vnRun;
  vnRun.env = testing::IsolatedEnv(home.path());
  vnRun.timeout = std::chrono::seconds(300);
  testing::RunOptions jqRun = vnRun;
  for (const char* program : programs) {
    jqRun.args = {"-nc", program};
    auto want = testing::RunCommand(VN_TEST_JQ, jqRun);
    ASSERT_EQ(want.exit_code, 0) << program << ": " << want.err;
    vnRun.args = {"config", "list", "--json", "color", "--jq", program};
    auto got = testing::RunCommand(binary(), vnRun);
    EXPECT_EQ(got.exit_code, 0) << program << ": " << got.err;
    EXPECT_EQ(got.out, want.out) << program;
    EXPECT_EQ(got.err, "") << program;
  }

  // Where jq's program aborts (its evaluation stack may not pass 2 GiB), vn
  // ends the run with an error and exits as for any other.
  jqRun.args = {"-n", "def f: 1 + f; f"};
  auto aborted = testing::RunCommand(VN_TEST_JQ, jqRun);
  EXPECT_EQ(aborted.signal, SIGABRT);
  vnRun.args = {"config", "list", "--json", "color", "--jq", "def f: 1 + f; f"};
  auto failed = testing::RunCommand(binary(), vnRun);
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_TRUE(failed.err.ends_with("Error: evaluate --jq: the engine could not get more memory for the program\n"))
      << failed.err;
}

}  // namespace
}  // namespace vn
