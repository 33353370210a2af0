// vn secret and vn variable: the groups, and what their commands share.
#include <fmt/format.h>
#include <re2/re2.h>

#include "internal/app/action_values/action_values.h"
#include "internal/app/frame/completion.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

// The flags write straight into this object, so it must live as long as the command. The callers
// keep it inside options held by a shared_ptr. A hidden --account is still parsed, which lets the
// command answer it with its own message.
void actionScopeFlags::registerFlags(application& app, cli::Command& cmd, const std::string& kind, bool hideAccount) {
  auto& f = cmd.Flags();
  f.StringVar(&org, "org", "o", "", "Use the " + kind + "s of an organization instead of a repository");
  auto* acc = f.BoolVar(&account, "account", "", false,
                        "Use the " + kind + "s of your user account instead of a repository or organization");
  if (hideAccount) acc->Hidden = true;
  cmd.RegisterFlagCompletionFunc("org", completeOrgs(app));
}

// Picks one scope from --org, --account and --repo. Two of them together are a usage error, raised
// before env.resolve is called. With three given, the message names the first two in the order
// they are pushed here.
Result<actionScopeFlags::resolved> actionScopeFlags::resolve(commandEnv& env) const {
  std::vector<std::string> given;
  if (!org.empty()) given.emplace_back("--org");
  if (account) given.emplace_back("--account");
  if (!env.global().repo.empty()) given.emplace_back("--repo");
  if (given.size() > 1) {
    return Fail(clierr::Usage("{} cannot be combined with {}", given[0], given[1]));
  }
  auto [t, err] = env.resolve(org.empty() && !account);
  if (err) return Fail(err);
  services::ActionScope s = scope();
  // scope() knows only the flags, so the repository is filled in from the resolved target, and
  // only when neither flag chose another scope. This has to happen before t is moved into the
  // result.
  if (org.empty() && !account) s.Repository = t.Repo;
  return resolved{std::move(s), std::move(t)};
}

// Leaves Repository empty, since the flags alone cannot tell it. Callers that need it set it from
// a target, as resolve and the completion below do.
services::ActionScope actionScopeFlags::scope() const {
  services::ActionScope s;
  s.Organization = org;
  s.Account = account;
  return s;
}

// Made to follow a plural noun, as in "secrets in o/w" for a repository.
std::string actionScopeSuffix(const services::ActionScope& s) {
  if (!s.Account && s.Organization.empty()) return " in " + s.Repository;
  return " of " + s.String();
}

Error checkActionValueSyntax(const std::string& name) {
  // Compiled once, on the first call. FullMatch needs the whole name to fit, so A-B fails although
  // its first letter alone would pass.
  static const RE2 valid("[A-Za-z_][A-Za-z0-9_]*");
  if (!RE2::FullMatch(name, valid)) {
    return clierr::Usage("invalid name {}: use letters, numbers and underscores, not starting with a number",
                         text::Quote(name));
  }
  return {};
}

// The stricter check, for names about to be set. Reading a variable uses checkActionValueSyntax
// alone. The comparison is made in upper case, so ci and github_x are refused as well, while CITY
// passes because CI is compared as a whole name.
Error checkActionValueName(const std::string& name) {
  if (Error err = checkActionValueSyntax(name)) return err;
  const std::string upper = text::ToUpper(name);
  if (upper == "CI" || upper.starts_with("VORNA_") || upper.starts_with("GITHUB_")) {
    return clierr::Usage("invalid name {}: CI and names starting with VORNA_ or GITHUB_ are reserved",
                         text::Quote(name));
  }
  return {};
}

