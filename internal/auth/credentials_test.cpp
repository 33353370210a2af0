/*
 * Exercises the credential JSON form, the file and keyring sides of Store, and SystemKeyring
 * against a live daemon. File tests work in a fresh temporary directory, and most keyring tests
 * run on an in-memory map whose failures can be switched on. The test for a missing Secret Service
 * runs this same binary again as a child, with an environment variable telling the two roles
 * apart. The last test needs a private session bus, started on first use and shut down at process
 * exit. Many error texts are compared in full, so rewording a message shows up here.
 */
#include "internal/auth/credentials.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "internal/auth/sha256.h"

namespace vn::auth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A file that cannot be opened gives an empty string and no failure of its own; the caller's
// comparison then reports the mismatch.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a regular
// file with st_mode 0100600 gives 0600. When stat fails, the zeroed struct gives 0 after the
// failure is recorded.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The tests declare this before their Store, so the directory is removed after the store has been
// destroyed.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/vn-auth-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A keyring held in memory, with failures that can be switched on.
class MemoryKeyring : public Keyring {
 public:
  // Keyed by service and user, both compared with letter case. Tests also seed and inspect the map
  // directly, which bypasses the failure switches.
  std::map<std::pair<std::string, std::string>, std::string> entries;
  bool failSet = false;
  bool failDelete = false;
  int sets = 0;

  Error Delete(const std::string& service, const std::string& user) override {
    // Checked before the lookup, so a missing entry also reports this failure and not "not found".
    // The delete test relies on that: its ring is already empty for the account when the switch
    // goes on.
    if (failDelete) return errors::New("bus gone");
    // erase by key returns how many entries went, here 0 or 1; a zero becomes the not-found error,
    // which Store::Delete is expected to accept as success.
    if (!entries.erase({service, user})) return Error::Make<KeyringNotFoundError>();
    return {};
  }
  Result<std::string> Get(const std::string& service, const std::string& user) override {
    auto it = entries.find({service, user});
    if (it == entries.end()) return Fail(Error::Make<KeyringNotFoundError>());
    return it->second;
  }
  Error Set(const std::string& service, const std::string& user, const std::string& secret) override {
    ++sets;
    // Returns before the map is touched, so a test can check that a refused write left the earlier
    // entries as they were.
    if (failSet) return errors::New("collection is locked");
    entries[{service, user}] = secret;
    return {};
  }
};

TEST(CredentialTest, IdentityAndServiceNames) {
  // Fixed digests, because credential file names and the older keyring entries are built from this
  // value: a different result would leave stored credentials unfindable. The second one shows that
  // letter case in the account counts.
  EXPECT_EQ(Identity("https://h", "alice"), "9d9a21418c4730781f1de5cc19edc1da89105f2661797d7a424af8f426fb2c93");
  EXPECT_EQ(Identity("https://h", "Alice"), "000fde1ead13be058231d37c4031533e2b4fb139ed3f4343ad8198f671fbe62a");
  std::string hex;
  // 1000 bytes make 15 full 64-byte blocks and 40 bytes over, so both the block loop and the
  // padding of a partial block are covered. The two-digit format keeps leading zeros, without
  // which the text would come out shorter than 64 characters.
  for (auto b : Sha256(std::string(1000, 'a'))) hex += fmt::format("{:02x}", b);
  EXPECT_EQ(hex, "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
  // The https scheme is dropped from the service name but http stays, so the two schemes on one
  // host do not share an entry.
  EXPECT_EQ(KeyringService("https://host/base"), "vorna-cli:host/base");
  EXPECT_EQ(KeyringService("http://host:3000"), "vorna-cli:http://host:3000");
}

TEST(CredentialTest, JSONForm) {
  // An empty refresh token and an unset expiry are left out of the JSON, not written as empty
  // members.
  EXPECT_EQ(EncodeCredential({"tok", "", std::nullopt, {}}), R"({"access_token":"tok"})");
  // The instant is held in UTC and the offset beside it: 10:00:00.5 UTC with 2h is written as
  // 12:00:00.5+02:00, with no trailing zeros in the fraction.
  Credential c{"a\"b", "r", sys_days{2026y / 12 / 19} + 10h + 500ms, 2h};
  const std::string json = EncodeCredential(c);
  EXPECT_EQ(json, R"({"access_token":"a\"b","refresh_token":"r","expires_at":"2026-12-19T12:00:00.5+02:00"})");
  auto back = DecodeCredential(json);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->AccessToken, "a\"b");
  EXPECT_EQ(back->RefreshToken, "r");
  EXPECT_EQ(back->ExpiresAt, c.ExpiresAt);
  EXPECT_EQ(back->ExpiresAtOffset, 2h);
  // Encoding again gives the same text only because the offset survives decoding along with the
  // instant.
  EXPECT_EQ(EncodeCredential(*back), json);

  // All nine fraction digits are kept, a zero offset is written as "Z", and the unknown member is
  // accepted but does not come back on encoding.
  auto utc = DecodeCredential(R"({"access_token":"t","expires_at":"2030-01-02T03:04:05.123456789Z","other":1})");
  ASSERT_TRUE(utc);
  EXPECT_EQ(EncodeCredential(*utc), R"({"access_token":"t","expires_at":"2030-01-02T03:04:05.123456789Z"})");
  // The first instant of year 1 stands for "no expiry"; read as a real date it would make the
  // token look long expired.
  auto zero = DecodeCredential(R"({"access_token":"t","expires_at":"0001-01-01T00:00:00Z"})");
  ASSERT_TRUE(zero);
  EXPECT_FALSE(zero->ExpiresAt);
  // Each input is bad in its own way: not JSON, not an object, a token of the wrong type, a time
  // that does not parse, and a day the calendar lacks. All of them must end in the one message
  // that tells the user to log in again.
  for (const char* bad : {"not json", "[1]", R"({"access_token":5})", R"({"access_token":"t","expires_at":"tomorrow"})",
                          R"({"access_token":"t","expires_at":"2030-02-30T00:00:00Z"})"})
    EXPECT_EQ(DecodeCredential(bad).error().Message(), "invalid stored credential; run vn auth login") << bad;
}

