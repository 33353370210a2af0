#include "internal/extensions/github/github.h"

#include <gtest/gtest.h>

#include "internal/testing/fake_forge.h"

namespace vn::extensions::github {
namespace {

using testing::Reply;

Client clientOf(const testing::FakeForge& forge) {
  auto c = New();
  c.API = forge.URL() + "/";
  return c;
}

std::string readAll(const transport::BodyPtr& body) {
  auto all = transport::ReadAll(*body);
  (void)body->Close();
  return all ? *all : "read failed: " + all.error().Message();
}

TEST(GitHubClient, ReadsRepositoryReleaseCommitAndFile) {
  testing::FakeForge forge;
  forge.Route(
      "GET", "/repos/o/gh-x",
      Reply::Json(200, R"({"id":7,"name":"gh-x","default_branch":"main","html_url":"https://github.com/o/gh-x",)"
                       R"("clone_url":"https://github.com/o/gh-x.git","owner":{"login":"o","id":1},"fork":false})"));
  forge.Route("GET", "/repos/o/gh-x/releases/latest",
              Reply::Json(200, R"({"tag_name":"v2","assets":[{"name":"gh-x-linux-amd64","size":3,)"
                               R"("browser_download_url":"https://e/a","digest":"sha256:ABCDEF"}]})"));
  forge.Route("GET", "/repos/o/gh-x/releases/tags/v1%2Fx", Reply::Json(200, R"({"tag_name":"v1/x","assets":[]})"));
  forge.Route("GET", "/repos/o/gh-x/commits/main", Reply::Text(200, std::string(40, 'a') + "\n"));
  forge.Route("GET", "/repos/o/gh-x/contents/vn-extension.yml?ref=a b", Reply::Text(200, "description: x\n"));
  Client c = clientOf(forge);
  auto ctx = Context::Background();

  auto repo = c.Repository(ctx, "o", "gh-x");
  ASSERT_TRUE(repo) << repo.error().Message();
  EXPECT_EQ(repo->ID, 7);
  EXPECT_EQ(repo->DefaultBranch, "main");
  EXPECT_EQ(repo->CloneURL, "https://github.com/o/gh-x.git");
  EXPECT_EQ(repo->Owner.Login, "o");

  auto latest = c.Release(ctx, "o", "gh-x", "");
  ASSERT_TRUE(latest) << latest.error().Message();
  EXPECT_EQ(latest->Tag, "v2");
  ASSERT_EQ(latest->Assets.size(), 1u);
  EXPECT_EQ(latest->Assets[0].SHA256(), "abcdef");
  EXPECT_EQ(latest->Assets[0].Size, 3);
  auto tagged = c.Release(ctx, "o", "gh-x", "v1/x");
  ASSERT_TRUE(tagged) << tagged.error().Message();
  EXPECT_EQ(tagged->Tag, "v1/x");

  EXPECT_EQ(c.Commit(ctx, "o", "gh-x", "main").value_or("?"), std::string(40, 'a'));
  auto file = c.File(ctx, "o", "gh-x", "a b", "/vn-extension.yml");
  ASSERT_TRUE(file) << file.error().Message();
  EXPECT_TRUE(file->Found);
  EXPECT_EQ(file->Bytes, "description: x\n");

  auto accept = [&](const char* path) { return forge.Requests("GET", path).at(0).Header("Accept"); };
  EXPECT_EQ(accept("/repos/o/gh-x"), "application/vnd.github+json");
  EXPECT_EQ(accept("/repos/o/gh-x/commits/main"), "application/vnd.github.sha");
  EXPECT_EQ(accept("/repos/o/gh-x/contents/vn-extension.yml"), "application/vnd.github.raw+json");
  for (const auto& r : forge.Requests()) {
    EXPECT_EQ(r.Header("X-GitHub-Api-Version"), "2022-11-28") << r.path;
    EXPECT_FALSE(r.HasHeader("Authorization")) << r.path;
    EXPECT_EQ(r.Header("User-Agent").rfind("vn/", 0), 0u) << r.path;
  }
}

TEST(GitHubClient, AnswersThatAreNotTheRecord) {
  testing::FakeForge forge;
  forge.Route("GET", "/repos/o/forbidden/contents/f", Reply::Json(403, R"({"message":"rate limited"})"));
  forge.Route("GET", "/repos/o/html", Reply::Text(200, "<html><body>hi</body></html>"));
  forge.Route("GET", "/repos/o/big/contents/vn-extension.yml", Reply::Text(200, std::string((1 << 20) + 1, '#')));
  forge.Route("GET", "/repos/o/fits/contents/vn-extension.yml", Reply::Text(200, std::string(1 << 20, '#')));
  Client c = clientOf(forge);
  auto ctx = Context::Background();

  auto missing = c.File(ctx, "o", "gone", "main", "vn-extension.yml");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->Found);
  EXPECT_TRUE(errors::Is(c.Repository(ctx, "o", "gone").error(), errNotFoundOnGitHub));
  EXPECT_EQ(c.File(ctx, "o", "forbidden", "main", "f").error().Message(),
            "GitHub answered 403 Forbidden for repos/o/forbidden/contents/f?ref=main");
  EXPECT_EQ(c.Repository(ctx, "o", "html").error().Message(), "GitHub returned an invalid JSON response");
  EXPECT_EQ(c.File(ctx, "o", "big", "main", "vn-extension.yml").error().Message(),
            "vn-extension.yml is larger than 1 MiB");
  EXPECT_EQ(c.File(ctx, "o", "fits", "main", "vn-extension.yml").value_or(FileContent{}).Bytes.size(), 1u << 20);
  EXPECT_EQ(repoPath("a/b", "c"), "repos/a%2Fb/c");
}

TEST(GitHubClient, Redirects) {
  testing::FakeForge forge;
  for (int i = 1; i <= 5; ++i)
    forge.Route("GET", "/hop" + std::to_string(i), Reply::Redirect(302, "/hop" + std::to_string(i + 1)));
  forge.Route("GET", "/hop6", Reply::Text(200, "landed"));
  Client c = clientOf(forge);
  auto ctx = Context::Background();

  auto four = c.get(ctx, "hop2", "*/*");
  ASSERT_TRUE(four) << four.error().Message();
  EXPECT_EQ(readAll((*four)->body), "landed");
  auto five = c.get(ctx, "hop1", "*/*");
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error().Message(), "Get \"" + forge.URL() + "/hop6\": too many redirects");
  for (const auto& r : forge.Requests()) EXPECT_FALSE(r.HasHeader("Authorization")) << r.path;

  auto request = [](const char* url) {
    auto r = std::make_shared<transport::Request>();
    r->url = *transport::ParseURL(url);
    return r;
  };
  std::vector<transport::RequestPtr> fromHTTPS{request("https://api.example/x")};
  EXPECT_EQ(c.checkRedirect(*request("http://u:secret@cdn.example/y"), fromHTTPS).Message(),
            "refusing redirect to http://u:xxxxx@cdn.example/y");
  EXPECT_FALSE(c.checkRedirect(*request("https://cdn.example/y"), fromHTTPS));
  std::vector<transport::RequestPtr> fromHTTP{request("http://127.0.0.1/x")};
  EXPECT_FALSE(c.checkRedirect(*request("http://127.0.0.1/y"), fromHTTP));
}

TEST(GitHubClient, Downloads) {
  testing::FakeForge forge;
  forge.Route("GET", "/assets/1", Reply::Redirect(302, "/storage/1"));
  forge.Route("GET", "/storage/1", Reply::Text(200, "binary"));
  Client c = clientOf(forge);
  auto ctx = Context::Background();

  auto body = c.Download(ctx, Asset{"vn-x", 0, forge.URL() + "/assets/1", ""});
  ASSERT_TRUE(body) << body.error().Message();
  EXPECT_EQ(readAll(*body), "binary");
  auto storage = forge.Requests("GET", "/storage/1").at(0);
  EXPECT_EQ(storage.Header("Accept"), "application/octet-stream");
  EXPECT_FALSE(storage.HasHeader("X-GitHub-Api-Version"));

  EXPECT_EQ(c.Download(ctx, Asset{"vn-x", 0, forge.URL() + "/none", ""}).error().Message(),
            "GitHub answered 404 Not Found for vn-x");
  // Plain http elsewhere than the API's own origin, including a look-alike
  // prefix, is refused before anything is sent.
  forge.ClearRequests();
  for (const std::string& url : {std::string("http://elsewhere.invalid/a"), forge.URL() + "0/a", std::string("::")})
    EXPECT_EQ(c.Download(ctx, Asset{"vn-x", 0, url, ""}).error().Message(),
              "refusing to download vn-x over an insecure connection")
        << url;
  EXPECT_TRUE(forge.Requests().empty());

  for (auto [digest, want] : std::vector<std::pair<std::string, std::string>>{
           {"sha256:AB12", "ab12"}, {"sha512:ab12", ""}, {"", ""}, {"sha256", ""}})
    EXPECT_EQ((Asset{"a", 0, "", digest}.SHA256()), want) << digest;
}

}  // namespace
}  // namespace vn::extensions::github
