// vn upgrade against a download location on loopback, run as a copy of the
// built program so that the real executable is replaced.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmd/vn/spawn_support_test.h"
#include "internal/auth/sha256.h"
#include "internal/testing/fake_forge.h"
#include "internal/testing/loopback.h"
#include "internal/testing/process.h"
#include "internal/testing/sanitizer.h"
#include "internal/testing/tree.h"

namespace vn {
namespace {

using testing::Reply;

// Two lower-case digits per byte, high half first: a byte of 0x3c adds "3c". The tests compare
// whole checksum lines and error messages with this text, so the letter case matters.
std::string hexDigest(const std::string& data) {
  auto sum = auth::Sha256(data);
  std::string out;
  for (auto b : sum) {
    static const char* d = "0123456789abcdef";
    out += d[b >> 4];
    out += d[b & 15];
  }
  return out;
}

// Reads in binary, so executables come back byte for byte. A path that can't be opened gives an
// empty string, which the polling in AHangingTrialDiesWithAKilledVn relies on.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// 0 stands for a path that can't be examined.
ino_t inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Sorted because readdir returns entries in no fixed order, while the tests compare the whole
// list. A directory that can't be opened gives an empty list.
std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (auto* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A copy of the built program in a directory of its own.
struct Copy {
  // Members are initialized in the order they are declared: home must come before dir, and dir
  // before exe, since each is built from the one above it.
  testing::TempDir home;
  std::string dir = home.Join("bin");
  std::string exe = dir + "/vn";
  // The bytes of the built program, kept so that a test can tell whether the copy changed and can
  // also serve them as a download.
  std::string original;
  testing::RunOptions opts;

  Copy() {
    original = readFile(testing::binaryDir() / "vn");
    home.Write("bin/vn", original, 0755);
    opts.env = testing::IsolatedEnv(home.path());
  }
  // Only the arguments are replaced. Whatever a test puts in opts.env stays in force for its later
  // runs.
  testing::RunResult run(std::vector<std::string> args) {
    opts.args = std::move(args);
    return testing::RunCommand(exe, opts);
  }
};

const std::string kFile = "vorna-cli-2.1.0-linux-amd64";
// A script, not an ELF file, so it serves only where vn stops before it looks at the build itself:
// in a dry run or on a checksum mismatch.
const std::string kBuild = "#!/bin/sh\necho upgraded\n";

TEST(Upgrade, UsageErrors) {
  Copy c;
  // Three of the cases lack --yes, yet only the plain "upgrade" is answered with the request for
  // confirmation: wrong flags and arguments are reported first.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"upgrade", "--nightly", "--version", "1.0.0"}, "--nightly cannot be combined with --version"},
      {{"upgrade"}, "confirmation required to upgrade vn; rerun with --yes"},
      {{"upgrade", "--version", "1.0", "--yes"}, "--version requires a release such as 1.0.0, not \"1.0\""},
      {{"upgrade", "now"}, "unexpected argument \"now\""},
  };
  for (const auto& k : cases) {
    auto r = c.run(k.args);
    EXPECT_EQ(r.exit_code, 2) << k.err;
    // rfind with position 0 can match only at the start, so this is a prefix test. The newline in
    // it makes sure the first line ends right after the message.
    EXPECT_EQ(r.err.rfind("Error: " + k.err + "\n", 0), 0u) << r.err;
  }
}

TEST(Upgrade, DryRunReadsOnlyTheChecksum) {
  testing::FakeForge dl;
  dl.Route("GET", "/dl/2.1.0/" + kFile + ".sha256", Reply::Text(200, hexDigest(kBuild) + "  " + kFile + "\n"));
  Copy c;
  (*c.opts.env)["VORNA_CLI_DOWNLOAD_URL"] = dl.URL() + "/dl/";
  // The "v" of v2.1.0 is dropped in the request path, and the slash that ends the base URL is not
  // doubled.
  auto r = c.run({"upgrade", "--version", "v2.1.0", "--dry-run"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "vn\t2.0.0\t2.1.0\n");
  auto sent = dl.Requests();
  // Fatal, because the next line indexes the first request.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/dl/2.1.0/" + kFile + ".sha256");

  // The published file is the running one: nothing to do, even for a nightly.
  dl.Route("GET", "/dl/main-nightly/vorna-cli-main-nightly-linux-amd64.sha256",
           Reply::Text(200, hexDigest(c.original) + "  vorna-cli-main-nightly-linux-amd64\n"));
  // Forgets the request of the first run, so that the count below covers the nightly run alone.
  dl.ClearRequests();
  r = c.run({"upgrade", "--nightly", "--dry-run"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dl.Requests().size(), 1u);
  // The version running: no request at all.
  dl.ClearRequests();
  r = c.run({"upgrade", "--version", "2.0.0", "--yes"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dl.Requests().size(), 0u);
}

// The build, served for the running version with --force, is the built
// program itself: it answers "version" as that release.
TEST(Upgrade, ReplacesTheExecutable) {
  if (testing::kAddressSanitizer) GTEST_SKIP() << "a sanitized executable is larger than an upgrade accepts";
  Copy c;
  const std::string file = "vorna-cli-2.0.0-linux-amd64";
  testing::FakeForge dl;
  dl.Route("GET", "/dl/2.0.0/" + file + ".sha256", Reply::Text(200, hexDigest(c.original) + "  " + file + "\n"));
  // The same bytes as the running program, so comparing contents can't show that a replacement
  // took place; the inode number does.
  dl.Route("GET", "/dl/2.0.0/" + file, Reply::Text(200, c.original));
  // A file of the user's beside the executable. It must survive with its contents, so the upgrade
  // may not use this name for a backup.
  c.home.Write("bin/vn.old", "mine");
  ::chmod(c.exe.c_str(), 0700);
  auto before = inode(c.exe);
  (*c.opts.env)["VORNA_CLI_DOWNLOAD_URL"] = dl.URL() + "/dl";
  // Without --force, asking for the running version ends before any request, as the dry-run test
  // shows.
  auto r = c.run({"upgrade", "--version", "2.0.0", "--force", "--yes"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // EXPECT_TRUE rather than EXPECT_EQ keeps a failure from printing two whole executables.
  EXPECT_TRUE(readFile(c.exe) == c.original);
  EXPECT_NE(inode(c.exe), before);
  struct stat st {};
  ASSERT_EQ(::stat(c.exe.c_str(), &st), 0);
  // The copy was set to 0700 above, so 0755 shows that the new file does not take over the old
  // mode. The mask drops the file type bits.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(names(c.dir), (std::vector<std::string>{"vn", "vn.old"}));
  EXPECT_EQ(readFile(c.exe + ".old"), "mine");
}

// The first bytes of an ELF executable: its word size (1: 32-bit, 2:
// 64-bit) and processor, little-endian.
std::string elfHead(char wordSize, unsigned machine) {
  // Bytes not set below stay zero. There is no code behind this header, so a build made from it
  // can only be judged by its fields.
  std::string h(64, '\0');
  h[0] = 0x7f;
  h.replace(1, 3, "ELF");
  h[4] = wordSize;
  h[5] = 1;
  h[6] = 1;
  h[16] = 2;  // an executable
  // Low byte first: 183 is stored as 0xb7, 0x00.
  h[18] = static_cast<char>(machine & 0xff);
  h[19] = static_cast<char>(machine >> 8);
  return h;
}

// Builds whose checksum matches but that are no vn for this system: each is
// refused before the rename, and neither it nor its staging file remains.
TEST(Upgrade, RefusesBuildsThatAreNoVnHere) {
  Copy c;
  const std::string file = "vorna-cli-2.1.0-linux-amd64";
  // The cases get further one by one. The 32-bit header names the same processor as linux-amd64,
  // so only its word size is wrong; the next has the right word size and only the processor wrong.
  // /bin/false passes both checks and fails when it is run.
  struct Case {
    std::string name, build, err;
  } cases[] = {
      {"empty", "", file + " is empty"},
      {"web page", "<!DOCTYPE html>\n<html><body>Not found</body></html>\n", file + " is not an executable program"},
      {"script", "#!/bin/sh\necho vn version 2.1.0\n", file + " is not an executable program"},
      {"32-bit", elfHead(1, 62), file + " is a 32-bit program, not one for linux-amd64"},
      {"other processor", elfHead(2, 183), file + " is a program for another processor, not for linux-amd64"},
      {"failing", readFile("/bin/false"), file + " failed to run vn version (exit status 1)"},
      {"other version", c.original, file + " answers \"vn version 2.0.0"},
  };
  testing::FakeForge dl;
  (*c.opts.env)["VORNA_CLI_DOWNLOAD_URL"] = dl.URL() + "/dl";
  for (const auto& k : cases) {
    if (k.build == c.original && testing::kAddressSanitizer) continue;
    dl.Route("GET", "/dl/2.1.0/" + file + ".sha256", Reply::Text(200, hexDigest(k.build) + "  " + file + "\n"));
    dl.Route("GET", "/dl/2.1.0/" + file, Reply::Text(200, k.build));
    // --force: the last build is the running one.
    auto r = c.run({"upgrade", "--version", "2.1.0", "--force", "--yes"});
    EXPECT_EQ(r.exit_code, 1) << k.name;
    // A prefix match, which is why the last case can leave its quotation open after "2.0.0".
    EXPECT_EQ(r.err.rfind("Error: " + k.err, 0), 0u) << k.name << ": " << r.err;
    EXPECT_NE(r.err.find("; vn was not upgraded\n"), std::string::npos) << k.name << ": " << r.err;
    EXPECT_TRUE(readFile(c.exe) == c.original) << k.name;
    EXPECT_EQ(names(c.dir), std::vector<std::string>{"vn"}) << k.name;
  }
}

// A trial that hangs is ended with vn, also when vn is killed with
// SIGKILL and can end nothing itself.
TEST(Upgrade, AHangingTrialDiesWithAKilledVn) {
  Copy c;
  testing::FakeForge dl;
  // env runs `version` from PATH: a script that names itself and hangs.
  const std::string build = readFile("/usr/bin/env");
  const std::string pidFile = c.home.Join("trial.pid");
  // The number is written under another name and then moved, so a reader never sees half of it.
  // exec keeps the process id, so the recorded one is that of the sleep.
  c.home.Write("trialbin/version",
               "#!/bin/sh\necho $$ > " + pidFile + ".new\nmv " + pidFile + ".new " + pidFile + "\nexec sleep 300\n",
               0755);
  dl.Route("GET", "/dl/2.1.0/" + kFile + ".sha256", Reply::Text(200, hexDigest(build) + "  " + kFile + "\n"));
  dl.Route("GET", "/dl/2.1.0/" + kFile, Reply::Text(200, build));
  auto env = *c.opts.env;
  env["VORNA_CLI_DOWNLOAD_URL"] = dl.URL() + "/dl";
  // The script's directory comes first so that its `version` is found; the rest of PATH still
  // supplies mv and sleep.
  env["PATH"] = c.home.Join("trialbin") + ":" + env["PATH"];
  env["TMPDIR"] = c.home.Join("tmp");
  std::filesystem::create_directories(env["TMPDIR"]);
  execLine line({c.exe, "upgrade", "--version", "2.1.0", "--force", "--yes"}, env);
  pid_t vn = line.start();
  // Must stop here on failure: kill with -1 would signal every process the user may signal.
  ASSERT_GE(vn, 0);
  pid_t trial = 0;
  // Waits up to 20 seconds (2000 times 10 ms). Until the file exists, readFile gives "" and atoi
  // gives 0.
  for (int i = 0; i < 2000 && trial == 0; ++i) {
    trial = std::atoi(readFile(pidFile).c_str());
    if (trial == 0) ::usleep(10000);
  }
  ::kill(vn, SIGKILL);
  int status = 0;
  ::waitpid(vn, &status, 0);
  // Checked only after vn is killed and reaped, so a failure leaves no vn behind. It also keeps 0,
  // which would mean the test's own process group, out of the kill below.
  ASSERT_GT(trial, 0) << "the trial never started";
  bool ended = false;
  // At most 10 seconds, far less than the 300 the script sleeps, so a trial that ends by itself
  // can't pass for one that was ended.
  for (int i = 0; i < 1000 && !(ended = testing::ProcessEnded(trial)); ++i) ::usleep(10000);
  if (!ended) ::kill(trial, SIGKILL);
  EXPECT_TRUE(ended) << "the trial outlived vn";
}

TEST(Upgrade, RefusedDownloadsLeaveTheExecutable) {
  testing::FakeForge dl;
  // A well-formed checksum line for the right name, but with the digest of other data.
  dl.Route("GET", "/dl/2.1.0/" + kFile + ".sha256", Reply::Text(200, hexDigest("other") + "  " + kFile + "\n"));
  dl.Route("GET", "/dl/2.1.0/" + kFile, Reply::Text(200, kBuild));
  // Here the digest fits the build and only the file name is another one, so the name in the line
  // must be compared too.
  dl.Route("GET", "/dl/2.2.0/vorna-cli-2.2.0-linux-amd64.sha256",
           Reply::Text(200, hexDigest(kBuild) + "  vorna-cli-2.2.0-linux-arm64\n"));
  Copy c;
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::ClosedPort());
  struct Case {
    std::string base, version, err;
  } cases[] = {
      {dl.URL() + "/dl", "2.1.0",
       "the SHA-256 of " + kFile + " is " + hexDigest(kBuild) + ", but its checksum file lists " + hexDigest("other") +
           "; vn was not upgraded"},
      {dl.URL() + "/dl", "2.2.0",
       "read the checksum of vorna-cli-2.2.0-linux-amd64: vorna-cli-2.2.0-linux-amd64.sha256 does not list "
       "vorna-cli-2.2.0-linux-amd64\n"},
      {closed + "/dl", "2.1.0",
       "download the checksum of " + kFile + ": cannot reach " + closed +
           " (connection refused); check your network and VORNA_CLI_DOWNLOAD_URL\n"},
      {"http://example.invalid/dl/", "2.1.0", "VORNA_CLI_DOWNLOAD_URL must use https"},
  };
  for (const auto& k : cases) {
    dl.ClearRequests();
    (*c.opts.env)["VORNA_CLI_DOWNLOAD_URL"] = k.base;
    auto r = c.run({"upgrade", "--version", k.version, "--yes"});
    EXPECT_EQ(r.exit_code, 1) << k.err;
    EXPECT_EQ(r.err.rfind("Error: " + k.err, 0), 0u) << r.err;
    EXPECT_EQ(readFile(c.exe), c.original);
    EXPECT_EQ(names(c.dir), std::vector<std::string>{"vn"});
  }
  // The requests are cleared before each case, so this count concerns the last one: the address
  // without https is refused before anything reaches the server.
  EXPECT_EQ(dl.Requests().size(), 0u);
}

}  // namespace
}  // namespace vn
