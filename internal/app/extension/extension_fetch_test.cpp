/*
 * Runs the path from an extension argument to a checked staging directory against a local fake
 * forge. ExtensionFetch registers API replies for a repository, its release and its assets, and
 * ExtensionClone adds a real Git repository served over HTTP for script extensions. Tests first
 * register what the forge should answer, then call resolve, then hand the candidate to
 * stageExtension with the environment that resolve created. Request counts and the contents of the
 * store directory show what was not fetched and what was cleaned up.
 */
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "internal/app/extension/extension_sources.h"
#include "internal/app/frame/extensions.h"
#include "internal/app/frame/target_fixture_test.h"
#include "internal/auth/sha256.h"
#include "internal/extensions/verify.h"
#include "internal/testing/git_http.h"
#include "internal/testing/git_repo.h"
#include "internal/version/platform.h"
#include "internal/version/version.h"

namespace vn::app {
namespace {

using vn::testing::Reply;

// Hashes in one call, whereas downloadExtension feeds the hasher in chunks, so matching values
// also check the chunked path.
std::string sha256(std::string_view s) { return extensions::HexDigest(auth::Sha256(s)); }

// Built from the running platform, so the asset is selected on whichever machine runs the tests.
const std::string platformAsset = fmt::format("vn-hello-{}-{}", version::OS(), version::Arch());
// Has the form of a full commit ID. Binary installs never check it out, so no such commit has to
// exist.
const std::string commitA = std::string(40, 'a');

// Serves the repository o/vn-hello from registered replies. By default it has a main branch but no
// release, and a test adds what it needs.
class ExtensionFetch : public TargetFixture {
 protected:
  // Declared before cmdEnv, which is built on it, so the environment is destroyed first.
  std::unique_ptr<application> a;
  // The environment of a command run on `a`.
  cli::Command cmd;
  std::unique_ptr<commandEnv> cmdEnv;

  void SetUp() override {
    hosts({}, "");
    repository("main");
  }
  // The clone URL lies on the instance's own address, which is what checkCloneURL demands.
  void repository(const std::string& branch) {
    forge.Route("GET", "/api/v1/repos/o/vn-hello",
                Reply::Json(200, R"({"id":9,"name":"vn-hello","full_name":"o/vn-hello","default_branch":")" + branch +
                                     R"(","clone_url":")" + instance() + R"(/o/vn-hello.git"})"));
  }
  void commit(const std::string& ref, const std::string& sha) {
    forge.Route("GET", "/api/v1/repos/o/vn-hello/git/commits/" + ref, Reply::Json(200, R"({"sha":")" + sha + R"("})"));
  }
  // The latest release v1.0.0 with the platform's build (id 1) and
  // checksums.txt (id 2), served with the given content.
  void release(const std::string& binary, const std::string& checksums, std::int64_t binarySize = 0,
               std::int64_t checksumsSize = 0) {
    // A declared size of 0 means the content's real length. Any other value is reported as it is,
    // so a test can claim 300 MiB while serving a single byte.
    forge.Route(
        "GET", "/api/v1/repos/o/vn-hello/releases/latest",
        Reply::Json(200,
                    fmt::format(R"({{"id":4,"tag_name":"v1.0.0","assets":[)"
                                R"({{"id":1,"name":"{}","size":{}}},{{"id":2,"name":"checksums.txt","size":{}}}]}})",
                                platformAsset, binarySize ? binarySize : std::int64_t(binary.size()),
                                checksumsSize ? checksumsSize : std::int64_t(checksums.size()))));
    asset(1, platformAsset, binary);
    asset(2, "checksums.txt", checksums);
    // resolveExtension looks up the commit of the release's tag, not of main, so the tag needs a
    // reply of its own.
    commit("v1.0.0", commitA);
  }
  // Downloading takes two requests: the asset's record gives a uuid, and the content is found
  // under it. Counting requests for /attachments/u1 therefore tells whether the content was
  // fetched.
  void asset(int id, const std::string& name, const std::string& content) {
    forge.Route("GET", fmt::format("/api/v1/repos/o/vn-hello/releases/4/assets/{}", id),
                Reply::Json(200, fmt::format(R"({{"id":{},"name":"{}","uuid":"u{}"}})", id, name, id)));
    forge.Route("GET", fmt::format("/attachments/u{}", id), Reply::Text(200, content));
  }
  // Builds a new application and environment on each call, so replies and settings changed
  // beforehand take effect. Staging afterwards must use the cmdEnv left by the latest call.
  Result<extensionCandidate> resolve(const std::string& argument = "o/vn-hello", const std::string& pin = "") {
    a = app();
    cmdEnv = std::make_unique<commandEnv>(*a, cmd);
    auto s = extensionSourceFor(*cmdEnv, argument);
    if (!s) return Fail(s.error());
    return resolveExtension(*cmdEnv, *s, pin);
  }
  std::string storeDir() { return dir.Join("data/extensions"); }
};

TEST_F(ExtensionFetch, ReleaseAssetCheckedAgainstChecksums) {
  const std::string binary = "#!/bin/sh\necho hello\n";
  // A list line is the digest, two spaces and the file name.
  release(binary, sha256(binary) + "  " + platformAsset + "\n");
  auto c = resolve();
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->manifest.Kind, "binary");
  EXPECT_EQ(c->manifest.Asset, platformAsset);
  EXPECT_EQ(c->manifest.Tag, "v1.0.0");
  EXPECT_EQ(c->manifest.Commit, commitA);
  EXPECT_EQ(c->manifest.DigestSource, "checksums.txt");
  EXPECT_EQ(c->manifest.Host, instance());
  EXPECT_EQ(c->manifest.RepoID, 9);
  EXPECT_FALSE(c->manifest.Pinned);
  EXPECT_EQ(c->published, sha256(binary));

