// vn webhook list and view.
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/webhook/webhook.h"
#include "internal/platform/data/time.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/time_text.h"

namespace vn::app {

namespace {

// Resolves the scope, fetches one page and hands it to the table writer along with the paging
// facts. The lambda in the spec refers to r, so the spec must not outlive this function.
Error runWebhookList(commandEnv& env, webhookListOptions& o, const ownerScope& scope) {
  auto r = resolveWebhooks(env, scope);
  if (!r) return r.error();
  auto page = r->hooks.List(env.ctx(), o.limit, o.page);
  if (!page) return page.error();
  const std::string where = scopePhrase(r->scope);
  listSpec<services::Webhook> spec;
  // Events has two columns, one for terminals and one for pipes. The row below must supply its
  // cells in this same order, one for each of the six columns, including the ones that a given
  // output leaves out.
  spec.Columns = {{.Header = "ID"},
                  {.Header = "Type"},
                  {.Header = "Active"},
                  {.Header = "URL", .Flex = true},
                  {.Header = "Events", .Flex = true, .TTYOnly = true},
                  {.Header = "Events", .PipedOnly = true}};
  spec.Row = [&](const services::Webhook& h) -> std::vector<terminal::Cell> {
    // The terminal cell for events shortens complete groups, which suits a reader; the piped cell
    // keeps the whole list joined by bare commas, so that a script can split it without trimming.
    return {{.Text = std::to_string(h.ID), .Link = webhookSettingsURL(r->scope, h.ID, r->t)},
            {.Text = h.Type},
            h.Active ? terminal::Cell{.Text = "yes", .Color = "green"} : terminal::Cell{.Text = "no", .Muted = true},
            {.Text = h.URL},
            {.Text = collapsedEvents(h.Events)},
            {.Text = text::Join(h.Events, ",")}};
  };
  spec.Empty = "no webhooks for " + where;
  // Empty is the text for a list without items, and Context names what is being listed; both use
  // the same scope phrase.
  spec.Context = "webhooks of " + where;
  return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
}

// A labelled time: relative on a terminal, a timestamp when piped, empty
// for no time.
terminal::Field timeField(const std::string& label, const std::optional<std::string>& value,
                          const terminal::Display& display) {
  // A missing value is parsed as an empty string and must give the zero time, which then yields a
  // field with a label and no value.
  const auto at = data::ParseTime(value.value_or(""));
  if (at.IsZero()) return {.Label = label};
  // Dereferencing value relies on the return above, which has already dealt with a missing one.
  if (!display.TTY) return {.Label = label, .Value = terminal::pipedTime(*value)};
  // A Now set on the display takes precedence over the system clock, which lets a caller fix the
  // reference point; the clock is read only when Now is zero.
  const auto now = display.Now.IsZero() ? data::Time::From(std::chrono::system_clock::now()) : display.Now;
  return {.Label = label, .Value = terminal::RelativeTime(now, at)};
}

// Builds one view for both kinds of output. Facts that appear as badges or in the meta line are
// repeated as fields marked PipedOnly, so that piped output has them under a label without showing
// them twice on a terminal.
terminal::View webhookView(const services::Webhook& h, const OwnerScope& scope, const target& t,
                           const terminal::Display& display) {
  terminal::View v;
  v.Title = h.URL;
  v.ID = fmt::format("(webhook {})", h.ID);
  v.Badges.push_back(h.Active ? terminal::Cell{.Text = "active", .Color = "green"}
                              : terminal::Cell{.Text = "inactive", .Muted = true});
  v.Badges.push_back({.Text = h.Type});
  // Computed once and used twice: here for the meta line, which stays empty when there is no time,
  // and further down as a field.
  auto updated = timeField("Updated", h.UpdatedAt, display);
  if (!updated.Value.empty()) v.Meta = "updated " + updated.Value;
  v.Fields = {{.Label = "Active", .Value = h.Active ? "true" : "false", .PipedOnly = true},
              {.Label = "Type", .Value = h.Type, .PipedOnly = true},
              {.Label = "Scope", .Value = scopePhrase(scope)},
              {.Label = "Events", .Value = text::Join(h.Events, ", ")},
              {.Label = "Content type", .Value = h.ContentType},
              {.Label = "Branch filter", .Value = h.BranchFilter},
              timeField("Created", h.CreatedAt, display)};
  // Set before the push, since the vector stores a copy and a later change to updated would not
  // reach it.
  updated.PipedOnly = true;
  v.Fields.push_back(updated);
  v.Kind = "webhook";
  v.Bodyless = true;
  v.URL = webhookSettingsURL(scope, h.ID, t);
  return v;
}

// Parses the id before anything is resolved, so a bad number fails without a request.
Error runWebhookView(commandEnv& env, webhookViewOptions& o, const ownerScope& scope) {
  auto id = number(o.args.at(0));
  if (!id) return id.error();
  // Passes the flag on to the service that reads the webhook, so whether the URL is shown whole is
  // decided there. The view only prints h.URL as it receives it.
  auto r = resolveWebhooks(env, scope, o.revealURL);
  if (!r) return r.error();
  auto hook = r->hooks.View(env.ctx(), *id);
  if (!hook) return hook.error();
  // Read once and captured, so the created and updated times are formatted for the same kind of
  // output.
  auto display = env.display();
  return env.writeView(*hook, [&](const services::Webhook& h) { return webhookView(h, r->scope, r->t, display); });
}

}  // namespace

std::unique_ptr<cli::Command> webhookListCommand(application& app, webhookScope scope,
                                                 runFunc<webhookListOptions> run) {
  auto o = std::make_shared<webhookListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Example =
      "$ vn webhook list\n"
      "$ vn webhook list --org ORG\n\n"
      "# print the delivery URLs\n"
      "$ vn webhook list --jq '.[].url'";
  cmd->Args = usageArgs(cli::NoArgs);
  // The flags write straight into the options object, which is also given to bindRun below;
  // runWebhookList then reads limit and page from it.
  pageFlags(*cmd, &o->limit, &o->page);
  declare(*cmd, {.output = outputKind::fields});
  // Used when no run function was passed in. Dereferencing the scope is put off until the command
  // runs, when --org, --account and --global have their parsed values.
  if (!run) run = [scope](commandEnv& env, webhookListOptions& opts) { return runWebhookList(env, opts, *scope); };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

std::unique_ptr<cli::Command> webhookViewCommand(application& app, webhookScope scope,
                                                 runFunc<webhookViewOptions> run) {
  auto o = std::make_shared<webhookViewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "view <id>";
  cmd->Example =
      "$ vn webhook view 3\n\n"
      "# show the delivery URL with the credentials it carries\n"
      "$ vn webhook view 3 --org ORG --reveal-url";
  cmd->Args = usageArgs(cli::ExactArgs(1));
  cmd->ValidArgsFunction = firstArg(completeWebhooks(app, scope));
  // Off by default: a delivery URL can carry credentials, so showing it whole has to be asked for
  // on the command line.
  cmd->Flags().BoolVar(&o->revealURL, "reveal-url", "", false,
                       "Show the delivery URL whole, with any credentials it carries");
  declare(*cmd, {.output = outputKind::fields});
  if (!run) run = [scope](commandEnv& env, webhookViewOptions& opts) { return runWebhookView(env, opts, *scope); };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
