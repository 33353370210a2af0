/*
 * Runs the install and upgrade commands end to end against a loopback forge and compares exit
 * codes, messages and what the store then holds. A test first registers the answers the forge will
 * give, then runs a command, then reads the store back. Registering a path again plays a change on
 * the forge between two runs, which is how a new release, a moved asset or a replaced repository
 * comes about. Upgrade tests that need something installed start from a fixture whose constructor
 * does one real install.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>

#include "internal/app/frame/app_test_support.h"
#include "internal/auth/sha256.h"
#include "internal/extensions/extensions.h"
#include "internal/extensions/verify.h"
#include "internal/terminal/prompt/prompt.h"
#include "internal/version/platform.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;
using vn::testing::Reply;

// The hex form that checksums.txt lists and that the error messages print.
std::string sha256Hex(std::string_view s) { return extensions::HexDigest(auth::Sha256(s)); }

// Named for the system the tests run on, so the install finds a build for itself; on a Windows ARM
// machine that would be a name like vn-hello-windows-arm64.
const std::string asset = fmt::format("vn-hello-{}-{}", version::OS(), version::Arch());
// Prints its arguments, so a test can tell that they reached the script.
const std::string kHelloScript = "#!/bin/sh\necho \"hello $*\"\n";

// A forge serving o/vn-hello, its releases and their assets, and a store.
struct Forge {
  Harness h;
  std::string policy;

  Forge() {
    h.env["PATH"] = "/usr/bin:/bin";
    h.signIn();
    h.customize = [this](Dependencies& d) {
      d.PolicyFile = h.dir.Join("policy.yml");
      // Built from h.env at each call, so a later change to h.env counts and variables of the
      // developer's own shell stay out.
      d.Environ = [this] {
        std::vector<std::string> out;
        for (const auto& [k, v] : h.env) out.push_back(k + "=" + v);
        return out;
      };
    };
    repository(9, "o");
  }
  std::string url() { return h.forge().URL(); }
  // The id and owner are what a later upgrade compares with the installed ones. The path stays
  // o/vn-hello whatever owner is reported, so a test can answer as a different repository at the
  // same address. An empty cloneURL gives the forge's own address.
  void repository(int id, const std::string& owner, const std::string& cloneURL = "") {
    h.forge().Route("GET", "/api/v1/repos/o/vn-hello",
                    Reply::Json(200, fmt::format(R"({{"id":{},"name":"vn-hello","full_name":"{}/vn-hello",)"
                                                 R"("default_branch":"main","clone_url":"{}"}})",
                                                 id, owner, cloneURL.empty() ? url() + "/o/vn-hello.git" : cloneURL)));
  }
  // The latest release TAG (id N) with the platform's build and checksums.txt
  // listing `listed` for it (the build's own digest when empty).
  void release(const std::string& tag, int n, const std::string& content, std::string listed = "") {
    if (listed.empty()) listed = sha256Hex(content);
    // A digest, two spaces and the file name, the line format of sha256sum.
    const std::string checksums = listed + "  " + asset + "\n";
    // The asset ids are made by writing a digit after the release id: n = 1 gives 11 for the build
    // and 12 for checksums.txt. The sizes are those of the bodies served below.
    h.forge().Route("GET", "/api/v1/repos/o/vn-hello/releases/latest",
                    Reply::Json(200, fmt::format(R"({{"id":{0},"tag_name":"{1}","assets":[)"
                                                 R"({{"id":{0}1,"name":"{2}","size":{3}}},)"
                                                 R"({{"id":{0}2,"name":"checksums.txt","size":{4}}}]}})",
                                                 n, tag, asset, content.size(), checksums.size())));
    // The same ids by arithmetic: n * 10 + 1 is 11 when n is 1. The two spellings agree only while
    // the suffix is one digit.
    serve(n, n * 10 + 1, asset, content);
    serve(n, n * 10 + 2, "checksums.txt", checksums);
    // The commit is one letter forty times, chosen by n: 1 gives b, 2 gives c. Tests that serve a
    // vn-extension.yml for release 1 therefore ask for it at forty b's. Beyond 5 the letter would
    // no longer be a hex digit.
    h.forge().Route("GET", "/api/v1/repos/o/vn-hello/git/commits/" + tag,
                    Reply::Json(200, R"({"sha":")" + std::string(40, static_cast<char>('a' + n)) + R"("})"));
  }
  // The latest release v2 with the platform's build and no digest at all.
  void unverified() {
    // With no checksums.txt among the assets, there is nothing to compare the build with.
    h.forge().Route(
        "GET", "/api/v1/repos/o/vn-hello/releases/latest",
        Reply::Json(200, fmt::format(R"({{"id":3,"tag_name":"v2","assets":[{{"id":31,"name":"{}","size":{}}}]}})",
                                     asset, kHelloScript.size())));
    serve(3, 31, asset, kHelloScript);
    h.forge().Route("GET", "/api/v1/repos/o/vn-hello/git/commits/v2",
                    Reply::Json(200, R"({"sha":")" + std::string(40, 'd') + R"("})"));
  }
  // An asset takes two requests: the record under the release gives a uuid, and the content lies
  // at /attachments under that uuid. Asset 31 is thus served from /attachments/u31.
  void serve(int release, int id, const std::string& name, const std::string& content) {
    h.forge().Route("GET", fmt::format("/api/v1/repos/o/vn-hello/releases/{}/assets/{}", release, id),
                    Reply::Json(200, fmt::format(R"({{"id":{},"name":"{}","uuid":"u{}"}})", id, name, id)));
    h.forge().Route("GET", fmt::format("/attachments/u{}", id), Reply::Text(200, content));
  }
  std::string store() { return h.dir.Join("data/extensions"); }
  // Names in the store, sorted because a directory is listed in no fixed order. A store that was
  // never created reads as empty, and .lock shows up as an entry, so an empty result means that
  // not even the lock was made.
  std::vector<std::string> entries() {
    std::vector<std::string> out;
    if (!std::filesystem::exists(store())) return out;
    for (const auto& e : std::filesystem::directory_iterator(store())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string manifest(const std::string& name = "hello") { return readFile(store() + "/" + name + "/manifest.yml"); }
  // A failed lookup is reported and gives an empty Extension, so the comparisons that follow fail
  // in the ordinary way and nothing dereferences a missing value.
  extensions::Extension installed(const std::string& name = "hello") {
    auto e = extensions::Store{store()}.Lookup(name);
    EXPECT_TRUE(e) << e.error().Message();
    return e ? *e : extensions::Extension{};
  }
};

// The harness has no terminal here, so without --yes the install must end as a usage error before
// it sends anything.
TEST(ExtensionInstall, AsksBeforeAnyRequestAndChecksTheName) {
  Forge f;
  auto o = f.h.run({"extension", "install", "o/vn-hello"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "Error: confirmation required to install extension hello; rerun with --yes\n");
  EXPECT_TRUE(f.h.forge().Requests().empty());

  // Each argument breaks one rule and exits with 2. The message for vn-Bad_ names bad_, so the
  // name is put in lower case before it is checked.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"o/hello"}, R"(extension repository "hello" must be named vn-NAME or gh-NAME)"},
      {{"o/vn-Bad_"}, R"(invalid extension name "bad_": use lowercase letters, digits and hyphens)"},
      {{"o/vn-issue"}, "extension issue cannot be installed: vn issue is a built-in command"},
      {{"https://github.com/o"}, R"(invalid GitHub repository "https://github.com/o")"},
      {{".", "--pin", "v1"}, "--pin cannot be combined with a local extension"},
  };
  for (const auto& c : cases) {
    // With --yes given, a missing confirmation cannot be the reason for a refusal.
    std::vector<std::string> args{"extension", "install", "--yes"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    o = f.h.run(args);
    EXPECT_EQ(o.code, 2) << c.err;
    EXPECT_THAT(o.err, HasSubstr(c.err));
  }
  // A configured alias blocks the name, and the message tells how to free it.
  f.h.config("aliases:\n  hello: issue list\n");
  o = f.h.run({"extension", "install", "o/vn-hello", "--yes"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err,
            "Error: extension hello cannot be installed: the alias hello has that name; delete it with vn alias delete "
            "hello\n");
  // Covers all the runs above: none of these refusals needed the forge.
  EXPECT_TRUE(f.h.forge().Requests().empty());
}

// A policy that lists other hosts or owners refuses by what the argument
// names, before any request; config shows the lists in force.
TEST(ExtensionInstall, PolicyRefusesBeforeAnyRequest) {
  Forge f;
  f.release("v1.0.0", 1, kHelloScript);
  struct Case {
    std::string policy;
    std::string err;
    std::string key, shown;
  } cases[] = {
      {"extension_hosts: [https://a.example]\n", "are not allowed by extension_hosts in the system policy",
       "extension_hosts", "https://a.example\n"},
      {"extension_owners: [" + f.url() + "/someone]\n", "/o are not allowed by extension_owners in the system policy",
       "extension_owners", f.url() + "/someone\n"},
  };
  for (const auto& c : cases) {
    f.h.dir.Write("policy.yml", c.policy);
    // Counted anew for each case, so only requests of this one install matter.
    const auto before = f.h.forge().Requests().size();
    auto o = f.h.run({"extension", "install", "o/vn-hello", "--yes"});
    EXPECT_EQ(o.code, 1) << c.policy;
    EXPECT_THAT(o.err, HasSubstr(c.err));
    EXPECT_EQ(f.h.forge().Requests().size(), before) << c.policy << o.err;
    EXPECT_TRUE(f.entries().empty());
    o = f.h.run({"config", "get", c.key});
    EXPECT_EQ(o.out, c.shown) << o.err;
  }
  // Replaces the owner list of the last case with a list holding the forge itself. The same
  // command now succeeds, so the lists were what refused it.
  f.h.dir.Write("policy.yml", "extension_hosts: [" + f.url() + "]\n");
  EXPECT_EQ(f.h.run({"extension", "install", "o/vn-hello", "--yes"}).code, 0);
}

TEST(ExtensionInstall, VerifiesTheAssetAgainstChecksums) {
  Forge f;
  // As long as a real digest but not that of the script, so the comparison is what fails, not the
  // reading of the line.
  const std::string listed(64, 'b');
  f.release("v1.0.0", 1, kHelloScript, listed);
  auto o = f.h.run({"extension", "install", "o/vn-hello", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: the SHA-256 of " + asset + " is " + sha256Hex(kHelloScript) + ", but checksums.txt lists " +
                       listed + "; it was not installed\n");
  // The mismatch was found before publishing, so the store does not even hold a lock.
  EXPECT_EQ(f.entries(), std::vector<std::string>{});

  f.release("v1.0.0", 1, kHelloScript);
  // The closing success line is expected with stdout on a terminal. The test of a release without
  // a digest runs without one and sees its warning alone.
  f.h.outTTY = true;
  o = f.h.run({"extension", "install", "o/vn-hello", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "✓ Installed extension hello v1.0.0; run it with vn hello\n");
  EXPECT_EQ(f.installed().DigestSource, "checksums.txt");
  EXPECT_EQ(f.installed().Tag, "v1.0.0");
  EXPECT_EQ(f.entries(), (std::vector<std::string>{".lock", "hello"}));
  f.h.outTTY = false;
  o = f.h.run({"hello", "there"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "hello there\n");

  // A second install is an ordinary error with code 1, not a usage error: the arguments are fine,
  // the store is what stands in the way.
  o = f.h.run({"extension", "install", "o/vn-hello", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: extension hello is already installed from " + f.url() +
                       "/o/vn-hello; upgrade it with vn extension upgrade hello, or reinstall it with --force\n");
  EXPECT_EQ(f.h.run({"extension", "install", "o/vn-hello", "--yes", "--force"}).code, 0);
}

// A repository's vn-extension.yml is read by the bounded reader: a hostile
// one fails the install with what is wrong and where, and what is installed
// is written so that it reads back.
TEST(ExtensionInstall, HostileMetadataFailsOrReadsBackExactly) {
  Forge f;
  f.release("v1.0.0", 1, kHelloScript);
  // The metadata is asked for at the commit of the release, forty b's for release 1, and not at
  // its tag.
  const std::string route = "/api/v1/repos/o/vn-hello/raw/vn-extension.yml?ref=" + std::string(40, 'b');
  // Broken syntax and invalid UTF-8. Columns count from 1: in the description line the key, colon,
  // space and quote take 14 columns and the a is the 15th, so the bad byte is at 16.
  const struct {
    std::string file, err;
  } refused[] = {
      {",", "yaml: line 1: did not find expected node content"},
      {",'", "yaml: line 1: did not find expected node content"},
      {",s:ss", "yaml: line 1: did not find expected node content"},
      {"description: \"a\xff\"\n", "yaml: line 1, column 16: the text is not valid UTF-8"},
      {"aliases:\n  \xc1\x80\x10: issue list\n", "yaml: line 2, column 3: the text is not valid UTF-8"},
  };
  for (const auto& c : refused) {
    f.h.forge().Route("GET", route, Reply::Text(200, c.file));
    auto o = f.h.run({"extension", "install", "o/vn-hello", "--yes"});
    EXPECT_EQ(o.code, 1) << c.file;
    EXPECT_EQ(o.err, "Error: parse vn-extension.yml: " + c.err + "\n");
    // Bad metadata ends the install with nothing written.
    EXPECT_EQ(f.entries(), std::vector<std::string>{});
  }

  // An alias of 300 control characters. In the file each is the four characters \x10, so the key
  // is 1200 long, over the 1024 that YAML allows a plain "key:" form; hence the explicit "? " key.
  const std::string controls(300, '\x10');
  f.h.forge().Route("GET", route,
                    Reply::Text(
                        200, "description: Says h\xc3\xa9llo\naliases:\n  ? \"" + [] {
                          std::string escaped;
                          for (int i = 0; i < 300; ++i) escaped += "\\x10";
                          return escaped;
                        }() + "\"\n  : issue list\n"));
  auto o = f.h.run({"extension", "install", "o/vn-hello", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Listing reads the manifest the install wrote, so it fails if that was written in a form the
  // reader refuses.
  o = f.h.run({"extension", "list"});
  EXPECT_EQ(o.code, 0) << o.err;
  const auto e = f.installed();
  EXPECT_EQ(e.Metadata.Description, "Says h\xc3\xa9llo");
  // All 300 characters must come back as characters, not as their escapes.
  EXPECT_EQ(e.Metadata.Aliases, (std::map<std::string, std::string>{{controls, "issue list"}}));
}

TEST(ExtensionInstall, RefusesAForeignCloneAddressBeforeGit) {
  Forge f;
  // The forge gives a clone address that is not its own. Without a release the install has to
  // clone, so this address is the one it would hand to git.
  f.repository(9, "o", "file:///srv/x");
  f.h.forge().Route("GET", "/api/v1/repos/o/vn-hello/releases/latest", Reply::Json(404, R"({"message":"none"})"));
  // The default branch must resolve to a commit, or the install would fail on that before it came
  // to the address.
  f.h.forge().Route("GET", "/api/v1/repos/o/vn-hello/git/commits/main",
                    Reply::Json(200, R"({"sha":")" + std::string(40, 'c') + R"("})"));
  auto o = f.h.run({"extension", "install", "o/vn-hello", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("file:///srv/x"));
  EXPECT_EQ(f.entries(), std::vector<std::string>{});
}

TEST(ExtensionInstall, AsksForAReleaseThatPublishesNoDigest) {
  Forge f;
  f.unverified();
  auto o = f.h.run({"extension", "install", "o/vn-hello", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  // Equality, so the warning is all there is on stderr.
  EXPECT_EQ(o.err,
            "! Release v2 of o/vn-hello publishes no SHA-256 for " + asset + "; installing it because of --yes\n");
  // The manifest keeps the fact that the digest was not published by the release.
  EXPECT_EQ(f.installed().DigestSource, "none");
}

// Takes every question's default and records the questions.
struct defaultPrompter : terminal::Prompter {
  std::vector<std::string> asked;
  Result<std::string> Ask(const Context&, const std::string& prompt, const terminal::Validator&) override {
    asked.push_back(prompt);
    // A question for text has no default to take, so it fails.
    return Fail(errors::New("no answer"));
  }
  Result<std::string> AskText(const Context&, const std::string&, const std::string& current) override {
    return current;
  }
  Result<bool> ConfirmDefault(const Context&, const std::string& question, bool d) override {
    // Written the way a terminal shows it, with the default in capitals, so a test compares
    // question and default in one string.
    asked.push_back(question + (d ? " [Y/n]" : " [y/N]"));
    return d;
  }
  // Goes through Ask, so a request for a secret is recorded and fails as well.
  Result<std::string> SecretInput(const Context& ctx, const std::string& prompt) override {
    return Ask(ctx, prompt, nullptr);
  }
};

TEST(ExtensionInstall, OnATerminalShowsTheFactsAndAsks) {
  Forge f;
  auto prompter = std::make_shared<defaultPrompter>();
  // Set through adjust, because the fixture already uses customize for the policy file and
  // environment, and assigning that again would drop both.
  f.h.adjust = [prompter](Dependencies& d) { d.Prompter = prompter; };
  f.h.inTTY = f.h.errTTY = f.h.outTTY = true;
  // No digest published: the question defaults to no.
  f.unverified();
  auto o = f.h.run({"extension", "install", "o/vn-hello"});
  // Declining has a code of its own, apart from 1 for errors and 2 for usage.
  EXPECT_EQ(o.code, 3);
  EXPECT_EQ(prompter->asked, std::vector<std::string>{"Install extension hello, which vn cannot verify? [y/N]"});
  EXPECT_THAT(o.err, HasSubstr("Extension hello\n  source       " + f.url() + "/o/vn-hello\n"));
  EXPECT_THAT(o.err, HasSubstr("(not published; recorded now and checked before each run)"));
  EXPECT_EQ(f.entries(), std::vector<std::string>{});

  // Verified: yes by default; the token only when the user says so.
  prompter->asked.clear();
  // Takes the place of the release without a digest, so the next install has checksums to compare
  // with.
  f.release("v1.0.0", 1, kHelloScript);
  f.h.forge().Route("GET", "/api/v1/repos/o/vn-hello/raw/vn-extension.yml?ref=" + std::string(40, 'b'),
                    Reply::Text(200, "credentials: true\n"));
  o = f.h.run({"extension", "install", "o/vn-hello", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  // --yes answers the install question but not the one about the token, which is the only one
  // asked.
  EXPECT_EQ(prompter->asked, std::vector<std::string>{"Give extension hello your Vorna token? [y/N]"});
  EXPECT_FALSE(f.installed().Credentials);
}

// The directory asks for the token and declares two aliases, one of them the name of a built-in
// command, so a single install brings up both warnings.
TEST(ExtensionInstall, InstallsALocalDirectoryInPlace) {
  Forge f;
  const std::string dir = f.h.dir.Join("work/vn-mine");
  f.h.dir.Write("work/vn-mine/vn-mine", "#!/bin/sh\necho mine\n", 0755);
  f.h.dir.Write("work/vn-mine/vn-extension.yml",
                "description: Mine\ncredentials: true\naliases:\n  issue: x\n  mi: run --fast\n");
  f.h.dir.Write("work/hello/hello", "#!/bin/sh\n", 0755);
  f.h.outTTY = true;
  // No --yes and no terminal to ask on: a local install has no confirmation step.
  auto o = f.h.run({"--cwd", f.h.dir.Join("work/vn-mine"), "extension", "install", "."});
  ASSERT_EQ(o.code, 0) << o.err;
  // clang-format off
  EXPECT_EQ(o.err,
            "! Ignoring the alias vn issue of extension mine: vn issue is a built-in command\n"
            "! Extension mine asks for your Vorna token; allow it with vn extension install --force "
            "--allow-credentials " + dir + "\n"
            "✓ Installed local extension mine from " + dir + "; run it with vn mine\n");
  // clang-format on
  EXPECT_EQ(f.installed("mine").Kind, "local");
  EXPECT_FALSE(f.installed("mine").Credentials);
  // The alias that was not ignored runs the extension; the script pays no heed to the words the
  // alias adds.
  EXPECT_EQ(f.h.run({"mi"}).out, "mine\n");

  // ./hello is resolved from the --cwd directory, and the refusal names the directory the name was
  // taken from.
  o = f.h.run({"--cwd", f.h.dir.Join("work"), "extension", "install", "./hello"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err,
            "Error: extension repository \"hello\" must be named vn-NAME or gh-NAME; the directory is named "
            "hello\n");

  ::chmod(f.h.dir.Join("work/vn-mine/vn-mine").c_str(), 0777);
  // Without --force the name check would refuse first, as mine is installed, and the file mode
  // would not be looked at.
  o = f.h.run({"extension", "install", dir, "--force"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("Error: cannot install extension mine: "));
  EXPECT_THAT(o.err, HasSubstr("is writable by every user"));

  f.h.dir.Write("policy.yml", "extension_credentials: denied\n");
  // The executable is still writable by everyone, yet the error is about credentials: the policy
  // is asked before the file is examined.
  o = f.h.run({"extension", "install", dir, "--force", "--allow-credentials"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.err, HasSubstr("extensions cannot be given credentials: the system policy"));
}

// hello installed from release v1.0.0 of o/vn-hello (repository 9).
struct Installed : Forge {
  Installed() {
    release("v1.0.0", 1, kHelloScript);
    auto o = h.run({"extension", "install", "o/vn-hello", "--yes", "--allow-credentials"});
    // EXPECT and not ASSERT, since a failed ASSERT returns from the function, which a constructor
    // does not allow.
    EXPECT_EQ(o.code, 0) << o.err;
  }
};

// Usage errors, all with code 2. Nothing is installed, so the name in the second case is never
// looked up and the last one finds no extension.
TEST(ExtensionUpgrade, ArgumentRules) {
  Forge f;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, "extension upgrade requires extension names or --all"},
      {{"hello", "--all"}, "--all cannot be combined with extension names"},
      {{"--all"}, "confirmation required to upgrade all extensions; rerun with --yes"},
      {{"nope"}, R"(no extension named "nope"; vn extension list shows them)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"extension", "upgrade"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = f.h.run(args);
    EXPECT_EQ(o.code, 2) << c.err;
    EXPECT_EQ(o.err, "Error: " + c.err + "\n");
  }
}

TEST(ExtensionUpgrade, DryRunShowsNewerReleasesAndLeavesTheStore) {
  Installed f;
  f.h.dir.Write("work/vn-mine/vn-mine", "#!/bin/sh\n", 0755);
  // Adds an extension without releases, which --all has to pass over with a warning and no
  // failure.
  ASSERT_EQ(f.h.run({"extension", "install", f.h.dir.Join("work/vn-mine")}).code, 0);
  // The whole manifest text, so that a change to one field by the dry run would show.
  const std::string before = f.manifest();
  f.release("v1.1.0", 2, kHelloScript + "# new\n");
  auto o = f.h.run({"extension", "upgrade", "--all", "--dry-run"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "hello\tv1.0.0\tv1.1.0\n");
  EXPECT_EQ(o.err, "! Extension mine runs from " + f.h.dir.Join("work/vn-mine") + "; it has nothing to upgrade\n");
  EXPECT_EQ(f.manifest(), before);
  EXPECT_EQ(f.entries(), (std::vector<std::string>{".lock", "hello", "mine"}));

  f.h.outTTY = true;
  o = f.h.run({"extension", "upgrade", "hello", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "✓ Upgraded extension hello from v1.0.0 to v1.1.0\n");
  EXPECT_EQ(f.installed().Tag, "v1.1.0");
  // The grant made at install carries over without being asked for again.
  EXPECT_TRUE(f.installed().Credentials);
  // With nothing newer there is nothing to confirm, so this passes without --yes.
  o = f.h.run({"extension", "upgrade", "hello"});
  EXPECT_EQ(o.err, "✓ Extension hello is up to date (v1.1.0)\n");
}

TEST(ExtensionUpgrade, RefusesARepositoryThatIsNoLongerTheSame) {
  Installed f;
  f.release("v1.1.0", 2, kHelloScript + "# new\n");
  // Same address, another id: the repository is recognised by more than its name. The newer
  // release above makes sure there is something the upgrade would otherwise take.
  f.repository(10, "o");
  auto o = f.h.run({"extension", "upgrade", "hello", "--yes"});
  EXPECT_EQ(o.code, 1);
  // clang-format off
  EXPECT_EQ(o.err, "Error: " + f.url() + "/o/vn-hello is no longer the repository extension hello was installed from, "
                   "such as after a transfer; reinstall it with vn extension install --force " + f.url() +
                   "/o/vn-hello to trust it\n");
  // clang-format on
  // A change of the owner's letter case alone is the same repository.
  f.repository(9, "O");
  EXPECT_EQ(f.h.run({"extension", "upgrade", "hello", "--yes"}).code, 0);
}

TEST(ExtensionUpgrade, RefusesAReleaseWhoseAssetChanged) {
  Installed f;
  const std::string before = f.manifest();
  // The tag, release id and commit stay the same and checksums.txt agrees with the new content, so
  // only the digest recorded at install can give the change away.
  f.release("v1.0.0", 1, kHelloScript + "# moved\n");
  auto o = f.h.run({"extension", "upgrade", "--all", "--yes"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: hello: release v1.0.0 of o/vn-hello now holds a different vn-hello (SHA-256 " +
                       sha256Hex(kHelloScript + "# moved\n") + ", installed " + sha256Hex(kHelloScript) +
                       "); vn refuses a release that changed after it was installed\n");
  EXPECT_EQ(f.manifest(), before);
  EXPECT_EQ(f.entries(), (std::vector<std::string>{".lock", "hello"}));
  // The installed build still runs after the refusal. The space before the line end comes from the
  // empty $*.
  EXPECT_EQ(f.h.run({"hello"}).out, "hello \n");
}

}  // namespace
}  // namespace vn::app