  auto staged = stageExtension(*cmdEnv, *c);
  ASSERT_TRUE(staged) << staged.error().Message();
  EXPECT_EQ(c->manifest.SHA256, sha256(binary));
  struct stat st {};
  ASSERT_EQ(::stat((*staged + "/vn-hello").c_str(), &st), 0);
  // The owner's execute bit comes from the mode the download was created with.
  EXPECT_NE(st.st_mode & 0100, 0u);
  // A false Error means success. Publishing consumes the staged directory, so this test has
  // nothing to remove.
  ASSERT_FALSE(extensionStore(a->deps).Publish(*staged, false, c->manifest));
  // Looked up by the short name hello, through a store opened anew, so the entry must have reached
  // the disk.
  auto installed = extensionStore(a->deps).Lookup("hello");
  ASSERT_TRUE(installed) << installed.error().Message();
  EXPECT_EQ(extensions::FileSHA256(installed->Path()).value_or(""), sha256(binary));

  // clang-format off
  EXPECT_EQ(describeCandidate(*c),
            "  source       " + instance() + "/o/vn-hello\n"
            "  release      v1.0.0 (commit aaaaaaaaaaaa)\n"
            "  asset        " + platformAsset + "\n"
            "  sha256       " + sha256(binary) + " (verified against checksums.txt)\n"
            "  credentials  not requested\n");
  // clang-format on
}

TEST_F(ExtensionFetch, MismatchedDigestLeavesNothingBehind) {
  // Well-formed as a digest, so the failure comes from the comparison and not from parsing the
  // list.
  const std::string listed = std::string(64, 'b');
  release("payload", listed + "  " + platformAsset + "\n");
  auto c = resolve();
  ASSERT_TRUE(c) << c.error().Message();
  auto staged = stageExtension(*cmdEnv, *c);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().Message(), "the SHA-256 of " + platformAsset + " is " + sha256("payload") +
                                          ", but checksums.txt lists " + listed + "; it was not installed");
  // The payload had already been written when the digests were compared, so an empty store shows
  // that stageExtension removed it.
  EXPECT_TRUE(std::filesystem::is_empty(storeDir()));

  // A malformed list already stops the resolution.
  release("payload", "not a checksum line\n");
  // The list is read during resolution, so the error appears before anything is staged.
  EXPECT_FALSE(resolve());
}

TEST_F(ExtensionFetch, SizeLimitsComeBeforeTheDownload) {
  // The list is declared as 2 MiB, or 2097152 bytes, but really holds one byte. Only the check of
  // the declared size can refuse it.
  release("x", "y", 1, std::int64_t(2) << 20);
  auto c = resolve();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Message(), "checksums.txt of v1.0.0 is larger than 1048576 bytes");
  // No request for the content shows that the refusal came before the download.
  EXPECT_EQ(forge.Count("GET", "/attachments/u2"), 0u);

  // 300 MiB is 314572800 bytes, above the limit of 268435456. Resolution still succeeds because
  // the asset's size is checked only when staging.
  release("x", sha256("x") + "  " + platformAsset + "\n", std::int64_t(300) << 20);
  c = resolve();
  ASSERT_TRUE(c) << c.error().Message();
  auto staged = stageExtension(*cmdEnv, *c);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().Message(), platformAsset + " is larger than 256 MiB");
  EXPECT_EQ(forge.Count("GET", "/attachments/u1"), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(storeDir()));
}

