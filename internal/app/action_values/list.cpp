// vn secret list and vn variable list.
#include <fmt/format.h>

#include "internal/app/action_values/action_values.h"
#include "internal/app/frame/args.h"
#include "internal/app/frame/flags.h"
#include "internal/app/run/run.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/data/time.h"

namespace vn::app {

namespace {

// The cells must follow the order of the columns in runActionValueList: name, created,
// description. A missing creation time is parsed as empty text.
std::vector<terminal::Cell> secretRow(const services::ActionSecret& s) {
  return {{.Text = s.Name}, {.Time = data::ParseTime(s.CreatedAt.value_or(""))}, {.Text = s.Description}};
}

std::vector<terminal::Cell> variableRow(const services::ActionVariable& v) {
  return {{.Text = v.Name}, {.Text = v.Value}, {.Text = v.Description}};
}

// Shared by both kinds, whose services each offer ListPage and a Scope. The caller sets the
// columns and the row function. The texts that depend on the scope are added here, such as "no
// secrets in o/w" for an empty list.
template <class T, class Service>
Error listValues(commandEnv& env, actionValueListOptions& o, const std::string& kind, Service service,
                 listSpec<T> spec) {
  auto page = service.ListPage(env.ctx(), o.limit, o.page);
  if (!page) return page.error();
  const std::string suffix = actionScopeSuffix(service.Scope);
  spec.Empty = "no " + kind + "s" + suffix;
  spec.Context = kind + "s" + suffix;
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

// The --account check comes first, so that secret list refuses it before a target is resolved.
Error runActionValueList(commandEnv& env, actionValueListOptions& o, bool secrets) {
  if (secrets && o.scope.account) {
    return clierr::Usage("secret list cannot be combined with --account: Vorna cannot list account secrets");
  }
  auto r = o.scope.resolve(env);
  if (!r) return r.error();
  // Needs the resolved target, so it can only follow resolve. The remedy differs because listing
  // with --account works for variables but not for secrets.
  accountNote(env,
              secrets ? "Vorna cannot list your account's secrets; set or delete them with --account"
                      : "for your account's variables, use --account",
              r->t);
  if (secrets) {
    listSpec<services::ActionSecret> spec;
    spec.Columns = {{.Header = "Name"}, {.Header = "Created"}, {.Header = "Description", .Flex = true}};
    spec.Row = secretRow;
    return listValues(env, o, "secret", services::ActionSecrets{*r->t.client, r->scope}, std::move(spec));
  }
  listSpec<services::ActionVariable> spec;
  spec.Columns = {{.Header = "Name"}, {.Header = "Value", .Flex = true}, {.Header = "Description", .Flex = true}};
  spec.Row = variableRow;
  return listValues(env, o, "variable", services::ActionVariables{*r->t.client, r->scope}, std::move(spec));
}

}  // namespace

// A caller can pass its own run function, for example to look at the parsed options. An empty one
// is replaced below by the real command.
std::unique_ptr<cli::Command> actionValueListCommand(application& app, bool secrets,
                                                     runFunc<actionValueListOptions> run) {
  const std::string kind = actionValueKind(secrets);
  auto o = std::make_shared<actionValueListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Example = fmt::format(
      "# The {0}s of the current repository\n"
      "$ vn {0} list\n\n"
      "# The {0}s of an organization\n"
      "$ vn {0} list --org ORG",
      kind);
  cmd->Args = usageArgs(cli::NoArgs);
  // Passing secrets as hideAccount takes --account out of the help of secret list. The flag still
  // parses, and runActionValueList then explains why it cannot be used.
  o->scope.registerFlags(app, *cmd, kind, secrets);
  pageFlags(*cmd, &o->limit, &o->page);
  declare(*cmd, {.output = outputKind::fields});
  if (!run)
    run = [secrets](commandEnv& env, actionValueListOptions& opts) { return runActionValueList(env, opts, secrets); };
  // The command shares ownership of the options with the flags bound to them, and the default run
  // function holds secrets by value because it is called after this function has returned.
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
