/*
 * Runs vn api command lines against a fake forge and checks exit codes, both output streams and
 * the requests the forge recorded. The API fixture holds the forge, a harness with one configured
 * account, and run(), which takes new dependencies for each command line, while routes,
 * environment and recorded requests carry over to the next run in the same test. Three tests do
 * without the fixture: one for the slices of the field body, one for option parsing and one that
 * calls runAPI directly. Exit code 2 stands for a usage error, 1 for a run that failed.
 */
#include "internal/app/api/api.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cmd/vn/run.h"
#include "internal/app/frame/app_test_support.h"
#include "internal/app/frame/command_testing.h"
#include "internal/app/frame/execute.h"
#include "internal/auth/credentials.h"
#include "internal/testing/sanitizer.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/data/encode.h"
#include "internal/terminal/output/jq.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/git_repo.h"
#include "internal/transport/redact.h"

namespace vn::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;

// A configured account on the fake forge, and command lines run against it.
struct API : ::testing::Test {
  vn::testing::FakeForge forge;
  Harness h;
  // Read by run() at each call, so a test can go from piped to terminal output midway.
  bool outTTY = false;

  API() {
    // The host entry needs the forge's own URL, which is known only at run time. X-Team takes its
    // value from VN_TEST_TEAM: a test that wants the header sent sets that in h.env.
    h.dir.Write("config/hosts.yml", "hosts:\n  " + forge.URL() +
                                        ":\n    user: alice\n    headers:\n      X-Team: $VN_TEST_TEAM\n    users:\n"
                                        "      alice: {auth_method: token, credential_store: file}\n");
    auth::Credential c;
    c.AccessToken = "tok-alice";
    // Save returns an error, so false means that the token was stored.
    EXPECT_FALSE(store().Save(forge.URL(), "alice", "file", c));
    // Registers the token with the harness. A test that prints it on purpose sets h.showsSecrets,
    // as TheBodyStaysAsServed does.
    h.secrets.push_back(c.AccessToken);
  }
  // A new store over the same directory each time, so the constructor's Save and the runs meet
  // through files, as separate runs of the program do.
  auth::Store store() {
    auth::Store s;
    s.Dir = h.dir.Join("config");
    return s;
  }
  // `args` holds what follows "api", and `input` becomes standard input. The run goes through the
  // same entry point as the program, from parsing to the error line and exit code.
  Outcome run(std::vector<std::string> args, std::string input = "") {
    auto d = h.deps();
    d.Streams.In = std::make_shared<terminal::StringReader>(std::move(input));
    d.Streams.OutTTY = outTTY;
    d.Credentials = std::make_shared<auth::Store>(store());
    args.insert(args.begin(), "api");
    Outcome o;
    o.code = vn::run(Context::Background(), args, Execute, d);
    o.out = h.out();
    o.err = h.err();
    return o;
  }
  // Three pages joined by next links.
  void threePages() {
    // Pages 1 and 2 link onward and page 3 has no link, which ends the walk. Page 1 is routed
    // without a query, as the walk starts at the plain endpoint.
    for (int n = 1; n <= 3; ++n) {
      auto reply = Reply::Json(200, fmt::format("[{}]", n));
      if (n < 3) reply.Header("Link", fmt::format("<{}/api/v1/items?page={}>; rel=\"next\"", forge.URL(), n + 1));
      forge.Route("GET", n == 1 ? "/api/v1/items" : fmt::format("/api/v1/items?page={}", n), reply);
    }
  }
};

