// vn variable view and vn variable get.
#include <fmt/format.h>

#include "internal/app/action_values/action_values.h"
#include "internal/app/frame/args.h"
#include "internal/app/frame/download.h"
#include "internal/app/frame/output.h"
#include "internal/terminal/io.h"

namespace vn::app {

namespace {

terminal::View variableView(const services::ActionVariable& v, const services::ActionScope& scope) {
  terminal::View view;
  view.Title = v.Name;
  view.Fields = {{.Label = "Scope", .Value = scope.String()}, {.Label = "Description", .Value = v.Description}};
  view.Body = v.Value;
  view.Plain = true;  // the value as it is, never as markdown
  return view;
}

// Checks the syntax of the name only, so a reserved name such as CI is looked up on the server
// instead of being refused here.
Error runVariableRead(commandEnv& env, variableReadOptions& o, bool get) {
  const std::string& name = o.args.at(0);
  if (Error err = checkActionValueSyntax(name)) return err;
  auto r = o.scope.resolve(env);
  if (!r) return r.error();
  auto v = services::ActionVariables{*r->t.client, r->scope}.View(env.ctx(), name);
  if (!v) return v.error();
  // Comes before the test of get, so with machine output both commands write the whole record, not
  // the bare value.
  if (machineOutput(env.global())) return env.writeJSON(*v);
  if (!get) return env.writeHuman(variableView(*v, r->scope).Render(env.display()));
  // The added line break ends the output line on a terminal. A shell's $(...) strips it again, so
  // a captured value is not changed by it.
  terminal::StringReader in(v->Value + "\n");
  auto out = env.out();
  return writeTerminalSafe(out, env.streams().OutTTY, in);
}

}  // namespace

std::unique_ptr<cli::Command> variableReadCommand(application& app, bool get, runFunc<variableReadOptions> run) {
  auto o = std::make_shared<variableReadOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = get ? "get <name>" : "view <name>";
  cmd->Example = get ? "# Capture a variable's value in a shell variable\n"
                       "$ region=\"$(vn variable get REGION)\""
                     : "# A variable with its description\n"
                       "$ vn variable view ENVIRONMENT";
  cmd->Args = usageArgs(cli::ExactArgs(1));
  o->scope.registerFlags(app, *cmd, "variable");
  // This shared_ptr points at the scope but shares ownership of the whole options object, so the
  // flags stay alive as long as the completion function does.
  cmd->ValidArgsFunction = completeActionValues(app, false, std::shared_ptr<actionScopeFlags>(o, &o->scope));
  declare(*cmd, {.output = outputKind::fields});
  if (!run) run = [get](commandEnv& env, variableReadOptions& opts) { return runVariableRead(env, opts, get); };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