TEST(CredentialStoreTest, PrivateFiles) {
  TempDir tmp;
  // The file store works with a null keyring; the empty third member means that loads are not
  // denied.
  Store store{tmp.path().string(), nullptr, {}};
  // An Error is true when it holds a failure, so ASSERT_FALSE means success here. A Result is the
  // other way round: true means it holds a value.
  ASSERT_FALSE(store.Save("https://h", "alice", "file", {"secret-1", "", std::nullopt, {}}));
  const fs::path file = tmp.path() / "credentials" / (Identity("https://h", "alice") + ".json");
  EXPECT_EQ(store.filename("https://h", "alice"), file.string());
  EXPECT_EQ(readAll(file), R"({"access_token":"secret-1"})");
  // The modes are compared exactly, so any extra bit for group or others fails the test.
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(tmp.path() / "credentials"), 0700u);

  // Replacing keeps one file; letter case of the account names another one.
  ASSERT_FALSE(store.Save("https://h", "alice", "file", {"secret-2", "refresh", std::nullopt, {}}));
  ASSERT_FALSE(store.Save("https://h", "Alice", "file", {"other", "", std::nullopt, {}}));
  // directory_iterator skips "." and ".." but lists other dot files, so a temporary file left
  // behind by a save would raise this count to 3.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path() / "credentials"), fs::directory_iterator()), 2);
  auto got = store.Load("https://h", "alice", "file");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->AccessToken, "secret-2");
  EXPECT_EQ(got->RefreshToken, "refresh");

  // The refusal has to come before anything is written: the load that follows still finds the
  // previous token.
  EXPECT_EQ(store.Save("https://h", "alice", "file", {"", "", std::nullopt, {}}).Message(),
            "access token cannot be empty");
  EXPECT_EQ(store.Load("https://h", "alice", "file")->AccessToken, "secret-2");

  ASSERT_FALSE(store.Delete("https://h", "alice", "file"));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(store.Delete("https://h", "alice", "file"));  // already gone
  EXPECT_EQ(store.Load("https://h", "alice", "file").error().Message(),
            "credential unavailable; run vn auth login for this instance and account");
}

