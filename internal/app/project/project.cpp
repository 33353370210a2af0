// vn project: the group, its scope flags and what its commands share.
#include "internal/app/project/project.h"

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/label/label.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {

// A const at namespace scope has internal linkage unless it was declared extern before. The
// declaration in project.h, included above, is what lets the other command files link to this
// text.
const char* const projectArguments =
    "A project can be supplied by its title, such as \"Roadmap\", or by its ID. A number is an ID\n"
    "first, then a title; --by-name matches it as a title only.";

std::string projectName(const services::ProjectBoards& boards, const services::Project& p) {
  return fmt::format("project {} in {}", text::Quote(p.Title), boards.ScopeText());
}

std::string projectLabel(const services::Project& p) { return "project " + text::Quote(p.Title); }

// Edit passes false for withTemplate. templateName then stays empty, and options() copies that
// empty value along.
void projectFields::registerFlags(cli::Command& cmd, bool withTemplate) {
  auto& f = cmd.Flags();
  f.StringVar(&title, "title", "t", "", "Project title");
  f.StringVar(&description, "description", "d", "", "Project description");
  // The default is empty rather than one of the listed values, so leaving the flag out does not
  // pick a card type; options() goes by whether it was given.
  enumFlag(cmd, &cardType, "card-type", "", "", "How cards are rendered", {"text_only", "images_and_text"});
  if (withTemplate) {
    enumFlag(cmd, &templateName, "template", "", "", "Board template of a new project, creating its columns",
             {"none", "basic_kanban", "bug_triage"});
  }
}

// Turns flag values into a change request, setting title, description and card type only when they
// were supplied, so an edit leaves the others alone. It also writes the trimmed title back into
// the member.
Result<services::ProjectOptions> projectFields::options(const givenFlags& given) {
  services::ProjectOptions o;
  // Two ways in: --title marks the flag as given, while an argument or a prompt answer only fills
  // the string. " 3 " becomes "3"; --title "  " trims to nothing and is a usage error; edit
  // without --title skips the block.
  if (given("title") || !title.empty()) {
    title = std::string(text::TrimSpace(title));
    if (title.empty()) return Fail(clierr::Usage("project title cannot be empty"));
    o.Title = title;
  }
  // Asks whether the flag was given, not whether it has text, so --description "" clears an
  // existing description.
  if (given("description")) o.Description = description;
  if (given("card-type")) o.CardType = cardType;
  o.Template = templateName;
  return o;
}

// Resolves the names first and compares IDs afterwards, because two spellings can mean one
// project: "3" and "Roadmap" are refused as a repeat when Roadmap has ID 3. Callers get this error
// before they change anything.
Result<std::vector<services::Project>> selectProjects(commandEnv& env, const services::ProjectBoards& boards,
                                                      const std::vector<std::string>& args, bool byName) {
  auto found = boards.Find(env.ctx(), byName, args);
  if (!found) return Fail(found.error());
  if (Error err = refuseRepeats("project", args, *found, [](const services::Project& p) { return p.ID; }))
    return Fail(err);
  return found;
}

namespace {

// --account with --org or --repo names the first of them.
struct scopeFlags {
  orgTarget org;
  // Held by pointer because this struct is copied into closures before the command line is parsed.
  // The copies share the bool the flag writes to; a plain member would stay false in them.
  std::shared_ptr<bool> account = std::make_shared<bool>(false);

  // Must run after parsing, since it reads the flag values. The clash check comes before anything
  // is resolved, and --org is tested first, so with all three flags the message names --org.
  Result<services::ProjectBoards> resolve(commandEnv& env) const {
    if (*account) {
      std::string clash;
      if (!org.org->empty()) {
        clash = "--org";
      } else if (!env.global().repo.empty()) {
        clash = "--repo";
      }
      if (!clash.empty()) return Fail(clierr::Usage("--account cannot be combined with " + clash));
      auto [t, err] = env.resolve(false);
      if (err) return Fail(err);
      // An account service carries neither repository nor organization; the last argument alone
      // marks the scope.
      return services::ProjectBoards{*t.client, "", "", true};
    }
    auto [t, err] = org.resolve(env);
    if (err) return Fail(err);
    // The repository is blanked when --org is set, so the service is given one place or the other,
    // not both.
    return services::ProjectBoards{*t.client, org.org->empty() ? t.Repo : std::string(), *org.org, false};
  }
};

cli::CompletionFunc completeScopedProjects(application& app, const scopeFlags& flags, const std::string& state) {
  // The closure may run long after this call, so it keeps a pointer to the application and copies
  // of flags and state instead of references to the parameters.
  application* a = &app;
  return [a, flags, state](cli::Command& cmd, const cli::Args& args, std::string_view typed) {
    // The flags are known only once the command line is parsed.
    const std::string org = *flags.org.org;
    const bool account = *flags.account;
    auto fetch = [org, account, state](const Context& ctx, std::string_view,
                                       const target& t) -> Result<std::vector<std::string>> {
      services::ProjectBoards boards{*t.client, t.Repo, org, account};
      // Asks for the first page with a limit of 50, so in a scope with more projects the later
      // ones are not suggested, though they can still be typed.
      auto page = boards.ListPage(ctx, 50, state, 1);
      if (!page) return Fail(page.error());
      return describe(page->Items,
                      [](const services::Project& p) { return titleCandidate(p.ID, p.Title, p.Description); });
    };
    // The second argument is true only when neither --org nor --account is set, which is the
    // repository case.
    return apiCompletion(*a, org.empty() && !account, fetch)(cmd, args, typed);
  };
}

std::unique_ptr<cli::Command> projectCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "project";
  group->Long =
      "Work with the project boards of a repository, of an organization with --org, or of your\n"
      "account with --account. Projects are addressed by title or ID.";
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Project>()});
  return group;
}

