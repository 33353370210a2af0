// The shape of every command: an options record that only the builder fills,
// a run function over a narrow environment, traits declared beside the
// builder, and top-level commands that register themselves.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/app/frame/download.h"
#include "internal/app/frame/frame.h"
#include "internal/app/frame/human_output.h"
#include "internal/app/frame/references.h"
#include "internal/app/frame/select.h"
#include "internal/app/frame/target.h"
#include "internal/app/frame/writers.h"
#include "internal/git/runner.h"
#include "internal/platform/cli/cli.h"
#include "internal/platform/context/context.h"
#include "internal/platform/data/record.h"
#include "internal/terminal/display.h"
#include "internal/terminal/output/output.h"
#include "internal/terminal/prompt/browser.h"
#include "internal/terminal/prompt/editor.h"
#include "internal/terminal/prompt/prompt.h"
#include "internal/terminal/safe_writer.h"
#include "internal/terminal/streams.h"
#include "internal/terminal/table.h"
#include "internal/terminal/view.h"

namespace vn::services {
struct Pull;
}
namespace vn::extensions {
struct Policy;
struct Store;
namespace github {
struct Client;
}
}  // namespace vn::extensions
namespace vn::auth {
class Manager;
class Store;
}  // namespace vn::auth
namespace vn::transport {
struct Client;
}
namespace vn::terminal {
class Pager;
}

namespace vn::settings {
struct Preferences;
class Store;
}  // namespace vn::settings

namespace vn::app {

// What a command writes on standard output; it decides what --json, --csv,
// --jq and --template do.
enum class outputKind : unsigned char {
  undeclared,  // a runnable command without a kind fails the tree test
  text,        // text only: --json is refused with `reason`
  fields,      // objects whose keys --json selects; `record` types them
  rawJSON,     // the API's own JSON: --jq applies, --json is refused with `reason`
};

// Commands the frame treats apart from ordinary ones.
enum class commandRole : unsigned char {
  command,
  group,           // only holds subcommands; set by the frame
  topic,           // a help topic: text without an action
  alias,           // stands for a configured alias in help and completion
  extension,       // runs an installed extension
  extensionAlias,  // an extension under a name that is not a built-in
};

// What the frame knows of a command, declared where it is built. Members are
// in the order designated initializers must follow.
struct traits {
  outputKind output = outputKind::undeclared;
  // text and rawJSON: the start of the refusal, "version prints text".
  std::string reason{};
  // fields: the record type of the objects (null when the keys are listed in
  // `fields` without a type), and keys of the type that --json does not offer.
  const data::RecordType* record = nullptr;
  std::vector<std::string> excluded{};
  // fields: the keys (from `record` when it is set).
  std::vector<std::string> fields{};
  // The JSON FIELDS help text where the keys are not fixed (one per alias).
  std::string fieldsHelp{};
  // Sends write requests: the command takes --dry-run.
  bool writes = false;
  // Asks before acting: help lists --yes.
  bool confirms = false;
  // Runs without settings, accounts or the network.
  bool offline = false;
  // Its standard output reports what failed and why (vn doctor): it leaves
  // through the door that hides the run's secrets, as error output does.
  bool reports = false;
  // Works on no repository, here and in every subcommand: help lists neither
  // --repo nor --cwd.
  bool repoFree = false;
  // Redraws its output in place on the terminal's alternate screen; no
  // other command may enter it (liveScreen).
  bool redraws = false;
  // The oldest server version the command works with; empty: any.
  std::string minVersion{};
  // Words for which the command is suggested beside those near its name.
  std::vector<std::string> suggestFor{};
  // The ARGUMENTS section of help.
  std::string arguments{};
  // fields: the keys when the command's --local flag is set.
  std::vector<std::string> localFields{};
  commandRole role = commandRole::command;
};

// The record type of T, registered for vn schema.
template <data::Record T>
const data::RecordType* outputRecord() {
  return &data::RegisterOutputType<T>();
}

// The command's traits; an empty record when none were declared.
const traits& traitsOf(const cli::Command& cmd);
// The traits to change (declaring an empty record first when there is none).
traits& changeTraits(cli::Command& cmd);
// Declares the command's traits; the keys of a record type are filled in.
cli::Command& declare(cli::Command& cmd, traits t);

inline bool isTopic(const cli::Command& cmd) { return traitsOf(cmd).role == commandRole::topic; }

// The nearest of the command and its ancestors whose traits pass `test`.
const cli::Command* declaringCommand(const cli::Command& cmd, bool (*test)(const traits&));

// The flags given on the command line, in name order.
class givenFlags {
 public:
  givenFlags() = default;
  // Flags the command defines itself; a test naming flags means these.
  explicit givenFlags(std::vector<std::string> names) : names_(names), own_(std::move(names)) {}
  // `own`: those of `names` the command defines itself, not inherited or
  // persistent ones.
  givenFlags(std::vector<std::string> names, std::vector<std::string> own)
      : names_(std::move(names)), own_(std::move(own)) {}
  static givenFlags of(cli::Command& cmd);
  bool operator()(std::string_view name) const;
  const std::vector<std::string>& names() const { return names_; }
  const std::vector<std::string>& own() const { return own_; }
  // Whether a flag of the command's own other than `allowed` was given.
  bool ownBesides(const std::vector<std::string>& allowed) const;
  bool operator==(const givenFlags&) const = default;

