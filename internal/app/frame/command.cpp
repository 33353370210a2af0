/*
 * Gives a command's run function its working environment, and builds, registers and checks the
 * command tree around it. Most commandEnv methods hand the call to the application, adding the
 * command and its context; the rest read the injected dependencies, some with a fallback, or
 * assemble output. Declared traits hang on the command as an untyped pointer that traitsOf casts
 * back, and help, checks and finishing read them from there. Top-level commands enter one sorted
 * list during static initialization, while a group's subcommands go through subcommandAdder, which
 * decides from the entry alone whether to build. A command is added to its group before
 * finishCommand runs on it, since part of the finishing depends on having a parent.
 */
#include "internal/app/frame/command.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/args.h"
#include "internal/app/frame/explain.h"
#include "internal/app/frame/extensions.h"
#include "internal/app/frame/preferences.h"
#include "internal/git/credentials.h"
#include "internal/settings/addresses.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/human_output.h"
#include "internal/app/frame/flags.h"
#include "internal/app/frame/output.h"
#include "internal/app/frame/tables.h"
#include "internal/auth/manager.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/platform/data/record.h"
#include "internal/services/identity.h"
#include "internal/settings/settings.h"
#include "internal/terminal/prompt/browser.h"
#include "internal/terminal/prompt/sources.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

// The cast is unchecked, so Traits may hold nothing but a traits object. The reference points into
// the command's current record; a later declare() swaps that record, so take the reference again
// afterwards.
const traits& traitsOf(const cli::Command& cmd) {
  static const traits none;
  return cmd.Traits ? *static_cast<const traits*>(cmd.Traits.get()) : none;
}

// Changes go straight into the command's current record, so references obtained earlier through
// traitsOf see them, except where the command had no record and they refer to the common empty
// one.
traits& changeTraits(cli::Command& cmd) {
  if (!cmd.Traits) cmd.Traits = std::make_shared<traits>();
  return *static_cast<traits*>(cmd.Traits.get());
}

// With a record type, whatever the caller put in fields is overwritten by the type's keys less the
// excluded ones: keys id, title and url with url excluded leave id and title. Keys listed by hand
// survive only when record is null.
cli::Command& declare(cli::Command& cmd, traits t) {
  if (t.record) {
    data::outputTypes().Store(*t.record);
    t.fields = data::JSONFields(*t.record);
    std::erase_if(t.fields, [&](const std::string& key) {
      return std::find(t.excluded.begin(), t.excluded.end(), key) != t.excluded.end();
    });
  }
  // The whole record is replaced, not merged, so anything set through changeTraits before this
  // call is lost.
  cmd.Traits = std::make_shared<traits>(std::move(t));
  return cmd;
}

// The walk starts at the command itself, so its own declaration wins over an ancestor's, and null
// means that nothing up to the root passed. A command without traits is tested as an empty record:
// a test that accepts default values stops there.
const cli::Command* declaringCommand(const cli::Command& cmd, bool (*test)(const traits&)) {
  for (const auto* c = &cmd; c; c = c->Parent())
    if (test(traitsOf(*c))) return c;
  return nullptr;
}

// Meaningful only after parsing, which is why bindRun calls it inside Run. A persistent flag that
// was given lands in names but not in own, so the two lists answer different questions.
givenFlags givenFlags::of(cli::Command& cmd) {
  std::vector<std::string> names, own;
  cmd.Flags().Visit([&](cli::Flag& f) { names.push_back(f.Name); });
  cmd.LocalNonPersistentFlags().Visit([&](cli::Flag& f) { own.push_back(f.Name); });
  return givenFlags(std::move(names), std::move(own));
}

// With own flags title and body given and only title allowed, body makes this true. An empty
// allowed list asks whether the command got any flag of its own; inherited flags never count.
bool givenFlags::ownBesides(const std::vector<std::string>& allowed) const {
  return std::any_of(own_.begin(), own_.end(), [&](const std::string& name) {
    return std::find(allowed.begin(), allowed.end(), name) == allowed.end();
  });
}