cli::CompletionFunc completeActionValues(application& app, bool secrets, std::shared_ptr<actionScopeFlags> flags) {
  return firstArg([&app, secrets, flags](cli::Command& cmd, const cli::Args& args, std::string_view typed) {
    // Read when the completion runs, not when it is registered, so that it sees the --org or
    // --account typed on the line being completed.
    services::ActionScope scope = flags->scope();
    const bool inRepository = scope.Organization.empty() && !scope.Account;
    // The lambda holds its own copy of scope and is mutable because it writes the repository into
    // that copy once the target is known.
    auto fetch = [secrets, scope](const Context& ctx, std::string_view,
                                  const target& t) mutable -> Result<std::vector<std::string>> {
      if (scope.Organization.empty() && !scope.Account) scope.Repository = t.Repo;
      auto pick = [](const auto& v) { return std::pair{v.Name, v.Description}; };
      if (secrets) {
        // Only the first page of 50 is asked for, so a name beyond it is not offered.
        auto page = services::ActionSecrets{*t.client, scope}.ListPage(ctx, 50, 1);
        if (!page) return Fail(page.error());
        return describe(page->Items, pick);
      }
      auto page = services::ActionVariables{*t.client, scope}.ListPage(ctx, 50, 1);
      if (!page) return Fail(page.error());
      return describe(page->Items, pick);
    };
    return apiCompletion(app, inRepository, fetch)(cmd, args, typed);
  });
}

std::unique_ptr<cli::Command> actionValueCommand(application&, bool secrets) {
  const std::string kind = actionValueKind(secrets);
  auto group = std::make_unique<cli::Command>();
  group->Use = kind;
  // The braces of the workflow expression are passed in as an argument, which fmt copies
  // unchanged. Written into the format string itself, each double brace would come out as a single
  // one.
  group->Long = fmt::format(
      "Manage the Actions {0}s that workflows {1}.\n\n"
      "A {0} belongs to a repository, to an organization (--org), whose repositories all see it, or\n"
      "to your user account (--account), which all your repositories see. Without --org or --account,\n"
      "vn uses the repository of the working directory or --repo. Names are stored upper-cased.\n\n"
      "Note that the global --user flag selects the account vn acts as, not a scope.",
      kind, secrets ? "read with ${{ secrets.NAME }}" : "read with ${{ vars.NAME }}");
  if (secrets) {
    declare(*group, {.output = outputKind::fields, .record = outputRecord<services::ActionSecret>()});
  } else {
    declare(*group, {.output = outputKind::fields, .record = outputRecord<services::ActionVariable>()});
  }
  return group;
}

namespace {

// The lambdas hold app by reference, so it must still exist when a subcommand is built. Secrets
// get no view or get here, unlike variables below.
void secretSubcommands(application& app, subcommandAdder& add) {
  add("list", "List secrets", [&] { return actionValueListCommand(app, true); });
  add("set", "Create or update a secret", [&] { return actionValueSetCommand(app, true); });
  add("delete", "Delete a secret", [&] { return actionValueDeleteCommand(app, true); });
}

void variableSubcommands(application& app, subcommandAdder& add) {
  add("list", "List variables", [&] { return actionValueListCommand(app, false); });
  add("set", "Create or update a variable", [&] { return actionValueSetCommand(app, false); });
  add("delete", "Delete a variable", [&] { return actionValueDeleteCommand(app, false); });
  add("view", "View a variable", [&] { return variableReadCommand(app, false); });
  add("get", "Print the value of a variable", [&] { return variableReadCommand(app, true); });
}

std::unique_ptr<cli::Command> secretCommand(application& app) { return actionValueCommand(app, true); }
std::unique_ptr<cli::Command> variableCommand(application& app) { return actionValueCommand(app, false); }

// Registration is a side effect of initializing this constant, so nothing in this file has to call
// it. The value itself is not read here.
const bool secretRegistered = registerCommand({
    .name = "secret",
    .group = "actions",
    .summary = "Manage Actions secrets for a repository, organization, or your account",
    .build = secretCommand,
    .eachSubcommand = secretSubcommands,
});
const bool variableRegistered = registerCommand({
    .name = "variable",
    .group = "actions",
    .summary = "Manage Actions variables for a repository, organization, or your account",
    .build = variableCommand,
    .eachSubcommand = variableSubcommands,
});

}  // namespace

}  // namespace vn::app