// The same two routes are read piped and then on a terminal, because apiResponse::write chooses
// its way by media type and terminal together. The plain text ends without a newline when piped
// and gains one on the terminal.
TEST_F(API, PrintsTheServersBytes) {
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"login":"alice","id":1})"));
  auto o = run({"user"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"login\":\"alice\",\"id\":1}\n");  // a JSON body gets its final newline
  EXPECT_EQ(forge.Requests()[0].Header("Authorization"), "token tok-alice");

  forge.Route("GET", "/api/v1/raw", Reply::Text(200, "a\x1b[31mb"));
  EXPECT_EQ(run({"raw"}).out, "a\x1b[31mb");  // piped: byte for byte

  outTTY = true;
  o = run({"user"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr("{\n  "));
  EXPECT_THAT(o.out, HasSubstr("alice"));
  EXPECT_EQ(run({"raw"}).out, "ab\n");  // no escape sequence reaches a terminal
}

TEST_F(API, FieldsBecomeABodyOrAQuery) {
  forge.Route("POST", "/api/v1/repos/o/r/issues", Reply::Json(201, "{}"));
  forge.Route("GET", "/api/v1/repos/o/r/issues", Reply::Json(200, "[]"));
  // Without -X the fields imply POST. n=5 becomes a number, while s="5" carries its JSON quotes
  // and stays a string. X-A and x-a are one header with two values.
  auto o = run({"repos/{owner}/{repo}/issues", "-R", "o/r", "-f", "title=x", "-F", "n=5", "-F", "s=\"5\"", "-F",
                "labels=[3]", "-H", "X-A: 1", "-H", "x-a: 2"});
  ASSERT_EQ(o.code, 0) << o.err;
  auto posts = forge.Requests("POST", "/api/v1/repos/o/r/issues");
  ASSERT_EQ(posts.size(), 1u);
  // Members stand in name order, not in the order typed, because apiFieldMap is a std::map.
  EXPECT_EQ(posts[0].body, R"({"labels":[3],"n":5,"s":"5","title":"x"})");
  EXPECT_EQ(posts[0].Header("Content-Type"), "application/json");
  EXPECT_THAT(posts[0].HeaderValues("X-A"), ElementsAre("1", "2"));

  // The method is accepted in lower case, and asking for it keeps the fields out of a body.
  // title=old gives way to the field, state=open stays.
  o = run({"repos/o/r/issues?state=open&title=old", "-X", "get", "-f", "title=a b", "-F", "n=[1]"});
  ASSERT_EQ(o.code, 0) << o.err;
  auto gets = forge.Requests("GET", "/api/v1/repos/o/r/issues");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].raw_query, "n=%5B1%5D&state=open&title=a+b");

  // File-backed fields are strings, read from standard input here.
  o = run({"repos/o/r/issues", "-F", "labels=@-"}, "[1,2]\n");
  ASSERT_EQ(o.code, 0) << o.err;
  // The text would parse as an array, yet it is sent as a string with its final newline.
  EXPECT_EQ(forge.Requests("POST", "/api/v1/repos/o/r/issues").back().body, R"({"labels":"[1,2]\n"})");
}

// A field read from a large file is escaped in slices: they join to what
// one encoding gives, characters at a slice's edge included, and the end of
// the context stops them.
TEST(APIFieldBody, SlicesJoinAndStopWithTheContext) {
  // Has to match the slice size inside apiFieldBody; otherwise the characters below no longer
  // stand at an edge and the test proves nothing about the joins.
  constexpr std::size_t slice = std::size_t{1} << 20;
  // Places `middle` at byte offset `before`, followed by quotes, a newline and an invalid byte, so
  // that escaping and replacing happen right after the edge.
  auto at = [&](std::size_t before, std::string_view middle) {
    return std::string(before, 'a') + std::string(middle) + "\"q\"\n\xff" + std::string(100, 'b');
  };
  // "two" has its second byte at the cut, which steps back by one; "four" steps back by two. In
  // "stray" a whole character ends at the edge and one more continuation byte follows: three steps
  // back still find a continuation, so the cut stays. "cut" is an unfinished character that must
  // stay together to be replaced as in a single pass.
  apiFieldMap fields = {
      {"two", data::Value(at(slice - 1, "\xc3\xa9"))},
      {"four", data::Value(at(slice - 2, "\xf0\x9f\x99\x82"))},
      {"stray", data::Value(at(slice - 4, "\xf0\x90\x80\x80\x80"))},
      {"cut", data::Value(at(slice - 1, "\xe2\x82"))},
      {"small", data::Value("x")},
      {"typed", data::Value(data::Array{data::Value(1), data::Value("\n")})},
  };
  // The reference: the same members in the same order, encoded in one call without slices.
  data::Object members;
  for (const auto& [name, value] : fields) members.push_back({name, value});
  std::string want;
  ASSERT_FALSE(data::AppendJSON(want, data::Value(std::move(members)), false));
  auto got = apiFieldBody(fields, Context::Background());
  ASSERT_TRUE(got) << got.error().Message();
  // Compared as a bool, so that a mismatch does not print megabytes of text.
  EXPECT_TRUE(*got == want);

  auto [ctx, cancel] = WithCancel(Context::Background());
  // Cancelled before the call, so the first check must stop it, with an error and not a shortened
  // body.
  cancel();
  auto stopped = apiFieldBody(fields, ctx);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(errors::Is(stopped.error(), context::Canceled)) << stopped.error().Message();
}