TEST_F(ExtensionFetch, CommitIDsAndMetadataChecks) {
  // One ID is a character short and the other has the right length but upper-case letters. There
  // is no release, so the ref in the message is the default branch.
  for (const std::string& bad : {std::string(39, 'a'), std::string(40, 'A')}) {
    commit("main", bad);
    auto c = resolve();
    ASSERT_FALSE(c) << bad;
    EXPECT_EQ(c.error().Message(), "o/vn-hello did not resolve \"main\" to a valid commit ID");
  }

  auto meta = [](std::string min, std::vector<std::string> platforms) {
    extensions::Metadata m;
    m.MinVersion = std::move(min);
    m.Platforms = std::move(platforms);
    return m;
  };
  const std::string os(version::OS()), arch(version::Arch());
  EXPECT_EQ(checkExtensionMetadata("x", meta("99.0.0", {})).Message(),
            "extension x requires vn 99.0.0 or newer; this is vn " + version::Current());
  // These pass: a platform given by its system alone, a minimum that is not a version and so
  // cannot be compared, and a full system/architecture pair.
  for (const auto& ok : {meta("", {os}), meta("not a version", {}), meta("0.1.0", {os + "/" + arch})})
    EXPECT_FALSE(checkExtensionMetadata("x", ok));
  // Neither the exact pair nor the bare system matches, and the message repeats the platforms in
  // the order they were declared.
  EXPECT_EQ(checkExtensionMetadata("x", meta("", {"plan9/mips", "plan9"})).Message(),
            fmt::format("extension x does not support {}/{} (platforms: plan9/mips, plan9)", os, arch));
}

// A script extension served over git's HTTP protocol by the forge itself.
class ExtensionClone : public ExtensionFetch {
 protected:
  // The directory belongs to a base class and so exists before this member is initialized.
  vn::testing::GitRepo work{dir.Join("work")};

  // The base class registers the API replies first; the Git backend then answers the requests that
  // no registered route takes.
  void SetUp() override {
    ExtensionFetch::SetUp();
    forge.Fallback(vn::testing::GitHTTPBackend(dir.Join("served")));
  }
  // Pushes the work tree's HEAD to the served repository and registers the same ID as the API's
  // answer for the branch. Both must agree, or the checkout of the resolved commit would fail. The
  // push is forced, so a branch may be published again.
  std::string publish(const std::string& branch) {
    vn::testing::GitRepo bare(dir.Join("served/o/vn-hello.git"), true);
    work.Git({"push", "-q", "-f", bare.dir(), "HEAD:refs/heads/" + branch});
    auto head = work.RevParse("HEAD");
    commit(branch, head);
    return head;
  }
  // Git records whether a file is executable, so the mode given here decides the mode in the
  // clone.
  void script(const std::string& content, int mode) {
    dir.Write("work/vn-hello", content, mode);
    work.Git({"add", "vn-hello"});
    work.Git({"commit", "-q", "-m", "script"});
  }
};

// With no release called dev, the pin is resolved as a branch. Tag therefore stays empty while
// Pinned is set.
TEST_F(ExtensionClone, ScriptFromTheCloneAtThePinnedBranch) {
  script("#!/bin/sh\necho hi\n", 0755);
  auto head = publish("dev");
  auto c = resolve("o/vn-hello", "dev");
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->manifest.Kind, "script");
  EXPECT_EQ(c->manifest.Tag, "");
  EXPECT_TRUE(c->manifest.Pinned);
  EXPECT_EQ(c->manifest.Commit, head);
  auto staged = stageExtension(*cmdEnv, *c);
  ASSERT_TRUE(staged) << staged.error().Message();
  EXPECT_EQ(c->manifest.DigestSource, "git commit");
  EXPECT_EQ(c->manifest.SHA256, sha256("#!/bin/sh\necho hi\n"));
  // The clone must sit on the resolved commit itself.
  EXPECT_EQ(vn::testing::GitRepo(*staged + "/src").RevParse("HEAD"), head);
  EXPECT_NE(describeCandidate(*c).find("  commit       " + head.substr(0, 12) + "\n  script       vn-hello\n"),
            std::string::npos);
  // The directory was not published, so the test still owns it.
  ASSERT_FALSE(extensions::RemoveAll(*staged));
}

