// vn label create, and the label flags it shares with edit.
#include <fmt/format.h>

#include <array>
#include <random>

#include "internal/app/frame/args.h"
#include "internal/app/label/label.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"

namespace vn::app {

namespace {

Error labelUsage(std::string text) { return clierr::Usage(std::move(text)); }

// Colours are stored without a hash, the form in which options() also keeps a typed colour.
constexpr std::array<const char*, 12> palette = {"ee0701", "fbca04", "84b6eb", "cc317c", "c2e0c6", "0e8a16",
                                                 "1d76db", "5319e7", "d4c5f9", "e99695", "bfd4f2", "006b75"};

std::string randomColor() {
  std::random_device rd;
  // Both bounds are inclusive, so the upper one is size minus one: 0 to 11 for twelve colours.
  std::uniform_int_distribution<std::size_t> pick(0, palette.size() - 1);
  return palette[pick(rd)];
}

}  // namespace

// Checks an answer to the colour prompt. It returns a plain error and not a usage error, since the
// prompt can show it and ask again.
Error labelColorAnswer(const std::string& text) {
  if (colorForm(withoutHash(text))) return {};
  return errors::New("use six hexadecimal digits");
}

// Adds the --force hint to an "already exists" conflict and returns other errors untouched. The
// conflict must be the error itself: if it is wrapped in another error, replacing it would lose
// the outer message.
Error forceHint(const Error& err) {
  const auto* c = errors::As<services::ConflictError>(err);
  if (!c || c->Reason != "exists" || c != err.node()) return err;
  // Works on a copy because the original node may be shared with other holders of the error.
  auto hinted = std::make_shared<services::ConflictError>(*c);
  hinted->Hint = "pass --force to update it";
  return Error(hinted);
}

void labelFields::registerFlags(cli::Command& cmd, const std::string& nameHelp) {
  auto& f = cmd.Flags();
  // An empty help text leaves --name out; create does this because it takes the name as an
  // argument.
  if (!nameHelp.empty()) f.StringVar(&name, "name", "n", "", nameHelp);
  f.StringVar(&color, "color", "c", "", "Color as six hexadecimal `digits`, such as d73a4a");
  f.StringVar(&description, "description", "d", "", "Description of the label");
  f.BoolVar(&exclusive, "exclusive", "", false, "Allow only one label of its scope, such as priority/high, per issue");
  f.BoolVar(&archived, "archived", "", false, "Archive the label so that it cannot be applied anymore");
}

// Turns flags into options, filling just those the user gave. An unset option therefore means "not
// mentioned", which differs from an empty description or an explicit --archived=false.
Result<services::LabelOptions> labelFields::options(const givenFlags& given) const {
  services::LabelOptions o;
  if (given("name")) {
    if (text::TrimSpace(name).empty()) return Fail(labelUsage("label name cannot be empty"));
    o.Name = name;
  }
  if (given("color")) {
    // The hash is dropped before the check, so #d73a4a and d73a4a give the same option.
    std::string c = withoutHash(color);
    if (!colorForm(c)) return Fail(labelUsage("--color requires six hexadecimal digits, such as d73a4a"));
    o.Color = c;
  }
  // --description "" counts as given, and so also keeps the prompt from asking for one.
  if (given("description")) o.Description = description;
  if (given("exclusive")) o.Exclusive = exclusive;
  if (given("archived")) o.Archived = archived;
  return o;
}

namespace {

// What the flags left open, asked when the name was asked for too.
Error askLabelDetails(commandEnv& env, services::LabelOptions& o) {
  if (!o.Color) {
    auto c = env.prompter().Ask(env.ctx(), "Color (hex, e.g. d73a4a; empty = random):", [](const std::string& s) {
      // An empty answer must pass the check, as it is how the user asks for a random colour.
      return s.empty() ? Error() : labelColorAnswer(s);
    });
    if (!c) return c.error();
    // An empty answer leaves Color unset, and runLabelCreate then treats it like a missing flag.
    if (std::string v = withoutHash(*c); !v.empty()) o.Color = v;
  }
  if (!o.Description) {
    auto d = env.prompter().AskOptional(env.ctx(), "Description (optional):");
    if (!d) return d.error();
    o.Description = *d;
  }
  return {};
}

Error runLabelCreate(commandEnv& env, labelCreateOptions& o, const labelScope& scope) {
  std::string name;
  if (!o.args.empty()) {
    // A blank argument is an error and not a missing name, so it never leads to a prompt.
    if (text::TrimSpace(o.args[0]).empty()) return labelUsage("label name cannot be empty");
    name = o.args[0];
  }
  // Flags are checked before the prompt and before labels are fetched, so a bad colour costs the
  // user no typing.
  auto opts = o.fields.options(o.given);
  if (!opts) return opts.error();
  // Fills name if it is still empty, and reports whether the user was asked.
  auto asked = env.requireInput(&name, "name", "Label name");
  if (!asked) return asked.error();
  opts->Name = std::string(text::TrimSpace(name));
  // Someone who typed the name as an argument is not asked about details.
  if (*asked) {
    if (Error err = askLabelDetails(env, *opts)) return err;
  }
  auto labels = scope(env);
  if (!labels) return labels.error();
  // The full list serves twice: to decide on a random colour here and to find a clash in
  // CreateUnique.
  auto all = labels->All(env.ctx());
  if (!all) return all.error();
  // A random colour is meant for new labels. If the name exists ignoring case, Color stays unset,
  // so "create bug --force" on a label "Bug" does not recolour it by chance.
  if (!opts->Color) {
    bool exists = false;
    for (const auto& l : *all) exists = exists || services::foldEqual(l.Name, *opts->Name);
    if (!exists) opts->Color = randomColor();
  }
  auto made = labels->CreateUnique(env.ctx(), o.force, *all, *opts);
  if (made.Err) return forceHint(made.Err);
  // JSON output replaces the status line; it does not come in addition to it.
  if (!env.global().json.empty()) return env.writeJSON(made.Record);
  env.done(fmt::format("{} label {} in {}", made.Updated ? "Updated" : "Created", text::Quote(made.Record.Name),
                       labels->owner()));
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> labelCreateCommand(application& app, labelScope scope, runFunc<labelCreateOptions> run) {
  auto o = std::make_shared<labelCreateOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "create <name>";
  cmd->Long =
      "Create a label. Without --color the label gets a random colour. A label with the same\n"
      "name ignoring case is refused unless --force updates it. Without a name on a terminal,\n"
      "prompts ask for the name, colour and description.";
  cmd->Example =
      "$ vn label create bug --color d73a4a --description \"Something is broken\"\n"
      "$ vn label create priority/high --exclusive\n"
      "$ vn label create bug --color ee0701 --force";
  cmd->Args = usageArgs(cli::MaximumNArgs(1));
  o->fields.registerFlags(*cmd, "");
  cmd->Flags().BoolVar(&o->force, "force", "f", false, "Update the label if one with the same name exists");
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  // A caller may supply its own run function; otherwise the real one is bound together with the
  // scope that decides whose labels are used.
  if (!run)
    run = [scope = std::move(scope)](commandEnv& env, labelCreateOptions& opts) {
      return runLabelCreate(env, opts, scope);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
