// vn secret set and vn variable set: one value from an argument, a file,
// standard input or a prompt, or every line of a dotenv file.
#include <fmt/format.h>

#include <set>

#include "internal/app/action_values/action_values.h"
#include "internal/app/frame/args.h"
#include "internal/app/batch/batch.h"
#include "internal/app/run/run.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/prompt/sources.h"

namespace vn::app {

namespace {

// One number, two units: 40000 characters of two bytes each are 80000 bytes, too long for a secret
// but within the limit for a variable.
constexpr std::size_t maxValue = 65536;  // bytes of a secret, characters of a variable

// Removes one line break at most: "v\r\n" becomes "v" and "v\n\n" becomes "v\n". The line feed has
// to go first, since the carriage return is last only after that.
std::string withoutLineEnd(std::string v) {
  if (!v.empty() && v.back() == '\n') v.pop_back();
  if (!v.empty() && v.back() == '\r') v.pop_back();
  return v;
}

// The one value of `set NAME`.
Result<std::string> actionValue(commandEnv& env, actionValueSetOptions& o, bool secrets, const std::string& name) {
  terminal::Streams s = env.streams();
  // An explicit flag wins over standard input. The test is whether the flag was given, not whether
  // it has text, so --body "" is still taken as the source and its empty value is refused later in
  // entriesOf.
  if (o.given("body") || o.given("body-file")) {
    terminal::TextSource src{.InlineFlag = "body",
                             .FileFlag = "body-file",
                             .InlineGiven = o.given("body"),
                             .FileGiven = o.given("body-file"),
                             .Inline = o.body,
                             .File = o.bodyFile};
    return terminal::readSecret(src, *s.In, bounded::Value);
  }
  // Input that is not a terminal is read to its end. If it is empty, control falls through to the
  // usage error below and does not try a prompt.
  if (!s.InTTY) {
    auto all = terminal::readFileOrStdin(*s.In, "-", bounded::Value, env.ctx());
    if (!all) {
      return Fail(errors::WithCause("read standard input: " + all.error().Message(), all.error()));
    }
    if (!all->empty()) return withoutLineEnd(std::move(*all));
  } else if (env.canPrompt()) {
    // The prompt shows the name as it will be stored, in upper case.
    const std::string upper = text::ToUpper(name);
    if (secrets) return env.prompter().SecretInput(env.ctx(), "Paste the value of " + upper + ":");
    return env.prompter().Ask(env.ctx(), "Value of " + upper + ":", nullptr);
  }
  return Fail(clierr::Usage(env.name() + " requires --body, --body-file or standard input"));
}

// The entries of the command line, every one checked.
Result<std::vector<envEntry>> entriesOf(commandEnv& env, actionValueSetOptions& o, bool secrets) {
  const std::string kind = actionValueKind(secrets);
  // The command takes either a name or --env-file. Both together and neither are errors, settled
  // here before any value is read.
  const bool named = !o.args.empty();
  if (named && !o.envFile.empty()) return Fail(clierr::Usage("--env-file cannot be combined with a " + kind + " name"));
  if (!named && o.envFile.empty()) {
    return Fail(env.missingArgument(env.name() + " requires a name argument or --env-file"));
  }
  std::vector<envEntry> entries;
  if (named) {
    // The loop below checks the name again, but a bad one should fail before the user is prompted
    // or standard input is consumed.
    if (Error err = checkActionValueName(o.args[0])) return Fail(err);
    auto value = actionValue(env, o, secrets, o.args[0]);
    if (!value) return Fail(value.error());
    entries.push_back({o.args[0], std::move(*value)});
  } else {
    if (o.given("body") || o.given("body-file")) {
      return Fail(clierr::Usage("--env-file cannot be combined with --body or --body-file"));
    }
    auto bytes = terminal::readFileOrStdin(*env.streams().In, o.envFile, bounded::Data, env.ctx());
    if (!bytes) return Fail(errors::WithCause("read --env-file: " + bytes.error().Message(), bytes.error()));
    auto parsed = parseEnvFile(*bytes);
    if (!parsed)
      return Fail(clierr::Wrap(clierr::Exit::Usage,
                               errors::WithCause(o.envFile + ": " + parsed.error().Message(), parsed.error())));
    entries = std::move(*parsed);
  }
  // Used only in the message for duplicates. It is empty for a named value, where the single entry
  // cannot repeat.
  const std::string source = o.envFile == "-" ? "standard input" : o.envFile;
  std::set<std::string> seen;
  for (const auto& e : entries) {
    if (Error err = checkActionValueName(e.name)) return Fail(err);
    // Names are compared in upper case because they are stored that way: token and TOKEN in one
    // file would overwrite each other.
    if (!seen.insert(text::ToUpper(e.name)).second) {
      return Fail(clierr::Usage("{} is given more than once in {}", text::ToUpper(e.name), source));
    }
    // Names the entry and the problem but leaves the value out, so a secret does not end up in an
    // error message.
    const auto fault = [&](std::string_view what) { return Fail(clierr::Usage("the value of {} {}", e.name, what)); };
    if (e.value.empty()) return fault("is empty");
    if (!text::ValidUTF8(e.value)) return fault("is not valid UTF-8; encode it, e.g. with base64");
    // Applies to secrets only. A variable made of blanks is accepted, as long as it is not empty.
    if (secrets && text::TrimSpace(e.value).empty()) return fault("contains only whitespace");
    if (secrets && e.value.size() > maxValue) return fault("exceeds 65536 bytes");
    if (!secrets && text::RuneCount(e.value) > maxValue) return fault("exceeds 65536 characters");
  }
  // Reached only when each entry has passed, so one bad line in a dotenv file stops the command
  // before anything is written to the server.
  return entries;
}

// The note about upper case is added only when it tells something new: written token and stored
// TOKEN get it, TOKEN typed in upper case does not.
std::string successText(const std::string& kind, const std::string& written, const std::string& stored,
                        const services::ActionScope& scope) {
  std::string line = fmt::format("Set Actions {} {} for {}", kind, stored, scope.String());
  if (written != text::ToUpper(written)) line += " (names are upper-cased)";
  return line;
}

// Sets the entries in order; a failed one is reported and the rest still go.
template <class R, class Set>
Error setActionValues(commandEnv& env, std::size_t named, const std::vector<envEntry>& entries, const std::string& kind,
                      const services::ActionScope& scope, Set&& set) {
  // Remembers the entry being set, because the result carries the stored name and the success line
  // also needs the name as typed. This relies on applyBatch reporting a result before it starts
  // the next entry.
  const envEntry* current = nullptr;
  auto outcome = applyBatch(
      env, entries, [](const envEntry& e) { return e.name; },
      [&](const envEntry& e) -> Result<R> {
        current = &e;
        return set(e);
      },
      [&](const R& result) { env.done(successText(kind, current->name, result.Name, scope)); });
  // The JSON is written even when some entries failed, so the output still shows those that were
  // set. A failure to write it joins the errors of the entries.
  std::vector<Error> errs = std::move(outcome.errors);
  errs.push_back(writeBatchJSON(env, named, outcome.results));
  return errors::Join(std::move(errs));
}

Error runActionValueSet(commandEnv& env, actionValueSetOptions& o, bool secrets) {
  // The entries are read and checked before the scope is resolved, so a bad name or value is
  // reported first.
  auto entries = entriesOf(env, o, secrets);
  if (!entries) return entries.error();
  auto r = o.scope.resolve(env);
  if (!r) return r.error();
  const std::string kind = actionValueKind(secrets);
  accountNote(env, "for a " + kind + " of your account, use --account", r->t);
  // The number of names on the command line, 0 or 1, not the number of entries. A dotenv file with
  // a single line therefore still counts as 0.
  const std::size_t named = o.args.size();
  if (secrets) {
    services::ActionSecrets service{*r->t.client, r->scope};
    // The description is passed whether or not the flag was given. Without it the text is empty,
    // which clears a description set earlier, as the help says.
    return setActionValues<services::SetActionSecret>(env, named, *entries, kind, r->scope, [&](const envEntry& e) {
      return service.Set(env.ctx(), e.name, e.value, o.description);
    });
  }
  services::ActionVariables service{*r->t.client, r->scope};
  // Stays unset unless the flag was given, so the service can tell a missing --description from
  // --description "", which a plain string could not show.
  std::optional<std::string> description;
  if (o.given("description")) description = o.description;
  return setActionValues<services::ActionVariable>(env, named, *entries, kind, r->scope, [&](const envEntry& e) {
    return service.Set(env.ctx(), e.name, e.value, description);
  });
}

}  // namespace

std::unique_ptr<cli::Command> actionValueSetCommand(application& app, bool secrets,
                                                    runFunc<actionValueSetOptions> run) {
  const std::string kind = actionValueKind(secrets);
  auto o = std::make_shared<actionValueSetOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "set [<name>]";
  cmd->Long = fmt::format(
      "Create or update a {}.\n\n"
      "The value comes from --body, --body-file or standard input when it is not a terminal (one\n"
      "trailing line break is removed), or else from a prompt. --env-file sets every NAME=value of a\n"
      "dotenv file instead. Values must be UTF-8 text; encode binary data, such as with base64.",
      kind);
  if (secrets) {
    cmd->Long += "\n\nSetting an existing secret without --description clears its description.";
    // The value never goes on the command line, where shell history and the
    // process list keep it.
    cmd->Example =
        "# Paste the value at the prompt\n"
        "$ vn secret set DEPLOY_TOKEN\n\n"
        "# Pipe the value into an organization secret\n"
        "$ printenv DEPLOY_TOKEN | vn secret set DEPLOY_TOKEN --org ORG\n\n"
        "# Set every secret of a dotenv file\n"
        "$ vn secret set --env-file .env";
  } else {
    cmd->Example =
        "# Set a value\n"
        "$ vn variable set ENVIRONMENT --body production\n\n"
        "# Read an organization variable's value from a file\n"
        "$ vn variable set REGION --org ORG < region.txt\n\n"
        "# Set every variable of a dotenv file\n"
        "$ vn variable set --env-file .env";
  }
  // Allows no name at all because of --env-file. entriesOf decides whether a missing name is an
  // error.
  cmd->Args = usageArgs(cli::MaximumNArgs(1));
  o->scope.registerFlags(app, *cmd, kind);
  auto& f = cmd->Flags();
  f.StringVar(&o->body, "body", "b", "", "The value");
  f.StringVar(&o->bodyFile, "body-file", "F", "", "Read the value from a file, or - for standard input");
  f.StringVar(&o->envFile, "env-file", "f", "", "Set every NAME=value of a dotenv file, or - for standard input");
  f.StringVar(&o->description, "description", "d", "", "Description");
  // Shares ownership of the options through a pointer to their scope, so completion can read the
  // flags for as long as it exists.
  cmd->ValidArgsFunction = completeActionValues(app, secrets, std::shared_ptr<actionScopeFlags>(o, &o->scope));
  // Setting a secret returns its own result type, which is declared here in place of the record
  // named on the group. Setting a variable returns the same type as the group's record.
  if (secrets) {
    declare(*cmd, {.output = outputKind::fields, .record = outputRecord<services::SetActionSecret>(), .writes = true});
  } else {
    declare(*cmd, {.output = outputKind::fields, .writes = true});
  }
  if (!run)
    run = [secrets](commandEnv& env, actionValueSetOptions& opts) { return runActionValueSet(env, opts, secrets); };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