// Each case must give exit code 2, the exact message and nothing on standard output. The forge's
// record is looked at once, after the loop, so a request from any case fails the test.
TEST_F(API, RefusedBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // clang-format off
  std::vector<Case> cases = {
      {{"repos/o/../x"}, "API endpoint cannot contain path traversal"},
      {{"http://elsewhere.example/api/v1/user"}, "API URL must belong to the selected instance and its API base path"},
      {{"user", "-F", "a=1", "-f", "a=2"}, "API field names must be unique"},
      {{"user", "-f", "novalue"}, "API fields require name=value"},
      {{"user", "-H", "Host: x"}, "API headers cannot override authentication, host, or transport framing"},
      {{"user", "-H", "AUTHORIZATION: token x"}, "API headers cannot override authentication, host, or transport framing"},
      {{"user", "-H", "X-A"}, "API headers require Name: value"},
      {{"user", "-H", "X A: 1"}, "invalid API header name"},
      {{"user", "-X", "TRACE"}, "invalid HTTP method \"TRACE\"; use one of GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS"},
      {{"user", "--slurp"}, "--slurp requires --paginate"},
      {{"user", "--paginate", "--slurp", "--jq", "."}, "--slurp cannot be combined with --jq"},
      {{"user", "--paginate", "-f", "a=1"}, "--paginate requires a body-free GET request"},
      {{"user", "--paginate", "--max-pages", "0"}, "--max-pages must be positive"},
      {{"user", "--silent", "--jq", "."}, "--silent cannot be combined with --jq"},
      {{"user", "--input", ""}, "--input requires a file path or -"},
      {{"user", "--input", "-", "-f", "a=1"}, "--input cannot be combined with API fields"},
      {{"user", "-F", "a=@"}, "file-backed API fields require @PATH or @-"},
      {{"user", "-F", "a=@-", "-F", "b=@-"}, "only one API field may read stdin"},
      {{"repos/{owner}/{name}"}, "unsupported API placeholder; use {owner}, {repo}, and {branch}"},
      {{" "}, "endpoint cannot be empty"},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto o = run(c.args);
    EXPECT_EQ(o.code, 2) << c.err;
    EXPECT_EQ(o.err, "Error: " + c.err + "\n");
    EXPECT_EQ(o.out, "");
  }
  EXPECT_THAT(forge.Requests(), ::testing::IsEmpty());
}

