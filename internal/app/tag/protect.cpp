// vn tag protect, unprotect and protection: who may create the tags that
// match a pattern.
#include <fmt/format.h>

#include <set>

#include "internal/app/frame/args.h"
#include "internal/app/batch/batch.h"
#include "internal/app/tag/tag.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/tags.h"

namespace vn::app {

// protect ---------------------------------------------------------------------

Error runTagProtect(commandEnv& env, tagProtectOptions& o) {
  // The checks go by whether a flag was given, not by whether its list has entries. With
  // --allow-user= the flag counts as given while o.users is empty, so the command goes on and
  // later clears the users of the rule.
  const bool usersGiven = o.given("allow-user"), teamsGiven = o.given("allow-team");
  if (!usersGiven && !teamsGiven) return clierr::Usage("tag protect requires --allow-user or --allow-team");
  // An error about either list ends the command before the repository is resolved.
  if (auto err = requireNames("user", "", {&o.users})) return err;
  if (auto err = requireNames("team", "", {&o.teams})) return err;
  auto [t, err] = env.resolve(true);
  if (err) return err;
  const std::string owner = t.owner();
  services::TagProtections rules{*t.client};
  // The owner lookup is made only when a team is named, so --allow-team= with no names can clear
  // the teams without it.
  if (!o.teams.empty()) {
    auto org = rules.OwnerIsOrganization(env.ctx(), owner);
    if (!org) return org.error();
    // The result has two layers: !org means the lookup failed, while !*org means it succeeded and
    // the owner is not an organization. Only the second is a usage error.
    if (!*org)
      return clierr::Usage("--allow-team requires a repository owned by an organization, and {} is not", t.Repo);
  }
  // The ids of the existing rules are read once and handed to Protect for every pattern, so three
  // patterns do not cost three listings. If this read fails, no pattern is attempted.
  auto ids = rules.RuleIDs(env.ctx(), t.Repo);
  if (!ids) return ids.error();
  // A list that stays unset is sent as null and keeps its value on the server; a list that is set
  // replaces the old one, even when it is empty. With only --allow-team ops, the body of a change
  // has whitelist_usernames null and whitelist_teams ["ops"]. Copying o.users without the
  // usersGiven test would therefore wipe the users whenever only teams are named.
  services::TagProtectionChanges changes;
  if (usersGiven) changes.Users = o.users;
  if (teamsGiven) changes.Teams = o.teams;
  const bool dryRun = env.global().dryRun;
  // The patterns whose existing rule was changed, for the success line.
  std::set<std::string> updated;
  // The three callbacks name the step for error texts, carry it out, and word its success. They
  // share the locals by reference: the second fills updated and the third reads it, so the success
  // text of a pattern depends on its step having run first.
  return batchDone(
      env, o.args, [](const std::string& pattern) { return "protect tags " + pattern; },
      [&](const std::string& pattern) -> Result<std::string> {
        // Whether this adds a rule or changes one depends on the ids: a v* listed with id 4 leads
        // to a PATCH of rule 4. The answer tells which happened in Created.
        auto got = rules.Protect(env.ctx(), t.Repo, pattern, *ids, changes);
        if (!got) {
          // This is the case of a pattern without a rule when the flags name nobody, as in vn tag
          // protect 'v*' --allow-user= on a repository with no rules. It becomes a usage error,
          // exit code 2, because other flags would cure it; the service's error stays attached as
          // the cause.
          if (errors::Is(got.error(), services::ErrTagProtectionNeedsNames)) {
            return Fail(clierr::Wrap(
                clierr::Exit::Usage,
                errors::WithCause(fmt::format("{} has no rule yet: {}; name them with --allow-user or --allow-team",
                                              pattern, got.error().Message()),
                                  got.error())));
          }
          return Fail(got.error());
        }
        // A dry run skips both warnings, as there is no saved rule for them to describe.
        if (!dryRun) {
          // Compares the names that were asked for with the rule the server answered. If ops was
          // asked for and the answer lists only bob, the warning names "team o/ops". It stays a
          // warning: the pattern still counts as done and the exit code is 0.
          auto left = changes.Unlisted(got->Rule);
          std::vector<std::string> names = left.Users;
          for (const auto& team : left.Teams) names.push_back("team " + owner + "/" + team);
          if (!names.empty()) {
            env.warn(
                fmt::format("Vorna leaves {} out of the rule for tags {}, as only those who can read {} are "
                            "listed; creating tags takes write access",
                            text::Join(names, ", "), pattern, t.Repo));
          }
          // Looks at the rule as answered, not at the flags. It is reached when --allow-user=
          // clears a rule that had no teams, and also when the server left out all the names that
          // were given.
          if (got->Rule.Users.empty() && got->Rule.Teams.empty()) {
            env.warn(fmt::format("The rule for tags {} in {} lists no user or team, so nobody can create matching tags",
                                 pattern, t.Repo));
          }
        }
        // Recorded in a dry run too, so that the success line picks the same verb there.
        if (!got->Created) updated.insert(pattern);
        return pattern;
      },
      [&](const std::string& pattern) {
        return (updated.contains(pattern) ? "Updated the rule for tags " : "Protected tags ") + pattern + " in " +
               t.Repo;
      });
}

// The flags write into o by address and bindRun receives the same shared object, so the values
// parsed from the command line are those that run reads.
std::unique_ptr<cli::Command> tagProtectCommand(application& app, runFunc<tagProtectOptions> run) {
  auto o = std::make_shared<tagProtectOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "protect <pattern>...";
  cmd->Long =
      "Add a rule for each pattern, a tag name or a glob such as v*, so that only the users of\n"
      "--allow-user and the teams of --allow-team may create the matching tags. The teams are\n"
      "those of the organization that owns the repository, so --allow-team requires an\n"
      "organization. Creating a tag also takes write access, and the server lists only the\n"
      "users and teams that can read the repository; the command warns about those it leaves\n"
      "out.\n\n"
      "When a pattern has a rule already, the lists that the flags name are replaced and the\n"
      "other one stays; an empty --allow-user= removes every user from the rule. A rule that\n"
      "lists nobody stops everyone from creating the matching tags.";
  cmd->Example =
      "# Only one team may create version tags\n$ vn tag protect 'v*' --allow-team release-managers\n"
      "# Replace the users of the rule, keeping its teams\n$ vn tag protect 'v*' --allow-user alice,bob\n"
      "# Remove every user from the rule, keeping its teams\n$ vn tag protect 'v*' --allow-user=";
  cmd->Args = nonBlankArgs(cli::MinimumNArgs(1), {"pattern"});
  declare(*cmd, {.output = outputKind::text, .reason = "tag protect does not return a resource", .writes = true});
  // The default is an empty list, the same value that --allow-user= leaves behind. Only given()
  // can tell the two apart, which is why runTagProtect starts with it.
  cmd->Flags().StringSliceVar(&o->users, "allow-user", "", {}, "Users that may create the matching tags (repeatable)");
  cmd->Flags().StringSliceVar(&o->teams, "allow-team", "", {},
                              "Teams of the repository's organization that may create the matching tags (repeatable)");
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// unprotect -------------------------------------------------------------------

Error runTagUnprotect(commandEnv& env, commandOptions& o) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  terminal::Confirmation q;
  // One pattern is named directly, as "the protection of tags v*"; two read "the protection of 2
  // tag patterns (v*, w*)", so the prompt shows the full extent of the removal.
  const std::string what = o.args.size() == 1 ? "the protection of tags " + o.args[0]
                                              : fmt::format("the protection of {} tag patterns ({})", o.args.size(),
                                                            text::Join(o.args, ", "));
  q.Prompt = "Remove " + what + " in " + t.Repo + "?";
  // The question comes after resolve, which supplies the repository it names, and before the rules
  // are read. An error from it leaves them all in place.
  if (auto cerr = env.confirm(q)) return cerr;
  services::TagProtections rules{*t.client};
  // One read serves the whole batch, as in runTagProtect.
  auto ids = rules.RuleIDs(env.ctx(), t.Repo);
  if (!ids) return ids.error();
  return batchDone(
      env, o.args, [](const std::string& pattern) { return "unprotect tags " + pattern; },
      [&](const std::string& pattern) -> Result<std::string> {
        // A pattern that has no rule is an error, not a silent success: it gives "unprotect tags
        // v*: tag protection "v*" not found in o/r", and no write is sent for it.
        if (auto uerr = rules.Unprotect(env.ctx(), t.Repo, pattern, *ids)) return Fail(uerr);
        return pattern;
      },
      [&](const std::string& pattern) { return "Removed the protection of tags " + pattern + " in " + t.Repo; });
}

std::unique_ptr<cli::Command> tagUnprotectCommand(application& app, runFunc<commandOptions> run) {
  auto o = std::make_shared<commandOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "unprotect <pattern>...";
  cmd->Long =
      "Remove the rule for each pattern, as vn tag protection list lists them. Everyone who can write to the "
      "repository may then create matching tags.";
  cmd->Example = "$ vn tag unprotect 'v*'";
  cmd->Args = nonBlankArgs(cli::MinimumNArgs(1), {"pattern"});
  declare(*cmd, {.output = outputKind::text,
                 .reason = "removing protection does not return a resource",
                 .writes = true,
                 .confirms = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// protection list -------------------------------------------------------------

Error runTagProtectionList(commandEnv& env, commandOptions&) {
  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto rules = services::TagProtections{*t.client}.List(env.ctx(), t.Repo);
  if (!rules) return rules.error();
  listSpec<services::TagProtection> spec;
  spec.Columns = {{.Header = "Pattern"}, {.Header = "Users", .Flex = true}, {.Header = "Teams"}};
  spec.Row = [](const services::TagProtection& r) -> std::vector<terminal::Cell> {
    return {{.Text = r.NamePattern, .Bold = true},
            {.Text = text::Join(r.Users, ", ")},
            {.Text = text::Join(r.Teams, ", ")}};
  };
  spec.Empty = "no tag protection rules in " + t.Repo;
  spec.Context = "tag protection rules of " + t.Repo;
  // The rules are shown as a single page: page 1, nothing more to fetch, and a total of 0 that is
  // marked as not counted. runTagList passes real values in the same positions.
  return env.writeTable(*rules, spec, 1, false, 0, false);
}

std::unique_ptr<cli::Command> tagProtectionCommand(application& app, runFunc<commandOptions> run) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "protection";
  group->Long = "Read the rules that vn tag protect and vn tag unprotect change.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::TagProtection>()});
  auto list = std::make_unique<cli::Command>();
  list->Use = "list";
  list->Short = "List the tag protection rules";
  list->Example = "$ vn tag protection list\n$ vn tag protection list --json name_pattern,users,teams";
  list->Args = usageArgs(cli::NoArgs);
  declare(*list, {.output = outputKind::fields});
  // The header gives this builder an empty default for run, unlike its siblings, so the real
  // function is filled in here. It must happen before bindRun takes run over.
  if (!run) run = runTagProtectionList;
  bindRun(app, *list, std::make_shared<commandOptions>(), std::move(run));
  // AddCommand takes ownership of list, so the set-up of list has to be finished by this point.
  group->AddCommand(std::move(list));
  return group;
}

}  // namespace vn::app
