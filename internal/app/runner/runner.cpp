// vn runner: the group, and what its commands share.
#include "internal/app/runner/runner.h"

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/platform/text/text.h"

namespace vn::app {

std::string runnerScopeText(const OwnerScope& s) { return scopePhrase(s); }

// The words keep this order whatever the runner. A busy, ephemeral runner gives "busy, ephemeral";
// one with no flag set gives an empty string and a blank Notes cell.
std::string runnerNotes(const services::Runner& r) {
  std::vector<std::string> words;
  if (r.Busy) words.emplace_back("busy");
  if (r.Disabled) words.emplace_back("disabled");
  if (r.Ephemeral) words.emplace_back("ephemeral");
  return text::Join(words, ", ");
}

// The scope chooses the front of the address: runner 3 of o/r ends in
// /o/r/settings/actions/runners/3, the same ID in the instance scope in
// /-/admin/actions/runners/3.
std::string runnerSettingsURL(const OwnerScope& s, const target& t, std::int64_t id) {
  return ownerSettingsURL(s, {"actions", "runners", std::to_string(id)}, t);
}

// Turns the scope flags into a service bound to that scope. The target travels with it because
// callers need it later to build settings links.
Result<runnerTarget> resolveRunners(commandEnv& env, const ownerScope& scope) {
  auto [s, t, err] = scope.resolve(env);
  if (err) return Fail(err);
  // Built before the return on purpose: braced initializers run left to right, so building it
  // there would read t after it was moved from.
  services::Runners runners{*t.client, s};
  return runnerTarget{std::move(t), s, std::move(runners)};
}

Result<namedRunner> readRunner(commandEnv& env, const cli::Args& args, const ownerScope& scope) {
  // The ID is parsed first, so "x3" fails before the scope is resolved or a runner requested; "#3"
  // and "3" are both accepted. args.at(0) relies on the commands demanding exactly one argument.
  auto id = number(args.at(0));
  if (!id) return Fail(id.error());
  auto r = resolveRunners(env, scope);
  if (!r) return Fail(r.error());
  auto runner = r->runners.View(env.ctx(), *id);
  if (!runner) return Fail(runner.error());
  return namedRunner{std::move(*r), std::move(*runner)};
}

cli::CompletionFunc completeRunners(application& app, runnerScope scope) {
  // The closure shares ownership of the scope but only refers to app, which therefore has to
  // outlive the command.
  return [&app, scope](cli::Command& cmd, const cli::Args& args, std::string_view typed) {
    // The flags are parsed by now: a repository is needed only without them.
    auto fetch = [scope](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
      services::Runners runners{*t.client, scope->of(t.Repo)};
      // One request for up to 50 runners. Those beyond the first page are not suggested, though
      // their IDs can still be typed.
      auto page = runners.List(ctx, 50, 1, std::nullopt);
      if (!page) return Fail(page.error());
      // The ID is the value completed and the rest its description, as in "12", "laptop
      // (offline)".
      return describe(page->Items, [](const services::Runner& r) {
        return std::pair{std::to_string(r.ID), r.Name + " (" + r.Status + ")"};
      });
    };
    return apiCompletion(app, scope->inRepository(), fetch)(cmd, args, typed);
  };
}

namespace {

std::unique_ptr<cli::Command> runnerCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "runner";
  group->Long =
      "Work with the runners that take and run Actions jobs. A runner belongs to one scope: the\n"
      "repository of the working directory or --repo by default, an organization with --org, your\n"
      "account with --account, or the whole instance with --global (for administrators).\n\n"
      "A list shows only the runners registered in its own scope, not the organization and\n"
      "instance runners that also serve a repository.";
  // The record is declared once here; subcommands without a record of their own, such as list and
  // view, take their field types from it.
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Runner>()});
  return group;
}

void runnerSubcommands(application& app, subcommandAdder& add) {
  // The scope flags of the group, which every subcommand reads.
  const auto& scope = add.shared<std::shared_ptr<ownerScope>>([&] {
    auto made = std::make_shared<ownerScope>();
    // Persistent flags are accepted by the subcommands too. They write into *made, which the
    // returned shared pointer keeps alive.
    auto& f = add.group().PersistentFlags();
    f.StringVar(&made->org, "org", "", "", "Manage the runners of an organization");
    f.BoolVar(&made->account, "account", "", false, "Manage the runners of your account");
    f.BoolVar(&made->global, "global", "", false, "Manage the runners of the instance (administrators)");
    add.group().RegisterFlagCompletionFunc("org", completeOrgs(app));
    return made;
  });
  add("list", "List runners", [&] { return runnerListCommand(app, scope); });
  add("view", "View a runner", [&] { return runnerViewCommand(app, scope); });
  // The last argument is the value wanted for "disabled", so enable passes false and disable true.
  add("enable", "Enable a runner", [&] { return runnerStateCommand(app, scope, false); });
  add("disable", "Disable a runner", [&] { return runnerStateCommand(app, scope, true); });
  add("delete", "Delete a runner", [&] { return runnerDeleteCommand(app, scope); });
  add("token", "Print the runner registration token", [&] { return runnerTokenCommand(app, scope); });
}

// The bool exists for its initializer: registerCommand runs during static initialization and adds
// the group to the command table.
const bool runnerRegistered = registerCommand({
    .name = "runner",
    .group = "actions",
    .summary = "Manage Actions runners",
    .build = runnerCommand,
    .eachSubcommand = runnerSubcommands,
});

}  // namespace

}  // namespace vn::app