 private:
  std::vector<std::string> names_;
  std::vector<std::string> own_;
};

// What every options record starts with; the builder fills it before the run.
struct commandOptions {
  givenFlags given;
  cli::Args args;
};

// How a command finds the pull request it acts on: the lookup behind a
// reference, a branch or the current branch, and the read of the one found.
struct pullFinder {
  pullService lookup;
  std::function<Result<services::Pull>(const Context&, const target&, std::int64_t)> read;
};
// The pull requests of the forge.
pullFinder forgePullFinder();

// The preferences in force with their sources (preferences.h).
struct preferencesWithSources;

struct extensionAlias;

// What a run function may use: the context of the command line, its streams
// and output, target resolution, the clock and the interactive helpers. It
// never reaches the parser: everything from the command line is in the
// options.
class commandEnv {
 public:
  commandEnv(application& app, cli::Command& cmd);

  const Context& ctx() const { return ctx_; }
  const terminal::Streams& streams() const;
  // The global flags (--json, --jq, --host, --dry-run...).
  const options& global() const;
  SystemTime now() const;
  std::string getenv(std::string_view name) const;
  // The path of the running program.
  Result<std::string> executable() const;
  // The computer's host name; empty when it cannot be read.
  std::string hostname() const;
  // The settings files and the stored tokens; null when the run has none.
  settings::Store* settingsStore() const;
  const auth::Store* credentialStore() const;
  // The directory of the settings files.
  std::string settingsDir() const;
  // The system's policy file.
  const std::string& policyFile() const;
  // The account manager over the settings and the stored tokens.
  Result<auth::Manager> accountManager() const;
  // How long a browser login waits for its callback; zero: the default.
  std::chrono::nanoseconds loginWait() const;
  // The process environment, as NAME=VALUE entries.
  std::vector<std::string> environment() const;
  // How long a staged upgrade may take to answer; zero: the default.
  std::chrono::nanoseconds upgradeTrialWait() const;
  // The pager the program was given; null: the system's.
  terminal::Pager* pager() const;
  // The message a user reads for `err`; `storedOnly`: as if VORNA_TOKEN were
  // unset, for the failure of a stored credential.
  Error explain(const Context& ctx, const Error& err, bool storedOnly = false) const;
  // The version an instance reports, through the client given.
  Result<std::string> reportedVersion(const Context& ctx, const transport::Client& client) const;
  // A client of `url` without a token and with the run's response timeout:
  // vn's own releases and builds.
  transport::Client anonymousClient(const std::string& url);
  // The settings in force for this run, and the preferences they make.
  Partial<settings::Snapshot> loadSettings();
  Result<settings::Preferences> preferences();

