// vn label: the group, and what its commands share.
#include "internal/app/label/label.h"

#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/clierr/clierr.h"

namespace vn::app {

// The flag's string is read here, at call time, so the answer is right only after the command line
// is parsed. The same emptiness test decides both the conflict with --repo and the bool handed to
// env.resolve, which is true when no organisation was given.
Partial<target> orgTarget::resolve(commandEnv& env) const {
  if (!org->empty() && !env.global().repo.empty()) {
    return {target{}, clierr::Usage("--org cannot be combined with --repo")};
  }
  return env.resolve(org->empty());
}

// StringVar gets the raw pointer into out.org, so parsing writes into the string that all copies
// of the returned orgTarget share. At least one copy has to stay alive for as long as the flag can
// be parsed.
orgTarget orgScope(application& app, cli::Command& group, const std::string& noun) {
  orgTarget out;
  group.PersistentFlags().StringVar(out.org.get(), "org", "", "",
                                    "Manage the " + noun + " of an `organization` instead of a repository");
  group.RegisterFlagCompletionFunc("org", completeOrgs(app));
  return out;
}

const char* const labelArguments =
    "A label is given by its name, such as \"urgent\" or \"kind/feature\", or by its ID. A number\n"
    "is taken as an ID first, then as a name.\n";

// The returned function holds the application by pointer, so the application must outlive it. The
// organisation is held as the shared string rather than its present value, which is still empty
// when the command is built.
cli::CompletionFunc completeScopedLabels(application& app, const orgTarget& org) {
  application* a = &app;
  return [a, org = org.org](cli::Command& cmd, const cli::Args& args, std::string_view typed) {
    // --org is known only once the command line is parsed.
    const std::string owner = *org;
    // One List call supplies the candidates, and the typed text is not used to narrow it.
    auto fetch = [owner](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
      auto first = services::Labels{*t.client, t.Repo, owner}.List(ctx, 1, 50);
      if (!first) return Fail(first.error());
      return describe(*first, [](const services::Label& l) { return std::pair{l.Name, l.Description}; });
    };
    return apiCompletion(*a, owner.empty(), fetch)(cmd, args, typed);
  };
}

namespace {

std::unique_ptr<cli::Command> labelCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "label";
  group->Long =
      "Work with the labels of a repository or, with --org, of an "
      "organisation. Labels are\n"
      "addressed by name or ID.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Label>()});
  return group;
}

// The --org flag of the group, which every subcommand reads.
struct labelShared {
  orgTarget org;
  labelScope scope;
};

void labelSubcommands(application& app, subcommandAdder& add) {
  const auto& s = add.shared<labelShared>([&] {
    orgTarget org = orgScope(app, add.group(), "labels");
    // The lambda's copy of `org` shares its string with the flag, so a scope built before parsing
    // still sees the value given later. An empty organisation leaves t.Repo to name the target,
    // and a resolve error is returned before a service is made.
    labelScope scope = [org](commandEnv& env) -> Result<services::Labels> {
      auto [t, err] = org.resolve(env);
      if (err) return Fail(err);
      return services::Labels{*t.client, t.Repo, *org.org};
    };
    return labelShared{org, std::move(scope)};
  });
  add("list", "List labels", [&] { return labelListCommand(app, s.scope, s.org); });
  add({.name = "create", .summary = "Create a label", .aliases = "new"},
      [&] { return labelCreateCommand(app, s.scope); });
  add("edit", "Edit a label", [&] { return labelEditCommand(app, s.scope, completeScopedLabels(app, s.org)); });
  add("delete", "Delete labels", [&] { return labelDeleteCommand(app, s.scope, completeScopedLabels(app, s.org)); });
  add("import", "Create labels from a file", [&] { return labelImportCommand(app, s.scope); });
  add("export", "Export labels to a label file", [&] { return labelExportCommand(app, s.scope); });
}

// Initialising this constant runs registerCommand during static initialisation, so nothing has to
// call it by name.
const bool labelRegistered = registerCommand({
    .name = "label",
    .summary = "Manage labels",
    .build = labelCommand,
    .eachSubcommand = labelSubcommands,
});

}  // namespace

}  // namespace vn::app