bool givenFlags::operator()(std::string_view name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

// The environment ------------------------------------------------------------

commandEnv::commandEnv(application& app, cli::Command& cmd)
    : pulls(forgePullFinder()), app_(app), cmd_(cmd), ctx_(cmd.Context()) {}

// The references returned by streams, global and policyFile point into the application, so they
// stay usable after this environment is gone but not after the application is.
const terminal::Streams& commandEnv::streams() const { return app_.deps.Streams; }
const options& commandEnv::global() const { return app_.opts; }
// An injected clock takes precedence, which lets a caller fix the time; the system clock is the
// fallback.
SystemTime commandEnv::now() const { return app_.deps.Now ? app_.deps.Now() : std::chrono::system_clock::now(); }
std::string commandEnv::getenv(std::string_view name) const { return app_.getenv(name); }
Result<std::string> commandEnv::executable() const {
  if (!app_.deps.Executable) return Fail(errors::New("no executable path"));
  return app_.deps.Executable();
}
std::string commandEnv::hostname() const { return app_.deps.Hostname ? app_.deps.Hostname() : std::string(); }
settings::Store* commandEnv::settingsStore() const { return app_.deps.Settings.get(); }
const auth::Store* commandEnv::credentialStore() const { return app_.deps.Credentials.get(); }
std::string commandEnv::settingsDir() const { return app_.deps.Settings ? app_.deps.Settings->Dir : configDir(); }
const std::string& commandEnv::policyFile() const { return app_.deps.PolicyFile; }
// Both stores go in as raw pointers that are null when the run has none; ownership stays with the
// application's dependencies.
Result<auth::Manager> commandEnv::accountManager() const {
  return auth::NewManager(app_.deps.Settings.get(), app_.deps.Credentials.get());
}
std::chrono::nanoseconds commandEnv::loginWait() const { return app_.deps.LoginWait; }
std::vector<std::string> commandEnv::environment() const {
  return app_.deps.Environ ? app_.deps.Environ() : std::vector<std::string>{};
}
std::chrono::nanoseconds commandEnv::upgradeTrialWait() const { return app_.deps.UpgradeTrialWait; }
terminal::Pager* commandEnv::pager() const { return app_.deps.Pager.get(); }

// For a stored credential's failure the explanation must not be swayed by VORNA_TOKEN, so the
// dependencies are copied and the variable is hidden in the copy. The run's own dependencies keep
// seeing it.
Error commandEnv::explain(const Context& ctx, const Error& err, bool storedOnly) const {
  if (!storedOnly) return Explain(ctx, err, app_.deps);
  Dependencies deps = app_.deps;
  // The original function is copied out before deps.Getenv is replaced; a wrapper that called
  // deps.Getenv itself would call itself without end.
  auto getenv = deps.Getenv;
  deps.Getenv = [getenv](std::string_view name) -> std::string {
    if (name == "VORNA_TOKEN") return "";
    return getenv ? getenv(name) : std::string();
  };
  // The second way of reading the environment needs the same mask, or the token would still show
  // through it. It is wrapped only where one was injected, so an absent LookupEnv stays absent.
  if (auto lookup = deps.LookupEnv) {
    deps.LookupEnv = [lookup](std::string_view name) -> std::pair<std::string, bool> {
      // The false reports the variable as unset, which differs from one that is set to an empty
      // text.
      if (name == "VORNA_TOKEN") return {"", false};
      return lookup(name);
    };
  }
  return Explain(ctx, err, deps);
}

Result<std::string> commandEnv::reportedVersion(const Context& ctx, const transport::Client& client) const {
  return app_.deps.ServerVersion ? app_.deps.ServerVersion(ctx, client) : services::ServerVersion(ctx, client);
}

transport::Client commandEnv::anonymousClient(const std::string& url) {
  return app_.deps.Client(url, "", false).WithResponseTimeout(responseTimeout());
}

Result<std::vector<std::string>> commandEnv::gitTransport(bool sshRemote, const target& t) const {
  // A helper that cannot be located does not end the call here: its error travels inside the
  // Result, and git::TransportArguments decides what it means for this remote. Note that t.Host
  // and t.host are two members told apart only by case.
  auto helper = credentialHelper();
  return git::TransportArguments(sshRemote, t.Host, t.host, t.User,
                                 helper ? Result<git::Helper>(git::Helper{helper->first, helper->second})
                                        : Result<git::Helper>(Fail(helper.error())));
}
Result<std::vector<std::string>> commandEnv::remoteTransport(const Context& ctx, const std::string& remote,
                                                             const target& t) const {
  if (!app_.deps.Git) return Fail(errors::New(std::string(git::kFailedText)));
  // The clone's URL for the remote serves only to tell SSH from other transports; host, account
  // and key details come from the target.
  auto url = app_.deps.Git->Output(ctx, app_.opts.cwd, false, {"remote", "get-url", remote});
  if (!url) return Fail(url.error());
  return gitTransport(settings::RemoteIsSSH(*url), t);
}
// The program's executable and the absolute configuration directory, for
// git to ask vn for a token.
Result<std::pair<std::string, std::string>> commandEnv::credentialHelper() const {
  const auto& deps = app_.deps;
  // A missing Executable is turned into a failed Result, so that absence, failure and an empty
  // path all meet in the one check below and give the same message.
  Result<std::string> exe = deps.Executable ? deps.Executable() : Result<std::string>(Fail(Error()));
  if (!exe || exe->empty()) return Fail(errors::New("cannot locate vn's executable for Git authentication"));
  std::error_code ec;
  std::filesystem::path dir;
  // Git starts the helper from a working directory of its own, where a relative path would point
  // elsewhere. The error_code form reports a failure through ec instead of throwing.
  if (deps.Settings) dir = std::filesystem::absolute(deps.Settings->Dir, ec);
  // An empty Dir has its own test because making an empty path absolute can yield the current
  // directory rather than an error.
  if (!deps.Settings || ec || deps.Settings->Dir.empty()) {
    return Fail(errors::New("cannot resolve configuration directory for Git authentication"));
  }
  // Normalizing works on the text alone, without reading the disk: /home/a/../b/conf becomes
  // /home/b/conf.
  return std::pair{*exe, dir.lexically_normal().string()};
}

extensions::Store commandEnv::extensionStore() const { return app::extensionStore(app_.deps); }
Result<extensions::Policy> commandEnv::extensionPolicyInForce() {
  return loadExtensionPolicy(app_.deps, app_.loadSettings());
}
extensions::github::Client commandEnv::githubClient() const {
  return app_.deps.GitHub ? app_.deps.GitHub() : extensions::github::New();
}
std::shared_ptr<terminal::Prompter> commandEnv::sharedPrompter() const { return app_.deps.Prompter; }
Partial<settings::Snapshot> commandEnv::loadSettings() { return app_.loadSettings(); }
Result<settings::Preferences> commandEnv::preferences() { return app_.preferences(); }

Partial<target> commandEnv::resolve(bool needsRepo) { return app_.resolve(ctx_, needsRepo); }

std::shared_ptr<git::Runner> commandEnv::git() const { return app_.deps.Git; }

// Precondition for this and for editor() and browser(): the run has one, since the pointer is
// dereferenced as it is. Where there may be none, form() and sharedPrompter() give null instead.
terminal::Prompter& commandEnv::prompter() { return *app_.deps.Prompter; }
terminal::Editor& commandEnv::editor() { return *app_.deps.Editor; }
terminal::Browser& commandEnv::browser() { return *app_.deps.Browser; }
terminal::Prompter* commandEnv::prompterIfAny() { return app_.deps.Prompter.get(); }
Error commandEnv::deleteConfirmed(const std::string& subject, const std::function<Error()>& del) {
  return app_.deleteConfirmed(cmd_, subject, del);
}
bool commandEnv::canPrompt() { return app_.canPrompt(); }
Error commandEnv::confirm(const terminal::Confirmation& c) { return app_.confirmAction(cmd_, c); }
Result<bool> commandEnv::requireInput(std::string* value, const std::string& flag, const std::string& label,
                                      const terminal::Validator& validate) {
  return app_.requireInput(cmd_, value, flag, label, validate);
}

// Preferences are read on each call, so the editor is the one in force now. Unreadable preferences
// or no configured editor return an empty draft with the error, before any draft file exists.
terminal::DraftResult commandEnv::editDraft(const std::string& text) {
  auto prefs = app_.preferences();
  if (!prefs) return {terminal::Draft{}, prefs.error()};
  if (prefs->Editor.empty())
    return {terminal::Draft{}, clierr::Usage("configure an editor using vn config set editor or EDITOR")};
  auto edited = app_.deps.Editor->Edit(ctx_, prefs->Editor, text);
  // The path decides, not the error: a draft file left by an edit that failed still joins the
  // run's drafts, so what was written is not lost track of.
  if (!edited.Value.Path.empty()) edited.Value = drafts().adopt(edited.Value);
  return edited;
}

terminal::DraftRecord& commandEnv::drafts() { return *app_.deps.Drafts; }
terminal::Draft commandEnv::keepDraft(const std::string& text) { return drafts().keep(text); }

bool commandEnv::editorConfigured() {
  auto prefs = app_.preferences();
  return !prefs || !prefs->Editor.empty();
}

// The choice between editor and question is made when this is called, not when the form reaches
// the step. Both functions capture this environment, so neither may outlive it.
terminal::BodyEditor commandEnv::bodyEditor(const std::string& label) {
  // Unreadable preferences also lead here, because editorConfigured answers true for them;
  // editDraft then returns the actual error. The context passed by the form is ignored in favour
  // of the command's own.
  if (editorConfigured()) return [this](const Context&, const std::string& current) { return editDraft(current); };
  // The prompter is dereferenced while the function is being made, so without a configured editor
  // one must exist already at this point.
  return [this, ask = terminal::promptBodyEditor(prompter(), label)](const Context& ctx, const std::string& current) {
    auto answer = ask(ctx, current);
    // What was typed is kept even when the question ended in a failure.
    if (!answer.Value.Path.empty() || !answer.Value.Body.empty()) answer.Value = drafts().adopt(answer.Value);
    return answer;
  };
}

bool commandEnv::colorEnabled() { return app_.colorEnabled(); }
terminal::Display commandEnv::display() { return app_.display(); }
const traits& commandEnv::declared() const { return traitsOf(cmd_); }

Error commandEnv::writeOut(std::string_view text) {
  // Text built after an interrupt may be incomplete: it is not written.
  if (ctx_.Done()) return ctx_.Err();
  return cmd_.WriteOut(text);
}
// Unlike writeOut this does not look at the context, so an interrupted command can still say what
// happened.
Error commandEnv::writeErr(std::string_view text) { return cmd_.WriteErr(text); }
commandWriter commandEnv::out() { return commandWriter(cmd_.OutOrStdout()); }
Error commandEnv::writeHuman(std::string_view text) { return app_.writeHuman(cmd_, text); }
terminal::JSONOutput commandEnv::jsonOutput() { return commandJSONOutput(app_, cmd_); }
terminal::JSONOutput commandEnv::jsonOutput(std::vector<std::string> allowed) {
  return app_.jsonWriter(app_.opts.json, app_.opts.jq, std::move(allowed));
}
// An empty optional means that nothing was written and the caller must print the rows another way,
// as writeTable does through writeRows. A filled one means the output was dealt with, even when
// the Error inside is the empty one for success.
std::optional<Error> commandEnv::writePiped(const std::vector<terminal::Column>& columns, std::size_t n,
                                            const std::function<void(std::size_t, std::vector<terminal::Cell>&)>& row,
                                            int page, bool more) {
  auto settings = display();
  // Zero rows are left to writeRows, which knows what an empty page should say.
  if (settings.TTY || n == 0) return std::nullopt;
  const terminal::PipedRows piped(columns, columns.size(), settings);
  std::string table;
  // One row's cells, emptied for the next: their texts keep their room.
  std::vector<terminal::Cell> cells;
  for (std::size_t i = 0; i < n; ++i) {
    // Left incomplete for the writer to drop, as a whole table is.
    if (settings.Ctx.Done()) {
      table.clear();
      break;
    }
    for (auto& c : cells) c.Clear();
    row(i, cells);
    // The text gathered so far is simply dropped. None of it has reached the output, so the caller
    // can start over with writeRows without printing a row twice.
    if (cells.size() > columns.size()) return std::nullopt;
    // Once the first row is in, its length sizes the string for all of them with a quarter to
    // spare: 80 bytes and 1000 rows reserve 80 * 1000 / 4 * 5 = 100000 bytes.
    piped.Append(table, cells);
    // Room for the rest at once, if they are about as long as the first,
    // rather than the whole text copied at every doubling (up to 16 MiB: a
    // long first row says little of the others).
    if (i == 0) table.reserve(std::min<std::size_t>(table.size() * n / 4 * 5, std::size_t{1} << 24));
  }
  if (auto err = writeHuman(table)) return err;
  // The hint follows only a table that was written without error.
  return morePagesHint(more, page);
}

// Three outcomes: an empty page gives a hint, a message or nothing; a terminal with a noun gets a
// header above the table; any other output gets the bare table and then the paging hint.
Error commandEnv::writeRows(const std::vector<terminal::Column>& columns,
                            const std::vector<std::vector<terminal::Cell>>& rows, const std::string& empty,
                            const std::string& noun, int page, bool more, std::int64_t total, bool counted) {
  auto settings = display();
  if (rows.empty()) {
    // A page can be empty while later ones are not, so the reader is pointed onward instead of
    // being told that the list is empty.
    if (more) return morePagesHint(true, page);
    // Off a terminal an empty list writes nothing, which keeps a message for people out of what a
    // script reads.
    if (!settings.TTY || empty.empty()) return Error();
    // A page past the last one is not an empty list.
    if (page > 1 && (!counted || total > 0)) {
      // For page 3 and the noun "issues", a counted total of 12 reads "page 3 is past the end of
      // 12 issues", an unknown total "the end of the issues", and no noun "the end of the list".
      const std::string of = noun.empty() ? std::string("the list")
                             : counted    ? fmt::format("{} {}", total, total == 1 ? singularNoun(noun) : noun)
                                          : "the " + noun;
      return writeEmpty(fmt::format("page {} is past the end of {}", page, of));
    }
    // Reached on the first page, or on a later one when the count is known to be zero.
    return writeEmpty(empty);
  }
  auto table = terminal::Table(columns, rows, settings);
  if (settings.TTY && !noun.empty()) {
    // The header is given page and more itself, so this branch returns without morePagesHint.
    auto header = showing(static_cast<int>(rows.size()), page, more, total, counted, noun);
    return writeHuman(header + "\n\n" + table);
  }
  if (auto err = writeHuman(table)) return err;
  return morePagesHint(more, page);
}
Error commandEnv::writeEmpty(std::string_view message) { return detail::writeEmpty(cmd_, message); }
std::string commandEnv::name() const { return commandName(cmd_); }
std::string commandEnv::path() const { return cmd_.CommandPath(); }
std::set<std::string> commandEnv::builtinNames() { return builtins(); }
void commandEnv::help() { cmd_.Help(); }
// The error carries the usage line, the path and whether examples exist, so it can be shown in
// full without the command at hand. The wrapping gives it the usage exit code.
Error commandEnv::missingArgument(const std::string& message) {
  return clierr::Wrap(clierr::Exit::Usage,
                      Error::Make<argumentError>(message, cmd_.UseLine(), cmd_.CommandPath(), !cmd_.Example.empty()));
}
Error commandEnv::download(const downloadFlags& flags, const std::string& path, terminal::Reader& reader) {
  return app_.download(cmd_, flags, path, reader);
}
Error commandEnv::writeOutput(const std::string& path, const writeFunc& write) {
  return app::writeOutput(cmd_, path, write);
}
Error commandEnv::morePagesHint(bool more, int page) { return app_.morePagesHint(cmd_, more, page); }
void commandEnv::done(std::string_view message) { app_.done(cmd_, message); }
void commandEnv::feedback(std::string_view symbol, std::string_view color, std::string_view message) {
  app_.feedback(cmd_, symbol, color, message);
}
bool commandEnv::jsonSelects(const std::vector<std::string>& names) { return app_.jsonSelects(names); }

std::vector<std::string> commandEnv::outputReads(const std::vector<std::string>& table,
                                                 const std::vector<std::string>& links) {
  if (global().json.empty()) {
    // An empty table list stands for every key. Adding the link keys to it would narrow the read
    // to those keys alone, so it is returned untouched.
    if (table.empty() || links.empty()) return table;
    // Link keys are worth reading only where links are drawn. With table keys number and title and
    // link key html_url, a terminal showing links reads all three; a pipe reads two.
    if (const auto shown = display(); !shown.TTY || !shown.Links) return table;
    std::vector<std::string> keys = table;
    keys.insert(keys.end(), links.begin(), links.end());
    return keys;
  }
  // A --json value that yields no field names becomes an empty list, which again means every key.
  return terminal::fieldNames(global().json).value_or(std::vector<std::string>());
}

Partial<std::vector<std::int64_t>> commandEnv::resolveRefs(const std::vector<std::string>& texts, refKind kind,
                                                           target& out) {
  return app::resolveRefs(app_, ctx_, texts, kind, out);
}
Partial<std::int64_t> commandEnv::resolveRef(const std::string& text, refKind kind, target& out) {
  return app::resolveRef(app_, cmd_, text, kind, out);
}
Partial<target> commandEnv::resolveRequest(const targetRequest& request) { return app_.resolveRequest(ctx_, request); }
std::string commandEnv::suggestedRepo(const target& t) { return app_.suggestedRepo(t); }
bool commandEnv::isDefaultHost(const std::string& host) { return app_.isDefaultHost(host); }
Partial<target> commandEnv::resolveRequest(const Context& within, const targetRequest& request) {
  return app_.resolveRequest(within, request);
}
Partial<target> commandEnv::instanceTarget() { return app_.instanceTarget(ctx_); }
Partial<target> commandEnv::instanceTarget(const Context& within) { return app_.instanceTarget(within); }
std::pair<std::string, std::string> commandEnv::selectedUser() { return app_.selectedUser(); }
Result<std::string> commandEnv::environmentToken() const { return app_.environmentToken(); }
const accountServices& commandEnv::accounts() const { return app_.accounts; }
ClientRef commandEnv::instanceClient(const std::string& instance, const std::string& token,
                                     const settings::Host& host) {
  return app_.instanceClient(instance, token, host);
}
std::chrono::nanoseconds commandEnv::responseTimeout() { return app_.responseTimeout(); }
Result<settings::Instances> commandEnv::repositoryHosts(const settings::Snapshot& snap) {
  return app::repositoryHosts(app_, snap);
}
bool commandEnv::canActOn(const std::string& instance, const settings::Snapshot& snap) {
  return app::canActOn(app_, instance, snap);
}
Result<std::string> commandEnv::accountRepo(const std::string& name, const target& t) {
  return app_.accountRepo(name, t);
}
preferencesWithSources commandEnv::preferencesOf(const settings::Snapshot& snap) {
  return app_.effectivePreferences(snap);
}
// This edits the application's options, so it affects only resolutions made after it. The
// ignoresRemote mark can be set here but not cleared: a later call with false leaves it on.
void commandEnv::repositoryFromArgument(const std::string& repo, bool ignoresRemote) {
  app_.opts.repo = repo;
  app_.opts.repoArgument = true;
  if (ignoresRemote) app_.opts.ignoresRemote = true;
}
void commandEnv::userFromArgument(const std::string& user) { app_.opts.user = user; }
// Host and user are swapped in the options that the whole application reads, so nothing else may
// rely on those two while this call runs.
Partial<target> commandEnv::resolveAccount(const std::string& host, const std::string& user,
                                           const targetRequest& request) {
  // Restored on every way out.
  struct restore {
    options& o;
    std::string host, user;
    ~restore() {
      o.host = host;
      o.user = user;
    }
  } saved{app_.opts, app_.opts.host, app_.opts.user};
  app_.opts.host = host;
  app_.opts.user = user;
  // The result is complete before the destructor of saved puts the old host and user back, so the
  // entire resolution sees the temporary pair.
  return app_.resolveRequest(ctx_, request);
}
Partial<target> commandEnv::resolveOn(const std::string& instance, std::shared_ptr<application>& held) {
  // A second application with its own copy of the options lets host and noInput change without
  // touching the run's. The user selection is copied along and still applies.
  auto lookup = std::make_shared<application>(app_.deps);
  lookup->opts = app_.opts;
  lookup->opts.host = instance;
  lookup->opts.noInput = true;
  lookup->dryRunRequests = app_.dryRunRequests;
  // Handed over before resolving, so the caller holds the application that the target's client
  // depends on, whatever the resolution returns.
  held = lookup;
  return lookup->resolve(ctx_, true);
}
void commandEnv::adopt(const target& t) {
  // The resolved target is shared state guarded by app_.mu, so it is replaced only under that
  // lock.
  std::lock_guard lock(app_.mu);
  app_.resolved = t;
}
bool commandEnv::insideClone() { return app_.insideClone(ctx_); }
Result<std::string> commandEnv::currentBranch() { return app_.currentBranch(ctx_); }
std::shared_ptr<const git::Runner> commandEnv::gitProbe() { return app_.gitProbe(); }
Result<std::string> commandEnv::runGit(const git::Args& args) { return app_.runGit(ctx_, args); }
Result<std::string> commandEnv::gitIn(const std::string& dir, const git::Args& args) {
  return app_.gitIn(ctx_, dir, args);
}
git::Held commandEnv::heldGit() { return app_.heldGit(); }
std::vector<std::string> commandEnv::unsentHeaderWarnings(const settings::Host& host) {
  std::vector<std::string> out;
  for (const auto& name : app_.unsentHeaders(host)) out.push_back(app_.unsentHeader(name, host));
  return out;
}
std::vector<std::string> commandEnv::unsentHeaders(const settings::Host& host) { return app_.unsentHeaders(host); }
std::string commandEnv::unsentHeader(const std::string& name, const settings::Host& host) {
  return app_.unsentHeader(name, host);
}
bool commandEnv::errColorEnabled() { return app_.errColorEnabled(); }
std::optional<std::vector<std::string>> commandEnv::outputFields() { return commandOutputFields(cmd_); }

Partial<std::int64_t> commandEnv::pullNumber(const std::vector<std::string>& args, bool includeClosed, target& out) {
  return selectPull(app_, cmd_, args, includeClosed, pulls.lookup, out);
}

Error commandEnv::checkSelect(const givenFlags& given, bool selected) {
  return app::checkSelect(app_, given, selected);
}
Error commandEnv::openBrowser(const std::string& url) {
  if (!app_.deps.Browser) return errors::New("no browser is available");
  // Unreadable preferences do not stop the page from opening: the browser setting is then passed
  // as empty. The address opened is the raw one, while the displayed form goes through displayURL.
  auto prefs = app_.preferences();
  return terminal::openBrowserShowing(ctx_, *app_.deps.Browser, app_.deps.Streams, url, terminal::displayURL(url),
                                      prefs ? prefs->Browser : std::string());
}
void commandEnv::warn(std::string_view message) { app_.warn(cmd_, message); }

// Registration ---------------------------------------------------------------

namespace {
// A function-local static is constructed on first use. Registrations run from initializers in
// several translation units in no fixed order, and a namespace-scope list might not exist yet when
// the first arrives.
std::vector<commandRegistration>& registry() {
  static std::vector<commandRegistration> all = [] {
    std::vector<commandRegistration> v;
    v.reserve(64);  // room for every group, so registering never moves the list
    return v;
  }();
  return all;
}
}  // namespace

bool registerCommand(commandRegistration r) {
  // Kept in name order as they come: a unity build runs the initializers of
  // its batches in no order of names, so the place is searched for.
  auto& all = registry();
  auto at = std::lower_bound(all.begin(), all.end(), r.name,
                             [](const commandRegistration& c, std::string_view name) { return c.name < name; });
  // With api and issue present, auth goes in at index 1. An equal name is not refused: the
  // newcomer lands ahead of the earlier entry. Later entries shift, so keep no reference to one
  // while registration is still going on.
  all.insert(at, r);
  // The constant result exists so that the call can initialize a namespace-scope variable.
  return true;
}

const std::vector<commandRegistration>& registeredCommands() { return registry(); }

// Decides from the entry alone whether the caller should run its builder; false means that nothing
// is built. In listing mode the useful work is a side effect, and the answer is still false.
bool subcommandAdder::takes(const subcommandEntry& e) {
  switch (purpose_) {
    case purpose::prepare: return false;
    case purpose::named: {
      // Without this test an empty word would equal the empty result of a verb alias lookup and
      // match every entry that has no such alias.
      if (wanted_.empty()) return false;
      if (wanted_ == e.name) return true;
      if (lookup(verbAliases, e.name) == wanted_) return true;
      // Aliases are compared as whole words: for "new add" both new and add match, but "new a" or
      // "ne" does not.
      for (auto alias : text::Fields(e.aliases))
        if (alias == wanted_) return true;
      return false;
    }
    // Skips a subcommand that a named request already built, so that completing the group does not
    // build it again.
    case purpose::rest: return group_.Built(e.name) == nullptr;
    case purpose::listing:
      if (!e.hidden && standIns_ && !group_.Built(e.name)) {
        auto cmd = std::make_unique<cli::Command>();
        cmd->Use = std::string(e.name);
        cmd->Short = std::string(e.summary);
        cmd->Run = [](cli::Command&, const cli::Args&) { return Error(); };
        standIns_->push_back(std::move(cmd));
      }
      return false;
  }
  return false;
}

// A builder that contradicts its group's entry is not rejected here. Each mismatch is recorded on
// the command as a registration fault, which shapeProblems later reports with the command's path.
void subcommandAdder::add(const subcommandEntry& e, std::unique_ptr<cli::Command> cmd) {
  // A name that is not the command's own would let a second copy in.
  if (cmd->Name() != e.name) cmd->AddRegistrationFault(fmt::format("its group names it {}", text::Quote(e.name)));
  // Needed because a named request matches without asking whether the subcommand exists. The new
  // copy is destroyed on return, with any fault just recorded on it, and added() stays null.
  if (group_.Built(cmd->Name())) return;
  // The group's entry is the one source of these.
  if (!cmd->Short.empty()) cmd->AddRegistrationFault("its builder sets the summary that its group gives");
  if (!cmd->Aliases.empty()) cmd->AddRegistrationFault("its builder sets aliases that its group does not list");
  if (cmd->Hidden) cmd->AddRegistrationFault("its builder hides it, which its group does not say");
  // The entry's values are applied after the checks above; set earlier, they would be taken for
  // the builder's own.
  cmd->Short = std::string(e.summary);
  for (auto alias : text::Fields(e.aliases)) cmd->Aliases.emplace_back(alias);
  cmd->Hidden = e.hidden;
  // The group takes ownership, and the pointer kept from here on is only a view of the command.
  auto* added = group_.AddCommand(std::move(cmd));
  // Has to follow AddCommand, because verb aliases go only to a command with a parent, and follow
  // the aliases above, so that one already listed is not added again.
  finishCommand(app_, *added);
  if (purpose_ == purpose::named) added_ = added;
}

// Checks ---------------------------------------------------------------------

namespace {

// Commands the parser makes for itself.
bool parserMachinery(const cli::Command& cmd) {
  return cmd.Name() == cli::CompleteRequestCmd || cmd.Name() == cli::CompleteNoDescRequestCmd;
}

// vn schema gives a string field a time's format only from its tag; a time
// the record keeps as text must say so.
bool namedLikeATime(std::string_view key) { return key.ends_with("_at") || key == "due_date"; }

void untaggedTimes(const std::string& path, const data::RecordType& type, std::vector<std::string>& out) {
  data::StructJSONFields(type, [&](const data::FieldDesc& f) {
    // All three conditions must hold: a string field created_at without a format is reported,
    // while one that is tagged, or a numeric one, passes.
    if (f.info.type == data::JSONType::String && f.info.format.empty() && namedLikeATime(f.name))
      out.push_back(path + ": string field " + f.name + " holds a time; tag it date-time");
  });
}

// Walks the tree depth first, a command before its children. Checks do not exclude each other, so
// one command can add several lines.
void collectProblems(cli::Command& cmd, std::vector<std::string>& out) {
  const auto& t = traitsOf(cmd);
  auto path = cmd.CommandPath();
  bool ordinary = t.role == commandRole::command || t.role == commandRole::extension;
  if (cmd.Runnable() && ordinary && !parserMachinery(cmd)) {
    if (t.output == outputKind::undeclared) out.push_back(path + ": no output kind declared");
    if ((t.output == outputKind::text || t.output == outputKind::rawJSON) && t.reason.empty())
      out.push_back(path + ": no reason to refuse --json");
    // Missing keys are excused by a help text for them or by a parent that lists fields. A command
    // without a parent is not reported here.
    if (t.output == outputKind::fields && t.fields.empty() && t.fieldsHelp.empty() && cmd.Parent() &&
        traitsOf(*cmd.Parent()).fields.empty())
      out.push_back(path + ": output fields without keys");
    if (t.record) untaggedTimes(path, *t.record, out);
  }
  // Outside the block above, so it applies to every role and also to a command that cannot run.
  if (t.writes && !cmd.Flags().Lookup("dry-run")) out.push_back(path + ": writes without --dry-run");
  if (t.role == commandRole::command && !cmd.Runnable() && !cmd.HasSubCommands() && !parserMachinery(cmd))
    out.push_back(path + ": neither a run nor subcommands");
  for (const auto& fault : cmd.RegistrationFaults()) out.push_back(path + ": " + fault);
  for (auto* child : cmd.Commands()) collectProblems(*child, out);
}

}  // namespace

std::vector<std::string> shapeProblems(cli::Command& root) {
  std::vector<std::string> out;
  collectProblems(root, out);
  return out;
}

// Finishing ------------------------------------------------------------------

namespace {

// For version 1.22 this reads "Requires Vorna 1.22 or newer." finishCommandAlone looks for this
// exact sentence at the end of Long, so its wording also serves as a mark.
std::string requiresText(const std::string& version) { return "Requires Vorna " + version + " or newer."; }

}  // namespace

void finishCommand(application& app, cli::Command& cmd) {
  finishCommandAlone(app, cmd);
  // The adder finishes those it builds later.
  for (auto* child : cmd.BuiltCommands()) finishCommand(app, *child);
}

void finishCommandAlone(application& app, cli::Command& cmd) {
  const auto& t = traitsOf(cmd);
  // Comes with finishing, not with building, so shapeProblems, which looks for the --dry-run flag
  // on writing commands, expects a tree that has been finished.
  app.markDryRun(cmd);
  // A command can be finished again when its group is, and the test on the ending keeps the
  // requirement from being applied twice. The steps below likewise replace the list or check
  // before adding.
  if (!t.minVersion.empty() && !cmd.Long.ends_with(requiresText(t.minVersion))) requireVorna(&cmd, t.minVersion);
  if (!t.suggestFor.empty()) cmd.SuggestFor.assign(t.suggestFor.begin(), t.suggestFor.end());
  // The root is left out, so the program's own name never gains a verb alias.
  if (cmd.HasParent()) {
    auto alias = lookup(verbAliases, cmd.Name());
    if (!alias.empty() && !cmd.HasAlias(alias)) cmd.Aliases.emplace_back(alias);
  }
  markGroup(cmd);
  completeCommand(cmd);
}

}  // namespace vn::app
