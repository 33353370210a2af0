#include <gtest/gtest.h>

#include "internal/transport/api_error.h"
#include "internal/transport/client.h"
#include "internal/transport/redact.h"
#include "internal/transport/shown.h"

namespace vn::transport {
namespace {

std::string messageOf(int status, std::string_view type, std::string_view body, std::string_view token = "") {
  auto e = newAPIError(Context::Background(), status, "GET", "/api/v1/repos/o/r", type, token, body);
  return e->Message();
}

TEST(APIError, Texts) {
  const char* json = "application/json";
  const char* plain = "text/plain; charset=utf-8";
  struct Case {
    const char* name;
    int status;
    const char* type;
    std::string body;
    std::string want;
  } cases[] = {
      // clang-format off
      {"not found alone", 404, json, R"({"message":"Not Found"})", "not found (HTTP 404 GET /api/v1/repos/o/r)"},
      {"not found with message", 404, json, R"({"message":"repository does not exist"})",
       "not found (HTTP 404 GET /api/v1/repos/o/r): repository does not exist"},
      {"401 never shows the message", 401, json, R"({"message":"token expired"})",
       "authentication rejected; run vn auth login"},
      {"403", 403, json, "{}", "permission denied by the Vorna instance"},
      {"429", 429, json, R"({"message":"slow down"})", "Vorna rate limit exceeded; try again later: slow down"},
      {"plain text on one line", 422, plain, "bad\n\tinput\u200b here ", "Vorna API returned HTTP 422 for GET /api/v1/repos/o/r: bad input here"},
      {"long plain text", 422, plain, std::string(5000, 'x'), "Vorna API returned HTTP 422 for GET /api/v1/repos/o/r"},
      {"html is not a message", 502, "text/html", "<h1>bad</h1>", "Vorna API returned HTTP 502 for GET /api/v1/repos/o/r"},
      {"token in message", 500, json, R"({"message":"token s3cr3t-tok rejected"})",
       "Vorna API returned HTTP 500 for GET /api/v1/repos/o/r"},
      {"password in URL", 500, json, R"({"message":"cannot clone https://ann:pw@h/x.git"})",
       "Vorna API returned HTTP 500 for GET /api/v1/repos/o/r: cannot clone https://ann:[REDACTED]@h/x.git"},
      {"long message", 500, json, R"({"message":")" + std::string(400, 'm') + R"("})",
       "Vorna API returned HTTP 500 for GET /api/v1/repos/o/r: " + std::string(300, 'm') + "..."},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(messageOf(c.status, c.type, c.body, "s3cr3t-tok"), c.want) << c.name;

  // An endpoint too long for the server is cut, whatever the status.
  const std::string longPath = "/api/v1/repos/o/r/issues?labels=" + std::string(131000, 'l');
  const std::string shown = longPath.substr(0, 200) + "...";
  for (auto [status, want] : {std::pair{414, "Vorna API returned HTTP 414 for GET " + shown},
                              std::pair{404, "not found (HTTP 404 GET " + shown + ")"}}) {
    auto e = newAPIError(Context::Background(), status, "GET", longPath, plain, "", "");
    EXPECT_EQ(e->Message(), want);
  }

  // Server text anywhere in the message (an endpoint from a server's URL, a
  // repository name) keeps it on one line, with no control characters.
  struct Raw {
    int status;
    std::string endpoint, moved, want;
  } raws[] = {
      {404, "/attachments/a tab\there\nline2", "", "not found (HTTP 404 GET /attachments/a tab here line2)"},
      {500, "/x\x1b[2J\r\ny", "", "Vorna API returned HTTP 500 for GET /x[2J y"},
      {301, "/api/v1/repos/o/r", "o/n\tew\n", "repository moved to o/n ew ; address it by its new name to change it"},
  };
  for (const auto& r : raws) {
    auto raw = newAPIError(Context::Background(), r.status, "GET", r.endpoint, plain, "", "");
    raw->Moved = r.moved;
    EXPECT_EQ(raw->Message(), r.want) << r.endpoint;
  }

  APIError e;
  e.Status = 404;
  EXPECT_EQ(e.request(), "HTTP 404");
  e.Storage = "storage.example:9000";
  e.Status = 403;
  EXPECT_EQ(e.Message(),
            "storage host storage.example:9000 refused the signed download with HTTP 403; the signed URL may "
            "have expired, so try again");
}

TEST(APIError, BindAndMoves) {
  APIError e;
  e.bind(*ParseURL("https://h.example/forge/api/v1/repos/o/r"));
  EXPECT_EQ(e.Instance, "https://h.example/forge");
  APIError none;
  none.bind(*ParseURL("https://h.example/web"));
  EXPECT_EQ(none.Instance, "");

  auto req = *ParseURL("https://h.example/api/v1/repos/o/r/issues");
  EXPECT_EQ(movedRepository(req, "/api/v1/repos/n/r/issues"), "n/r");
  EXPECT_EQ(movedRepository(req, "https://H.EXAMPLE/api/v1/repos/o/R"), "o/R");
  EXPECT_EQ(movedRepository(req, "https://other.example/api/v1/repos/n/r"), "");
  EXPECT_EQ(movedRepository(req, "/api/v1/repos/o/r/pulls"), "");
  EXPECT_EQ(movedRepository(req, "/api/v1/repos/a%20b/r"), "a b/r");
  EXPECT_EQ(movedRepository(req, "/api/v1/users/x"), "");
}

TEST(RequestError, ContextWinsThenURLErrorsThenPlainText) {
  auto cause = Error::Make<NetError>("tls", "tls: handshake failure");
  auto wrapped = Error::Make<URLError>("Get", "https://h.example/api/v1/user", cause);
  auto e = RequestError(Context::Background(), "API request failed", wrapped);
  EXPECT_EQ(e.Message(), "API request failed: tls: handshake failure");
  ASSERT_NE(errors::As<RequestFailure>(e), nullptr);
  EXPECT_EQ(errors::As<RequestFailure>(e)->Server, "https://h.example");
  EXPECT_TRUE(errors::Is(e, cause));

  EXPECT_EQ(RequestError(Context::Background(), "download failed", errors::New("x")).Message(),
            "download failed; check connectivity and TLS settings");

  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  EXPECT_EQ(RequestError(ctx, "API request failed", wrapped), context::Canceled);
  EXPECT_EQ(ResponseError(ctx, nullptr, cause), context::Canceled);
  EXPECT_EQ(ResponseError(Context::Background(), nullptr, cause).Message(),
            "reading the API response failed: tls: handshake failure");
}

TEST(Redact, LongSecretsGoWhereverTheyStandShortOnesOnlyAsWords) {
  // Two long secrets, the second starting inside the first's end, and a
  // short password.
  Redactor r({"sekritvalue123", "e123xyzwq", "p@ss word/1", "neo"});
  struct Case {
    const char* in;
    const char* text;  // Text; Data is the same unless given
    const char* data = nullptr;
  } cases[] = {
      // clang-format off
      {"bad key xsekritvalue123", "bad key x[REDACTED]"},
      {"sekritvalue123y", "[REDACTED]y"},
      {"xsekritvalue123y", "x[REDACTED]y"},
      {"token=xsekritvalue123sekritvalue123", "token=x[REDACTED]"},
      {"sekritvalue123xyzwq!", "[REDACTED]!"},
      {"q=p%40ss+word%2F1&r=/p@ss%20word%2F1/&u=p%40ss%20word%2F1@h", "q=[REDACTED]&r=/[REDACTED]/&u=[REDACTED]@h"},
      {"user neo <neo@x.org> at https://neo.x.org/neo/api", "user [REDACTED] <[REDACTED]@x.org> at https://[REDACTED].x.org/[REDACTED]/api",
       "user neo <neo@x.org> at https://neo.x.org/neo/api"},
      {"neon and aneo stay", "neon and aneo stay"},
      // Passwords inside URLs, whoever's they are.
      {"a+b://u:p:q@h c.d://:pw@e x_f://u:p@g", "a+b://u:[REDACTED]@h c.d://:[REDACTED]@e x_f://u:p@g"},
      {"https://u@h/x:y@z https://u:@h", "https://u@h/x:y@z https://u:@h"},
      // The user information ends at the last "@" of the authority.
      {"http://ada:5ecret@PASS@host/x@y", "http://ada:[REDACTED]@host/x@y"},
      // clang-format on
  };
  for (const auto& c : cases) {
    EXPECT_EQ(r.Text(c.in), c.text) << c.in;
    EXPECT_EQ(r.Data(c.in), c.data ? c.data : c.text) << c.in;
  }
  // A password of one digit leaves the host and port that hold it alone.
  EXPECT_EQ(Redactor({"1"}).Data("http://127.0.0.1:45491/api/v1/admin/users"),
            "http://127.0.0.1:45491/api/v1/admin/users");

  // Every form a guard looks for, JSON strings included: the secret is
  // "sekrit/vaélue\" with a backslash at its end.
  const std::string secret = "sekrit/va\xc3\xa9lue\\";
  for (const char* form : {"a sekrit/va\xc3\xa9lue\\ b", "sekrit/va\xc3\xa9lue\\\\", R"(sekrit\/va\u00e9lue\\)",
                           R"(sekrit\/va\u00E9lue\\)", "sekrit%2Fva%C3%A9lue%5C"})
    EXPECT_TRUE(HoldsSecret(form, secret)) << form;
  EXPECT_FALSE(HoldsSecret("sekrit/value", secret));
  EXPECT_FALSE(HoldsSecret("anything", ""));

  // A run keeps each long secret once, and no short one.
  SecretRecord record;
  record.Add({"", "1", "sekritvalue123", "tok-canary-1", "sekritvalue123"});
  EXPECT_EQ(record.List(), (std::vector<std::string>{"sekritvalue123", "tok-canary-1"}));
}

// What a reader may come to see: the secret split by folded characters,
// escaped in part or whole, or glued to itself, is cut out whole; the text
// around it stays.
TEST(Redact, ShownHidesEverySpellingOfALongSecret) {
  const std::string secret = "tok_SECRET_9d41c7ab02e5f3";
  const std::vector<std::string> secrets{secret, "pw\"Zq7xKvW\"9\\9<&>"};
  struct Case {
    std::string in;
    std::string shown;
  } cases[] = {
      {"failed: tok_SECRE\nT_9d41c7ab02e5f3!", "failed: [REDACTED]!"},
      {"failed: tok_SECRE\r\nT_9d41c7ab02e5f3", "failed: [REDACTED]"},
      {"failed: tok_SECRE\tT_9d41c7ab02e5f3", "failed: [REDACTED]"},
      {"failed: tok_SECRE T_9d41c7ab02e5f3", "failed: [REDACTED]"},
      {"failed: tok_SECRE\xc2\xadT_9d41c7ab02e5f3", "failed: [REDACTED]"},
      {"failed: tok_SECRE\xe2\x80\x8bT_9d41c7ab02e5f3", "failed: [REDACTED]"},
      {"failed: tok_SECRE\x1b[0mT_9d41c7ab02e5f3", "failed: [REDACTED]"},
      {"failed: %74ok_SECRET_9d41c7ab02e5f3", "failed: [REDACTED]"},
      {"failed: %74%6f%6B_SECRET_9d41c7ab02e5f3", "failed: [REDACTED]"},
      {"failed: tok_SECRET_9d41c7ab02e5f3%0a", "failed: [REDACTED]%0a"},
      {"a \\u0074ok_SECRET_9d41c7ab02e5f3 b", "a [REDACTED] b"},
      {R"({"password":"pw\"Zq7xKvW\"9\\9\u003c\u0026\u003e"})", R"({"password":"[REDACTED]"})"},
      {"tok_SECRET_9d41c7ab02e5f3tok_SECRE%54_9d41c7ab02e5f3", "[REDACTED][REDACTED]"},
      {"no secret: tok_SECRET_9d41 and a %zz and \\q", "no secret: tok_SECRET_9d41 and a %zz and \\q"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shown(secrets, c.in), c.shown) << c.in;
    EXPECT_EQ(SpellsSecret(c.in, secrets), c.in != c.shown) << c.in;
  }
  EXPECT_EQ(Shown({}, "a\x1b[0m"), "a\x1b[0m");
}

// The URL rule holds for a text whatever secrets are known: a run that has
// sent nothing yet (an instance URL refused at start) shows no password of
// a URL and no value of a sensitive query key, with a scheme or without.
TEST(Redact, URLCredentialsHideWithoutASecret) {
  struct Case {
    const char* in;
    const char* shown;
  } cases[] = {
      // clang-format off
      {R"(invalid instance URL "http://ada:urlPASS9@127.0.0.1:9/x": use)", R"(invalid instance URL "http://ada:[REDACTED]@127.0.0.1:9/x": use)"},
      {"https://:pw@h/ and http://ada:p%40ss%3Aw@h/", "https://:[REDACTED]@h/ and http://ada:[REDACTED]@h/"},
      {"'http://127.0.0.1:9/m?access_token=qTOK99'", "'http://127.0.0.1:9/m?access_token=[REDACTED]'"},
      {R"(invalid instance "127.0.0.1:9/m?page=2&private_token=t&sig=s#f": use)", R"(invalid instance "127.0.0.1:9/m?page=2&private_token=[REDACTED]&sig=[REDACTED]#f": use)"},
      // Inside a JSON string the closing quote keeps its backslash.
      {R"({"error":"bad \"http://h/x?access_token=t1\": no"})", R"({"error":"bad \"http://h/x?access_token=[REDACTED]\": no"})"},
      {"h/x?access%5Ftoken=t1&Code=c", "h/x?access%5Ftoken=[REDACTED]&Code=[REDACTED]"},
      {"https://h/login/oauth/authorize?state=s1 https://h/x?state=s2", "https://h/login/oauth/authorize?state=[REDACTED] https://h/x?state=s2"},
      // What was hidden before, and questions, stay.
      {"https://h/x?access_token=REDACTED&key=[REDACTED]", "https://h/x?access_token=REDACTED&key=[REDACTED]"},
      {"Really? token=abc, what?code=", "Really? token=abc, what?code="},
      // clang-format on
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shown({}, c.in), c.shown) << c.in;
    EXPECT_EQ(Redactor({}).Data(c.in), c.shown) << c.in;
  }
}

// A header value is a secret whole, in each word long enough to be one, and
// after a scheme however short its credential.
TEST(Redact, HeaderCredentials) {
  const std::string basic = "Basic " + std::string("eDpwYXNzd29yZDE=");  // x:password1
  struct Case {
    std::string value;
    std::vector<std::string> credentials;
  } cases[] = {
      {"alpha-long-1 beta-long-22", {"alpha-long-1", "beta-long-22"}},
      {"one two three-long-3", {"three-long-3", "one two three-long-3"}},
      {"Bearer tok_1", {"tok_1", "Bearer tok_1"}},
      {"token tok-canary-5f0c2e81", {"tok-canary-5f0c2e81"}},
      {basic, {"eDpwYXNzd29yZDE=", "password1"}},
      {"plain", {"plain"}},
  };
  for (const auto& c : cases) EXPECT_EQ(HeaderCredentials(c.value), c.credentials) << c.value;
}

TEST(Redact, SecretsAndURLs) {
  RequestContext ctx = WithSecrets(Context::Background(), {"", "p@ss word/1"});
  EXPECT_EQ(ctx.Secrets().size(), 1u);
  EXPECT_EQ(RedactSecrets(ctx, "a p@ss word/1 b"), "a [REDACTED] b");
  EXPECT_EQ(RedactSecrets(ctx, "q=p%40ss+word%2F1"), "q=[REDACTED]");
  EXPECT_EQ(RedactSecrets(ctx, "/p@ss%20word%2F1/"), "/[REDACTED]/");
  EXPECT_EQ(RedactSecrets(Context::Background(), "see https://ann:hunter2@h.example/x and ftp://:pw@h"),
            "see https://ann:[REDACTED]@h.example/x and ftp://:[REDACTED]@h");
  // An empty secret never blanks out a text.
  EXPECT_EQ(RedactSecrets(WithSecrets(Context::Background(), {""}), "abc"), "abc");
  // A secret is replaced where it stands on its own, never inside a longer
  // word: a short one leaves the rest of the text as it was.
  RequestContext p = WithSecrets(Context::Background(), {"p"});
  EXPECT_EQ(RedactSecrets(p, "POST https://h/api/v1/admin/users"), "POST https://h/api/v1/admin/users");
  EXPECT_EQ(RedactSecrets(p, R"({"password":"p","ok":false})"), R"({"password":"[REDACTED]","ok":false})");
  EXPECT_EQ(RedactSecrets(WithSecrets(Context::Background(), {"tok_1"}), "Bearer tok_1, not tok_12"),
            "Bearer [REDACTED], not tok_12");

  struct Case {
    const char* url;
    const char* want;
  } urls[] = {
      // clang-format off
      {"https://ann:pw@h.example/x?page=2&sig=abc&access_token=t", "https://h.example/x?access_token=REDACTED&page=2&sig=REDACTED"},
      {"https://h.example/x?b=1&a=2", "https://h.example/x?a=2&b=1"},
      {"https://h.example/x?state=s&code=c", "https://h.example/x?code=REDACTED&state=s"},
      {"https://h.example/login/oauth/authorize?state=s", "https://h.example/login/oauth/authorize?state=REDACTED"},
      {"https://h.example/x?Client_Secret=1&key=2&MyPassword=3", "https://h.example/x?Client_Secret=REDACTED&MyPassword=REDACTED&key=REDACTED"},
      // clang-format on
  };
  for (const auto& c : urls) EXPECT_EQ(redactURL(*ParseURL(c.url)), c.want) << c.url;

  EXPECT_EQ(RedactHeader("location", "https://u:p@h/x?token=1"), "https://h/x?token=REDACTED");
  EXPECT_EQ(
      RedactHeader(
          "Link",
          R"(<https://h/a?page=2&access_token=t>; rel="next", <https://h/a?page=9&access_token=t>; rel="last")"),
      R"(<https://h/a?access_token=REDACTED&page=2>; rel="next", <https://h/a?access_token=REDACTED&page=9>; rel="last")");
  EXPECT_EQ(RedactHeader("X-Other", "https://u:p@h/"), "https://u:p@h/");
}

}  // namespace
}  // namespace vn::transport