  // The instance, account and (when needsRepo) repository to work on.
  Partial<target> resolve(bool needsRepo);
  // The git runner; the clone is the global --cwd.
  std::shared_ptr<git::Runner> git() const;
  // Issue, pull request or run references of the arguments, all in one
  // repository, and their target.
  Partial<std::vector<std::int64_t>> resolveRefs(const std::vector<std::string>& texts, refKind kind, target& out);
  Partial<std::int64_t> resolveRef(const std::string& text, refKind kind, target& out);
  // The target of a request the command builds itself.
  Partial<target> resolveRequest(const targetRequest& request);
  // " --repo OWNER/REPO" for hints when the target is not the clone's own
  // repository; empty otherwise.
  std::string suggestedRepo(const target& t);
  bool isDefaultHost(const std::string& host);
  // resolveRequest within a context of the run's own (a deadline).
  Partial<target> resolveRequest(const Context& within, const targetRequest& request);
  // The instance and account the account commands work on: the clone's when
  // it has the selected account, else the one --host or the settings name.
  Partial<target> instanceTarget();
  Partial<target> instanceTarget(const Context& within);
  // The account --user or VORNA_CLI_USER selects, and which of them did.
  std::pair<std::string, std::string> selectedUser();
  // VORNA_TOKEN; one holding a line break is refused.
  Result<std::string> environmentToken() const;
  // The account layer's operations (the current login, refresh, signers).
  const accountServices& accounts() const;
  // The client of an instance for a token ("" for none), shared within the
  // run.
  ClientRef instanceClient(const std::string& instance, const std::string& token, const settings::Host& host);
  std::chrono::nanoseconds responseTimeout();
  // The instances repository texts are matched against, whether the clone's
  // remotes on an instance may be used, and the repository an account owns
  // of that name.
  Result<settings::Instances> repositoryHosts(const settings::Snapshot& snap);
  bool canActOn(const std::string& instance, const settings::Snapshot& snap);
  Result<std::string> accountRepo(const std::string& name, const target& t);
  // The preferences a snapshot makes, with their sources.
  preferencesWithSources preferencesOf(const settings::Snapshot& snap);
  // The command's argument stands for --repo (or --user): resolution reads it
  // as it would the flag. `ignoresRemote`: the clone's --remote does not
  // apply to it.
  void repositoryFromArgument(const std::string& repo, bool ignoresRemote = false);
  void userFromArgument(const std::string& user);
  // The target of one account, with --host and --user pointing at it while it
  // is resolved.
  Partial<target> resolveAccount(const std::string& host, const std::string& user, const targetRequest& request);
  // The repository target on another instance, resolved apart from the run's
  // own and without questions; `held` keeps what its client needs. `adopt`
  // makes a target the run's own (the dry run's report names it).
  Partial<target> resolveOn(const std::string& instance, std::shared_ptr<application>& held);
  void adopt(const target& t);

  // The pull request a command acts on: a reference, a branch ("OWNER:BRANCH"
  // or BRANCH) or, without an argument, the current branch's. `pull` reads it
  // too.
  Partial<std::int64_t> pullNumber(const std::vector<std::string>& args, bool includeClosed, target& out);
  Result<services::Pull> pull(const std::vector<std::string>& args, bool includeClosed, target& out);
  // Where pull requests are found; a test puts in its own.
  pullFinder pulls;

  // The clone of --cwd: whether there is one, its current branch, and git
  // for questions that change nothing.
  bool insideClone();
  Result<std::string> currentBranch();
  std::shared_ptr<const git::Runner> gitProbe();
  // Runs git in the clone; `heldGit` holds the terminal for git's own
  // questions.
  Result<std::string> runGit(const git::Args& args);
  // Git in another directory (a new clone).
  Result<std::string> gitIn(const std::string& dir, const git::Args& args);
  git::Held heldGit();
  // The git arguments that authenticate a network git run against `t` without
  // lasting configuration: its SSH key, or vn as the credential helper with
  // the instance's TLS settings. remoteTransport: for the URL of remote
  // `remote` of the clone.
  Result<std::vector<std::string>> gitTransport(bool sshRemote, const target& t) const;
  Result<std::vector<std::string>> remoteTransport(const Context& ctx, const std::string& remote,
                                                   const target& t) const;
  // vn's executable and configuration directory, as git runs its credential
  // helper.
  Result<std::pair<std::string, std::string>> credentialHelper() const;
  // The warnings for the configured headers of an instance that would not be
  // sent (their variable is empty or unset), the names of those headers and
  // the warning of one.
  std::vector<std::string> unsentHeaderWarnings(const settings::Host& host);
  std::vector<std::string> unsentHeaders(const settings::Host& host);
  std::string unsentHeader(const std::string& name, const settings::Host& host);

