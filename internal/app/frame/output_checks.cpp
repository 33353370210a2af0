#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/output.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {
namespace {

bool flagTrue(cli::Command& cmd, std::string_view name) {
  auto* f = cmd.Flags().Lookup(name);
  return f && f->Value && f->Value->String() == "true";
}
}  // namespace

bool machineOutput(const options& g) { return !g.json.empty() || !g.jq.empty() || !g.csv.empty() || !g.tmpl.empty(); }

std::string refusal(const cli::Command& cmd) {
  const auto& t = traitsOf(cmd);
  return t.output == outputKind::text || t.output == outputKind::rawJSON ? t.reason : std::string();
}

std::optional<std::vector<std::string>> commandOutputFields(cli::Command& cmd) {
  const auto& t = traitsOf(cmd);
  if (t.role == commandRole::group) return std::nullopt;
  if (!t.localFields.empty() && flagTrue(cmd, "local")) return t.localFields;
  if (!t.fields.empty()) return t.fields;
  if (cmd.Parent()) {
    if (const auto& parent = traitsOf(*cmd.Parent()).fields; !parent.empty()) return parent;
  }
  return std::nullopt;
}

bool outputTemplate(cli::Command& cmd) {
  auto* f = cmd.Flags().Lookup("template");
  if (!f || !f->Changed) return false;
  auto* root = cmd.Root();
  return root && root->PersistentFlags().Lookup("template") == f;
}

std::vector<std::string> emptyFieldList(const std::vector<std::string>& words) {
  std::vector<std::string> out = words;
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    if (words[i] == "--") break;
    if ((words[i] == "--json" || words[i] == "--csv") && !words[i + 1].empty() && words[i + 1][0] == '-')
      out[i] = words[i] + "=";
  }
  return out;
}

Error application::fieldsRequired(cli::Command& cmd, std::string_view flag) {
  auto reason = refusal(cmd);
  if (!reason.empty()) return clierr::Usage("{}; {} is not supported", reason, flag);
  if (auto fields = commandOutputFields(cmd))
    return clierr::Usage("{} requires comma-separated fields\navailable fields: {}", flag, text::Join(*fields, ", "));
  const auto& described = traitsOf(cmd).fieldsHelp;
  if (!described.empty())
    return clierr::Usage("{} requires comma-separated fields\navailable fields: {}", flag, described);
  return clierr::Usage("{} requires comma-separated fields, such as {} number,title", flag, flag);
}

Error application::checkFieldList(cli::Command& cmd, std::string_view flag, std::string_view list) {
  auto trimmed = text::TrimSpace(list);
  if (trimmed.empty()) return fieldsRequired(cmd, flag);
  for (const auto& raw : text::Split(trimmed, ",")) {
    auto item = text::TrimSpace(raw);
    if (item.empty()) return clierr::Usage("{} field names cannot be empty", flag);
    if (item == "*") {
      auto fields = commandOutputFields(cmd);
      return clierr::Usage("unknown JSON field {}\navailable fields: {}", text::Quote(item),
                           fields ? text::Join(*fields, ", ") : std::string());
    }
  }
  return Error();
}

Error application::checkOutputFlags(cli::Command& cmd) {
  auto& o = opts;
  auto given = [&](std::string_view name) { return cmd.Flags().Changed(name); };
  std::string active;
  bool rawjson = traitsOf(cmd).output == outputKind::rawJSON;

  if (outputTemplate(cmd)) {
    for (const char* other : {"jq", "csv"})
      if (given(other)) return clierr::Usage("--template cannot be combined with --{}", other);
    if (text::TrimSpace(o.tmpl).empty())
      return clierr::Usage("--template requires a template, such as '{{.title}}{{\"\\n\"}}'");
    if (rawjson)
      return clierr::Usage("{} prints the API's own JSON; --template is not supported, use --jq", cmd.CommandPath());
    if (auto err = validateTemplate(o.tmpl)) return clierr::Wrap(clierr::Exit::Usage, err);
  }

  if (given("csv")) {
    for (const char* other : {"json", "jq"})
      if (given(other)) return clierr::Usage("--csv cannot be combined with --{}", other);
    if (auto err = checkFieldList(cmd, "--csv", o.csv)) return err;
    o.json = o.csv;
    active = "--csv";
  } else if (given("json")) {
    if (auto err = checkFieldList(cmd, "--json", o.json)) return err;
    active = "--json";
  } else if (outputTemplate(cmd)) {
    o.json = "*";
    active = "--template";
  } else if (!o.jq.empty() && !rawjson) {
    o.json = "*";
    active = "--jq";
  }

  if (o.dryRun) {
    if (active == "--csv") return clierr::Usage("--dry-run cannot be combined with --csv");
    if (!active.empty()) {
      o.dryRunJSON = true;
      o.json.clear();
      return clierr::Wrap(clierr::Exit::Usage, validateOutput("", o.jq, std::nullopt));
    }
  }

  auto reason = refusal(cmd);
  if (!reason.empty() && !active.empty()) return clierr::Usage("{}; {} is not supported", reason, active);
  if (flagTrue(cmd, "web") && (!o.json.empty() || !o.jq.empty()))
    return clierr::Usage("--web cannot be combined with --json, --jq or --csv");
  return clierr::Wrap(clierr::Exit::Usage, validateOutput(o.json, o.jq, commandOutputFields(cmd)));
}

}  // namespace vn::app