// A write killed half-way leaves its temporary file, token and all; deleting
// the credential removes those of this account and no others.
TEST(CredentialStoreTest, DeleteRemovesTemporariesHoldingTheCredential) {
  TempDir tmp;
  Store store{tmp.path().string(), nullptr, {}};
  ASSERT_FALSE(store.Save("https://h", "alice", "file", {"secret-a", "", std::nullopt, {}}));
  ASSERT_FALSE(store.Save("https://h", "bob", "file", {"secret-b", "", std::nullopt, {}}));
  const fs::path dir = tmp.path() / "credentials";
  const std::string alice = Identity("https://h", "alice") + ".json";
  const std::string bob = Identity("https://h", "bob") + ".json";
  auto leave = [&](const std::string& name, std::string_view content) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned.
    std::ofstream(dir / name) << content;
    return dir / name;
  };
  // Named for their file and a writer that is still running: no write removes them.
  const auto aliceTmp = leave(".vn-" + alice + "." + std::to_string(::getpid()) + ".0123456789abcdef",
                              R"({"access_token":"secret-a"})");
  const auto bobTmp = leave(".vn-" + bob + "." + std::to_string(::getpid()) + ".0123456789abcdef",
                            R"({"access_token":"secret-b"})");
  // Left by an older version: known by their content only.
  const auto oldAlice = leave(".vn-00112233445566ff", R"({"access_token":"secret-a"})");
  const auto oldBob = leave(".vn-ffeeddccbbaa9988", R"({"access_token":"secret-b"})");

  // This one call has to tell four leftovers apart, two by the identity in their name and two by
  // the token inside. Alice's pair goes, while Bob's pair and his stored credential stay.
  ASSERT_FALSE(store.Delete("https://h", "alice", "file"));
  EXPECT_FALSE(fs::exists(aliceTmp));
  EXPECT_FALSE(fs::exists(oldAlice));
  EXPECT_TRUE(fs::exists(bobTmp));
  EXPECT_TRUE(fs::exists(oldBob));
  EXPECT_EQ(store.Load("https://h", "bob", "file")->AccessToken, "secret-b");
}

TEST(CredentialStoreTest, LoadFailures) {
  TempDir tmp;
  Store store{tmp.path().string(), nullptr, {}};
  const fs::path file = store.filename("https://h", "bob");
  // No save has run, so the credentials directory does not exist yet, and an ofstream would not
  // create it.
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "{}";
  EXPECT_EQ(store.Load("https://h", "bob", "file").error().Message(), "stored credential has no access token");
  // Opening an ofstream truncates the file, so this replaces the "{}" and does not append to it.
  std::ofstream(file) << "garbage";
  EXPECT_EQ(store.Load("https://h", "bob", "file").error().Message(), "invalid stored credential; run vn auth login");
  fs::remove(file);
  // The file has to be gone first, as a directory cannot be created over it. Load must then refuse
  // the path as not regular instead of trying to read it.
  fs::create_directory(file);
  EXPECT_EQ(store.Load("https://h", "bob", "file").error().Message(),
            "credential storage unavailable: " + file.string() + " is not a regular file");

  // The three operations word an unknown store differently: load puts its own prefix in front,
  // save gives the bare text, and delete adds the quoted name.
  EXPECT_EQ(store.Load("https://h", "bob", "vault").error().Message(),
            "credential storage unavailable: unsupported credential store");
  EXPECT_EQ(store.Save("https://h", "bob", "vault", {"t", "", std::nullopt, {}}).Message(),
            "unsupported credential store");
  EXPECT_EQ(store.Delete("https://h", "bob", "vault").Message(), "unsupported credential store \"vault\"");
  // The store was built with a null keyring, so each operation has to check for that and return an
  // error before using it.
  EXPECT_EQ(store.Load("https://h", "bob", "keyring").error().Message(), "keyring storage unavailable");
  EXPECT_EQ(store.Save("https://h", "bob", "keyring", {"t", "", std::nullopt, {}}).Message(),
            "keyring storage unavailable");
  EXPECT_EQ(store.Delete("https://h", "bob", "keyring").Message(), "keyring storage unavailable");

  // A denied store refuses every load but still saves and deletes.
  auto denied = errors::New("extension was not granted credentials");
  Store guarded{tmp.path().string(), nullptr, denied};
  ASSERT_FALSE(guarded.Save("https://h", "carol", "file", {"t", "", std::nullopt, {}}));
  // Looks for the denial itself in what Load returns rather than for its text, so callers can
  // recognise the reason they passed in.
  EXPECT_TRUE(errors::Is(guarded.Load("https://h", "carol", "file").error(), denied));
  ASSERT_FALSE(guarded.Delete("https://h", "carol", "file"));
}

