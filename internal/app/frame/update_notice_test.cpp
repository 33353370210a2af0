/*
 * Runs commands through a harness with a fixed clock, executable path, environment and state file,
 * then checks whether stderr carries the new-release lines and what the state file holds
 * afterwards. One test walks a table of stored states, another holds the lookup's client factory
 * at a gate until the command has returned, and the last calls the lookup and the state encoding
 * directly. Requests go to a fake forge, so results depend only on the JSON and times written
 * here.
 */
#include "internal/app/frame/update_notice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using testing::Reply;

// Nothing here checks that the text parsed, so pass well-formed RFC 3339 literals. The cast brings
// the parsed time to SystemTime's own tick.
SystemTime at(const std::string& rfc3339) {
  auto t = data::ParseTime(rfc3339);
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(t.At().time_since_epoch()));
}

// Starts from settings under which a notice may appear: both streams terminals, notices on, the
// clock at noon on 10 May 2026. A test then changes one of them to see the notice stay away.
struct NoticeHarness : Harness {
  std::string exe = "/opt/vn/bin/vn";
  NoticeHarness() {
    outTTY = errTTY = true;
    updateNotices = true;
    now = at("2026-05-10T12:00:00Z");
    customize = [this](Dependencies& d) {
      // Reads exe through this at call time, so a test may set it after construction; the harness
      // must stay where it was built.
      d.Executable = [this]() -> Result<std::string> { return exe; };
      // A lookup, if one starts, asks the fake forge, never the release instance.
      d.Client = [url = forge().URL()](const std::string&, const std::string& token, bool insecure) {
        return transport::New(url, token, insecure);
      };
    };
  }
  void state(const std::string& json) { dir.Write("data/update-check.json", json); }
  // Gives "" for a file that cannot be read, so a missing state compares as empty text.
  std::string state() { return dir.Read("data/update-check.json").value_or(""); }
};

TEST(UpdateNotice, FromTheStoredState) {
  // Checked one hour before the harness's clock and without notified_at, so nobody has been told
  // yet.
  const std::string fresh = R"({"checked_at":"2026-05-10T11:00:00Z","latest":"99.0.0"})";
  // Fields a row leaves out keep these defaults, so a row without a last value expects silence.
  // The two notified_at rows fix the edge of the day: 12:00:01 the day before is 23:59:59 ago and
  // stays silent, 12:00:00 is exactly 24 hours ago and notifies again.
  struct Case {
    const char* name;
    std::string stored;
    std::vector<std::string> args;
    bool outTTY = true;
    std::map<std::string, std::string> env{};
    std::string exe = "/opt/vn/bin/vn";
    bool notified = false;
  } cases[] = {
      // clang-format off
      {"newer release", fresh, {"version"}, true, {}, "/opt/vn/bin/vn", true},
      {"piped", fresh, {"version"}, false},
      {"in CI", fresh, {"version"}, true, {{"CI", "1"}}},
      {"turned off", fresh, {"version"}, true, {{"VORNA_CLI_NO_UPDATE_NOTIFIER", "1"}}},
      {"vn upgrade itself", fresh, {"upgrade", "--version", "2.0.0", "--yes"}, true},
      {"a failed command", fresh, {"version", "x"}, true},
      {"same version", R"({"checked_at":"2026-05-10T11:00:00Z","latest":"2.0.0"})", {"version"}},
      {"not a release version", R"({"checked_at":"2026-05-10T11:00:00Z","latest":"99"})", {"version"}},
      {"told within the day",
       R"({"checked_at":"2026-05-10T11:00:00Z","latest":"99.0.0","notified_at":"2026-05-09T12:00:01Z"})",
       {"version"}},
      {"told a day ago",
       R"({"checked_at":"2026-05-10T11:00:00Z","latest":"99.0.0","notified_at":"2026-05-09T12:00:00Z"})",
       {"version"}, true, {}, "/opt/vn/bin/vn", true},
      {"brew, published two hours ago",
       R"({"checked_at":"2026-05-10T11:00:00Z","latest":"99.0.0","published_at":"2026-05-10T10:00:00Z"})",
       {"version"}, true, {}, "/usr/local/Cellar/vorna-cli/2.0.0/bin/vn"},
      {"system package", fresh, {"version"}, true, {}, "/usr/bin/vn", true},
      // clang-format on
  };
  for (const auto& c : cases) {
    // A new harness for each row keeps one row's saved state from reaching the next.
    NoticeHarness h;
    h.outTTY = c.outTTY;
    h.env = c.env;
    // Set after env is replaced, or the assignment would drop it; the exact comparison of stderr
    // below needs text without colour codes.
    h.env["NO_COLOR"] = "1";
    h.exe = c.exe;
    h.state(c.stored);
    auto o = h.run(c.args);
    const std::string after = h.state();
    if (!c.notified) {
      // Searches for the phrase instead of expecting an empty stderr, since a failed command
      // prints its own error there.
      EXPECT_EQ(o.err.find("A new release"), std::string::npos) << c.name << o.err;
      // A notice held back must not be recorded as given, so the file stays the same byte for
      // byte.
      EXPECT_EQ(after, c.stored) << c.name;
      continue;
    }
    EXPECT_EQ(o.code, 0) << c.name << o.err;
    std::string line = c.exe == "/usr/bin/vn" ? "Upgrade it with your package manager." : "To upgrade, run: vn upgrade";
    // Compares all of stderr, including the blank line that sets the notice apart.
    EXPECT_EQ(o.err, "\nA new release of vn is available: 2.0.0 → 99.0.0\n" + line + "\n") << c.name;
    auto saved = decodeUpdateState(after);
    EXPECT_EQ(saved.Latest, "99.0.0") << c.name;
    // Telling the user stamps the harness's now, while checked_at keeps its 11:00, as telling is
    // not a new lookup.
    EXPECT_EQ(data::FormatTime(saved.NotifiedAt, data::RFC3339), "2026-05-10T12:00:00Z") << c.name;
    EXPECT_EQ(data::FormatTime(saved.CheckedAt, data::RFC3339), "2026-05-10T11:00:00Z") << c.name;
  }
}