  terminal::Prompter& prompter();
  // The prompter for questions that may come after the call (a signer's
  // passphrase); null when there is none.
  std::shared_ptr<terminal::Prompter> sharedPrompter() const;
  terminal::Editor& editor();
  terminal::Browser& browser();
  // The prompter as a form of type F (a review or merge form...), or null
  // when the prompter offers no such form.
  template <class F>
  F* form() {
    return dynamic_cast<F*>(prompterIfAny());
  }
  bool canPrompt();
  Error confirm(const terminal::Confirmation& c);
  // Asks before deleting `subject` (unless --yes) and then calls `del`.
  Error deleteConfirmed(const std::string& subject, const std::function<Error()>& del);
  // Opens the page with the configured browser, saying so on a terminal.
  Error openBrowser(const std::string& url);
  // --select: refused beside the given machine-output flags and --web, and
  // without a prompt.
  Error checkSelect(const givenFlags& given, bool selected);
  template <class T>
  Error runSelection(const std::vector<T>& items, const std::string& host, const selection<T>& sel, int page,
                     bool more) {
    return app::runSelection(app_, cmd_, items, host, sel, page, more);
  }
  Result<bool> requireInput(std::string* value, const std::string& flag, const std::string& label,
                            const terminal::Validator& validate = nullptr);
  // Edits the text in the configured editor through a private draft file;
  // the draft may be set even when the edit failed.
  terminal::DraftResult editDraft(const std::string& text);
  // Whether an editor is configured (also when the preferences cannot be
  // read: editing then says why).
  bool editorConfigured();
  // The body step of forms: the editor when one is configured, else a
  // question whose non-blank answer is kept as a draft.
  terminal::BodyEditor bodyEditor(const std::string& label);
  // The run's drafts, settled by the frame once the command has ended: a
  // command keeps what the person wrote there and never removes it itself.
  terminal::DraftRecord& drafts();
  // A private copy of a typed text among the run's drafts (no path for a
  // blank text).
  terminal::Draft keepDraft(const std::string& text);

