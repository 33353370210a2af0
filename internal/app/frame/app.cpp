/*
 * Assembles what the program runs on and ties it to one application. System builds the real
 * dependencies from the process environment, and completeDependencies fills gaps in a set supplied
 * by a caller. The constructor then wraps the prompter and the client factory so that they follow
 * this application's flags and colour decision. Settings are read on demand and kept until the
 * store's generation changes, with the kept readings guarded by one mutex.
 */
#include "internal/app/frame/app.h"

#include <unistd.h>

#include <cstdlib>
#include <typeinfo>

#include "internal/clierr/clierr.h"
#include "internal/settings/load_over.h"
#include "internal/settings/policy.h"
#include "internal/platform/forms/terminal.h"
#include "internal/platform/text/text.h"
#include "internal/settings/settings.h"
#include "internal/settings/snapshot.h"

// Declared outside the namespace on purpose: inside vn::app it would name a different variable
// from the C library's.
extern char** environ;

namespace vn::app {
namespace {

// Unset and empty both come back as an empty string; LookupEnv tells them apart. The copy into a
// std::string supplies the terminating zero that getenv needs and a string_view may lack.
std::string processEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

std::vector<std::string> processEnviron() {
  std::vector<std::string> out;
  // The list ends with a null pointer, and environ itself can be null after the environment was
  // cleared.
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

std::string systemHostname() {
  // The buffer starts zeroed and its last byte is held back, because gethostname need not
  // terminate a name it had to cut.
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

Result<std::string> executablePath() {
  std::string buf(4096, '\0');
  // readlink writes no terminating zero and returns the byte count, so the buffer is cut to it:
  // for /usr/bin/vn, n is 11 and 4096 bytes shrink to 11.
  auto n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return Fail(errors::New("cannot find the running executable"));
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

// The XDG base directory `var`, else `fallback` below the home directory.
std::string xdgDir(const char* var, const char* fallback) {
  std::string v = processEnv(var);
  // A relative value is ignored, as the XDG rules ask: with XDG_CONFIG_HOME=conf the result is
  // still .config below the home directory.
  if (!v.empty() && v[0] == '/') return v;
  std::string home = processEnv("HOME");
  return home + "/" + fallback;
}

}  // namespace

// An empty data directory gives an empty path; appending without the test would give /drafts at
// the root of the file system.
std::shared_ptr<terminal::DraftRecord> newDrafts(const std::string& dataDir) {
  return std::make_shared<terminal::DraftRecord>(dataDir.empty() ? "" : dataDir + "/drafts");
}

// VORNA_CLI_CONFIG_DIR is used exactly as given, while the XDG directory gets /vorna-cli appended.
std::string configDir() {
  auto dir = processEnv("VORNA_CLI_CONFIG_DIR");
  if (!dir.empty()) return dir;
  return xdgDir("XDG_CONFIG_HOME", ".config") + "/vorna-cli";
}

Dependencies System() {
  Dependencies d;
  d.Streams = terminal::System();
  d.Streams.restore.push_back(platform::forms::RestoreTerminals);
  // Made here, not by Execute, so that the final report sees what the
  // requests noted.
  d.Secrets = std::make_shared<transport::SecretRecord>();
  d.Browser = std::make_shared<terminal::SystemBrowser>(d.Streams.ErrOut);
  d.Settings = std::make_shared<settings::Store>(configDir());
  d.Credentials = std::make_shared<auth::Store>();
  // Credentials live in the same directory as the settings.
  d.Credentials->Dir = configDir();
  d.Credentials->Keyring = std::make_shared<auth::SystemKeyring>();
  auto git = std::make_shared<git::System>();
  git->In = d.Streams.In;
  git->ErrOut = d.Streams.ErrOut;
  git->Reads = std::make_shared<git::ReadCache>();
  d.Git = git;
  d.Client = transport::New;
  d.Executable = executablePath;
  d.Now = [] { return std::chrono::system_clock::now(); };
  d.Getenv = processEnv;
  // The second value is true for a variable that is set but empty, which Getenv cannot show.
  d.LookupEnv = [](std::string_view name) -> std::pair<std::string, bool> {
    const char* v = std::getenv(std::string(name).c_str());
    return {v ? v : "", v != nullptr};
  };
  auto data = processEnv("VORNA_CLI_DATA_DIR");
  // The suffix belongs to the XDG branch alone: VORNA_CLI_DATA_DIR=/tmp/x gives /tmp/x, not
  // /tmp/x/vorna-cli.
  d.DataDir = data.empty() ? xdgDir("XDG_DATA_HOME", ".local/share") + "/vorna-cli" : data;
  settings::RecordAliasChecks(*d.Settings, d.DataDir + "/aliases-checked");
  // The prompter and the editor share this one record, so it must exist before either is made.
  d.Drafts = newDrafts(d.DataDir);
  d.Prompter = std::make_shared<terminal::FormPrompter>(d.Streams, d.Drafts);
  d.Editor = std::make_shared<terminal::SystemEditor>("", d.Streams, d.Drafts);
  d.PolicyFile = std::string(settings::DefaultPolicyFile);
  d.Environ = processEnviron;
  d.Hostname = systemHostname;
  d.RunExtension = extensions::Run;
  d.GitHub = extensions::github::New;
  d.EndsWithCommand = true;
  return d;
}

// Only unset members are filled. Settings, Credentials, Client and Prompter stay as they came, so
// code that uses them has to cope with their absence. Drafts comes before Editor, which takes it.
Dependencies completeDependencies(Dependencies d) {
  if (!d.Executable) d.Executable = executablePath;
  if (!d.Hostname) d.Hostname = systemHostname;
  if (!d.Now) d.Now = [] { return std::chrono::system_clock::now(); };
  if (!d.Environ) d.Environ = processEnviron;
  if (!d.RunExtension) d.RunExtension = extensions::Run;
  if (!d.GitHub) d.GitHub = extensions::github::New;
  if (!d.Browser) d.Browser = std::make_shared<terminal::SystemBrowser>(d.Streams.ErrOut);
  if (!d.Drafts) d.Drafts = newDrafts(d.DataDir);
  if (!d.Secrets) d.Secrets = std::make_shared<transport::SecretRecord>();
  if (!d.Editor) d.Editor = std::make_shared<terminal::SystemEditor>("", d.Streams, d.Drafts);
  if (!d.Git) {
    auto git = std::make_shared<git::System>();
    git->In = d.Streams.In;
    git->ErrOut = d.Streams.ErrOut;
    d.Git = git;
  }
  if (d.Getenv) {
    // A token pasted with a trailing newline still works.
    d.Getenv = [inner = d.Getenv](std::string_view name) -> std::string {
      auto v = inner(name);
      if (name == "VORNA_TOKEN") return std::string(text::TrimSpace(v));
      return v;
    };
    // Built on the wrapped Getenv, so it returns the trimmed token too. It cannot see a variable
    // that is set but empty and reports it as not set.
    if (!d.LookupEnv) {
      d.LookupEnv = [get = d.Getenv](std::string_view name) -> std::pair<std::string, bool> {
        auto v = get(name);
        return {v, !v.empty()};
      };
    }
  }
  return d;
}

// The callbacks installed here capture this, so the application must stay at one address and
// outlive their use.
application::application(Dependencies d) : deps(std::move(d)) {
  installAccountServices();
  // Forms and prompts colour exactly when error output does. That decision
  // reads this application, so it goes into a prompter of its own: the one
  // it was given is shared with the caller and with the runs nested in this
  // one, and may be asked again after this application has gone.
  if (deps.Prompter && typeid(*deps.Prompter) == typeid(terminal::FormPrompter)) {
    // The type test above is exact, not a cast, because copying a derived prompter as a
    // FormPrompter would slice off what it adds. Any other prompter is used as given.
    auto own = std::make_shared<terminal::FormPrompter>(static_cast<const terminal::FormPrompter&>(*deps.Prompter));
    own->Color = [this] { return errColorEnabled(); };
    deps.Prompter = std::move(own);
  }
  if (deps.Client) {
    // Clients made after the flags were parsed log their requests when
    // --debug is given.
    deps.Client = [this, make = deps.Client](const std::string& url, const std::string& token, bool insecure) {
      auto client = make(url, token, insecure);
      // The flag is read each time a client is made, not when this wrapper is installed, since the
      // options are not parsed yet at construction.
      if (!opts.debug) return client;
      auto err = deps.Streams.ErrOut;
      return client.Debug([err](std::string_view line) {
        if (err) (void)err->Write(line);
      });
    };
  }
}

std::string application::getenv(std::string_view name) const { return deps.Getenv ? deps.Getenv(name) : ""; }

// Getenv as completed above has trimmed the ends, so "abc\n" passes as abc. A line break still
// inside, as in "abc\ndef", means more than one line was given and fails with the exit code for
// authentication.
Result<std::string> application::environmentToken() const {
  auto token = getenv("VORNA_TOKEN");
  if (token.find_first_of("\r\n") != std::string::npos)
    return Fail(clierr::Wrap(clierr::Exit::Auth, errors::New("VORNA_TOKEN must contain one token")));
  return token;
}

namespace {

// The reading kept while the store's generation stands, else a new one, kept
// for the next call when it succeeds.
template <typename Read>
Partial<settings::Snapshot> keptSettingsReading(std::shared_ptr<const settings::Snapshot>& kept, std::uint64_t& keptAt,
                                                std::uint64_t gen, Read read) {
  // The caller gets a copy, so changing it does not alter the kept reading.
  if (kept && keptAt == gen) return {*kept, Error()};
  auto [snap, err] = read();
  // A failed reading is returned with whatever it did obtain but is not kept, so the next call
  // tries again.
  if (err) return {std::move(snap), err};
  kept = std::make_shared<const settings::Snapshot>(snap);
  keptAt = gen;
  return {std::move(snap), Error()};
}

}  // namespace

Partial<settings::Snapshot> application::loadSettings() {
  std::lock_guard lock(mu);
  if (!deps.Settings) return {settings::Snapshot{}, errors::New("no settings store")};
  // The generation is taken before the store is read. If it moves on during the reading, the
  // result is kept under the old number and the next call reads again.
  const auto gen = deps.Settings->Generation();
  return keptSettingsReading(snapshot, generation, gen, [&] {
    // The preferences read at the start stand: config.yml is read once.
    if (preferencesRead && preferencesGeneration == gen) return settings::LoadOver(*deps.Settings, *preferencesRead);
    return deps.Settings->Load();
  });
}

Partial<settings::Snapshot> application::loadPreferences() {
  std::lock_guard lock(mu);
  if (!deps.Settings) return {settings::Snapshot{}, errors::New("no settings store")};
  auto gen = deps.Settings->Generation();
  // A full snapshot of the same generation already holds the preferences. The reverse does not
  // hold, which is why the two readings are kept separately.
  if (snapshot && generation == gen) return {*snapshot, Error()};
  return keptSettingsReading(preferencesRead, preferencesGeneration, gen,
                             [this] { return deps.Settings->LoadPreferences(); });
}

// Settings that cannot be read stop the run even without --interactive. With it, they must be
// loaded first, because the Prompt preference is one of the conditions.
Error application::loadSettingsForRun() {
  auto [snap, err] = loadSettings();
  if (err) return err;
  if (opts.interactive) {
    bool ok = snap.Preferences.Prompt == "enabled" && !opts.noInput && deps.Streams.InTTY && deps.Streams.ErrTTY;
    if (!ok) return clierr::Usage("--interactive requires terminal stdin/stderr, enabled prompting, and no --no-input");
  }
  return Error();
}

cli::Command* application::runningCommand() {
  // The lock covers reading the pointer, not the use of the command it points to, which the caller
  // does not own.
  std::lock_guard lock(mu);
  return command;
}

}  // namespace vn::app
