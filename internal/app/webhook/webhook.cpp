// vn webhook: the group, and what its commands share.
#include "internal/app/webhook/webhook.h"

#include <algorithm>

#include <fmt/format.h>

#include "internal/app/frame/completion.h"
#include "internal/platform/text/text.h"

namespace vn::app {

std::string webhookLabel(const services::Webhook& h) { return fmt::format("webhook {} ({})", h.ID, h.URL); }

// Shortens a list by folding complete event groups. Suppose group g has members a and b: the
// events g, a, b, x become "g (3), x", while g, a, x stay as they are because b is missing. The
// order of the input is kept.
std::string collapsedEvents(const std::vector<std::string>& events) {
  auto has = [&events](const std::string& e) { return std::ranges::find(events, e) != events.end(); };
  std::map<std::string, std::size_t> groups;  // a whole group's event, and its size
  std::vector<std::string> covered;
  for (const auto& [group, members] : services::webhookEventGroups()) {
    // A group is folded only if its own event and all its members are present; folding a partial
    // group would hide which events are missing.
    if (!has(group) || !std::ranges::all_of(members, has)) continue;
    // The added one counts the group's own event, so the number is how many entries of the list
    // the short form replaces.
    groups[group] = members.size() + 1;
    covered.insert(covered.end(), members.begin(), members.end());
  }
  std::vector<std::string> out;
  for (const auto& e : events) {
    // Groups are looked up before covered members, so a folded group is printed even if it is also
    // a member of another one.
    if (auto g = groups.find(e); g != groups.end()) {
      out.push_back(fmt::format("{} ({})", e, g->second));
    } else if (std::ranges::find(covered, e) == covered.end()) {
      out.push_back(e);
    }
  }
  return text::Join(out, ", ");
}

// With id 3 in repository o/r the path is /o/r/settings/hooks/3.
std::string webhookSettingsURL(const OwnerScope& scope, std::int64_t id, const target& t) {
  return ownerSettingsURL(scope, {"hooks", std::to_string(id)}, t);
}

// Turns the scope flags into a service bound to one owner, and returns it with the scope and
// target that callers need for messages and links. A failed resolve is returned before t.client is
// touched.
Result<webhookTarget> resolveWebhooks(commandEnv& env, const ownerScope& scope, bool reveal) {
  auto [s, t, err] = scope.resolve(env);
  if (err) return Fail(err);
  // Built before the return statement, because that moves t away and the client is taken from it
  // here.
  services::Webhooks hooks{*t.client, s, reveal};
  return webhookTarget{std::move(t), s, std::move(hooks)};
}

cli::CompletionFunc completeWebhooks(application& app, webhookScope scope) {
  // The closure keeps app by reference, so app must outlive the command, but holds its own copy of
  // the scope pointer. The scope is read when a completion is requested, so flags already typed on
  // that line count.
  return [&app, scope](cli::Command& cmd, const cli::Args& args, std::string_view typed) {
    auto fetch = [scope](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
      services::Webhooks hooks{*t.client, scope->of(t.Repo)};
      // Asks for the first page of 50 only, which keeps completion to one list call; webhooks
      // beyond it are not suggested but can still be typed.
      auto page = hooks.List(ctx, 50, 1);
      if (!page) return Fail(page.error());
      // The id is what gets completed; the URL and the folded events are its description.
      return describe(page->Items, [](const services::Webhook& h) {
        return std::pair{std::to_string(h.ID), h.URL + " (" + collapsedEvents(h.Events) + ")"};
      });
    };
    return apiCompletion(app, scope->inRepository(), fetch)(cmd, args, typed);
  };
}

namespace {

std::unique_ptr<cli::Command> webhookCommand(application&) {
  auto group = std::make_unique<cli::Command>();
  group->Use = "webhook";
  group->Long =
      "Manage the webhooks of a repository, of an organization with --org, of your account with\n"
      "--account, or of the instance with --global (administrators). Without these flags, webhooks\n"
      "belong to the repository of the current directory or of --repo.\n\n"
      "Delivery URLs often carry credentials, so vn shows them without user information and query,\n"
      "and without the path for chat services; vn webhook view --reveal-url shows a URL whole.\n"
      "Signing secrets and authorization headers are never shown.";
  // The record type is declared once here on the group; list and view below it declare only their
  // output kind.
  declare(*group, {.output = outputKind::fields, .record = outputRecord<services::Webhook>()});
  return group;
}

void webhookSubcommands(application& app, subcommandAdder& add) {
  // The scope flags of the group, which every subcommand reads.
  const auto& scope = add.shared<std::shared_ptr<ownerScope>>([&] {
    // The flags write into this object through raw pointers, so it has to live as long as the
    // commands. Sharing one object also means a flag parsed on the group reaches whichever
    // subcommand runs.
    auto made = std::make_shared<ownerScope>();
    auto& f = add.group().PersistentFlags();
    f.StringVar(&made->org, "org", "", "", "Manage the webhooks of an organization");
    f.BoolVar(&made->account, "account", "", false, "Manage the webhooks of your account");
    f.BoolVar(&made->global, "global", "", false, "Manage the system webhooks of the instance (administrators)");
    add.group().RegisterFlagCompletionFunc("org", completeOrgs(app));
    return made;
  });
  add("list", "List webhooks", [&] { return webhookListCommand(app, scope); });
  add("view", "View a webhook", [&] { return webhookViewCommand(app, scope); });
  // Create and edit are built by the same function; the last argument is false for create and true
  // for edit.
  add("create", "Create a webhook", [&] { return webhookChangeCommand(app, scope, false); });
  add("edit", "Edit a webhook", [&] { return webhookChangeCommand(app, scope, true); });
  add("test", "Send a test delivery of a webhook", [&] { return webhookTestCommand(app, scope); });
  add("delete", "Delete a webhook", [&] { return webhookDeleteCommand(app, scope); });
}

// Exists for the side effect of its initializer, which registers the group during static
// initialization, before main runs. The two functions named here are called later to build the
// commands.
const bool webhookRegistered = registerCommand({
    .name = "webhook",
    .summary = "Manage webhooks",
    .build = webhookCommand,
    .eachSubcommand = webhookSubcommands,
    .suggestFor = "hooks",
});

}  // namespace

}  // namespace vn::app
