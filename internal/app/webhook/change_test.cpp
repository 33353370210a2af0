/*
 * Drives the webhook create and edit commands from argument list to recorded HTTP request, against
 * a fake forge that answers with fixed JSON. The fixture signs in and routes the reads that a
 * repository webhook needs; the tests add the write routes they expect, run the command through
 * the harness, then compare exit code, output and request bodies. Bodies are compared as whole
 * strings in most places, so key order and explicit nulls are part of what is checked. Credential
 * tests look at both output streams, and a scripted prompter stands in for a person at a terminal.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/terminal/prompt/prompt.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;

// The events are stored as push, issues, while the expected outputs below read issues, push. That
// difference shows that printed events are sorted and not echoed in the order received.
constexpr const char* kHook =
    R"({"id":3,"type":"vorna","active":true,"events":["push","issues"],"branch_filter":"main",)"
    R"("config":{"url":"https://ci.example/hook","content_type":"json"}})";

// Member order matters little here, but the constructor must sign in and add both GET routes
// before a test calls h.run, because edit reads hook 3 before it writes.
struct WebhookChange : ::testing::Test {
  Harness h;
  WebhookChange() {
    h.signIn();
    h.forge().Route("GET", "/api/v1/repos/o/r", Reply::Json(200, R"({"full_name":"o/r"})"));
    h.forge().Route("GET", "/api/v1/repos/o/r/hooks/3", Reply::Json(200, kHook));
  }
  // Drops the GETs from a copy of the recorded requests, so an empty result means the forge was
  // asked to change nothing, whatever was read on the way.
  std::vector<vn::testing::RecordedRequest> writes() {
    auto all = h.forge().Requests();
    std::erase_if(all, [](const auto& r) { return r.method == "GET"; });
    return all;
  }
};

TEST_F(WebhookChange, CreateSendsTheDefaultsAndPrintsTheSettingsPage) {
  // The reply is kHook, whose events are not those sent. The request check below therefore sees
  // only the command's own defaults: events of just push, an empty branch filter, active true and
  // an empty authorization header.
  h.forge().Expect("POST", "/api/v1/repos/o/r/hooks", Reply::Json(201, kHook));
  auto o = h.run({"webhook", "create", "https://ci.example/hook", "-R", "o/r"});
  ASSERT_EQ(o.code, 0) << o.err;
  // The id in the printed address comes from the reply to the POST, since the command line names
  // none: id 3 gives /o/r/settings/hooks/3.
  EXPECT_EQ(o.out, h.forge().URL() + "/o/r/settings/hooks/3\n");
  auto sent = h.forge().Requests("POST", "/api/v1/repos/o/r/hooks");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body,
            R"({"type":"vorna","config":{"content_type":"json","url":"https://ci.example/hook"},"events":["push"],)"
            R"("branch_filter":"","active":true,"authorization_header":""})");
}

TEST_F(WebhookChange, CredentialsNeverShow) {
  // Both files end in a newline, as an editor would leave them. A single trailing newline has to
  // be accepted, in contrast to the two-line header file refused in the next test.
  const std::string secret = h.dir.Write("s.txt", "s3cr3t-value\n");
  const std::string header = h.dir.Write("h.txt", "Bearer hdr-value\n");
  // Debug output is a second route by which a credential could be printed, so the same dry run is
  // repeated with it on.
  for (bool debug : {false, true}) {
    std::vector<std::string> args{"webhook",       "create", "https://ci.example/hook",     "-R",   "o/r",
                                  "--secret-file", secret,   "--authorization-header-file", header, "--dry-run"};
    if (debug) args.push_back("--debug");
    auto o = h.run(args);
    ASSERT_EQ(o.code, 0) << o.err;
    // The streams are joined because the test does not care which one carries the preview. The
    // redaction marks are required as well as the absence of the values; otherwise a preview that
    // left the fields out would pass too.
    EXPECT_THAT(o.out + o.err, HasSubstr(R"("authorization_header":"[REDACTED]")"));
    EXPECT_THAT(o.out + o.err, HasSubstr(R"("secret":"[REDACTED]")"));
    EXPECT_THAT(o.out + o.err, Not(HasSubstr("s3cr3t-value")));
    EXPECT_THAT(o.out + o.err, Not(HasSubstr("hdr-value")));
  }
  EXPECT_TRUE(writes().empty());
}

TEST_F(WebhookChange, RefusalsBeforeAnyRequest) {
  const std::string twoLines = h.dir.Write("two.txt", "a\nb\n");
  // A case holds the arguments after "webhook" and a part of the expected message; some give only
  // its start. The first case matches the edit test further down, where the terminal flags are set
  // and a missing header choice leads to a question instead of this refusal. An empty --events is
  // refused and does not fall back to the default, and "Slack" is reported as slack, so the type
  // is compared without regard to case.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"edit", "3", "--active=false"},
       "editing a webhook drops its stored authorization header unless it is sent again, and Vorna never returns it: "
       "pass --authorization-header-file or --authorization-header (use --clear-authorization only for a hook "
       "without one)"},
      {{"edit", "3"}, "nothing to edit; pass a flag such as --events or --active (see --help)"},
      {{"edit", "3", "--secret-file", "s.txt"}, "webhook secret editing is unsupported"},
      {{"create", "https://x.example", "--secret", "a", "--secret-file", "b"},
       "--secret cannot be combined with --secret-file"},
      {{"create", "https://x.example", "--authorization-header", "a", "--clear-authorization"},
       "--authorization-header, --authorization-header-file and --clear-authorization cannot be combined"},
      {{"create", "https://x.example", "--secret-file", "-", "--authorization-header-file", "-"},
       "stdin can supply only one webhook credential"},
      {{"create", "https://x.example", "--url", "https://y.example"}, "a URL argument cannot be combined with --url"},
      {{"create", "https://x.example", "--events", ""}, "--events requires at least one trigger"},
      {{"create", "https://x.example", "--events", "push,nope"}, "--events must be"},
      {{"create", "https://x.example", "--config", "url=x"},
       "--config cannot override the URL, secret, or webhook scope"},
      {{"create", "https://x.example", "--config", "is_system_webhook=true"}, "--config cannot override"},
      {{"create", "https://x.example", "--type", "Slack"}, "--type slack requires --config channel=#name"},
      {{"create", "ftp://x.example/h"}, "webhook URL must be an absolute HTTP(S) URL without user information"},
      {{"create", "https://u:p@x.example/h"}, "webhook URL must be an absolute HTTP(S) URL"},
      {{"create", "https://x.example/h#f"}, "webhook URL must be an absolute HTTP(S) URL"},
      {{"create", "https:///h"}, "webhook URL must be an absolute HTTP(S) URL"},
      {{"create"}, "webhook create requires --url"},
      {{"create", "https://x.example", "--authorization-header-file", twoLines},
       "authorization header must be a single line"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"webhook"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The repository goes last for all cases, so the table needs to hold only what is being
    // refused.
    args.insert(args.end(), {"-R", "o/r"});
    auto o = h.run(args);
    // Exit code 2 marks a usage error. The expected message is printed on failure to tell which
    // case of the loop broke.
    EXPECT_EQ(o.code, 2) << c.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
  EXPECT_TRUE(writes().empty());
}

// Answers the re-entry question with a fixed header.
struct headerPrompter : terminal::Prompter {
  // Questions in the order they were asked. The list grows across runs, so a test that reuses the
  // prompter has to clear it first.
  std::vector<std::string> asked;
  std::string answer;
  // This and the next two methods fail with the question in the message, so a command that asks
  // anything but a secret stops with an error and the test shows what it asked.
  Result<std::string> Ask(const Context&, const std::string& q, const terminal::Validator&) override {
    return Fail(errors::New("unexpected " + q));
  }
  Result<std::string> AskText(const Context&, const std::string& q, const std::string&) override {
    return Fail(errors::New("unexpected " + q));
  }
  Result<bool> ConfirmDefault(const Context&, const std::string& q, bool) override {
    return Fail(errors::New("unexpected " + q));
  }
  Result<std::string> SecretInput(const Context&, const std::string& q) override {
    asked.push_back(q);
    return answer;
  }
};

TEST_F(WebhookChange, EditKeepsTheRestAndSendsTheHeaderChoice) {
  // The 204 reply has no body, so the id and events printed after the edit can come only from the
  // GET route of the fixture.
  h.forge().Route("PATCH", "/api/v1/repos/o/r/hooks/3", Reply::Text(204, ""));
  auto o = h.run({"webhook", "edit", "3", "-R", "o/r", "--clear-authorization", "--json", "id,events"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "{\"events\":[\"issues\",\"push\"],\"id\":3}\n");
  auto sent = h.forge().Requests("PATCH", "/api/v1/repos/o/r/hooks/3");
  ASSERT_EQ(sent.size(), 1u);
  // Settings without a flag go out as null (config, active) or repeat the stored value
  // (branch_filter). The stored event issues is sent back as issues_only, and the empty header is
  // the result of --clear-authorization.
  EXPECT_EQ(sent[0].body, R"({"config":null,"events":["push","issues_only"],"branch_filter":"main","active":null,)"
                          R"("authorization_header":""})");

  // On a terminal the header is asked for after the webhook is read.
  auto prompter = std::make_shared<headerPrompter>();
  prompter->answer = "Bearer typed";
  // The prompter is put in through the dependencies, and the terminal flags are set with it,
  // because the question is asked only where someone can answer it.
  h.adjust = [prompter](Dependencies& d) { d.Prompter = prompter; };
  h.inTTY = h.errTTY = h.outTTY = true;
  o = h.run({"webhook", "edit", "3", "-R", "o/r", "--active=false", "--events", "release"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(prompter->asked,
            std::vector<std::string>{"Re-enter the authorization header of webhook 3 (empty if it has none)"});
  EXPECT_THAT(o.err, HasSubstr("Edited webhook 3 (https://ci.example/hook) in o/r"));
  sent = h.forge().Requests("PATCH", "/api/v1/repos/o/r/hooks/3");
  // Requests accumulate over the test: index 0 is the first edit and index 1 this one. Here active
  // is false and not null, and release replaces both stored events, while the branch filter is
  // still carried over.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].body, R"({"config":null,"events":["release"],"branch_filter":"main","active":false,)"
                          R"("authorization_header":"Bearer typed"})");

  // "-" on a terminal is typed without echo, not read as a stream.
  prompter->asked.clear();
  h.forge().Route("POST", "/api/v1/orgs/acme/hooks", Reply::Json(201, kHook));
  o = h.run({"webhook", "create", "https://ci.example/hook", "--org", "acme", "--authorization-header-file", "-"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(prompter->asked, std::vector<std::string>{"Authorization header"});
  EXPECT_THAT(h.forge().Requests("POST", "/api/v1/orgs/acme/hooks").at(0).body,
              HasSubstr(R"("authorization_header":"Bearer typed")"));
  // The events named are those of the reply, not the request: no --events was passed, yet the
  // message lists issues and push from kHook.
  EXPECT_THAT(o.err, HasSubstr("Created webhook 3 (https://ci.example/hook) in organization acme for issues, push"));
}

}  // namespace
}  // namespace vn::app