TEST_F(ExtensionClone, ScriptsThatCannotBeInstalled) {
  // Committed without an execute bit, so the checkout has a regular file that fails the mode test.
  // Tag is empty, hence "a release" in the message.
  script("not executable\n", 0644);
  publish("main");
  auto c = resolve();
  ASSERT_TRUE(c) << c.error().Message();
  auto staged = stageExtension(*cmdEnv, *c);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().Message(), "o/vn-hello has neither a release nor an executable vn-hello at its root");

  // git rm also deletes the file from the work tree, which frees the name for the link.
  work.Git({"rm", "-q", "vn-hello"});
  work.Git({"commit", "-q", "-m", "gone"});
  ::symlink("/bin/sh", dir.Join("work/vn-hello").c_str());
  work.Git({"add", "vn-hello"});
  work.Git({"commit", "-q", "-m", "link"});
  publish("main");
  // The earlier candidate still holds the old commit, so the branch has to be resolved again.
  c = resolve();
  ASSERT_TRUE(c) << c.error().Message();
  staged = stageExtension(*cmdEnv, *c);
  ASSERT_FALSE(staged);
  EXPECT_EQ(
      staged.error().Message(),
      "o/vn-hello holds vn-hello as a symbolic link, which vn does not install; the script must be a regular file "
      "in the repository");
  // Both failed clones are gone as well.
  EXPECT_TRUE(std::filesystem::is_empty(storeDir()));
}

TEST_F(ExtensionClone, CloneAddressesOffTheSourceAreRefused) {
  script("#!/bin/sh\n", 0755);
  publish("main");
  auto c = resolve();
  ASSERT_TRUE(c) << c.error().Message();
  // Same host and scheme as the instance, so only the comparison of ports can refuse it.
  const std::string otherPort = "http://127.0.0.1:" + std::to_string(forge.Port() + 1) + "/o/vn-hello.git";
  // In order: a file URL, a bare path, a transport that runs a command, another host, another
  // port, and a value git would take as an option.
  for (const std::string& url :
       {std::string("file://") + dir.Join("served/o/vn-hello.git"), dir.Join("served/o/vn-hello.git"),
        std::string("ext::sh -c touch% /tmp/x"), std::string("https://elsewhere.example/o/vn-hello.git"), otherPort,
        std::string("--upload-pack=touch /tmp/x")}) {
    // Replaces just the clone URL of a valid candidate, so the address alone decides the outcome.
    c->repository.cloneURL = url;
    auto err = cloneExtension(*cmdEnv, *c, dir.Join("clone"));
    ASSERT_TRUE(err) << url;
    EXPECT_EQ(err.Message().rfind("refusing to clone ", 0), 0u) << err.Message();
    // The check runs before git, so not even an empty directory appears.
    EXPECT_FALSE(std::filesystem::exists(dir.Join("clone"))) << url;
  }
}

TEST_F(ExtensionFetch, GitHubPublishedDigestWinsOverChecksums) {
  // Points the GitHub client at the local forge. It has to be set before resolve, which builds the
  // application.
  h.customize = [this](Dependencies& d) {
    d.GitHub = [this] {
      auto c = extensions::github::New();
      c.API = forge.URL() + "/gh";
      return c;
    };
  };
  const std::string binary = "gh build";
  const std::string asset = fmt::format("gh-hello-{}-{}", version::OS(), version::Arch());
  forge.Route("GET", "/gh/repos/o/gh-hello",
              Reply::Json(200, R"({"id":3,"name":"gh-hello","default_branch":"main","owner":{"login":"o"}})"));
  // checksums.txt comes first in the list and has no reply registered for its address. The build
  // carries its digest with a "sha256:" prefix, which is gone by the time publishedDigest checks
  // it for 64 hex digits.
  forge.Route("GET", "/gh/repos/o/gh-hello/releases/latest",
              Reply::Json(200, fmt::format(R"({{"tag_name":"v2","assets":[{{"name":"checksums.txt","size":3,)"
                                           R"("browser_download_url":"{0}/dl/sums"}},{{"name":"{1}","size":8,)"
                                           R"("browser_download_url":"{0}/dl/bin","digest":"sha256:{2}"}}]}})",
                                           forge.URL(), asset, sha256(binary))));
  // This reply is the bare ID as text, unlike the JSON object the forge sends.
  forge.Route("GET", "/gh/repos/o/gh-hello/commits/v2", Reply::Text(200, commitA));
  forge.Route("GET", "/dl/bin", Reply::Text(200, binary));
  auto c = resolve("github.com/o/gh-hello");
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->manifest.Prefix, "gh");
  EXPECT_EQ(c->manifest.Source, "github");
  EXPECT_EQ(c->manifest.DigestSource, "server");
  auto staged = stageExtension(*cmdEnv, *c);
  ASSERT_TRUE(staged) << staged.error().Message();
  EXPECT_EQ(c->manifest.SHA256, sha256(binary));
  // The digest from the server made the list unnecessary.
  EXPECT_EQ(forge.Count("GET", "/dl/sums"), 0u);
  ASSERT_FALSE(extensions::RemoveAll(*staged));
}

}  // namespace
}  // namespace vn::app
