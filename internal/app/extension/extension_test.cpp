/*
 * Runs the extension subcommands through the harness as a user would type them, and compares exit
 * code, standard output and standard error. Extensions are not installed first: Store writes their
 * manifests and scripts straight into the harness's data directory, so each test controls exactly
 * what the commands find. State carries over between runs in one test, including files,
 * environment and the terminal flags, so the order of the runs matters. In these tests a wrong
 * name, argument or missing confirmation exits with 2, and a failure while doing the work with 1.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "internal/app/frame/app_test_support.h"
#include "internal/extensions/extensions.h"
#include "internal/extensions/verify.h"

namespace vn::app {
namespace {

using ::testing::HasSubstr;

// A harness whose data directory holds a hand-made store.
struct Store {
  Harness h;
  std::shared_ptr<recordingBrowser> browser = std::make_shared<recordingBrowser>();

  // The callbacks capture `this`, so a Store must stay where it was constructed and not be copied
  // or moved. The policy path names a file that no test here creates, and Environ is rebuilt from
  // h.env on each call, so later changes to h.env are seen.
  Store() {
    h.env["PATH"] = "/usr/bin:/bin";
    h.customize = [this](Dependencies& d) {
      d.PolicyFile = h.dir.Join("no-policy.yml");
      d.Browser = browser;
      d.Environ = [this] {
        std::vector<std::string> out;
        for (const auto& [k, v] : h.env) out.push_back(k + "=" + v);
        return out;
      };
    };
  }

  // Relative to the harness directory and ending in "/", so callers append a file name directly.
  std::string dir(const std::string& name) { return "data/extensions/" + name + "/"; }

  // A binary extension from the forge o/vn-NAME running the script.
  void binary(const std::string& name, const std::string& script, const std::string& extra = "") {
    // The script is written first because the manifest records the SHA-256 of its bytes. `extra`
    // goes after that line as further top-level YAML keys, so it must not be indented and must end
    // in a newline.
    auto exe = h.dir.Write(dir(name) + "vn-" + name, "#!/bin/sh\n" + script, 0755);
    // clang-format off
    h.dir.Write(dir(name) + "manifest.yml",
                "name: " + name + "\nprefix: vn\nkind: binary\nsource: vorna\nhost: https://code.example/\n"
                "owner: o\nrepo: vn-" + name + "\nsha256: " + *extensions::FileSHA256(exe) + "\n" + extra);
    // clang-format on
  }
  // A local extension whose executable is DIR/vn-NAME.
  void local(const std::string& name, const std::string& path) {
    // Only the manifest is written. The executable at `path` is the caller's to create, or to
    // leave out when testing a missing one.
    h.dir.Write(dir(name) + "manifest.yml", "name: " + name + "\nprefix: vn\nkind: local\npath: " + path + "\n");
  }
};

TEST(ExtensionList, ShowsEveryKindWithItsNotes) {
  Store s;
  // clang-format off
  s.binary("hello", "", "tag: v1.0.0\ncommit: " + std::string(40, 'a') + "\ncredentials: true\npinned: true\n"
                        "metadata:\n  description: Says hello\n");
  // clang-format on
  s.h.dir.Write(s.dir("issue") + "manifest.yml",
                "name: issue\nprefix: gh\nkind: script\nsource: github\nhost: https://github.com\nowner: x\n"
                "repo: gh-issue\ncommit: 0123456789abcdef0123456789abcdef01234567\ncompat_gh: true\n");
  // Nothing exists at this path, which gives the "missing" note. It is also added last yet listed
  // first, since the rows come out in name order.
  s.local("gone", s.h.dir.Join("work/vn-gone/vn-gone"));
  // The version column prefers the tag: hello has both a tag and a commit and shows v1.0.0. issue
  // has no tag, so its 40-digit commit is cut to the first 12, 0123456789ab.
  auto o = s.h.run({"extension", "list"});
  ASSERT_EQ(o.code, 0) << o.err;
  // clang-format off
  EXPECT_EQ(o.out,
            "gone\t" + s.h.dir.Join("work/vn-gone/vn-gone") + "\tlocal\tmissing\n"
            "hello\thttps://code.example//o/vn-hello\tv1.0.0\tcredentials, pinned\n"
            "issue\thttps://github.com/x/gh-issue\t0123456789ab\tgh shim, shadowed by vn issue\n");
  // clang-format on

  o = s.h.run({"extension", "list", "--json", "name,path,description,shadowed,missing,repository"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_THAT(o.out, HasSubstr(R"("description":"Says hello")"));
  // A script's executable is derived from the manifest, not stored in it: the extension's
  // directory, then src, then prefix and name, here gh-issue.
  EXPECT_THAT(o.out, HasSubstr(R"("path":")" + s.h.dir.Join("data/extensions/issue/src/gh-issue") + "\""));
  EXPECT_THAT(o.out, HasSubstr(R"("missing":true)"));
  // A local extension has no repository, but a requested field is still written, as an empty
  // string.
  EXPECT_THAT(o.out, HasSubstr(R"("repository":"",)"));
  EXPECT_THAT(o.out, HasSubstr(R"("name":"issue","path")"));
  EXPECT_THAT(o.out, HasSubstr(R"("shadowed":true)"));
}

TEST(ExtensionList, EmptyAndBrokenStores) {
  Store s;
  auto o = s.h.run({"extension", "list"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(s.h.run({"extension", "list", "--json", "name"}).out, "[]\n");
  // The hint appears only for a terminal and goes to standard error; the runs above show that
  // scripts get no text at all, or [] with --json.
  s.h.errTTY = s.h.outTTY = true;
  EXPECT_EQ(s.h.run({"extension", "list"}).err, "no extensions installed; find some with: vn extension search\n");

  s.h.errTTY = s.h.outTTY = false;
  s.binary("good", "");
  // The manifest says "other" but lies in the directory bad. That mismatch fails the command with
  // 1, while the good extension is still listed.
  s.h.dir.Write(s.dir("bad") + "manifest.yml", "name: other\nprefix: vn\nkind: binary\n");
  o = s.h.run({"extension", "list"});
  EXPECT_EQ(o.code, 1);
  EXPECT_THAT(o.out, HasSubstr("good\t"));
  EXPECT_THAT(o.err, HasSubstr("does not describe extension bad"));
}

TEST(ExtensionExec, RunsTheExtensionEvenUnderABuiltInName) {
  Store s;
  // The script prints the repository from its environment and then its arguments, which shows that
  // -R is consumed by vn while --state x is passed on.
  s.binary("issue", "echo \"$VORNA_CLI_REPO $*\"\n");
  auto o = s.h.run({"-R", "o/p", "extension", "exec", "issue", "--state", "x"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "o/p --state x\n");
  EXPECT_EQ(o.err, "! vn issue runs the built-in command; this runs the extension of that name\n");

  // -R also works between exec and the name. With no arguments left "$*" is empty, hence the space
  // before the newline.
  o = s.h.run({"extension", "exec", "-R", "o/q", "issue"});
  EXPECT_EQ(o.out, "o/q \n");
}

TEST(ExtensionExec, NamesWhatIsMissing) {
  Store s;
  s.binary("hello", "echo ran\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    // In the second row o/r is the value of -R and must not be mistaken for the name. In the last,
    // --json before the name belongs to vn, not to the extension, and is refused.
    std::string err;
  } cases[] = {
      {{"extension", "exec"}, 2, "extension exec requires an extension name"},
      {{"extension", "exec", "-R", "o/r"}, 2, "extension exec requires an extension name"},
      {{"extension", "exec", "nope"}, 2, R"(no extension named "nope"; vn extension list shows them)"},
      {{"extension", "exec", "--json", "hello"}, 2, "extension hello cannot be combined with --json"},
  };
  for (const auto& c : cases) {
    auto o = s.h.run(c.args);
    EXPECT_EQ(o.code, c.code) << c.args.back();
    EXPECT_THAT(o.err, HasSubstr(c.err)) << c.args.back();
    // hello would print "ran", so empty output shows that the refused command did not start it.
    EXPECT_EQ(o.out, "");
  }
  // --help wins over the missing name, so this exits with 0 where the same line without it is a
  // usage error.
  auto o = s.h.run({"extension", "exec", "-R", "o/r", "--help"});
  EXPECT_EQ(o.code, 0);
  EXPECT_THAT(o.out, HasSubstr("Run an extension, even when a built-in command has its name"));
}

TEST(ExtensionBrowse, OpensTheRepositoryOrTheIndex) {
  Store s;
  s.binary("hello", "");
  s.h.dir.Write("work/vn-mine/vn-mine", "#!/bin/sh\n", 0755);
  s.local("mine", s.h.dir.Join("work/vn-mine/vn-mine"));
  EXPECT_EQ(s.h.run({"extension", "browse", "hello"}).code, 0);
  EXPECT_EQ(s.h.run({"extension", "browse", "--index", "https://code.example/org/index"}).code, 0);
  // The first address is built from the manifest's host, owner and repo; the host's trailing slash
  // is not doubled. The --index address is opened as given.
  EXPECT_EQ(s.browser->opened,
            (std::vector<std::string>{"https://code.example/o/vn-hello", "https://code.example/org/index"}));

  auto o = s.h.run({"extension", "browse", "mine"});
  EXPECT_EQ(o.code, 1);
  // The message names the directory that holds the executable, not the path recorded in the
  // manifest.
  EXPECT_EQ(o.err, "Error: extension mine runs from " + s.h.dir.Join("work/vn-mine") + " and has no repository\n");
  EXPECT_EQ(s.h.run({"extension", "browse", "nope"}).code, 2);
}

TEST(ExtensionComplete, OffersInstalledNames) {
  Store s;
  s.binary("hello", "", "metadata:\n  description: Says hello\n");
  s.binary("world", "");
  // The final empty argument is the word being completed. world has no description, so its
  // repository address is offered instead.
  auto o = s.h.run({"__complete", "extension", "exec", ""});
  EXPECT_EQ(o.out, "hello\tSays hello\nworld\thttps://code.example/o/vn-world\n:4\n");
  // remove takes several names, so it goes on offering those not yet typed; browse below takes one
  // and offers nothing more.
  o = s.h.run({"__complete", "extension", "remove", "hello", ""});
  EXPECT_EQ(o.out, "world\thttps://code.example/o/vn-world\n:4\n");
  o = s.h.run({"__complete", "extension", "browse", "hello", ""});
  EXPECT_EQ(o.out, ":4\n");
}

TEST(ExtensionRemove, ChecksEveryNameBeforeRemovingAny) {
  Store s;
  s.binary("a", "");
  // a exists and --yes is given, but the unknown b fails the whole command before a is touched.
  // The manifest check below covers this run and the unconfirmed one after it.
  auto o = s.h.run({"extension", "remove", "a", "b", "--yes"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "Error: no extension named \"b\"; vn extension list shows them\n");
  o = s.h.run({"extension", "remove", "a"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "Error: confirmation required to remove extension a; rerun with --yes\n");
  EXPECT_TRUE(std::filesystem::exists(s.h.dir.Join("data/extensions/a/manifest.yml")));

  // A broken manifest does not keep an extension from being removed.
  s.h.dir.Write(s.dir("bad") + "manifest.yml", "name: [\n");
  s.h.outTTY = true;
  o = s.h.run({"extension", "rm", "a", "bad", "--yes"});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "✓ Removed extension a\n✓ Removed extension bad\n");
  EXPECT_EQ(s.h.run({"extension", "list", "--json", "name"}).out, "[]\n");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(s.h.dir.Join("data/extensions")))
    left.push_back(entry.path().filename().string());
  // Only the store's lock file remains, so removal leaves no emptied or renamed directories
  // behind.
  EXPECT_EQ(left, std::vector<std::string>{".lock"});
}

TEST(ExtensionList, AHostileManifestStopsNoOtherCommand) {
  Store s;
  s.binary("a", "echo a\n");
  // Each text is malformed YAML. Running `version` or the healthy extension a must not fail
  // because of it; only the listing reports it, with the file, the line and a way out.
  for (const char* text : {",", ",'", ",s:ss", "name: bad\n,\n"}) {
    s.h.dir.Write(s.dir("bad") + "manifest.yml", text);
    auto o = s.h.run({"version"});
    EXPECT_EQ(o.code, 0) << o.err;
    o = s.h.run({"a"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "a\n");
    o = s.h.run({"extension", "list"});
    EXPECT_EQ(o.code, 1) << text;
    EXPECT_THAT(o.err, HasSubstr("/bad/manifest.yml: yaml: line "));
    EXPECT_THAT(o.err, HasSubstr("; reinstall extension bad with vn extension install --force, or remove it"));
  }
}

TEST(ExtensionCreate, MakesAScriptInAFreshRepository) {
  Store s;
  const std::string work = s.h.dir.Join("work");
  std::filesystem::create_directories(work);
  s.h.outTTY = true;
  auto o = s.h.run({"--cwd", work, "extension", "create", "vn-hello"});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string dir = work + "/vn-hello";
  EXPECT_EQ(o.err, "✓ Created extension hello in " + dir + "; try it with: cd " + dir + " && vn extension install .\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/vn-hello").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_THAT(readFile(dir + "/vn-hello"), HasSubstr("echo \"Hello from vn hello!\""));
  EXPECT_THAT(readFile(dir + "/vn-extension.yml"), HasSubstr("description: Describe what vn hello does\n"));
  // The generated file is read back with the real parser, so the template cannot drift into
  // something that an install would reject.
  auto metadata = extensions::ParseMetadata(readFile(dir + "/vn-extension.yml"));
  ASSERT_TRUE(metadata) << metadata.error().Message();
  EXPECT_EQ(metadata->Description, "Describe what vn hello does");
  // Staged in git, so that the first commit holds the executable.
  ASSERT_EQ(std::system(("git -C " + dir + " ls-files --stage vn-hello | grep -q '^100755 '").c_str()), 0);

  // Without the prefix the name leads to the same vn-hello directory, which now exists, so nothing
  // is overwritten.
  o = s.h.run({"--cwd", work, "extension", "create", "hello"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Error: " + dir + " already exists\n");
}

TEST(ExtensionCreate, MakesAGoProgramWithItsReleaseWorkflow) {
  Store s;
  const std::string work = s.h.dir.Join("work");
  std::filesystem::create_directories(work);
  s.h.outTTY = true;
  // The gh- prefix is stripped like vn-, and the directory gets vn-: gh-tool becomes vn-tool.
  auto o = s.h.run({"--cwd", work, "extension", "create", "gh-tool", "--precompiled=go"});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string dir = work + "/vn-tool";
  EXPECT_THAT(o.err, HasSubstr("cd " + dir + " && go build && vn extension install ."));
  // Only sources are generated. The program appears after go build, under a name that .gitignore
  // keeps out of the repository.
  EXPECT_FALSE(std::filesystem::exists(dir + "/vn-tool"));
  EXPECT_EQ(readFile(dir + "/go.mod"), "module vn-tool\n\ngo 1.24\n");
  EXPECT_EQ(readFile(dir + "/.gitignore"), "/dist/\n/vn-tool\n");
  auto workflow = readFile(dir + "/.vorna/workflows/release.yml");
  // Each build is named by platform, for example vn-tool-linux-amd64, and the glob in the checksum
  // step must match those names.
  EXPECT_THAT(workflow, HasSubstr("out=dist/vn-tool-$os-$arch"));
  EXPECT_THAT(workflow, HasSubstr("sha256sum vn-tool-* > checksums.txt"));
  // The ${{ }} expression has to reach the workflow file unexpanded, as does the %q in main.go
  // below.
  EXPECT_THAT(workflow, HasSubstr("VORNA_CLI_HOST: ${{ github.server_url }}"));
  EXPECT_THAT(readFile(dir + "/main.go"), HasSubstr("Hello from vn tool! Arguments: %q"));
}

TEST(ExtensionCreate, RefusesBadNames) {
  Store s;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"Hello"}, R"(invalid extension name "Hello": use lowercase letters, digits and hyphens)"},
      {{"vn-"}, R"(invalid extension name "": use lowercase letters, digits and hyphens)"},
      {{"issue"}, "extension issue cannot be created: vn issue is a built-in command"},
      {{"hello", "--precompiled", "rust"}, R"(--precompiled must be go, not "rust")"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--cwd", s.h.dir.Join("."), "extension", "create"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = s.h.run(args);
    EXPECT_EQ(o.code, 2) << c.err;
    EXPECT_EQ(o.err, "Error: " + c.err + "\n");
  }
  // The last row has a valid name and a bad option, so this shows that the option is checked
  // before the directory is made.
  EXPECT_FALSE(std::filesystem::exists(s.h.dir.Join("vn-hello")));
}

}  // namespace
}  // namespace vn::app
