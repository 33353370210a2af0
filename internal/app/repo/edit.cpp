// vn repo edit: settings and topics.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>

#include "internal/clierr/clierr.h"
#include "internal/app/frame/args.h"
#include "internal/app/auth/auth.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/repo/repo.h"
#include "internal/app/frame/tables.h"
#include "internal/platform/text/text.h"
#include "internal/services/branches.h"
#include "internal/services/errors.h"
#include "internal/services/records/repository.h"

namespace vn::app {

namespace {

constexpr std::size_t maxTopics = 25;

struct editSetting {
  std::string_view flag;
  std::string_view help;
  std::optional<bool> services::RepositoryEdit::*field;
};

using E = services::RepositoryEdit;
// clang-format off
constexpr std::array<editSetting, 12> repoEditSettings = {{
    {"as-template", "Make the repository a template", &E::Template},
    {"enable-issues", "Enable issues", &E::Issues},
    {"enable-wiki", "Enable the wiki", &E::Wiki},
    {"enable-pull-requests", "Enable pull requests", &E::PullRequests},
    {"enable-projects", "Enable projects", &E::Projects},
    {"enable-actions", "Enable Actions", &E::ActionsEnabled},
    {"allow-merge-commit", "Allow merging pull requests with a merge commit", &E::MergeCommits},
    {"allow-squash", "Allow squash merging pull requests", &E::Squash},
    {"allow-rebase", "Allow rebase merging pull requests", &E::Rebase},
    {"allow-manual-merge", "Allow marking pull requests merged outside Vorna as merged", &E::ManualMerge},
    {"autodetect-manual-merge",
     "Mark pull requests as merged when their commits reach the base branch outside Vorna", &E::DetectMerge},
    {"delete-branch-on-merge", "Delete head branches after merging pull requests", &E::DeleteBranch},
}};
// clang-format on

constexpr auto ownFlags = [] {
  std::array<std::string_view, 7 + repoEditSettings.size()> names{
      "description", "website", "default-branch", "visibility", "default-merge-style", "add-topic", "remove-topic"};
  for (std::size_t i = 0; i < repoEditSettings.size(); ++i) names[7 + i] = repoEditSettings[i].flag;
  std::sort(names.begin(), names.end());
  return names;
}();

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The default branch must exist, except in an empty repository.
Error checkDefaultBranch(commandEnv& env, const target& t, const std::string& branch) {
  auto b = services::Branches{*t.client}.View(env.ctx(), t.Repo, branch);
  if (b) return Error();
  Error failure = services::Classify(b.error(), "branch", text::Quote(branch), t.Repo);
  if (!services::hasStatus(b.error(), 404)) return failure;
  auto r = repositoriesOf(t).View(env.ctx(), t.Repo);
  if (!r) return r.error();
  return r->Empty ? Error() : failure;
}

}  // namespace

std::vector<std::string> finalTopics(const std::vector<std::string>& current, const std::vector<std::string>& added,
                                     const std::vector<std::string>& removed) {
  std::set<std::string> gone;
  for (const auto& r : removed) gone.insert(text::ToLower(r));
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto* list : {&current, &added}) {
    for (const auto& topic : *list) {
      std::string t = text::ToLower(topic);
      if (gone.count(t) || !seen.insert(t).second) continue;
      out.push_back(std::move(t));
    }
  }
  return out;
}