  // What the running command declared of itself.
  const traits& declared() const;
  // Output through the command's declarations (its fields, the dry run's hold).
  bool colorEnabled();
  bool errColorEnabled();
  terminal::Display display();
  // Nothing is written once the context is done: the text may be incomplete.
  Error writeOut(std::string_view text);
  Error writeErr(std::string_view text);
  // Standard output as a writer.
  commandWriter out();
  Error writeHuman(std::string_view text);
  // The message of an empty list on a terminal, made safe.
  Error writeEmpty(std::string_view message);
  // The settings of machine output: the declared and selected fields, the
  // jq query, the template.
  terminal::JSONOutput jsonOutput();
  // The same over keys the run finds itself, selected by --json.
  terminal::JSONOutput jsonOutput(std::vector<std::string> allowed);
  template <class T>
  Error writeJSON(const T& value) {
    auto settings = jsonOutput();
    auto o = out();
    return settings.Write(o, value);
  }
  // Machine output of the value when --json was given; nothing otherwise.
  template <class T>
  Error jsonResult(const T& value) {
    if (global().json.empty()) return Error();
    return writeJSON(value);
  }
  // What a creating command prints: the new record with --json, else the
  // line, made safe.
  template <class T>
  Error created(const T& value, std::string_view text) {
    if (!global().json.empty()) return writeJSON(value);
    return cmd_.WriteOut(terminal::SafeLine(text) + "\n");
  }
  // One page of a list: machine output, or a table with its header,
  // empty-list message and paging hint.
  template <class T>
  Error writeTable(const std::vector<T>& items, const listSpec<T>& spec, int page, bool more, std::int64_t total,
                   bool counted) {
    if (!global().json.empty()) {
      if (auto err = writeJSON(items)) return err;
      return morePagesHint(more, page);
    }
    auto row = [&](std::size_t i, std::vector<terminal::Cell>& cells) {
      if (spec.Fill) spec.Fill(items[i], cells);
      else cells = spec.Row(items[i]);
    };
    if (auto piped = writePiped(spec.Columns, items.size(), row, page, more)) return *piped;
    std::vector<std::vector<terminal::Cell>> rows;
    rows.reserve(items.size());
    for (const auto& item : items) rows.push_back(spec.Row(item));
    return writeRows(spec.Columns, rows, spec.Empty, spec.Context, page, more, total, counted);
  }
  // One record: machine output of the record itself, or its rendered view.
  template <class T, class F>
    requires std::is_invocable_r_v<terminal::View, F&, const T&> Error writeView(const T& item, F&& view) {
      if (!global().json.empty()) return writeJSON(item);
      terminal::View v = view(item);
      return writeHuman(v.Render(display()));
    }
  // Off a terminal, the rows written as writeRows writes them, each as it is
  // made, so that a long listing never holds them all; nothing where the
  // output is a terminal, there are no rows, or a row has more cells than
  // there are columns (which then count for every row).
  std::optional<Error> writePiped(const std::vector<terminal::Column>& columns, std::size_t n,
                                  const std::function<void(std::size_t, std::vector<terminal::Cell>&)>& row, int page,
                                  bool more);
  // The human side of writeTable, once its rows are made.
  Error writeRows(const std::vector<terminal::Column>& columns, const std::vector<std::vector<terminal::Cell>>& rows,
                  const std::string& empty, const std::string& noun, int page, bool more, std::int64_t total,
                  bool counted);
  // Output to a new file, or standard output for "" and "-".
  Error writeOutput(const std::string& path, const writeFunc& write);
  // Streams a download to a path from downloadFlags::destination.
  Error download(const downloadFlags& flags, const std::string& path, terminal::Reader& reader);
  Error morePagesHint(bool more, int page);
  // Whether machine output will hold one of the fields.
  bool jsonSelects(const std::vector<std::string>& names);
  // The keys of a listed record the output reads: those --json or --csv
  // names, else the table's; empty (every key) for a template or a jq
  // expression without --json.
  template <class T>
  std::vector<std::string> outputReads(const listSpec<T>& spec) {
    return outputReads(spec.Reads, spec.LinkReads);
  }
  std::vector<std::string> outputReads(const std::vector<std::string>& table,
                                       const std::vector<std::string>& links = {});
  // The keys --json offers; none for a command without fields.
  std::optional<std::vector<std::string>> outputFields();
  void feedback(std::string_view symbol, std::string_view color, std::string_view message);
  void done(std::string_view message);
  void warn(std::string_view message);

  // "auth login" for vn auth login, for messages.
  std::string name() const;
  // "vn auth login".
  std::string path() const;
  // The names of the built-in top-level commands, which an alias cannot take.
  std::set<std::string> builtinNames();
  // Prints the command's help.
  void help();
  // The usage error of a missing argument, with the command's usage line.
  Error missingArgument(const std::string& message);

  // Installed extensions, the policy that restricts them, and the anonymous
  // client of the GitHub extension source.
  extensions::Store extensionStore() const;
  Result<extensions::Policy> extensionPolicyInForce();
  extensions::github::Client githubClient() const;

  // The words of vn extension exec read against the global flags (a bare
  // --json or --csv takes no fields): the index of the extension's name in
  // `words`, words.size() when there is none.
  std::size_t extensionWords(std::vector<std::string>& words, const extensions::Store& store);
  // Runs an installed extension through the gate every run of one passes.
  Error runExtension(const std::vector<std::string>& globalWords, const extensionAlias& run);

 private:
  terminal::Prompter* prompterIfAny();