TEST(CredentialStoreTest, KeyringEntriesAndOlderEntries) {
  auto ring = std::make_shared<MemoryKeyring>();
  // The directory does not exist, so a load that succeeds here cannot have been answered from a
  // credential file.
  Store store{"/nonexistent", ring, {}};
  const std::pair<std::string, std::string> current{"vorna-cli:host", "alice"};
  // Older entries share one fixed service and carry the identity digest as the user; current ones
  // name the host in the service and the plain account as the user.
  const std::pair<std::string, std::string> legacy{"vorna-cli", Identity("https://host", "alice")};

  // Only an older entry: it is read, moved to the current name and removed.
  ring->entries[legacy] = R"({"access_token":"old"})";
  auto got = store.Load("https://host", "alice", "keyring");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->AccessToken, "old");
  EXPECT_EQ(ring->entries.count(legacy), 0u);
  EXPECT_EQ(ring->entries.at(current), R"({"access_token":"old"})");

  // When the move fails the load still succeeds and the older entry stays.
  ring->entries.clear();
  ring->entries[legacy] = R"({"access_token":"old"})";
  // The older entry was put straight into the map, so the switch affects only the write the store
  // makes for its move.
  ring->failSet = true;
  got = store.Load("https://host", "alice", "keyring");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->AccessToken, "old");
  // The older entry may be removed only after the new one is written; in the other order a refused
  // write would lose the sole copy of the token.
  EXPECT_EQ(ring->entries.count(legacy), 1u);

  // A save that the keyring refuses changes nothing.
  EXPECT_EQ(store.Save("https://host", "alice", "keyring", {"new", "", std::nullopt, {}}).Message(),
            "secure credential storage unavailable; use --credential-store file only if you accept private file "
            "storage: collection is locked");
  EXPECT_EQ(ring->entries.count(legacy), 1u);

  // A save writes the current entry and removes the older one.
  ring->failSet = false;
  ASSERT_FALSE(store.Save("https://host", "alice", "keyring", {"new", "", std::nullopt, {}}));
  EXPECT_EQ(ring->entries.at(current), R"({"access_token":"new"})");
  EXPECT_EQ(ring->entries.count(legacy), 0u);
  EXPECT_EQ(store.Load("https://host", "alice", "keyring")->AccessToken, "new");

  // Delete removes both; missing entries are fine; other failures are reported.
  ring->entries[legacy] = "x";
  // Both entries exist at this point, and the older one holds "x", which is not a valid
  // credential: deleting must not depend on decoding it.
  ASSERT_FALSE(store.Delete("https://host", "alice", "keyring"));
  EXPECT_TRUE(ring->entries.empty());
  ASSERT_FALSE(store.Delete("https://host", "alice", "keyring"));
  EXPECT_EQ(store.Load("https://host", "alice", "keyring").error().Message(),
            "credential unavailable; run vn auth login for this instance and account");
  ring->failDelete = true;
  EXPECT_EQ(store.Delete("https://host", "alice", "keyring").Message(),
            "failed to remove credential from secure storage: bus gone");
  ring->failDelete = false;

  // An http instance keeps its scheme in the service name.
  ASSERT_FALSE(store.Save("http://host:3000", "bob", "keyring", {"t", "", std::nullopt, {}}));
  EXPECT_EQ(ring->entries.count({"vorna-cli:http://host:3000", "bob"}), 1u);
}

// ---- the real Secret Service --------------------------------------------------------

// A private session bus with a keyring daemon on it, so that nothing touches
// the user's own keyring.
class SecretService {
 public:
  // Built on the first call, so a run that does not reach the test using it starts no daemon. As a
  // function-local static it is destroyed at normal process exit, which is when the bus is
  // stopped.
  static SecretService& Get() {
    static SecretService s;
    return s;
  }
  // Empty means that the keyring took a write and can be used; otherwise it holds the text to skip
  // the test with.
  const std::string& skipReason() const { return skip_; }