// The scope flags of the group, which every subcommand reads.
struct projectShared {
  projectScope scope;
  projectCompletion complete;
};

void projectSubcommands(application& app, subcommandAdder& add) {
  // Creates the scope flags once for the group and wraps them in the two functions the subcommands
  // receive. Both closures copy the same scopeFlags, so a value parsed into the group's flags is
  // seen by running and completion alike.
  const auto& s = add.shared<projectShared>([&] {
    scopeFlags flags{orgScope(app, add.group(), "projects")};
    add.group().PersistentFlags().BoolVar(flags.account.get(), "account", "", false,
                                          "Manage the projects of your account instead of a repository");
    // The returned functions outlive this lambda, so they capture a pointer and a copy; capturing
    // the local flags by reference would leave them dangling.
    application* a = &app;
    return projectShared{
        .scope = [flags](commandEnv& env) { return flags.resolve(env); },
        .complete = [a, flags](const std::string& state) { return completeScopedProjects(*a, flags, state); },
    };
  });
  add("list", "List projects", [&] { return projectListCommand(app, s.scope); });
  add("view", "View a project", [&] { return projectViewCommand(app, s.scope, s.complete); });
  add({.name = "create", .summary = "Create a project", .aliases = "new"},
      [&] { return projectCreateCommand(app, s.scope); });
  add("edit", "Edit a project", [&] { return projectEditCommand(app, s.scope, s.complete); });
  // Close and reopen share one builder. The verb string selects target state, message wording and
  // completion through projectVerbOf, so its spelling matters.
  add("close", "Close projects", [&] { return projectStateCommand(app, s.scope, s.complete, "close"); });
  add("reopen", "Reopen projects", [&] { return projectStateCommand(app, s.scope, s.complete, "reopen"); });
  add("delete", "Delete projects", [&] { return projectDeleteCommand(app, s.scope, s.complete); });
  add("workflow", "Manage project workflows", [&] { return projectWorkflowCommand(app, s.scope, s.complete); });
}

// Initializing this constant is what calls registerCommand, so the group is registered during
// static initialization rather than by an explicit call.
const bool projectRegistered = registerCommand({
    .name = "project",
    .summary = "Manage projects",
    .build = projectCommand,
    .eachSubcommand = projectSubcommands,
});

}  // namespace

}  // namespace vn::app