  application& app_;
  cli::Command& cmd_;
  Context ctx_;
};

template <class O>
using runFunc = std::function<Error(commandEnv&, O&)>;

// Makes the command fill `o` (given flags, arguments) after parsing and call
// `run`. Builders take the run function as a parameter, so that a test can
// put its own in and check what the parser made of a command line.
template <class O>
void bindRun(application& app, cli::Command& cmd, std::shared_ptr<O> o, runFunc<O> run) {
  cmd.Run = [&app, o = std::move(o), run = std::move(run)](cli::Command& c, const cli::Args& args) -> Error {
    o->given = givenFlags::of(c);
    o->args = args;
    commandEnv env(app, c);
    return run(env, *o);
  };
}

// One subcommand as its group names it. The group's help, its suggestions
// and completion read these without building the command, and the built
// command takes its summary, aliases and hidden mark from here.
struct subcommandEntry {
  std::string_view name{};
  // The one-line summary: the command's Short.
  std::string_view summary{};
  // Other names, separated by blanks; the frame adds the verb aliases (ls, rm).
  std::string_view aliases{};
  bool hidden = false;
};

// Adds a group's subcommands one by one: every one, only the one a command
// line names (so that a command's help or run builds that command alone), or
// none, making stand-ins from the entries for the group's lists.
class subcommandAdder {
 public:
  enum class purpose : unsigned char {
    prepare,  // the group is built: make the shared state, add nothing
    named,    // add the one `wanted` names
    rest,     // add every one not built yet
    listing,  // stand-ins for those not built yet
  };
  subcommandAdder(application& app, cli::Command& group, purpose p, std::string_view wanted,
                  std::shared_ptr<void>& state, std::vector<std::unique_ptr<cli::Command>>* standIns = nullptr)
      : app_(app), group_(group), purpose_(p), wanted_(wanted), state_(state), standIns_(standIns) {}
  // `build` makes the subcommand the entry names.
  template <class F>
  void operator()(const subcommandEntry& e, F&& build) {
    if (takes(e)) add(e, build());
  }
  template <class F>
  void operator()(std::string_view name, std::string_view summary, F&& build) {
    (*this)(subcommandEntry{.name = name, .summary = summary}, std::forward<F>(build));
  }
  // What the group's subcommands share (a scope bound to flags of the group):
  // made by `make` when the group is built, and kept with it.
  template <class T, class M>
  const T& shared(M&& make) {
    if (!state_) state_ = std::make_shared<T>(make());
    return *static_cast<const T*>(state_.get());
  }
  cli::Command& group() { return group_; }
  // The wanted subcommand, once added.
  cli::Command* added() const { return added_; }

 private:
  bool takes(const subcommandEntry& e);
  void add(const subcommandEntry& e, std::unique_ptr<cli::Command> cmd);
  application& app_;
  cli::Command& group_;
  purpose purpose_;
  std::string_view wanted_;
  std::shared_ptr<void>& state_;
  std::vector<std::unique_ptr<cli::Command>>* standIns_;
  cli::Command* added_ = nullptr;
};

// Makes `group` build its subcommands one by one from `each`, as registered
// groups do: a word builds the one it names, and the group's lists take
// stand-ins made from the entries.
void addSubcommandsLazily(application& app, cli::Command& group, void (*each)(application&, subcommandAdder& add));

// A top-level command, registered by the file that builds it. The root's
// help, its suggestions and completion read the name, group and summary
// alone, without building the command.
struct commandRegistration {
  std::string_view name{};
  // The root's help group ("core", "actions"); empty: "additional".
  std::string_view group{};
  // The one-line summary: the command's Short.
  std::string_view summary{};
  // The command with its texts, traits and flags; a group without its
  // subcommands.
  std::unique_ptr<cli::Command> (*build)(application&) = nullptr;
  // A group's subcommands, one by one (null for none).
  void (*eachSubcommand)(application&, subcommandAdder& add) = nullptr;
  // Words, separated by blanks, for which the command is suggested beside
  // those near its name.
  std::string_view suggestFor{};
  // Another name the command answers to.
  std::string_view alias{};
  bool hidden = false;
};

// Adds a top-level command to every tree built afterwards. Called from a
// namespace-scope initializer named after the command (a unity build puts
// several files in one translation unit):
//   const bool apiRegistered = registerCommand({.name = "api", .summary = "...", .build = buildAPI});
bool registerCommand(commandRegistration r);
// By name.
const std::vector<commandRegistration>& registeredCommands();

// What is wrong with the shape of the tree below `root`, one line per fault
// naming the command: a runnable command without an output kind, a text
// command without the reason that refuses --json, a writing command without
// --dry-run, a command with neither a run nor subcommands, a completion
// registered for a flag the command does not have.
std::vector<std::string> shapeProblems(cli::Command& root);

// What the frame adds to a command and the subcommands built so far:
// --dry-run, verb aliases, the group action, completion defaults, version
// marks and suggestions.
void finishCommand(application& app, cli::Command& cmd);
// The same for the command without its subcommands.
void finishCommandAlone(application& app, cli::Command& cmd);

}  // namespace vn::app
