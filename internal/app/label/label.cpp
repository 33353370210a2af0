// vn label: the group, and what its commands share.
#include "internal/app/label/label.h"

#include "internal/app/clone_checks.h"
#include "internal/app/completion.h"
#include "internal/clierr/clierr.h"

namespace vn::app {

std::pair<target, Error> orgTarget::resolve(commandEnv& env) const {
  if (!org->empty() && !env.global().repo.empty()) {
    return {target{}, clierr::Wrap(2, errors::New("--org cannot be combined with --repo"))};
  }
  return env.resolve(org->empty());
}

orgTarget orgScope(application& app, cli::Command& group, const std::string& noun) {
  orgTarget out;
  group.PersistentFlags().StringVar(out.org.get(), "org", "", "",
                                    "Manage the " + noun + " of an `organization` instead of a repository");
  (void)group.RegisterFlagCompletionFunc("org", completeOrgs(app));
  return out;
}

namespace {

std::unique_ptr<cli::Command> labelCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "label";
  group->Short = "Manage labels";
  group->Long =
      "Work with the labels of a repository or, with --org, of an "
      "organisation. Labels are\n"
      "addressed by name or ID.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Label>(), .helpGroup = "core"});
  return group;
}

void labelSubcommands(application& app, cli::Command& group) {
  orgTarget org = orgScope(app, group, "labels");
  labelScope scope = [org](commandEnv& env) -> Result<services::Labels> {
    auto [t, err] = org.resolve(env);
    if (err) return Fail(err);
    return services::Labels{*t.client, t.Repo, *org.org};
  };
  group.AddCommand(labelListCommand(app, scope, org));
  group.AddCommand(labelCreateCommand(app, scope));
}

const bool registered = registerCommand({"label", labelCommand, labelSubcommands});

}  // namespace

}  // namespace vn::app
