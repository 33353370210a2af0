/*
 * Tests the helpers that other tests lean on: the terminal screen model, the fake forge as a class
 * and as a program, loopback listeners, process running, temporary directories, scoped environment
 * and git repositories. The HTTP tests talk to the servers over raw sockets through connectTo, get
 * and rawExchange, so they see the exact bytes and whether the server closed the connection, which
 * an HTTP client would hide. Tests of faults tell a dropped connection from a stalled one by
 * RawAnswer's closed flag. Each test builds its own servers and directories and shares no state
 * with the others.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "internal/testing/fake_forge.h"
#include "internal/testing/git_repo.h"
#include "internal/testing/loopback.h"
#include "internal/testing/process.h"
#include "internal/testing/screen.h"
#include "internal/testing/streams.h"
#include "internal/testing/tree.h"

namespace vn::testing {
namespace {

using namespace std::chrono_literals;

// Returns a connected descriptor that the caller must close, or -1 when the connection is refused,
// in which case the socket is already closed.
int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// When closed is false, either the time ran out with the connection still open or no connection
// was made at all; bytes holds what arrived up to then.
struct RawAnswer {
  std::string bytes;
  bool closed = false;  // the server ended the connection
};

// Sends `request` as is and collects what comes back within `wait`.
RawAnswer rawExchange(int port, const std::string& request, std::chrono::milliseconds wait = 2000ms) {
  RawAnswer ans;
  int fd = connectTo(port);
  if (fd < 0) return ans;
  (void)!::write(fd, request.data(), request.size());
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // The time left is worked out afresh on each pass, so `wait` bounds the whole exchange and a
    // server that trickles bytes cannot stretch it.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A reset connection (a negative result) counts as closed just like an orderly end, since a
    // dropped reply may show up as either.
    if (n <= 0) {
      ans.closed = true;
      break;
    }
    ans.bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ans;
}

// Asking for Connection: close makes the server end the connection after its reply, so rawExchange
// returns then instead of sitting out its full wait. Each header line in `extra` must bring its
// own \r\n, because the blank line that ends the request follows directly.
std::string get(const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + extra + "\r\n";
}

// The screen a form's drawing leaves: a frame drawn over the last one
// (cursor up, erase below), a line longer than the width wrapped, styles
// and modes invisible, a sequence split between two writes.
TEST(Screen, ShowsWhatTheTerminalShows) {
  Screen s(10, 4);
  s.Feed("\x1b[?25lfirst\r\nsecond\r\n\x1b[1mthird\x1b[0m");
  // The cursor stands on "third"; one row up is "second", and the erase clears both. The bullet is
  // three bytes but one column, so "new • one" fits in nine. The digits fill the third row, "ab"
  // wraps to the fourth, and the sequence cut after its bracket is finished by the next Feed,
  // which leaves "c" right after "ab".
  s.Feed("\r\x1b[1A\x1b[Jnew \xe2\x80\xa2 one\r\n0123456789ab\x1b[");
  s.Feed("31mc");
  EXPECT_EQ(s.Rows(), (std::vector<std::string>{"first", "new \xe2\x80\xa2 one", "0123456789", "abc"}));
  // At the foot, a line feed scrolls the screen up.
  s.Feed("\r\nlast");
  EXPECT_EQ(s.Text(), "new \xe2\x80\xa2 one\n0123456789\nabc\nlast\n");
}

// The modes a program leaves on: set and reset by number, several in one
// sequence, the cursor read inverted, the keypad by its own escapes.
TEST(Screen, ModesLeftBehind) {
  Screen s(10, 4);
  // Modes 1000 and 1006 share one sequence and must both be recorded. The expected names come back
  // in alphabetical order, not in the order they were switched on.
  s.Feed("\x1b[?1049h\x1b[?1000;1006h\x1b[?2004h\x1b=\x1b[?25l");
  EXPECT_EQ(s.ModesChanged(),
            "alternate screen\napplication keypad\nbracketed paste\ncursor hidden\nmouse encoding\n"
            "mouse reporting\n");
  // The alternate screen was entered with 1049 and is left with 47, so both numbers have to stand
  // for the same mode or it would still be listed as changed.
  s.Feed("\x1b[?1000l\x1b[?1006l\x1b[?2004l\x1b>\x1b[?25h\x1b[?47l");
  EXPECT_EQ(s.ModesChanged(), "");
  // ModeEverOn looks at the history: a mode that has been switched off again still counts.
  EXPECT_TRUE(s.ModeEverOn("alternate screen"));
  EXPECT_FALSE(s.ModeEverOn("application cursor keys"));
}

TEST(FakeForge, RoutesAnswerAndRequestsAreRecorded) {
  FakeForge forge;
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"login":"ann"})"));
  forge.Route("GET", "/api/v1/repos?state=open", Reply::Json(200, "[1]"));
  forge.Route("POST", "/api/v1/echo", [](const RecordedRequest& r) { return Reply::Text(201, "got " + r.body); });
  forge.RouteSequence("GET", "/seq", {Reply::Json(503, "{}"), Reply::Json(200, "{}")});

  auto a = rawExchange(forge.Port(), get("/api/v1/user", "Authorization: token abc\r\nX-Two: 1\r\nX-Two: 2\r\n"));
  EXPECT_NE(a.bytes.find("HTTP/1.1 200"), std::string::npos);
  EXPECT_NE(a.bytes.find(R"({"login":"ann"})"), std::string::npos);
  EXPECT_NE(a.bytes.find("Content-Type: application/json"), std::string::npos);

  // The query must hold the route's parameters; others may come along.
  EXPECT_NE(rawExchange(forge.Port(), get("/api/v1/repos?page=2&state=open")).bytes.find("[1]"), std::string::npos);
  EXPECT_NE(rawExchange(forge.Port(), get("/api/v1/repos?state=closed")).bytes.find("HTTP/1.1 404"), std::string::npos);

  auto p = rawExchange(forge.Port(),
                       "POST /api/v1/echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 5\r\n\r\nhello");
  EXPECT_NE(p.bytes.find("HTTP/1.1 201"), std::string::npos);
  EXPECT_NE(p.bytes.find("got hello"), std::string::npos);

  // The sequence holds two replies but is asked three times: 503, then 200, and the last reply
  // repeats once the list is used up.
  EXPECT_NE(rawExchange(forge.Port(), get("/seq")).bytes.find("HTTP/1.1 503"), std::string::npos);
  EXPECT_NE(rawExchange(forge.Port(), get("/seq")).bytes.find("HTTP/1.1 200"), std::string::npos);
  EXPECT_NE(rawExchange(forge.Port(), get("/seq")).bytes.find("HTTP/1.1 200"), std::string::npos);

  // Escapes in the path are kept as sent.
  rawExchange(forge.Port(), get("/a%2Fb?x=1%202"));

  auto reqs = forge.Requests();
  // The eight are one user request, two for repos, one echo, three for /seq and the escaped path.
  // The two that matched no route are recorded as well, in order of arrival, which the indexes
  // below rely on.
  ASSERT_EQ(reqs.size(), 8u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].path, "/api/v1/user");
  // The name was sent as "Authorization", so this lookup also shows that case does not matter.
  EXPECT_EQ(reqs[0].Header("authorization"), "token abc");
  EXPECT_EQ(reqs[0].HeaderValues("X-Two").size(), 2u);
  // The client sent no such header, so the record must not show one added on the server side.
  EXPECT_FALSE(reqs[0].HasHeader("REMOTE_ADDR"));
  EXPECT_EQ(reqs[1].raw_query, "page=2&state=open");
  EXPECT_EQ(reqs[1].Param("page"), "2");
  EXPECT_EQ(reqs[3].body, "hello");
  EXPECT_EQ(forge.Count("GET", "/seq"), 3u);
  EXPECT_EQ(reqs[7].path, "/a%2Fb");
  // The path stays as sent, but Param decodes its value: "1%202" becomes "1 2".
  EXPECT_EQ(reqs[7].Param("x"), "1 2");
  forge.ClearRequests();
  EXPECT_TRUE(forge.Requests().empty());
}

TEST(FakeForge, ExpectedRoutesStayUnmetUntilReached) {
  FakeForge forge;
  forge.Expect("GET", "/api/v1/user", Reply::Json(200, "{}"));
  forge.Expect("PATCH", "/api/v1/repos/o/r/issues/1?state=closed", Reply::Json(200, "{}"));
  forge.Expect("GET", "/api/v1/shadowed", Reply::Json(200, "{}"));
  forge.Route("GET", "/api/v1/shadowed", Reply::Json(204, ""));
  // Unmet lists the expectations in the order they were made, with the query as it was written.
  EXPECT_EQ(forge.Unmet(),
            (std::vector<std::string>{"GET /api/v1/user", "PATCH /api/v1/repos/o/r/issues/1?state=closed",
                                      "GET /api/v1/shadowed"}));

  EXPECT_NE(rawExchange(forge.Port(), get("/api/v1/user")).bytes.find("HTTP/1.1 200"), std::string::npos);
  // A request the expected route does not match leaves it unmet.
  rawExchange(forge.Port(),
              "PATCH /api/v1/repos/o/r/issues/1?state=open HTTP/1.1\r\nHost: x\r\n"
              "Connection: close\r\nContent-Length: 0\r\n\r\n");
  // The later plain route answers, so the expectation behind it never is.
  EXPECT_NE(rawExchange(forge.Port(), get("/api/v1/shadowed")).bytes.find("HTTP/1.1 204"), std::string::npos);
  // Clearing the log does not touch which expectations were met: the user route stays met and the
  // other two stay unmet.
  forge.ClearRequests();
  EXPECT_EQ(forge.Unmet(),
            (std::vector<std::string>{"PATCH /api/v1/repos/o/r/issues/1?state=closed", "GET /api/v1/shadowed"}));
}

TEST(FakeForge, Faults) {
  FakeForge forge;
  forge.Route("GET", "/drop", Reply::WithFault(Fault::kDrop));
  // The body has 1000 bytes so that the half sent before a mid-body fault, 500, is easy to tell
  // from a full one.
  Reply mid = Reply::Json(200, std::string(1000, 'x'));
  mid.fault = Fault::kDropMidBody;
  forge.Route("GET", "/mid", mid);
  Reply stall = mid;
  stall.fault = Fault::kStallMidBody;
  forge.Route("GET", "/stall", stall);
  forge.Route("GET", "/hang", Reply::WithFault(Fault::kHang));
  Reply slow = Reply::Json(200, "{}");
  slow.delay = 150ms;
  forge.Route("GET", "/slow", slow);
  Reply trickle = Reply::Text(200, "abcdef");
  trickle.chunk_size = 2;
  trickle.chunk_delay = 30ms;
  forge.Route("GET", "/trickle", trickle);

  auto drop = rawExchange(forge.Port(), get("/drop"));
  EXPECT_TRUE(drop.closed);
  EXPECT_EQ(drop.bytes, "");

  auto m = rawExchange(forge.Port(), get("/mid"));
  EXPECT_TRUE(m.closed);
  // The header still announces the full length; only that lets a client notice that the body was
  // cut short.
  EXPECT_NE(m.bytes.find("Content-Length: 1000"), std::string::npos);
  // The search finds the blank line after the headers, and adding 4 steps over its \r\n\r\n to the
  // first byte of the body.
  auto body = m.bytes.substr(m.bytes.find("\r\n\r\n") + 4);
  EXPECT_EQ(body, std::string(500, 'x'));

  // A stalled reply sends the same half as a dropped one but keeps the connection open, so this
  // exchange runs for its whole wait and closed stays false.
  auto s = rawExchange(forge.Port(), get("/stall"), 2000ms);
  EXPECT_FALSE(s.closed);
  EXPECT_EQ(s.bytes.substr(s.bytes.find("\r\n\r\n") + 4), std::string(500, 'x'));

  // A hanging route sends nothing and does not close, so the wait is kept short: all of it is
  // spent.
  auto h = rawExchange(forge.Port(), get("/hang"), 200ms);
  EXPECT_FALSE(h.closed);
  EXPECT_EQ(h.bytes, "");

  // The clock starts before the request is sent, so the measured time includes the whole 150 ms
  // delay.
  auto t0 = std::chrono::steady_clock::now();
  auto sl = rawExchange(forge.Port(), get("/slow"));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 150ms);
  EXPECT_NE(sl.bytes.find("HTTP/1.1 200"), std::string::npos);

  auto tr = rawExchange(forge.Port(), get("/trickle"));
  // Six bytes in pieces of two make three writes. The body arrives as plain "abcdef", so
  // chunk_size only splits the sending and adds no chunk framing to the bytes.
  EXPECT_EQ(tr.bytes.substr(tr.bytes.find("\r\n\r\n") + 4), "abcdef");

  // A hanging request is in the log although it got no answer.
  EXPECT_EQ(forge.Count("GET", "/hang"), 1u);
}

TEST(FakeForge, StopEndsHangingRepliesAndUnreadUploads) {
  auto forge = std::make_unique<FakeForge>();
  forge->Route("GET", "/hang", Reply::WithFault(Fault::kHang));
  forge->HangUnread("PUT", "/upload");
  int fd = connectTo(forge->Port());
  std::string req = get("/hang");
  ASSERT_EQ(::write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  int up = connectTo(forge->Port());
  // Only 1000 of the announced 100000 bytes are sent, so a server that tried to read the body
  // would wait for the rest.
  std::string put = "PUT /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'y');
  ASSERT_EQ(::write(up, put.data(), put.size()), static_cast<ssize_t>(put.size()));
  // Both requests must have reached the forge before Stop, or the test would not show that Stop
  // ends replies in progress.
  ASSERT_TRUE(forge->WaitForRequests(2, 20000ms));
  auto reqs = forge->Requests("PUT", "/upload");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_FALSE(reqs[0].body_read);
  auto t0 = std::chrono::steady_clock::now();
  forge->Stop();
  // The hanging reply has no end of its own, so a Stop that waited for it would not return; the
  // wide limit leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  char c;
  // Zero is an orderly end and a negative result a reset; either shows that the connection was
  // ended without an answer.
  EXPECT_LE(::read(fd, &c, 1), 0);
  ::close(fd);
  ::close(up);
}

// A stopped forge keeps its port: connections are refused, and no other
// server of the run can take the port while the forge lives.
TEST(FakeForge, AStoppedForgeHoldsItsPort) {
  FakeForge forge;
  forge.Stop();
  EXPECT_EQ(connectTo(forge.Port()), -1);
  int other = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(forge.Port()));
  EXPECT_NE(::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(other);
}

TEST(Loopback, ClosedPortRefusesAndListenerHoldsConnections) {
  EXPECT_EQ(connectTo(ClosedPort()), -1);
  LoopbackListener silent;
  // Without a handler the listener neither answers nor closes, so the exchange ends by its 100 ms
  // wait.
  auto a = rawExchange(silent.Port(), get("/"), 100ms);
  EXPECT_FALSE(a.closed);
  EXPECT_EQ(a.bytes, "");
  // The handler takes in the request before it answers, because closing a socket with unread input
  // can reset the connection and lose the reply. It does not close fd itself; the closed flag
  // checked below shows that the connection ends once it returns.
  LoopbackListener canned([](int fd, const std::atomic<bool>&) {
    char buf[1024];
    (void)!::read(fd, buf, sizeof buf);
    std::string ans = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    (void)!::write(fd, ans.data(), ans.size());
  });
  auto b = rawExchange(canned.Port(), get("/"));
  EXPECT_TRUE(b.closed);
  EXPECT_EQ(b.bytes.rfind("HTTP/1.1 204", 0), 0u);
  EXPECT_EQ(canned.Accepted(), 1);
}

TEST(Process, RunCapturesOutputExitCodeAndEnvironment) {
  TempDir dir;
  RunOptions o;
  // The script touches each channel once: the variable on standard output, "err" and the working
  // directory on standard error, standard input copied through by cat, and an exit code other than
  // 0 or 1.
  o.args = {"-c", "printf 'out:%s' \"$VN_X\"; echo err >&2; cat; pwd >&2; exit 3"};
  o.env = IsolatedEnv(dir.path());
  (*o.env)["VN_X"] = "1";
  // The text goes in and comes back out through cat, so RunCommand must feed and drain at the same
  // time; doing one after the other would leave both processes blocked on full pipes.
  o.stdin_text = std::string(200000, 'z');  // more than a pipe holds
  o.cwd = dir.path();
  auto r = RunCommand("sh", o);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "out:1" + std::string(200000, 'z'));
  EXPECT_EQ(r.err, "err\n" + dir.path() + "\n");

  auto missing = RunCommand("/nonexistent/program");
  // A program that cannot be run gives an exit code of 127, as a shell would report it, and not an
  // exception.
  EXPECT_EQ(missing.exit_code, 127);

  RunOptions slow;
  slow.args = {"-c", "sleep 10"};
  slow.timeout = 100ms;
  auto t = RunCommand("sh", slow);
  EXPECT_TRUE(t.timed_out);
  // A command that outlives its timeout is killed, so the result carries a signal as well as
  // timed_out.
  EXPECT_EQ(t.signal, SIGKILL);
}

TEST(TempDirAndEnv, CleanUpAfterThemselves) {
  std::string path;
  {
    TempDir d;
    // The path is copied out because the directory object is gone when its removal is checked.
    path = d.path();
    d.Write("a/b.txt", "hi", 0600);
    EXPECT_EQ(d.Read("a/b.txt"), "hi");
    EXPECT_FALSE(d.Read("nope").has_value());
  }
  EXPECT_NE(::access(path.c_str(), F_OK), 0);

  ::setenv("VN_TESTING_A", "old", 1);
  ::unsetenv("VN_TESTING_B");
  {
    // One variable is set and gets unset, the other is unset and gets set, so leaving the scope
    // has to restore both kinds: a former value and a former absence.
    ScopedEnv env({{"VN_TESTING_A", std::nullopt}, {"VN_TESTING_B", "new"}});
    EXPECT_EQ(std::getenv("VN_TESTING_A"), nullptr);
    EXPECT_STREQ(std::getenv("VN_TESTING_B"), "new");
    EXPECT_EQ(CurrentEnv().at("VN_TESTING_B"), "new");
  }
  EXPECT_STREQ(std::getenv("VN_TESTING_A"), "old");
  EXPECT_EQ(std::getenv("VN_TESTING_B"), nullptr);

  CapturedStreams s;
  auto w = s.out.Writer();
  w("a");
  w("b");
  EXPECT_EQ(s.out.Text(), "ab");
}

TEST(GitRepo, CommitsAndRemotes) {
  TempDir dir;
  GitRepo repo(dir.Join("r"));
  auto first = repo.Commit("README.md", "hello\n", "first");
  auto second = repo.Commit("src/a.txt", "a\n", "second");
  // A SHA-1 commit id is 40 hexadecimal digits, so this also shows that no newline from git is
  // left on it.
  EXPECT_EQ(first.size(), 40u);
  EXPECT_NE(first, second);
  EXPECT_EQ(repo.RevParse("HEAD~1"), first);
  repo.AddRemote("origin", "https://example.com/o/r.git");
  EXPECT_EQ(repo.Git({"remote", "get-url", "origin"}), "https://example.com/o/r.git\n");
  EXPECT_EQ(repo.Git({"log", "-1", "--format=%an <%ae>"}), "Test Author <author@example.com>\n");
  EXPECT_EQ(repo.Git({"branch", "--show-current"}), "main\n");
  // Try hands back the result of a failing command, which is what this check needs.
  EXPECT_NE(repo.Try({"rev-parse", "nope"}).exit_code, 0);

  // Two repositories made the same way get the same commit ids.
  GitRepo again(dir.Join("r2"));
  // A commit id covers the author, the committer and their dates as well as the content, so the
  // ids are equal only because GitRepo fixes all of these.
  EXPECT_EQ(again.Commit("README.md", "hello\n", "first"), first);
}

TEST(FakeForgeProgram, ServesRouteFileAndLogsRequests) {
  TempDir dir;
  auto routes = dir.Write("routes.json", R"({"routes": [
    {"method": "GET", "path": "/api/v1/user", "json": {"login": "ann"}},
    {"method": "GET", "path": "/flaky", "replies": [{"status": 502}, {"status": 200, "body": "ok"}]}
  ]})");
  Child forge(binaryDir() / "internal/testing/vn-fake-forge", {routes, "--log", dir.Join("log.jsonl")});
  ASSERT_TRUE(forge.started());
  // The program prints its address as its first line; reading it also waits until there is a port
  // to connect to.
  auto url = forge.ReadLine();
  ASSERT_TRUE(url.has_value());
  ASSERT_EQ(url->rfind("http://127.0.0.1:", 0), 0u) << *url;
  int port = std::stoi(url->substr(url->rfind(':') + 1));

  EXPECT_NE(rawExchange(port, get("/api/v1/user?x=1")).bytes.find(R"({"login":"ann"})"), std::string::npos);
  EXPECT_NE(rawExchange(port, get("/flaky")).bytes.find("HTTP/1.1 502"), std::string::npos);
  EXPECT_NE(rawExchange(port, get("/flaky")).bytes.find("ok"), std::string::npos);
  EXPECT_NE(rawExchange(port, get("/nothing")).bytes.find("HTTP/1.1 404"), std::string::npos);

  // Closing standard input is what tells the program to end. The log is read only after Wait, when
  // it can no longer grow.
  forge.CloseStdin();
  auto r = forge.Wait(30000ms);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto log = dir.Read("log.jsonl");
  ASSERT_TRUE(log.has_value());
  std::vector<nlohmann::json> lines;
  std::size_t start = 0;
  // The log holds one JSON object per line, and the loop counts on a newline after each one to
  // move start to the next.
  while (start < log->size()) {
    auto nl = log->find('\n', start);
    lines.push_back(nlohmann::json::parse(log->substr(start, nl - start)));
    start = nl + 1;
  }
  // Four requests were made, and the one answered with 404 is logged too.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["path"], "/api/v1/user");
  EXPECT_EQ(lines[0]["query"], "x=1");
  EXPECT_EQ(lines[3]["path"], "/nothing");
}

TEST(FakeForgeProgram, AnswersHelpAndRefusesBadArguments) {
  std::string program = binaryDir() / "internal/testing/vn-fake-forge";
  // The timeout ends a program that takes bad arguments and starts serving instead of exiting.
  auto run = [&](std::vector<std::string> args) {
    RunOptions o;
    o.args = std::move(args);
    o.timeout = 30000ms;
    return RunCommand(program, o);
  };
  for (const char* flag : {"--help", "-h"}) {
    auto r = run({flag});
    EXPECT_EQ(r.exit_code, 0) << flag << ": " << r.err;
    EXPECT_EQ(r.out.rfind("usage: vn-fake-forge", 0), 0u) << flag << ": " << r.out;
    EXPECT_NE(r.out.find("--repositories DIR"), std::string::npos);
  }
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each case must exit with 2, begin its standard error with the message and leave standard
  // output empty, so a script reading the address cannot take an error for one.
  for (const auto& c : std::vector<Case>{{{"--log"}, "--log needs a value"},
                                         {{"--verbose"}, "unknown flag --verbose"},
                                         {{"a.json", "b.json"}, "unexpected argument b.json"}}) {
    auto r = run(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.message;
    EXPECT_EQ(r.err.rfind("vn-fake-forge: " + c.message + "\n", 0), 0u) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

}  // namespace
}  // namespace vn::testing
