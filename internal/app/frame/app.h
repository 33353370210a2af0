// The command frame: the per-run application and the root command. The
// injection record is in dependencies.h, the entries in execute.h and the
// tree helpers in frame.h, so that only the frame's own files include this.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/app/frame/command.h"
#include "internal/app/frame/dependencies.h"
#include "internal/app/frame/execute.h"
#include "internal/app/frame/frame.h"
#include "internal/app/frame/target.h"
#include "internal/auth/credentials.h"
#include "internal/extensions/github/github.h"
#include "internal/extensions/run.h"
#include "internal/git/runner.h"
#include "internal/platform/cli/cli.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/terminal/display.h"
#include "internal/terminal/io.h"
#include "internal/terminal/pager.h"
#include "internal/terminal/prompt/browser.h"
#include "internal/terminal/prompt/editor.h"
#include "internal/terminal/prompt/prompt.h"
#include "internal/terminal/streams.h"
#include "internal/transport/client.h"
#include "internal/transport/dryrun.h"

namespace vn::terminal {
struct JSONOutput;
}

namespace vn::app {

namespace cli = vn::platform::cli;

struct downloadFlags;

// One command line's state: the completed dependencies, the global flag
// values and the caches of the run.
class application {
 public:
  explicit application(Dependencies deps);

  Dependencies deps;
  options opts;

  // The command being run, recorded by the pre-run hook.
  cli::Command* runningCommand();
  // The environment through the injected lookup (empty without one).
  std::string getenv(std::string_view name) const;
  // VORNA_TOKEN; one holding a line break is refused (exit code 4).
  Result<std::string> environmentToken() const;

  // The instance and account the auth commands work on (auth.cpp).
  Partial<target> instanceTarget(const Context& ctx);
  // The configured headers of an instance that cannot be sent because their
  // variable is empty or unset (api.cpp).
  std::vector<std::string> unsentHeaders(const settings::Host& host);
  std::string unsentHeader(const std::string& name, const settings::Host& host);

  // Fills the account hooks of target resolution with the account manager
  // and the request signers.
  void installAccountServices();

  // The pre-run hook of every command.
  Error preRun(cli::Command& cmd, const cli::Args& args);

  // Output option checks.
  Error checkOutputFlags(cli::Command& cmd);
  Error fieldsRequired(cli::Command& cmd, std::string_view flag);
  Error checkFieldList(cli::Command& cmd, std::string_view flag, std::string_view list);
  // The pre-run check of VORNA_CLI_COLOR; returns the trimmed value.
  Result<std::string> colorEnvironment();

  // The settings in force for this run, cached until the store changes them.
  Partial<settings::Snapshot> loadSettings();
  // The settings as far as this run has read them: all of them once a
  // command that needs them has loaded them, else config.yml alone (its
  // Hosts the defaults), which is what the start, help and output need.
  Partial<settings::Snapshot> loadPreferences();
  // The settings load of the pre-run hook with the --interactive rules.
  Error loadSettingsForRun();

  // Output of commands (human_output.cpp, human_output.h for the templates).
  bool colorEnabled();
  bool errColorEnabled();
  terminal::Display display();
  Error writeHuman(cli::Command& cmd, std::string_view text);
  template <class T>
  Error writeJSON(cli::Command& cmd, const T& value);
  std::string selectedFields(cli::Command& cmd);
  terminal::JSONOutput jsonWriter(std::string fields, std::string query, std::vector<std::string> allowed);
  // Status lines on standard error; the message is already formatted.
  void done(cli::Command& cmd, std::string_view message);
  void warn(cli::Command& cmd, std::string_view message);
  void feedback(cli::Command& cmd, std::string_view symbol, std::string_view color, std::string_view message);
  Error morePagesHint(cli::Command& cmd, bool more, int page);
  bool jsonSelects(const std::vector<std::string>& names);
  // Streams a download to a path from downloadFlags::destination (download.cpp).
  Error download(cli::Command& cmd, const downloadFlags& flags, const std::string& path, terminal::Reader& reader);