Error runRepoEdit(commandEnv& env, repoEditOptions& o) {
  if (Error err = repositoryArgument(env, o.args)) return err;
  services::RepositoryEdit edit;
  for (std::size_t i = 0; i < repoEditSettings.size(); ++i) {
    if (o.given(repoEditSettings[i].flag)) edit.*repoEditSettings[i].field = o.settings[i];
  }
  if (o.given("default-branch")) {
    if (text::TrimSpace(o.defaultBranch).empty()) return clierr::Usage("--default-branch cannot be empty");
    edit.DefaultBranch = o.defaultBranch;
  }
  if (o.given("default-merge-style")) {
    if (text::TrimSpace(o.mergeStyle).empty()) return clierr::Usage("--default-merge-style cannot be empty");
    edit.MergeStyle = o.mergeStyle;
  }
  if (o.given("website")) edit.Website = o.website;
  if (o.given("description")) {
    if (text::RuneCount(o.description) > 2048) return clierr::Usage("description cannot exceed 2048 characters");
    edit.Description = o.description;
  }
  if (o.given("visibility")) edit.Private = o.visibility == "private";
  if (Error err = requireNames("topic", "", {&o.addTopics, &o.removeTopics})) return err;
  if (Error err = refuseAddedAndRemoved("topic", o.addTopics, o.removeTopics)) return err;
  for (const auto& topic : o.addTopics) {
    if (!fullMatch(topicPattern, text::ToLower(topic))) {
      return clierr::Usage(
          fmt::format("invalid topic {}: use up to 35 letters, digits, - or ., starting with a letter or digit",
                      text::Quote(topic)));
    }
  }
  if (o.addTopics.size() > maxTopics) {
    return clierr::Usage(
        fmt::format("a repository has at most {} topics, got {} to add", maxTopics, o.addTopics.size()));
  }
  const bool topicsAsked = !o.addTopics.empty() || !o.removeTopics.empty();
  if (edit.empty() && !topicsAsked) {
    return clierr::Usage("nothing to edit; pass a flag such as --description (see --help)");
  }

  auto [t, err] = env.resolve(true);
  if (err) return err;
  auto repos = repositoriesOf(t);
  if (edit.DefaultBranch) {
    if (Error e = checkDefaultBranch(env, t, *edit.DefaultBranch)) return e;
  }
  std::vector<std::string> topics;
  bool topicsChange = false;
  if (topicsAsked) {
    auto current = repos.Topics(env.ctx(), t.Repo);
    if (!current) {
      if (services::hasStatus(current.error(), 404)) {
        return services::Classify(current.error(), "repository", t.Repo, "");
      }
      return errors::Wrap(current.error(), "list topics");
    }
    topics = finalTopics(*current, o.addTopics, o.removeTopics);
    if (topics.size() > maxTopics) {
      return clierr::Usage(
          fmt::format("a repository has at most {} topics, the edit would leave {}", maxTopics, topics.size()));
    }
    topicsChange = sorted(topics) != sorted(finalTopics(*current, {}, {}));
  }
  std::string name = t.Repo;
  if (!edit.empty()) {
    auto changed = repos.Edit(env.ctx(), t.Repo, edit);
    if (!changed) return changed.error();
    if (!changed->FullName.empty()) name = changed->FullName;
  }
  if (topicsChange) {
    if (Error e = repos.SetTopics(env.ctx(), name, topics)) {
      if (edit.empty() || env.global().dryRun) return errors::Wrap(e, "set topics");
      return errors::Wrap(e, "repository settings were changed, but setting the topics failed");
    }
  }
  std::vector<std::string> given;
  for (auto flag : ownFlags) {
    if (o.given(flag)) given.emplace_back(flag);
  }
  env.done(fmt::format("Edited repository {} ({})", name, text::Join(given, ", ")));
  if (env.global().json.empty()) return Error();
  auto now = repos.View(env.ctx(), name);
  if (!now) return now.error();
  return env.writeJSON(*now);
}

std::unique_ptr<cli::Command> repoEditCommand(application& app, runFunc<repoEditOptions> run) {
  auto o = std::make_shared<repoEditOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "edit [<repository>]";
  cmd->Long =
      "Edit the settings of a repository. Only the flags you pass change; on/off settings such as\n"
      "--enable-wiki take =false to turn them off.";
  cmd->Example =
      "# Change the description and the website\n"
      "$ vn repo edit --description \"A command-line tool\" --website https://example.com\n\n"
      "# Make a repository private and disable its wiki\n"
      "$ vn repo edit owner/repo --visibility private --enable-wiki=false\n\n"
      "# Squash pull requests by default and tag the repository\n"
      "$ vn repo edit --default-merge-style squash --add-topic cli --add-topic tools\n\n"
      "# Let pull requests merged outside Vorna be marked as merged\n"
      "$ vn repo edit --allow-manual-merge";
  cmd->Args = nonBlankArgs(cli::MaximumNArgs(1), {"repository"});
  cmd->ValidArgsFunction = firstArg(completeRepos(app));
  auto& f = cmd->Flags();
  f.StringVar(&o->description, "description", "d", "", "Repository description");
  f.StringVar(&o->website, "website", "", "", "Repository website (empty clears it)");
  f.StringVar(&o->defaultBranch, "default-branch", "", "", "Default branch; it must exist");
  enumFlag(*cmd, &o->visibility, "visibility", "", "", "Repository visibility", {"public", "private"});
  enumFlag(*cmd, &o->mergeStyle, "default-merge-style", "", "", "Default merge style for pull requests",
           {"merge", "rebase", "rebase-merge", "squash", "fast-forward-only"});
  f.StringSliceVar(&o->addTopics, "add-topic", "", {}, "Add topics (repeatable or comma-separated)");
  f.StringSliceVar(&o->removeTopics, "remove-topic", "", {}, "Remove topics (repeatable or comma-separated)");
  for (std::size_t i = 0; i < repoEditSettings.size(); ++i) {
    f.BoolVar(&o->settings[i], repoEditSettings[i].flag, "", false, repoEditSettings[i].help);
  }
  cmd->RegisterFlagCompletionFunc("default-branch", completeBranches(app));
  declare(*cmd, {.output = outputKind::fields,
                 .writes = true,
                 .arguments = "A repository can be supplied as NAME (one of yours), OWNER/NAME, HOST/OWNER/NAME or a "
                              "URL.\nWithout an argument, the repository of the current Git clone is used."});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