TEST_F(API, DryRunWithholdsTheWrite) {
  // The line shows the method, the full URL and the body as built from the fields, color before
  // name because of the name order. No route is set up, as nothing may arrive at the forge.
  auto o = run({"-X", "POST", "repos/o/r/labels", "-f", "name=bug", "-f", "color=ff0000", "--dry-run"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "Dry run: would send POST " + forge.URL() + "/api/v1/repos/o/r/labels " +
                       R"({"color":"ff0000","name":"bug"})" + "\n");
  EXPECT_THAT(forge.Requests(), ::testing::IsEmpty());
}

// On a terminal a JSON answer is indented and coloured as it arrives, the
// same text as the whole answer gives; a short answer that is no JSON after
// all prints as it came, a long one keeps what was printed and the rest.
TEST_F(API, TerminalJSONIsIndentedAsItArrives) {
  std::string big = "[";
  // 40000 elements bring the text past the 1 MiB that apiResponse::write holds back, which the
  // assertion below confirms. The escapes in each element, one of them for a control character,
  // have to survive the streaming.
  for (int i = 0; i < 40000; ++i) big += fmt::format("{}{{\"id\":{},\"t\":\"x\\u00e9\\u001b\"}}", i ? "," : "", i);
  big += "]";
  forge.Route("GET", "/api/v1/big", Reply::Json(200, big));
  // The broken literal shows up within the part held back, so the original text is printed with no
  // trace of indentation.
  forge.Route("GET", "/api/v1/short", Reply::Json(200, "{\"a\": tru}"));
  // Only the last byte is exchanged, so the error comes when most of the text has already gone out
  // indented.
  forge.Route("GET", "/api/v1/long", Reply::Json(200, big.substr(0, big.size() - 1) + ",}"));
  outTTY = true;
  auto o = run({"big"});
  ASSERT_EQ(o.code, 0) << o.err;
  ASSERT_GT(big.size(), std::size_t{1} << 20);
  EXPECT_TRUE(o.out == *data::IndentJSON(big, true)) << o.out.substr(0, 80);

  o = run({"short"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"a\": tru}\n");

  o = run({"long"});
  EXPECT_EQ(o.code, 0) << o.err;
  // The start was printed before the error, hence indented and coloured. The end is the raw rest
  // of the body with the final newline that a terminal gets.
  EXPECT_TRUE(o.out.starts_with("[\n  {\n    \x1b[1;34m\"id\"\x1b[0m: 0,")) << o.out.substr(0, 40);
  EXPECT_TRUE(o.out.ends_with(",}\n")) << o.out.substr(o.out.size() - 40);
}

TEST_F(API, PaginatePrintsEveryPage) {
  threePages();
  // The three pages come out as three lines here. --slurp puts them into an outer array without
  // merging them, and --jq runs once for each page, so .[0] gives 1, 2 and 3.
  auto o = run({"items", "--paginate"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[1]\n[2]\n[3]\n");

  o = run({"items", "--paginate", "--slurp"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[[1],[2],[3]]\n");

  o = run({"items", "--paginate", "--jq", ".[0]"});
  EXPECT_EQ(o.out, "1\n2\n3\n");

  // Stops before the third page. The note goes to standard error, so standard output holds nothing
  // but pages.
  o = run({"items", "--paginate", "--max-pages", "2"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "[1]\n[2]\n");
  EXPECT_EQ(o.err, "! Stopped after 2 pages as --max-pages asks; more pages exist\n");

  // An empty page is left out of the array, and an array without pages is still valid JSON.
  forge.Route("GET", "/api/v1/empty", Reply::Json(200, ""));
  o = run({"empty", "--paginate", "--slurp"});
  EXPECT_EQ(o.out, "[]\n");
}

TEST_F(API, TheDefaultPageCapFails) {
  // An endless listing: each page links to the next.
  forge.Route("GET", "/api/v1/endless", [this](const vn::testing::RecordedRequest& r) {
    // The first request has no page parameter and counts as page 1; page 1 links to 2, 2 to 3, and
    // so on without end.
    int page = r.Param("page").empty() ? 1 : std::stoi(r.Param("page"));
    return Reply::Json(200, "[]").Header(
        "Link", fmt::format("<{}/api/v1/endless?page={}>; rel=\"next\"", forge.URL(), page + 1));
  });
  auto o = run({"endless", "--paginate"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: --paginate stopped after 1000 pages and more pages exist; raise --max-pages\n");
  // Exactly 1000 requests: the walk stops before page 1001 is asked for.
  EXPECT_EQ(forge.Count("GET", "/api/v1/endless"), 1000u);
}

// The server's error body goes to standard output and the failure to standard error, so a script
// can still read the message. --silent drops the body but keeps the exit code.
TEST_F(API, FailedAnswersPrintTheirBodyThenFail) {
  forge.Route("GET", "/api/v1/repos/o/gone", Reply::Json(404, R"({"message":"Not Found"})"));
  auto o = run({"repos/o/gone"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "{\"message\":\"Not Found\"}\n");
  EXPECT_THAT(o.err, HasSubstr("not found"));

  o = run({"repos/o/gone", "--silent"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "");

  // No file is left behind by a failed run.
  forge.Route("GET", "/api/v1/broken", Reply::Json(500, R"({"message":"boom"})"));
  auto file = h.dir.Join("out.json");
  // The 500 answer has a body, so the output has been written to when the run fails; the file must
  // not appear all the same.
  o = run({"broken", "--output-file", file});
  EXPECT_EQ(o.code, 1);
  EXPECT_FALSE(std::filesystem::exists(file));

  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"login":"alice"})"));
  // The path of the failed run works now, which shows that nothing was left in the way.
  o = run({"user", "--output-file", file});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(std::filesystem::exists(file));
  o = run({"user", "--output-file", file});
  EXPECT_EQ(o.code, 2);  // never replaces a file
}

TEST_F(API, JQFiltersJSONAnswers) {
  forge.Route("GET", "/api/v1/user", Reply::Json(200, R"({"login":"alice"})"));
  // A string result is printed without its JSON quotes.
  auto o = run({"user", "--jq", ".login"});
  EXPECT_EQ(o.out, "alice\n");

  // An empty body is no error for --jq: the program gets no input and prints nothing.
  forge.Route("GET", "/api/v1/none", Reply::Json(200, ""));
  o = run({"none", "--jq", ".x"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, "");

  forge.Route("GET", "/api/v1/text", Reply::Text(200, "hello"));
  o = run({"text", "--jq", ".x"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: --jq needs a JSON response, but the response is text/plain\n");

  // JSON by its type that does not parse: the reason, not the type.
  forge.Route("GET", "/api/v1/broken", Reply::Json(200, R"({"login":)"));
  o = run({"broken", "--jq", ".x"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err,
              ::testing::StartsWith("Error: --jq needs a JSON response, but the application/json response is not valid "
                                    "JSON: "));

  // A program that recurses without end is an error of --jq, not an abort.
  if (vn::testing::kAddressSanitizer) return;
  // The budget is a global, so it is reset straight after the run, before the checks; otherwise
  // later tests in this process would keep it. 64 << 20 bytes are the 64 MiB of the message.
  terminal::detail::jqMemoryBudget = std::size_t{64} << 20;
  // f calls itself before it can add, so the pending calls pile up until the budget is spent.
  o = run({"user", "--jq", "def f: 1+f; f"});
  terminal::detail::jqMemoryBudget = 0;
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: evaluate --jq: the program needed more memory than its budget of 64 MiB\n");
}

// Covers the ways a credential gets into a request head: the account's token, a cookie given with
// -H, --sudo, a configured header and a query key that looks secret. The header names stay
// visible, their values do not.
TEST_F(API, VerboseHidesCredentials) {
  forge.Route("GET", "/api/v1/user", Reply::Json(200, "{}"));
  h.env["VN_TEST_TEAM"] = "red";
  auto o = run({"user?secret=s3cr3t&page=2", "--verbose", "--sudo", "bob", "-H", "Cookie: c=1"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The query is printed in key order, so page comes before secret although it was typed after it.
  EXPECT_THAT(o.err, HasSubstr("> GET " + forge.URL() + "/api/v1/user?page=2&secret=REDACTED\n"));
  EXPECT_THAT(o.err, HasSubstr("> Authorization: (hidden)\n"));
  EXPECT_THAT(o.err, HasSubstr("> Cookie: (hidden)\n"));
  EXPECT_THAT(o.err, HasSubstr("> Sudo: (hidden)\n"));
  EXPECT_THAT(o.err, HasSubstr("> X-Team: (hidden)\n"));
  EXPECT_THAT(o.err, HasSubstr("< HTTP/1.1 200 OK\n"));
  EXPECT_THAT(o.err, Not(HasSubstr("tok-alice")));
  EXPECT_THAT(o.err, Not(HasSubstr("s3cr3t")));
  // The value of X-Team. The match is case-sensitive, so REDACTED in the URL line does not trip
  // it.
  EXPECT_THAT(o.err, Not(HasSubstr("red")));

  // A configured header whose variable is unset is named, and not sent.
  h.env.erase("VN_TEST_TEAM");
  o = run({"user", "--verbose"});
  EXPECT_THAT(o.err, HasSubstr("! X-Team is not sent: $VN_TEST_TEAM is not set\n"));

  o = run({"user", "-i"});
  // With -i alone the response head has no "< " in front. The 2 is the length of the body {}.
  EXPECT_THAT(o.err, HasSubstr("HTTP/1.1 200 OK\nContent-Length: 2\n"));
}

// No output but the answer's body shows a credential: neither the account's
// token nor a configured header's value, whatever text it is glued to and
// however it is escaped.
TEST_F(API, NoOutputShowsASecret) {
  // The slash and the plus sign have several spellings in URLs and JSON, so masking has to know
  // more than the literal text.
  const std::string key = "sekrit/value+123", token = "tok-alice";
  h.env["VN_TEST_TEAM"] = key;
  h.adjust = useProgramClients;  // which log with --debug
  const std::string u = forge.URL();
  // The endpoint doubles as the route's name. The glued cases check that letters around the key
  // survive, the escaped and json cases that other spellings are found. The redirects put the
  // token into a path, a query and an address on another host; that last one is not followed, so
  // its error shows status 302.
  struct Case {
    std::string endpoint;
    vn::testing::Reply reply;
    std::string error;  // what the error line shows
  } cases[] = {
      {"glued/before", Reply::Json(400, R"({"message":"bad key x)" + key + R"("})"), "bad key x[REDACTED]"},
      {"glued/after", Reply::Json(400, R"({"message":")" + key + R"(y"})"), "[REDACTED]y"},
      {"glued/both", Reply::Json(400, R"({"message":"token=x)" + key + R"(y"})"), "token=x[REDACTED]y"},
      {"doubled", Reply::Json(400, R"({"message":")" + key + key + R"("})"), ": [REDACTED]"},
      {"escaped", Reply::Json(400, R"({"message":"q=sekrit%2Fvalue%2B123 p=sekrit%2Fvalue+123"})"),
       "q=[REDACTED] p=[REDACTED]"},
      {"json", Reply::Json(400, R"({"message":"k \u0073ekrit\/value\u002b123!"})"), "k [REDACTED]!"},
      {"path", Reply::Redirect(302, "/api/v1/login/" + token + "/x"), "HTTP 404 GET /api/v1/login/[REDACTED]/x"},
      {"query", Reply::Redirect(302, "/api/v1/find?q=" + token), "HTTP 404 GET /api/v1/find"},
      {"location", Reply::Redirect(302, "http://elsewhere.example/x/" + token), "HTTP 302 for GET /api/v1/location"},
      {"message", Reply::Json(400, R"({"message":"token )" + token + R"( is wrong"})"),
       "HTTP 400 for GET /api/v1/message\n"},
  };
  // Where the first two redirects lead. They answer 404, so that the error has to name the
  // redirected URL with the token in it.
  forge.Route("GET", "/api/v1/login/" + token + "/x", Reply::Json(404, R"({"message":"nope"})"));
  forge.Route("GET", "/api/v1/find?q=" + token, Reply::Json(404, R"({"message":"nope"})"));
  auto shows = [&](const std::string& output) {
    return transport::HoldsSecret(output, key) || transport::HoldsSecret(output, token);
  };
  for (auto& c : cases) {
    forge.Route("GET", "/api/v1/" + c.endpoint, c.reply);
    // --silent keeps the body, which is printed as served, out of the way, so that what is left
    // are vn's own messages.
    auto o = run({c.endpoint, "--silent"});
    EXPECT_EQ(o.code, 1) << c.endpoint;
    EXPECT_THAT(o.err, HasSubstr(c.error)) << c.endpoint;
    // Each flag adds output of its own to standard error: a log, the request and response heads,
    // or the response head alone. The error line must read the same beside all of them.
    for (const char* flag : {"--debug", "--verbose", "--include"}) {
      o = run({c.endpoint, "--silent", flag});
      EXPECT_THAT(o.err, HasSubstr(c.error)) << c.endpoint << " " << flag;
      EXPECT_FALSE(shows(o.err)) << c.endpoint << " " << flag << ":\n" << o.err;
    }
    // The JSON form is a second way for the same message to get out. The variable is erased right
    // after the run, so the next case starts with the plain format again.
    h.env["VORNA_CLI_ERROR_FORMAT"] = "json";
    o = run({c.endpoint, "--silent"});
    h.env.erase("VORNA_CLI_ERROR_FORMAT");
    EXPECT_THAT(o.err, HasSubstr(R"("kind":)")) << c.endpoint;
    EXPECT_FALSE(shows(o.err)) << c.endpoint << ":\n" << o.err;
  }
  // Where the token stands in the requests and answers themselves.
  EXPECT_THAT(run({"path", "--silent", "--debug"}).err, HasSubstr("GET " + u + "/api/v1/login/[REDACTED]/x -> 404"));
  // --verbose prints the request that was answered last, so the head shows the address after the
  // redirect.
  EXPECT_THAT(run({"path", "--silent", "--verbose"}).err, HasSubstr("> GET " + u + "/api/v1/login/[REDACTED]/x\n"));
  EXPECT_THAT(run({"query", "--silent", "--verbose"}).err, HasSubstr("> GET " + u + "/api/v1/find?q=[REDACTED]\n"));
  EXPECT_THAT(run({"location", "--silent", "--include"}).err,
              HasSubstr("Location: http://elsewhere.example/x/[REDACTED]\n"));

  // An error of vn's own that names what was asked for.
  forge.Route("GET", "/api/v1/text/" + token, Reply::Text(200, "plain"));
  EXPECT_THAT(run({"text/" + token, "--paginate", "--slurp"}).err,
              HasSubstr("but text/[REDACTED] did not answer with JSON"));

  // The withheld write: its URL and body.
  auto o = run({"-X", "POST", "notes/x" + key + "y", "-f", "note=" + key + key, "--dry-run"});
  EXPECT_EQ(o.code, 0) << o.err;
  // The letters around the key in the URL stay, and two keys in a row in the body become a single
  // [REDACTED], as in the doubled case.
  EXPECT_THAT(o.out, HasSubstr("POST " + u + "/api/v1/notes/x[REDACTED]y {\"note\":\"[REDACTED]\"}"));
  EXPECT_FALSE(shows(o.out)) << o.out;
}

// The answer's body is the data asked for: it is printed as served.
TEST_F(API, TheBodyStaysAsServed) {
  // The fixture registered the token as a secret; this marks its appearance in the output as
  // wanted.
  h.showsSecrets = true;
  forge.Route("GET", "/api/v1/mine", Reply::Json(200, R"({"token":"tok-alice"})"));
  EXPECT_EQ(run({"mine"}).out, "{\"token\":\"tok-alice\"}\n");
}

TEST_F(API, BranchPlaceholderIsTheCheckedOutBranch) {
  vn::testing::GitRepo repo(h.dir.Join("clone"));
  // The detached checkout below needs a commit to point at.
  repo.Commit("a", "a", "first");
  repo.Git({"checkout", "-q", "-b", "feat/x"});
  // Routed with the slash escaped; with a plain slash the branch would be two path segments.
  forge.Route("GET", "/api/v1/repos/o/r/branches/feat%2Fx", Reply::Json(200, "{}"));
  auto o = run({"repos/o/r/branches/{branch}", "--cwd", repo.dir()});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(forge.Count("GET", "/api/v1/repos/o/r/branches/feat%2Fx"), 1u);

  // A detached HEAD has no branch name to fill in, so the command ends as a usage error.
  repo.Git({"checkout", "-q", "--detach"});
  o = run({"repos/o/r/branches/{branch}", "--cwd", repo.dir()});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "Error: {branch} requires a checked-out Git branch\n");
}

TEST_F(API, InputFileIsTheBody) {
  forge.Route("PUT", "/api/v1/x", Reply::Json(200, "{}"));
  auto file = h.dir.Join("body.json");
  h.dir.Write("body.json", R"({"a":1})");
  // -X is needed here, as --input alone would imply POST.
  auto o = run({"x", "-X", "PUT", "--input", file});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(forge.Requests("PUT", "/api/v1/x").back().body, R"({"a":1})");

  // An input file that cannot be opened fails the run with 1, unlike the file of a typed field,
  // which apiFieldFiles reports as a usage error.
  o = run({"x", "--input", h.dir.Join("missing")});
  EXPECT_EQ(o.code, 1);
}

// Parses command lines without running them, so the values that runAPI would get can be compared
// one by one.
TEST(APIOptions, CommandLinesFillTheOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string endpoint, method;
    std::vector<std::string> given, raw, typed, headers;
    // Equal to the default of the flag, so only the case with --max-pages 5 has to name it.
    int maxPages = 1000;
  } cases[] = {
      // clang-format off
      {{"api", "user"}, "user", "GET", {}, {}, {}, {}},
      {{"api", "-X", "post", "repos/o/r/issues", "-f", "a=b", "-F", "n=1", "-F", "m=2"},
       "repos/o/r/issues",
       "post",
       {"field", "method", "raw-field"},
       {"a=b"},
       {"n=1", "m=2"},
       {}},
      {{"api", "items", "--paginate", "--max-pages", "5", "--slurp"}, "items", "GET", {"max-pages", "paginate", "slurp"}, {}, {},
       {}, 5},
      // Global flags count as given too.
      {{"api", "-H", "X-A: 1", "--jq", ".a", "user"}, "user", "GET", {"header", "jq"}, {}, {}, {"X-A: 1"}},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    Harness h;
    auto got = parseCommand<apiOptions>(h.deps(), c.args, apiCommand);
    ASSERT_FALSE(got.err) << got.err.Message();
    ASSERT_TRUE(got.options);
    const auto& o = *got.options;
    EXPECT_EQ(o.args, std::vector<std::string>{c.endpoint});
    // "post" is still in lower case here, because apiMethod changes the case only during the run.
    EXPECT_EQ(o.method, c.method);
    // The names come in alphabetical order: -X, -f and -F, typed in that order, are listed as
    // field, method, raw-field.
    EXPECT_EQ(o.given.names(), c.given);
    EXPECT_EQ(o.raw, c.raw);
    EXPECT_EQ(o.typed, c.typed);
    EXPECT_EQ(o.headerValues, c.headers);
    EXPECT_EQ(o.maxPages, c.maxPages);
  }

  // A command line the parser refuses never reaches the run.
  for (const auto& args : std::vector<std::vector<std::string>>{{"api"}, {"api", "user", "--max-pages", "x"}}) {
    Harness h;
    auto got = parseCommand<apiOptions>(h.deps(), args, apiCommand);
    // A missing endpoint and a limit that is no number both leave the options unset, and their
    // error maps to exit code 2.
    EXPECT_FALSE(got.options);
    EXPECT_EQ(clierr::ExitCode(got.err), 2) << got.err.Message();
  }
}

// The run reads what was given from the options, not from the parser: the
// default page limit fails, a limit the user chose is success.
TEST(APIRun, PageLimitComesFromTheOptions) {
  vn::testing::FakeForge forge;
  // Three pages against a limit of 2, so a further page exists whenever the walk stops.
  for (int n = 1; n <= 3; ++n) {
    auto reply = vn::testing::Reply::Json(200, fmt::format("[{}]", n));
    if (n < 3) reply.Header("Link", fmt::format("<{}/api/v1/items?page={}>; rel=\"next\"", forge.URL(), n + 1));
    forge.Route("GET", n == 1 ? "/api/v1/items" : fmt::format("/api/v1/items?page={}", n), reply);
  }
  Harness h;
  // clang-format off
  h.dir.Write("config/hosts.yml", "hosts:\n  " + forge.URL() +
                                      ":\n    user: alice\n    users:\n      alice: {auth_method: token, credential_store: "
                                      "file}\n");
  // clang-format on
  auth::Store store;
  store.Dir = h.dir.Join("config");
  auth::Credential cred;
  cred.AccessToken = "tok";
  ASSERT_FALSE(store.Save(forge.URL(), "alice", "file", cred));

  // Both rounds use the same limit of 2 and differ only in o.given, so the outcome can depend on
  // nothing but whether the flag counts as chosen.
  for (bool chosen : {false, true}) {
    auto deps = h.deps();
    // New buffers in each round, so that the second does not see the output of the first.
    auto out = std::make_shared<terminal::Buffer>();
    auto err = std::make_shared<terminal::Buffer>();
    deps.Streams.Out = out;
    deps.Streams.ErrOut = err;
    deps.Credentials = std::make_shared<auth::Store>(store);
    directRun run(deps, {"api"});
    apiOptions o;
    // Filled by hand in place of the parser; runAPI reads the endpoint from the first argument.
    o.args = {"items"};
    o.paginate = true;
    o.maxPages = 2;
    if (chosen) o.given = givenFlags({"max-pages", "paginate"});
    auto env = run.env();
    auto failure = runAPI(env, o);
    // The same in both rounds: pages are written as they arrive, so they stand even when the run
    // then fails.
    EXPECT_EQ(out->String(), "[1]\n[2]\n");
    if (chosen) {
      EXPECT_FALSE(failure) << failure.Message();
      EXPECT_EQ(err->String(), "! Stopped after 2 pages as --max-pages asks; more pages exist\n");
    } else {
      // Names the limit in force, 2, and not the built-in 1000, as the message is made from
      // o.maxPages.
      EXPECT_EQ(failure.Message(), "--paginate stopped after 2 pages and more pages exist; raise --max-pages");
    }
  }
}

}  // namespace
}  // namespace vn::app