  ~SecretService() {
    // The check matters because kill gives special meaning to other values: -1 would signal every
    // process the user may signal, and 0 this process's own group.
    if (busPid_ > 0) ::kill(busPid_, SIGTERM);
    // Empty when the constructor gave up before making a directory, so there is nothing to remove.
    if (dir_.empty()) return;
    // The keyring daemon leaves with its bus and removes its own files as it
    // goes: a file gone under remove_all is taken as gone, and the walk
    // is tried again.
    std::error_code failed;
    // At most 50 tries with 20 ms between them, about one second of waiting. After that the
    // directory is left behind and the exit goes on.
    for (int i = 0; i < 50; ++i) {
      // The overload with an error code is needed: a throw from a destructor would end the
      // process.
      fs::remove_all(dir_, failed);
      if (!failed) return;
      ::usleep(20 * 1000);
    }
  }

 private:
  // The order matters: directory, bus, bus address in the environment, daemon, then a trial write.
  // A step that fails sets skip_ and returns normally, so the destructor still runs and cleans up
  // whatever was recorded in dir_ and busPid_ by then.
  SecretService() {
    if (!fs::exists("/usr/bin/dbus-daemon") || !fs::exists("/usr/bin/gnome-keyring-daemon")) {
      skip_ =
          "no Secret Service to test against: needs dbus-daemon and gnome-keyring-daemon (Debian packages "
          "dbus-daemon and gnome-keyring)";
      return;
    }
    char tmpl[] = "/tmp/vn-keyring-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    // With --fork the command prints its two lines and leaves the bus running in the background.
    // The reads below take the address first and the process id second.
    FILE* p = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    char address[512] = {0}, pid[64] = {0};
    // The tests run left to right, so a null stream is not read. A command that fails prints
    // nothing, fgets returns null, and the test is skipped.
    if (!p || !::fgets(address, sizeof address, p) || !::fgets(pid, sizeof pid, p)) {
      if (p) ::pclose(p);
      skip_ = "could not start a private D-Bus session bus";
      return;
    }
    ::pclose(p);
    // fgets keeps the line end, which must not become part of the address put in the environment.
    std::string addr(address);
    while (!addr.empty() && (addr.back() == '\n' || addr.back() == '\r')) addr.pop_back();
    // atoi stops at the line end and gives 0 for text that is not a number, a value the destructor
    // does not signal.
    busPid_ = std::atoi(pid);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", addr.c_str(), 1);
    // The address was set before this because the daemon inherits it from the environment. The
    // data, home and runtime directories all lie under dir_, which keeps its files away from the
    // user's own. --unlock reads the keyring password from standard input, hence the pipe.
    const std::string cmd = fmt::format(
        "mkdir -p {0}/data {0}/home {0}/run && chmod 700 {0}/run && printf test | env XDG_DATA_HOME={0}/data "
        "HOME={0}/home XDG_RUNTIME_DIR={0}/run gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1",
        dir_.string());
    if (std::system(cmd.c_str()) != 0) {
      skip_ = "gnome-keyring-daemon did not start on the private bus";
      return;
    }
    // The daemon answers on the bus a moment before its collection takes
    // writes; a loaded machine widens that gap. Now and then under load the
    // daemon never makes its collection at all: that is the daemon failing to
    // start, not the keyring code under test, so the test is skipped then.
    SystemKeyring ring;
    const std::string probe = "vorna-cli:probe.invalid/" + std::to_string(::getpid());
    Error err = ring.Set(probe, "probe", "x");
    // One try has already been made; up to 600 more follow at 100 ms intervals, so about a minute
    // of waiting. The loop ends at the first write that succeeds.
    for (int i = 0; i < 600 && err; ++i) {
      ::usleep(100 * 1000);
      err = ring.Set(probe, "probe", "x");
    }
    // err holds the result of the last try, so the skip message carries the daemon's latest
    // reason.
    if (err) {
      skip_ = "the private keyring daemon never took a write: " + err.Message();
      return;
    }
    (void)ring.Delete(probe, "probe");
  }

  std::string skip_;
  fs::path dir_;
  pid_t busPid_ = -1;
};

