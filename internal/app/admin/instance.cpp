// vn admin org, vn admin cron and vn admin email: what only an administrator
// sees of the whole instance.
#include <fmt/format.h>

#include "internal/app/admin/admin.h"
#include "internal/app/frame/args.h"
#include "internal/app/clone_checks/clone_checks.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/org/org.h"
#include "internal/app/frame/target.h"
#include "internal/platform/data/time.h"
#include "internal/platform/text/text.h"
#include "internal/services/admin.h"

namespace vn::app {

namespace {

// Lists the organizations, scheduled tasks and email addresses of an instance, creates an
// organization for a given user and starts a task by name. The three functions at the end build
// the command groups; a leaf command gets an options object whose fields its flags write to, and
// bindRun ties that object to a run function. A run function checks typed values first, then
// resolves the target, calls a service through the target's client and prints the result. The
// first failure is returned at once, so a success message follows only a service call that
// succeeded.
struct pagedOptions : commandOptions {
  std::int64_t limit = 30;
  std::int64_t page = 1;
};
struct orgCreateOptions : commandOptions {
  std::string owner;
  // Set by orgCreateCommand when it registers the organization flags, and called in
  // runAdminOrgCreate after parsing. A caller that builds these options by hand must fill it,
  // since calling an empty std::function throws.
  organizationReader read;
};
struct cronRunOptions : commandOptions {};
// Inherits the paging fields so that listCommand can bind limit and page for this type just as it
// does for plain pagedOptions.
struct emailListOptions : pagedOptions {
  std::string query;
};

const char* yesNo(bool b) { return b ? "yes" : "no"; }

Error runAdminOrgList(commandEnv& env, pagedOptions& o) {
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto page = services::AdminOrganizations{*t.client}.List(env.ctx(), o.limit, o.page);
  if (!page) return page.error();
  auto spec = organizationTable(t);
  instanceListContext(spec, "organizations", t.Host, "");
  // The service's paging facts are passed on unchanged: whether more rows follow, the total, and
  // whether that total was counted at all. The page number is held as 64 bits for the flag and
  // narrowed to int here.
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

// Settles the owner and then the organization name before a target is resolved, so a bad value
// ends the command with nothing created.
Error runAdminOrgCreate(commandEnv& env, orgCreateOptions& o) {
  auto validName = [](const std::string& s) { return validUsername(s); };
  // requireInput receives the address of o.owner because it may fill in a missing value; the owner
  // must therefore be read after this call, not before.
  if (auto r = env.requireInput(&o.owner, "owner", "Owner", validName); !r) return r.error();
  auto owner = adminUsername(o.owner);
  if (!owner) return owner.error();
  auto name = organizationName(o.args.at(0));
  if (!name) return name.error();
  // The reader gets o.given so that it can tell flags the user passed from those left at their
  // defaults. Name is assigned afterwards because it comes from the positional argument, not from
  // a flag.
  auto options = o.read(o.given);
  options.Name = *name;
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto org = services::AdminOrganizations{*t.client}.Create(env.ctx(), *owner, options);
  if (!org) return org.error();
  // Prints the name found in the service's answer rather than the typed one; the web URL below is
  // built from the same value.
  env.done(fmt::format("Created organization {} for {}", org->Name, *owner));
  return env.created(*org, webURL(t, {org->Name}));
}

Error runAdminCronList(commandEnv& env, pagedOptions& o) {
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto page = services::AdminCron{*t.client}.List(env.ctx(), o.limit, o.page);
  if (!page) return page.error();
  listSpec<services::CronTask> spec;
  spec.Columns = {{.Header = "Name", .Flex = true},
                  {.Header = "Schedule"},
                  {.Header = "Next"},
                  {.Header = "Last"},
                  {.Header = "Runs"}};
  // Next and Prev are optional. A task without one of them hands an empty string to ParseTime
  // instead of dereferencing an empty optional.
  spec.Row = [](const services::CronTask& c) -> std::vector<terminal::Cell> {
    return {{.Text = c.Name, .Bold = true},
            {.Text = c.Schedule},
            {.Time = data::ParseTime(c.Next.value_or(""))},
            {.Time = data::ParseTime(c.Prev.value_or(""))},
            {.Text = std::to_string(c.ExecTimes)}};
  };
  instanceListContext(spec, "scheduled tasks", t.Host, "");
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

Error runAdminCronRun(commandEnv& env, cronRunOptions& o) {
  // at(0) relies on the ExactArgs(1) rule in cronRunCommand. The name goes to the service as
  // typed, with no check against the list of tasks.
  const std::string& task = o.args.at(0);
  auto [t, err] = env.resolve(false);
  if (err) return err;
  if (Error e = services::AdminCron{*t.client}.Run(env.ctx(), task)) return e;
  // Says "Started", not "finished": the command reports that the run request was accepted and
  // prints no outcome of the task.
  env.done("Started task " + task);
  return Error();
}

Error runAdminEmailList(commandEnv& env, emailListOptions& o) {
  auto [t, err] = env.resolve(false);
  if (err) return err;
  auto page = services::AdminEmails{*t.client}.List(env.ctx(), o.query, o.limit, o.page);
  if (!page) return page.error();
  listSpec<services::AdminEmail> spec;
  spec.Columns = {
      {.Header = "Email", .Flex = true}, {.Header = "Username"}, {.Header = "Primary"}, {.Header = "Verified"}};
  spec.Row = [](const services::AdminEmail& e) -> std::vector<terminal::Cell> {
    return {
        {.Text = e.Email, .Bold = true}, {.Text = e.Username}, {.Text = yesNo(e.Primary)}, {.Text = yesNo(e.Verified)}};
  };
  // The query is passed along with the host so that the list's context can reflect the filter; the
  // organization and task lists have no filter and pass an empty string.
  instanceListContext(spec, "email addresses", t.Host, o.query);
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

// A group of vn admin with the JSON record its commands print.
template <class Record>
std::unique_ptr<cli::Command> adminGroup(std::string use, std::string longText) {
  // The record type is declared once here, on the group. The leaf commands below declare their
  // output kind but no record, so a command printing another type does not belong in the same
  // group.
  auto group = std::make_unique<cli::Command>();
  group->Use = std::move(use);
  group->Long = std::move(longText);
  declare(*group, {.output = outputKind::fields, .record = outputRecord<Record>(), .repoFree = true});
  return group;
}

// A paged list without arguments.
template <class Options>
std::unique_ptr<cli::Command> listCommand(application& app, std::string shortText, std::string example,
                                          std::shared_ptr<Options> o, runFunc<Options> run) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Short = std::move(shortText);
  cmd->Example = std::move(example);
  cmd->Args = usageArgs(cli::NoArgs);
  // The flags keep the addresses of fields inside *o, so the options must live as long as the
  // command. That is why they sit in a shared_ptr that bindRun receives too.
  pageFlags(*cmd, &o->limit, &o->page);
  declare(*cmd, {.output = outputKind::fields});
  // o is copied, not moved, so a caller that kept its own pointer still refers to the object the
  // run function will see.
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> orgCreateCommand(application& app, runFunc<orgCreateOptions> run = runAdminOrgCreate) {
  auto o = std::make_shared<orgCreateOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "create <name>";
  cmd->Short = "Create an organization for a user";
  cmd->Example = "$ vn admin org create infra --owner alice --full-name \"Infrastructure\"";
  // Exactly one nonblank argument is let through, which is what makes o.args.at(0) in
  // runAdminOrgCreate valid.
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"organization name"});
  cmd->Flags().StringVar(&o->owner, "owner", "", "", "User who owns the organization (required)");
  cmd->RegisterFlagCompletionFunc("owner", completeInstanceUsers(app));
  // Registers the flags and returns the function that later turns them into creation options. It
  // has to be stored before the command runs.
  o->read = organizationFlags(*cmd, true);
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> cronRunCommand(application& app, runFunc<cronRunOptions> run = runAdminCronRun) {
  auto o = std::make_shared<cronRunOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "run <task>";
  cmd->Short = "Start a scheduled task now";
  cmd->Example = "$ vn admin cron run update_mirrors";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"task name"});
  cmd->ValidArgsFunction = firstArg(completeCronTasks(app));
  // Text output has no record to select fields from, so a reason is declared in its place.
  declare(*cmd, {.output = outputKind::text, .reason = "starting a task does not return a resource", .writes = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace

cli::CompletionFunc completeCronTasks(application& app) {
  return apiCompletion(
      app, false, [](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
        // Asks for one page of 50 tasks, so on an instance with 60 of them the last 10 are not
        // offered. They can still be typed in full, because the run command does not consult this
        // list.
        auto page = services::AdminCron{*t.client}.List(ctx, 50, 1);
        if (!page) return Fail(page.error());
        // Pairs a task name with its schedule: the name is the value to complete, the schedule
        // describes it.
        return describe(page->Items, [](const services::CronTask& c) { return std::pair{c.Name, c.Schedule}; });
      });
}

std::unique_ptr<cli::Command> adminOrganizationCommand(application& app) {
  auto group = adminGroup<services::Organization>(
      "org",
      "List every organization of the instance, private ones included, and create one on behalf\n"
      "of a user. An administrator account is needed; vn org manages the organizations you belong to.");
  group->AddCommand(
      listCommand<pagedOptions>(app, "List every organization",
                                "$ vn admin org list\n\n# Select fields\n$ vn admin org list --json name,visibility",
                                std::make_shared<pagedOptions>(), runAdminOrgList));
  group->AddCommand(orgCreateCommand(app));
  return group;
}

std::unique_ptr<cli::Command> adminCronCommand(application& app) {
  auto group = adminGroup<services::CronTask>(
      "cron",
      "List the scheduled background tasks of the instance and start one right away. An\n"
      "administrator account is needed.");
  group->AddCommand(
      listCommand<pagedOptions>(app, "List scheduled tasks",
                                "$ vn admin cron list\n\n# Print the task names\n$ vn admin cron list --jq '.[].name'",
                                std::make_shared<pagedOptions>(), runAdminCronList));
  group->AddCommand(cronRunCommand(app));
  return group;
}

std::unique_ptr<cli::Command> adminEmailCommand(application& app) {
  auto group = adminGroup<services::AdminEmail>(
      "email",
      "List the email addresses registered on the instance and the accounts that hold them. An\n"
      "administrator account is needed.");
  // Kept in a local variable because the query flag is added after listCommand has already bound
  // the object. Both use the same instance, so runAdminEmailList sees the text the flag stored.
  auto o = std::make_shared<emailListOptions>();
  auto list = listCommand<emailListOptions>(
      app, "List email addresses",
      "$ vn admin email list\n\n# Addresses of one domain\n$ vn admin email list --query example.com", o,
      runAdminEmailList);
  list->Flags().StringVar(&o->query, "query", "", "",
                          "Only list addresses whose address, username or full name contains this text");
  // list is null after this move, so any further flag has to be registered above.
  group->AddCommand(std::move(list));
  return group;
}

}  // namespace vn::app
