/*
 * Runs the repo license and repo gitignore commands through a Harness whose fake forge answers
 * from fixed routes, then checks exit code, standard output and standard error. Each test builds
 * its own Harness and signs in before its first command. A route registered again replaces the
 * earlier answer, so one test can walk through several server states in order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

TEST(RepoTemplates, LicenseViewFindsTheKeyInAnotherCase) {
  Harness h;
  h.signIn();
  // The exact key "mit" answers 404 while the list offers "MIT", so the text can only arrive
  // through a further lookup under the listed spelling.
  h.forge().Route("GET", "/api/v1/licenses/mit", Reply::Json(404, R"({"message":"not found"})"));
  h.forge().Route("GET", "/api/v1/licenses", Reply::Json(200, R"([{"key":"MIT","name":"MIT License","url":"u"}])"));
  h.forge().Route("GET", "/api/v1/licenses/MIT", Reply::Json(200, R"({"key":"MIT","body":"MIT text"})"));
  auto o = h.run({"repo", "license", "view", "mit"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "MIT text\n");

  o = h.run({"repo", "license", "view", "MIT", "--json", "key,body"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr(R"("body":"MIT text")"));

  // Text that ends in a line feed, or is empty, is printed as it is.
  for (const std::string body : {"a\\nb\\n", ""}) {
    // The body is spliced into JSON source, so its backslash-n pairs become line feeds only when
    // the reply is decoded.
    h.forge().Route("GET", "/api/v1/licenses/MIT", Reply::Json(200, R"({"key":"MIT","body":")" + body + R"("})"));
    o = h.run({"repo", "license", "view", "MIT"});
    EXPECT_EQ(o.out, body.empty() ? "" : "a\nb\n");
  }

  // The list route still offers only MIT, so no spelling matches and the error quotes the key as
  // typed.
  h.forge().Route("GET", "/api/v1/licenses/bsd", Reply::Json(404, R"({"message":"not found"})"));
  o = h.run({"repo", "license", "view", "bsd"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_THAT(o.err, HasSubstr(R"(license "bsd" not found)"));

  // A blank key is a usage error with code 2, unlike the failed lookup above with code 1.
  o = h.run({"repo", "license", "view", " "});
  EXPECT_EQ(o.code, 2);
  EXPECT_THAT(o.err, HasSubstr("key cannot be empty"));
}

TEST(RepoTemplates, Lists) {
  Harness h;
  h.signIn();
  h.forge().Route("GET", "/api/v1/licenses",
                  Reply::Json(200, R"([{"key":"MIT","name":"MIT License","url":"u"},{"key":"0BSD","name":"Zero"}])"));
  auto o = h.run({"repo", "license", "list"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "MIT\tMIT License\n0BSD\tZero\n");
  o = h.run({"repo", "license", "list", "--json", "key"});
  EXPECT_THAT(o.out, HasSubstr(R"({"key":"0BSD"})"));

  h.forge().Route("GET", "/api/v1/gitignore/templates", Reply::Json(200, "[]"));
  // The notice about an empty list is expected on standard error with both streams as terminals;
  // they are switched back so that the next run counts as piped.
  h.errTTY = h.outTTY = true;
  o = h.run({"repo", "gitignore", "list"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("no .gitignore templates offered"));
  h.errTTY = h.outTTY = false;
  o = h.run({"repo", "gitignore", "list", "--json", "name"});
  EXPECT_EQ(o.out, "[]\n");

  h.forge().Route("GET", "/api/v1/gitignore/templates/Go", Reply::Json(200, R"({"name":"Go","source":"*.exe"})"));
  o = h.run({"repo", "gitignore", "view", "Go"});
  EXPECT_EQ(o.out, "*.exe\n");
  o = h.run({"repo", "gitignore", "view", "Go", "extra"});
  EXPECT_EQ(o.code, 2);
}

}  // namespace
}  // namespace vn::app
