/*
 * Checks how repo migrate derives names and validates its input, then runs the whole command
 * against a fake forge. The fixture signs in as al and answers the import request with a created
 * repository, and a test may route the same path again to get another reply. Requests add up over
 * the runs of one test, so a second run is found at index 1 or through the total count. Exit code
 * 2 marks refused usage; 3 appears for a declined confirmation and for a timeout.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/repo/repo_test_support.h"
#include "internal/app/repo/setup.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vn::testing::Reply;

// An empty expected name means that none can be derived, as for a bare host or a last segment of
// two dots. The other cases cover a trailing slash, the case-sensitive .git ending and a plain
// path.
TEST(RepoMigrate, NamesFromSources) {
  struct Case {
    std::string source, name;
  } cases[] = {
      // clang-format off
      {"https://h.example/a/project.git/", "project"}, {"https://h.example/a/Project.GIT", "Project.GIT"},
      {"/srv/git/repo.git", "repo"},                 {"https://h.example/a/..", ""},
      {"https://h.example/", ""},                     {"git://h.example/x", "x"},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(migrationName(c.source), c.name) << c.source;
}

struct RepoMigrateRun : ::testing::Test {
  Harness h;
  RepoMigrateRun() {
    h.signIn("al");
    h.outTTY = true;  // for the success lines
    h.forge().Route("POST", "/api/v1/repos/migrate",
                    Reply::Json(201, R"({"id":4,"full_name":"al/project","html_url":"http://web/al/project"})"));
  }
  // The temporary stream is closed at the end of its statement, so the content is on disk before
  // the path is handed to a command.
  std::string write(const std::string& name, const std::string& content) {
    std::string path = h.dir.Join(name);
    std::ofstream(path) << content;
    return path;
  }
};

// Each case is a command line that must fail with exit code 2 and a message containing the given
// text. The cases follow the checks from URL and flag rules to secrets, missing input and the -R
// flag.
TEST_F(RepoMigrateRun, RefusalsBeforeAnyRequest) {
  const std::string url = "https://h.example/x.git";
  const std::string badURL =
      "clone URL must be an HTTP(S) or git URL without embedded credentials; for a path on "
      "the Vorna server, use --server-path";
  const std::string serverRule = "server path imports use --service git without remote credentials";
  struct Case {
    std::vector<std::string> args;
    // Only a part of the message has to match, so a case can give a short piece of a longer text,
    // as the one for the name "a b" does.
    std::string err;
  } cases[] = {
      {{"https://u:p@h.example/x.git"}, badURL},
      {{"https://h.example/x.git#main"}, badURL},
      {{"ssh://h.example/x.git"}, badURL},
      {{"git@h.example:x.git"}, badURL},
      {{url, "--mirror", "--issues"}, "mirrors cannot copy issues, milestones, labels, pull requests, or releases"},
      {{url, "--issues"}, "plain Git migration cannot copy forge metadata; select the source --service"},
      {{"--server-path", "srv/x.git"}, "--server-path must be an absolute path on the Vorna server"},
      {{url, "--server-path", "/srv/x.git"}, "--server-path cannot be combined with a clone URL"},
      {{"--server-path", "/srv/x.git", "--service", "github"}, serverRule},
      {{"--server-path", "/srv/x.git", "--auth-user", "u"}, serverRule},
      {{"--server-path", "/srv/x.git", "--auth-password="}, serverRule},
      {{url, "--timeout", "0s"}, "--timeout must be positive"},
      {{url, "--lfs-endpoint", "https://h.example/lfs"}, "--lfs-endpoint requires --lfs"},
      {{url, "--lfs", "--lfs-endpoint", "ftp://h.example/lfs"},
       "--lfs-endpoint must be an HTTP(S) or git URL without embedded credentials"},
      {{url, "--mirror-interval", "8h"}, "--mirror-interval requires --mirror and a duration of 0 or more"},
      {{url, "--mirror", "--mirror-interval", "-1h"},
       "--mirror-interval requires --mirror and a duration of 0 or more"},
      {{url, "--auth-password-file", "-", "--auth-token-file", "-"}, "stdin can supply only one source credential"},
      {{url, "--auth-password", "p", "--auth-password-file", "f"},
       "--auth-password cannot be combined with --auth-password-file"},
      {{url, "--auth-token", "t", "--auth-user", "u"},
       "--auth-token cannot be combined with --auth-user or --auth-password"},
      {{url, "--auth-password", "p"}, "--auth-password requires --auth-user"},
      {{}, "repo migrate requires a clone URL argument"},
      {{"https://h.example/a/.."}, "repo migrate requires --name"},
      {{url, "--name", "a b"}, "repository name must be nonempty"},
      {{url, "-R", "o/r"}, "--repo is not used by repo migrate; did you mean: vn repo migrate URL --owner o"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> line{"repo", "migrate"};
    line.insert(line.end(), c.args.begin(), c.args.end());
    auto o = h.run(line);
    EXPECT_EQ(o.code, 2) << c.err << "\n" << o.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
  // Checked once after the loop: the count covers all cases together, so a single import request
  // from one of them fails the test.
  EXPECT_EQ(h.forge().Count("POST", "/api/v1/repos/migrate"), 0u);
}

TEST_F(RepoMigrateRun, SendsTheWholeRequest) {
  // The trailing slash matters here: it stays in clone_addr and in the success line, but is
  // dropped before the name project is derived.
  auto o = h.run({"repo", "migrate", "https://h.example/a/project.git/"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Standard output carries only the URL, so that scripts can use it; the success line goes to
  // standard error.
  EXPECT_EQ(o.out, "http://web/al/project\n");
  EXPECT_THAT(o.err, HasSubstr("Imported https://h.example/a/project.git/ into al/project"));
  // at throws when no request was recorded, which fails the test cleanly instead of reading past
  // the end. The empty repo_owner in the expected parts shows that no owner is filled in on the
  // client.
  const auto body = h.forge().Requests("POST", "/api/v1/repos/migrate").at(0).body;
  for (const char* part :
       {R"("repo_name":"project")", R"("repo_owner":"")", R"("uid":0)", R"("service":"git")", R"("auth_password":"")",
        R"("clone_addr":"https://h.example/a/project.git/")", R"("lfs_endpoint":"")"}) {
    EXPECT_THAT(body, HasSubstr(part));
  }

  // A token from standard input loses its line end; a mirror says how it syncs.
  h.forge().Route("POST", "/api/v1/repos/migrate",
                  Reply::Json(201, R"({"id":4,"full_name":"org/p","mirror":true,"html_url":"http://web/org/p"})"));
  // The Windows line end checks that both the carriage return and the newline are removed, since
  // the body must contain exactly t0ken.
  h.input = "t0ken\r\n";
  // Two values are chosen for how they are passed on: GitHub must arrive in lower case, and the
  // interval 0 must arrive as typed while the success line calls it manual.
  o = h.run({"repo", "migrate", "https://h.example/p", "--service", "GitHub", "--owner", "org", "--mirror",
             "--mirror-interval", "0", "--auth-token-file", "-", "--wiki", "--lfs"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.err, HasSubstr("Imported https://h.example/p into org/p (pull mirror, synced manually)"));
  // The request of the first run is still recorded at index 0.
  const auto second = h.forge().Requests("POST", "/api/v1/repos/migrate").at(1).body;
  EXPECT_THAT(second, HasSubstr(R"("auth_token":"t0ken")"));
  EXPECT_THAT(second, HasSubstr(R"("service":"github")"));
  EXPECT_THAT(second, HasSubstr(R"("mirror_interval":"0")"));
}

// Only two questions are expected, the source and the confirmation: the name project follows from
// the URL, and the owner al from the signed-in account.
TEST_F(RepoMigrateRun, OnATerminalTheSourceIsAskedAndConfirmed) {
  auto prompter = std::make_shared<scriptedRepoPrompter>();
  prompter->answers = {"https://h.example/a/project.git"};
  h.inTTY = h.errTTY = true;
  // The lambda shares ownership of the prompter, so the test can still read the recorded questions
  // after the run.
  h.adjust = [prompter](Dependencies& d) { d.Prompter = prompter; };
  auto o = h.run({"repo", "migrate"});
  ASSERT_EQ(o.code, 0) << o.err;
  ASSERT_EQ(prompter->asked.size(), 2u);
  EXPECT_EQ(prompter->asked[0], "Clone URL (required):");
  EXPECT_EQ(prompter->asked[1], "Import https://h.example/a/project.git into al/project on " + h.forge().URL() + "?");

  // The second run asks for the source again and needs its own answer before it reaches the
  // confirmation that is now declined.
  prompter->answers = {"https://h.example/a/project.git"};
  prompter->confirm = false;
  o = h.run({"repo", "migrate"});
  EXPECT_EQ(o.code, 3);
  // The one request is from the first run; declining adds none.
  EXPECT_EQ(h.forge().Count("POST", "/api/v1/repos/migrate"), 1u);
}

TEST_F(RepoMigrateRun, DryRunHidesThePassword) {
  // The line end in the file is part of the test, as editors usually leave one there.
  const auto pw = write("pw.txt", "hunter2-secret\n");
  auto o = h.run({"repo", "migrate", "https://h.example/x.git", "--auth-user", "u", "--auth-password-file", pw,
                  "--dry-run", "--debug"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(h.forge().Count("POST", "/api/v1/repos/migrate"), 0u);
  // Both streams are searched together, because the secret must not show up in either. Looking for
  // just the start of the password also catches output that was cut short.
  EXPECT_THAT(o.out + o.err, HasSubstr("[REDACTED]"));
  EXPECT_THAT(o.out + o.err, Not(HasSubstr("hunter2")));
}

TEST_F(RepoMigrateRun, ItsOwnTimeoutEndsTheWait) {
  Reply hang;
  // The forge never answers this request, so only the timeout can end the command.
  hang.fault = vn::testing::Fault::kHang;
  h.forge().Route("POST", "/api/v1/repos/migrate", hang);
  auto started = std::chrono::steady_clock::now();
  auto o = h.run({"repo", "migrate", "https://h.example/x.git", "--timeout", "300ms"});
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(o.code, 3) << o.err;
  // The lower bound shows that the command really waited its 300 ms. The upper one is loose enough
  // for a slow machine but far below the default of ten minutes.
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace
}  // namespace vn::app