// The lookup does not hold the command up: it may still be building its
// client when the command and its application have gone, so it builds it
// with the factory the run was given and nothing of the application.
TEST(UpdateNotice, LookupOutlivesTheApplication) {
  // mu guards both flags. One condition variable serves both directions: the lookup reports
  // entered, the test answers with open.
  struct gate {
    std::mutex mu;
    std::condition_variable cv;
    bool entered = false, open = false;
  };
  auto g = std::make_shared<gate>();
  // Watches the gate without keeping it alive, so it expires once the last copy of the factory is
  // gone.
  std::weak_ptr<gate> held = g;
  NoticeHarness h;
  // The factory holds g and url by value and nothing of h, because it may run after the
  // application has ended.
  h.adjust = [g, url = h.forge().URL()](Dependencies& d) {
    d.Client = [g, url](const std::string&, const std::string& token, bool insecure) {
      std::unique_lock lock(g->mu);
      g->entered = true;
      g->cv.notify_all();
      // The limit lets the lookup thread end even if the test stops before opening the gate.
      g->cv.wait_for(lock, std::chrono::seconds(10), [&] { return g->open; });
      return transport::New(url, token, insecure);
    };
  };
  // No state file has been written, so a lookup is due.
  auto o = h.run({"version"});
  EXPECT_EQ(o.code, 0) << o.err;
  // The harness's adjust holds g as well; unless it is dropped, held could not expire.
  h.adjust = nullptr;
  {
    // The lock's block closes before g.reset(), so the mutex is released while the gate still
    // exists.
    std::unique_lock lock(g->mu);
    ASSERT_TRUE(g->cv.wait_for(lock, std::chrono::seconds(10), [&] { return g->entered; }));
    g->open = true;
    g->cv.notify_all();
  }
  // Any references left now belong to the factory's remaining copies; the poll gives them 1000
  // waits of 10 ms, about ten seconds.
  g.reset();
  // The lookup has ended once nothing holds its factory.
  for (int i = 0; i < 1000 && !held.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(held.expired());
}

TEST(UpdateNotice, LatestReleaseAndState) {
  testing::FakeForge forge;
  forge.Route("GET", "/api/v1/repos/vorna/vn/releases/latest",
              Reply::Json(200, R"({"id":1,"tag_name":"v2.1.0","html_url":"https://x/r/v2.1.0",)"
                               R"("published_at":"2026-05-01T08:00:00Z"})"));
  auto url = forge.URL();
  clientFactory client = [url](const std::string&, const std::string& token, bool insecure) {
    return transport::New(url, token, insecure);
  };
  // The time passed in becomes checked_at, and the tag v2.1.0 is stored without its v.
  auto s = latestRelease(Context::Background(), client, at("2026-05-10T12:00:00Z"));
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->Latest, "2.1.0");
  EXPECT_EQ(s->URL, "https://x/r/v2.1.0");
  // Compared as text, so key order counts; notified_at is left out while it is unset.
  EXPECT_EQ(encodeUpdateState(*s),
            R"({"checked_at":"2026-05-10T12:00:00Z","latest":"2.1.0","url":"https://x/r/v2.1.0",)"
            R"("published_at":"2026-05-01T08:00:00Z"})");
  EXPECT_EQ(encodeUpdateState(decodeUpdateState(encodeUpdateState(*s))), encodeUpdateState(*s));
  // Unreadable text decodes to an empty state instead of failing. Its zero time is still written
  // as checked_at, in year 1, while the other empty fields are left out.
  EXPECT_EQ(encodeUpdateState(decodeUpdateState("not json")), R"({"checked_at":"0001-01-01T00:00:00Z"})");

  testing::TempDir d;
  // An Error that tests false means success. The data directory does not exist yet, so saving has
  // to create it.
  ASSERT_FALSE(saveUpdateState(d.Join("data"), *s));
  struct stat st {};
  ASSERT_EQ(::stat(d.Join("data/update-check.json").c_str(), &st), 0);
  // The mask drops the file type bits; only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace vn::app