TEST(SystemKeyringTest, NoSecretServiceMeansNoKeyringStorage) {
  // Runs again as a fresh process pointed at a bus that does not exist, so
  // the library's cached connection in this process plays no part.
  if (const char* result = std::getenv("VN_TEST_KEYRING_RESULT")) {
    // This is the child's part: it records the messages and leaves the checks to the parent.
    // Because the variable is set, it returns before it could start a child of its own.
    Store store{"/nonexistent", std::make_shared<SystemKeyring>(), {}};
    const std::string save = store.Save("https://h", "alice", "keyring", {"t", "", std::nullopt, {}}).Message();
    const std::string load = store.Load("https://h", "alice", "keyring").error().Message();
    std::ofstream(result) << save << "\n" << load;
    return;
  }
  TempDir tmp;
  const fs::path result = tmp.path() / "result";
  // The link is resolved here because inside the command /proc/self would refer to the program
  // reading it, not to this test binary.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // The filter repeats this test's name and has to change with it. The timeout turns a hanging
  // child into a nonzero status, which fails the assertion below.
  const std::string cmd = fmt::format(
      "env -u DISPLAY VN_TEST_KEYRING_RESULT={} DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vn-test-bus "
      "timeout 60 {} --gtest_filter=SystemKeyringTest.NoSecretServiceMeansNoKeyringStorage >/dev/null 2>&1",
      result.string(), self);
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string got = readAll(result);
  const auto nl = got.find('\n');
  // The child writes the save message, a line end, then the load message. A child that ran nothing
  // leaves no file, so the text is empty and the test stops here.
  ASSERT_NE(nl, std::string::npos) << got;
  const std::string prefix =
      "secure credential storage unavailable; use --credential-store file only if you accept private file storage: ";
  EXPECT_TRUE(got.substr(0, nl).starts_with(prefix)) << got;
  // nl is also the length of the first line, so a larger value than the prefix means that some
  // reason follows it.
  EXPECT_GT(nl, prefix.size()) << "the keyring's own reason follows the colon";
  EXPECT_TRUE(got.substr(nl + 1).starts_with("credential storage unavailable: ")) << got;
}

TEST(SystemKeyringTest, EntriesInARealSecretService) {
  // Has to come before the keyring is used below, since building the service sets the bus address
  // in the environment.
  auto& service = SecretService::Get();
  if (!service.skipReason().empty()) GTEST_SKIP() << service.skipReason();
  SystemKeyring ring;
  const std::string svc = "vorna-cli:test.invalid/" + std::to_string(::getpid());

  auto missing = ring.Get(svc, "alice");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsKeyringNotFound(missing.error())) << missing.error().Message();
  EXPECT_TRUE(IsKeyringNotFound(ring.Delete(svc, "alice")));

  // Turns an error into its text, so a failed comparison with "" prints the reason.
  auto set = [&](const std::string& user, const std::string& secret) {
    auto err = ring.Set(svc, user, secret);
    return err ? err.Message() : std::string();
  };
  ASSERT_EQ(set("alice", "first"), "");
  ASSERT_EQ(set("alice", "second"), "");  // replaces, same attributes
  // Must become a second entry: the reads and the delete that follow show that the service tells
  // the two spellings apart.
  ASSERT_EQ(set("Alice", "other"), "");
  EXPECT_EQ(*ring.Get(svc, "alice"), "second");
  EXPECT_EQ(*ring.Get(svc, "Alice"), "other");
  ASSERT_FALSE(ring.Delete(svc, "alice"));
  EXPECT_TRUE(IsKeyringNotFound(ring.Get(svc, "alice").error()));
  EXPECT_EQ(*ring.Get(svc, "Alice"), "other");
  ASSERT_FALSE(ring.Delete(svc, "Alice"));

  // The credential store over it, older entry included.
  auto shared = std::make_shared<SystemKeyring>();
  Store store{"/nonexistent", shared, {}};
  const std::string instance = "https://test.invalid/" + std::to_string(::getpid());
  // Written directly in the older form, because Store::Save writes the current form.
  ASSERT_FALSE(shared->Set("vorna-cli", Identity(instance, "bob"), R"({"access_token":"legacy"})"));
  auto got = store.Load(instance, "bob", "keyring");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->AccessToken, "legacy");
  // The load above moved the entry, so the older name is already empty before the save that
  // follows.
  EXPECT_TRUE(IsKeyringNotFound(shared->Get("vorna-cli", Identity(instance, "bob")).error()));
  ASSERT_FALSE(store.Save(instance, "bob", "keyring", {"fresh", "r", std::nullopt, {}}));
  EXPECT_EQ(store.Load(instance, "bob", "keyring")->AccessToken, "fresh");
  ASSERT_FALSE(store.Delete(instance, "bob", "keyring"));
  EXPECT_EQ(store.Load(instance, "bob", "keyring").error().Message(),
            "credential unavailable; run vn auth login for this instance and account");
}

}  // namespace
}  // namespace vn::auth