  // Whether a question may be put now, and the questions before destructive
  // steps and for values the user did not pass.
  bool canPrompt();
  Error confirmAction(cli::Command& cmd, const terminal::Confirmation& c);
  Error deleteConfirmed(cli::Command& cmd, const std::string& subject, const std::function<Error()>& del);
  Result<bool> requireInput(cli::Command& cmd, std::string* value, const std::string& flag, const std::string& label,
                            const terminal::Validator& validate = nullptr);

  // --dry-run on write commands (one command, or a whole tree), and the
  // report after the command.
  cli::Command* dryRunnable(cli::Command* cmd);
  void markDryRun(cli::Command& cmd);
  void addDryRun(cli::Command& root);
  Error reportDryRun(const std::vector<transport::DryRunRequest>& requests);

  // The write requests a dry run withheld.
  std::shared_ptr<transport::DryRunRecorder> dryRunRequests = std::make_shared<transport::DryRunRecorder>();

  // Output held back during a dry run; empty otherwise.
  std::shared_ptr<terminal::Buffer> dryRunHeld;

  // Target resolution (target.cpp), references (references.cpp), clone-side
  // checks (clone_checks.cpp) and the preferences in force (preferences.cpp).
  Partial<target> resolve(const Context& ctx, bool needsRepo);
  Partial<target> resolveRequest(const Context& ctx, const targetRequest& request);
  target lastTarget();
  Result<std::string> accountRepo(const std::string& name, const target& t);
  std::pair<std::string, std::string> selectedUser();
  ClientRef sharedClient(const std::string& instance, const std::string& token,
                         const std::function<ClientRef(const std::string&)>& build);
  ClientRef instanceClient(const std::string& instance, const std::string& token, const settings::Host& host);
  std::chrono::nanoseconds responseTimeout();
  transport::HeaderMap instanceHeaders(const settings::Host& host);
  bool isDefaultHost(const std::string& host);
  std::string suggestedRepo(const target& t);

  // Git in the clone (git_methods.cpp). `runGit` is the runner of the --cwd
  // directory (a method named `git` would hide the git namespace here).
  Result<std::string> runGit(const Context& ctx, const ::vn::git::Args& args);
  Result<std::string> gitIn(const Context& ctx, const std::string& dir, const ::vn::git::Args& args);
  std::shared_ptr<const ::vn::git::Runner> gitProbe();
  ::vn::git::Held heldGit();
  bool insideClone(const Context& ctx);
  Result<std::string> currentBranch(const Context& ctx);

  // The minimum server versions of the running command and its flags
  // (version_gates.cpp), and each instance's version, asked once per run.
  Error checkVornaVersion(const Context& ctx, const target& t);
  Result<std::string> serverVersion(const Context& ctx, const target& t);
  using effective = preferencesWithSources;
  effective effectivePreferences(const settings::Snapshot& snap);
  // effectivePreferences of the loaded settings; when settings or the
  // environment are unreadable, the error beside what output should follow.
  effective preferencesInForce();
  Result<settings::Preferences> preferences();
  bool sameRepository(const std::string& a, const std::string& b);
  std::string qualifiedRef(const std::string& repo, std::int64_t number);

  // The account layer's operations (see accountServices).
  accountServices accounts;
  // The last resolved target and the clients by instance and token; under mu.
  target resolved;
  std::map<std::string, ClientRef> clients;

  std::mutex mu;
  cli::Command* command = nullptr;
  std::shared_ptr<const settings::Snapshot> snapshot;
  std::uint64_t generation = 0;
  // What loadPreferences read while no whole snapshot was; under mu.
  std::shared_ptr<const settings::Snapshot> preferencesRead;
  std::uint64_t preferencesGeneration = 0;
  // Instance URL to the version it reported; under mu.
  std::map<std::string, std::string> serverVersions;
};

// Completes the record, creates the application and builds the command tree.
// The root builds a top-level command when a word names it and the rest when
// they are listed.
std::pair<std::unique_ptr<cli::Command>, std::unique_ptr<application>> newRoot(Dependencies deps);
// The frame's own output goes through the command shape's writers.
template <class T>
Error application::writeJSON(cli::Command& cmd, const T& value) {
  return commandEnv(*this, cmd).writeJSON(value);
}

}  // namespace vn::app
