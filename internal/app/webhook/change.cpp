// vn webhook create and edit: one constructor, one run.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/frame/help.h"
#include "internal/app/webhook/webhook.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/platform/urls/urls.h"
#include "internal/terminal/prompt/sources.h"

namespace vn::app {

namespace {

// Builds the commands that create and edit a webhook and runs both through one function.
// webhookChangeCommand binds the flags to shared options and notes in them which of the two it is;
// runWebhookChange then checks them, reads the credentials, collects the settings in one
// WebhookOptions and sends it. Checks that need no server come first, so most wrong input is
// refused before webhooks are resolved. An edit sends only what was chosen, except that it always
// settles the authorization header, because the server drops the stored one on each edit.
const std::vector<std::string>& webhookEvents() {
  // clang-format off
  static const std::vector<std::string> events = {
      "create", "delete", "fork", "push", "issues", "issues_only", "issue_assign", "issue_label", "issue_milestone",
      "issue_comment", "pull_request", "pull_request_only", "pull_request_assign", "pull_request_label",
      "pull_request_milestone", "pull_request_comment", "pull_request_review", "pull_request_sync",
      "pull_request_review_request", "wiki", "repository", "release", "package", "status", "workflow_run",
      "workflow_job"};
  // clang-format on
  return events;
}

// Feeds both the values of --type and the help text, so a new type appears in both.
const std::vector<std::string>& webhookTypes() {
  static const std::vector<std::string> types = {"vorna",   "gogs",   "slack",  "discord",    "dingtalk", "telegram",
                                                 "msteams", "feishu", "matrix", "wechatwork", "packagist"};
  return types;
}

// clang-format off
constexpr std::string_view webhookEditFlags[] = {
    "events", "active", "url", "branch-filter", "config", "secret", "secret-file", "authorization-header",
    "authorization-header-file", "clear-authorization"};
// clang-format on

// A credential from its inline flag or its file; "-" on a terminal is typed
// without echo.
Result<std::string> readCredential(commandEnv& env, const terminal::TextSource& src, const std::string& label) {
  // Conflicting or incomplete sources are refused before anything is read or asked.
  if (Error err = terminal::validateTextSources(src)) return Fail(err);
  if (src.FileGiven && src.File == "-" && env.streams().InTTY) {
    return env.prompter().SecretInput(env.ctx(), label);
  }
  // Also reached when neither flag was given; callers therefore look at the flags, not at the
  // value, to learn whether a credential was chosen.
  return terminal::readSecret(src, *env.streams().In);
}

// Derives the file flag by adding "-file", so "secret" pairs with "secret-file". Both flags have
// to be registered under exactly these names.
terminal::TextSource credentialSource(const webhookChangeOptions& o, std::string inlineFlag, const std::string& value,
                                      const std::string& file) {
  terminal::TextSource src;
  src.InlineFlag = inlineFlag;
  src.FileFlag = inlineFlag + "-file";
  src.InlineGiven = o.given(src.InlineFlag);
  src.FileGiven = o.given(src.FileFlag);
  src.Inline = value;
  src.File = file;
  return src;
}

// The refusals that need no request, in the order the user reads them.
Error checkChange(const webhookChangeOptions& o, std::int64_t* id) {
  // Only an edit carries an id. For a create *id is left alone, and the caller's 0 stays unused.
  if (o.edit) {
    auto n = number(o.args.at(0));
    if (!n) return n.error();
    *id = *n;
    // Looks at which flags were given, not at their values, so --active=false counts as a change.
    // The secret flags are in the list so that they reach their own explanation below instead of
    // this message.
    if (std::ranges::none_of(webhookEditFlags, [&o](std::string_view f) { return o.given(f); })) {
      return clierr::Usage("nothing to edit; pass a flag such as --events or --active (see --help)");
    }
  }
  if (o.given("secret") && o.given("secret-file"))
    return clierr::Usage("--secret cannot be combined with --secret-file");
  // Counts the choices, so a single test covers each pair and all three together.
  int choices = (o.given("authorization-header") ? 1 : 0) + (o.given("authorization-header-file") ? 1 : 0) +
                (o.clearAuthorization ? 1 : 0);
  if (choices > 1) {
    return clierr::Usage(
        "--authorization-header, --authorization-header-file and --clear-authorization cannot be combined");
  }
  // Standard input can be read to its end only once; the second credential would come out empty.
  if (o.given("secret-file") && o.given("authorization-header-file") && o.secretFile == "-" &&
      o.authorizationFile == "-") {
    return clierr::Usage("stdin can supply only one webhook credential");
  }
  // The two flags stay registered for edit, although hidden, so that using them gives this
  // explanation instead of an unknown flag error.
  if (o.edit && (o.given("secret") || o.given("secret-file"))) {
    return clierr::Wrap(clierr::Exit::Usage,
                        Error::Make<services::CapabilityError>(
                            "webhook secret editing",
                            "Vorna does not update signing secrets through its edit API; recreate the hook to "
                            "rotate it"));
  }
  return Error();
}

// Usage errors come first, then prompts and credential reading, then requests. Keep new checks
// above resolveWebhooks, so that bad input does not depend on the server.
Error runWebhookChange(commandEnv& env, webhookChangeOptions& o, const ownerScope& scope) {
  std::int64_t id = 0;
  if (Error err = checkChange(o, &id)) return err;
  std::string url = o.url;
  // For an edit the first argument is the id, so only a create may take its URL from there.
  if (!o.edit && !o.args.empty()) {
    if (o.given("url")) return clierr::Usage("a URL argument cannot be combined with --url");
    url = o.args[0];
  }
  services::WebhookOptions opt;
  // A create always sends events, "push" unless others were named. An edit without --events leaves
  // them unset.
  if (!o.edit || o.given("events")) {
    std::vector<std::string> events;
    for (const auto& e : o.events) events.emplace_back(text::TrimSpace(e));
    // "push, issues" is trimmed to two names, while "push,,issues" leaves an empty one in the
    // middle and is refused.
    if (events.empty() || std::ranges::any_of(events, [](const std::string& e) { return e.empty(); })) {
      return clierr::Usage("--events requires at least one trigger");
    }
    opt.Events = std::move(events);
  }
  std::map<std::string, std::string> config;
  for (const auto& [k, v] : o.config) {
    // These keys have flags of their own or are decided by the command's scope. Accepting them
    // here would get around the URL check and the rules for secrets.
    if (k == "url" || k == "secret" || k == "is_system_webhook") {
      return clierr::Usage("--config cannot override the URL, secret, or webhook scope");
    }
    if (k.empty()) return clierr::Usage("--config keys cannot be empty");
    config[k] = v;
  }
  if (!o.edit && o.type == "slack") {
    auto channel = config.find("channel");
    if (channel == config.end() || channel->second.empty())
      return clierr::Usage("--type slack requires --config channel=#name");
  }
  // An edit may leave the URL out, but --url "" is checked and refused, as an empty text has no
  // scheme or host.
  if (!url.empty() || o.given("url")) {
    if (Error err = validateWebhookURL(url)) return err;
  }
  // A create cannot do without a URL. The validator is passed along so that a typed address meets
  // the same rules as one from a flag.
  if (!o.edit) {
    auto asked = env.requireInput(&url, "url", "Payload URL", validateWebhookURL);
    if (!asked) return asked.error();
  }
  auto secret = readCredential(env, credentialSource(o, "secret", o.secret, o.secretFile), "Signing secret");
  if (!secret) return secret.error();
  auto header = readCredential(env, credentialSource(o, "authorization-header", o.authorization, o.authorizationFile),
                               "Authorization header");
  if (!header) return header.error();
  // True for a cleared header as well: choosing none is also an answer, and then no prompt is
  // needed.
  const bool authChosen = o.given("authorization-header") || o.given("authorization-header-file") ||
                          o.clearAuthorization;
  // Without a terminal nobody can be asked for the header again, and going on would lose it on the
  // server. The edit therefore stops here, before a request.
  if (o.edit && !authChosen && !env.canPrompt()) {
    return clierr::Usage(
        "editing a webhook drops its stored authorization header unless it is sent again, and Vorna never returns "
        "it: pass --authorization-header-file or --authorization-header (use --clear-authorization only for a hook "
        "without one)");
  }
  // A line break would end the header and let the rest pass as another one.
  if (header->find_first_of("\r\n") != std::string::npos)
    return clierr::Usage("authorization header must be a single line");

  // Added after the --config entries, which cannot contain this key, so it overwrites nothing.
  if (!url.empty()) config["url"] = url;
  if (!o.edit) {
    opt.Type = o.type;
    opt.Active = o.active;
    opt.BranchFilter = o.branchFilter;
    // Only a default: --config content_type=form is kept.
    if (!config.contains("content_type")) config["content_type"] = "json";
  }
  // Tests the flags, so a secret that was given but is empty is still sent, and one that was not
  // given adds no key.
  if (o.given("secret") || o.given("secret-file")) config["secret"] = *secret;
  // For a create this repeats the value set above. For an edit it is the only place that sets it,
  // so a pause or resume is sent only on request.
  if (o.given("active")) opt.Active = o.active;
  if (o.given("branch-filter")) opt.BranchFilter = o.branchFilter;
  // Clearing sends an empty header. Without a choice the field stays unset here, and an edit fills
  // it in from the prompt below.
  if (authChosen) opt.AuthorizationHeader = o.clearAuthorization ? std::string() : *header;
  // An edit that changes only its events or state, for example, sends no configuration at all.
  if (!config.empty()) opt.Config = std::move(config);

  auto r = resolveWebhooks(env, scope);
  if (!r) return r.error();
  const std::string where = scopePhrase(r->scope);
  if (!o.edit) {
    auto made = r->hooks.Create(env.ctx(), opt);
    if (!made) return made.error();
    env.done(fmt::format("Created {} in {} for {}", webhookLabel(*made), where, collapsedEvents(made->Events)));
    return env.created(*made, webhookSettingsURL(r->scope, made->ID, r->t));
  }
  // Reached only by an edit that can prompt, as the others were refused above.
  if (!authChosen) {
    // The result is not used further. The request makes an unknown id fail before the user has
    // typed a credential for it.
    auto current = r->hooks.View(env.ctx(), id);
    if (!current) return current.error();
    auto typed = env.prompter().SecretInput(
        env.ctx(), fmt::format("Re-enter the authorization header of webhook {} (empty if it has none)", id));
    // Typed input bypasses the earlier check of the header, so the line break test is repeated
    // here.
    if (!typed) return typed.error();
    if (typed->find_first_of("\r\n") != std::string::npos)
      return clierr::Usage("authorization header must be a single line");
    // Set even when the answer is empty, which stands for a webhook without a header.
    opt.AuthorizationHeader = *typed;
  }
  auto edited = r->hooks.Edit(env.ctx(), id, opt);
  if (!edited) return edited.error();
  env.done(fmt::format("Edited {} in {}", webhookLabel(*edited), where));
  return env.jsonResult(*edited);
}

// The lists come from the same functions as completion and the --type values, so the help cannot
// drift from them. Both are wrapped at 95 columns, as their length changes with each new entry.
std::string createLong() {
  std::string text = "Create a webhook that delivers events to a URL, by default as JSON for push events.\n\n";
  text += wrap("Events: " + text::Join(webhookEvents(), ", ") +
                   "; issues and pull_request include every issue or pull request event.",
               95);
  text += "\n\n";
  text += wrap("Types: " + text::Join(webhookTypes(), ", ") +
                   ". Slack webhooks need --config channel=#name (username, icon_url and color are optional). Vorna "
                   "reads no other settings from --config, so set up discord, matrix and packagist webhooks in the "
                   "web UI.",
               95);
  return text;
}

}  // namespace

// Accepts http and https addresses with a host; a path and a query are allowed. It serves flags,
// arguments and prompt answers alike.
Error validateWebhookURL(const std::string& text) {
  auto bad = [] {
    return clierr::Usage("webhook URL must be an absolute HTTP(S) URL without user information or fragment");
  };
  auto u = urls::Parse(text, urls::Dialect::Transport);
  // The search for "#" catches what the parsed form may not show: an address ending in a bare "#"
  // has an empty fragment.
  if (!u || (u->scheme != "http" && u->scheme != "https") || u->Hostname().empty() || u->user || !u->fragment.empty() ||
      text.find('#') != std::string::npos) {
    return bad();
  }
  return Error();
}

std::unique_ptr<cli::Command> webhookChangeCommand(application& app, webhookScope scope, bool edit,
                                                   runFunc<webhookChangeOptions> run) {
  // Shared between the flags, which write into it, and the run, since both outlive this function.
  auto o = std::make_shared<webhookChangeOptions>();
  o->edit = edit;
  auto cmd = std::make_unique<cli::Command>();
  if (edit) {
    cmd->Use = "edit <id>";
    cmd->Long =
        "Edit a webhook. Only the settings you pass change.\n\n"
        "Vorna drops the stored authorization header of a webhook on every edit and never shows it, so\n"
        "pass it again with --authorization-header-file. On a terminal, vn asks for it instead; leave\n"
        "the answer empty for a webhook without one. Elsewhere, an edit without one of the\n"
        "authorization flags is refused before vn contacts Vorna. Signing secrets cannot be changed:\n"
        "recreate the webhook to rotate one.";
    cmd->Example =
        "# pause deliveries of a webhook without an authorization header\n"
        "$ vn webhook edit 3 --active=false --clear-authorization\n\n"
        "# keep the authorization header while changing the events\n"
        "$ vn webhook edit 3 --events push,release --authorization-header-file header.txt";
    cmd->Args = usageArgs(cli::ExactArgs(1));
    cmd->ValidArgsFunction = firstArg(completeWebhooks(app, scope));
  } else {
    cmd->Use = "create [<url>]";
    cmd->Long = createLong();
    cmd->Example =
        "$ vn webhook create https://ci.example/hooks/vorna --events push,pull_request\n\n"
        "# sign deliveries with a secret read from a file\n"
        "$ vn webhook create https://ci.example/hooks/vorna --secret-file secret.txt\n\n"
        "# notify a Slack channel about releases of an organization's repositories\n"
        "$ vn webhook create https://hooks.slack.example/services/T000/B000/XXXX --org ORG --type slack "
        "--config channel=#releases --events release";
    // At most one argument, because the URL may also come from --url or the prompt.
    cmd->Args = nonBlankArgs(cli::MaximumNArgs(1), {"URL"});
    // Offers no values and turns file names off, as a local file is no help for a URL.
    cmd->ValidArgsFunction = [](cli::Command&, const cli::Args&, std::string_view) {
      return cli::Completions{{}, cli::CompNoFileComp};
    };
  }
  auto& f = cmd->Flags();
  // An edit has no --type flag, so the code reads o.type only for a create.
  if (!edit) enumFlag(*cmd, &o->type, "type", "", "vorna", "Webhook adapter type", webhookTypes());
  const std::string eventsHelp = "Events that trigger the webhook, comma-separated";
  // The defaults differ because an edit must not suggest that it resets the events to push. Its
  // empty list is not sent unless the flag was given.
  f.StringSliceVar(&o->events, "events", "", edit ? std::vector<std::string>{} : std::vector<std::string>{"push"},
                   edit ? eventsHelp + ", replacing the current ones (see vn webhook create --help)" : eventsHelp);
  enumValues(*cmd, "events", webhookEvents());
  // The default for an edit is false but has no effect, since the value is sent only when the flag
  // was given.
  f.BoolVar(&o->active, "active", "", !edit,
            edit ? "Deliver events, or pause the webhook with --active=false"
                 : "Deliver events (use --active=false to create the webhook paused)");
  f.StringVar(&o->url, "url", "", "", "Delivery URL");
  f.StringVar(&o->secret, "secret", "", "", "Signing secret (prefer --secret-file)")->Hidden = edit;
  f.StringVar(&o->secretFile, "secret-file", "", "", "Read signing secret from file or -")->Hidden = edit;
  f.StringVar(&o->branchFilter, "branch-filter", "", "", "Branch glob for push events");
  f.StringVar(&o->authorization, "authorization-header", "", "", "Authorization value (prefer file input)");
  f.StringVar(&o->authorizationFile, "authorization-header-file", "", "", "Read authorization value from file or -");
  f.BoolVar(&o->clearAuthorization, "clear-authorization", "", false,
            "Send no authorization header; on edit, this removes the stored one");
  f.StringToStringVar(&o->config, "config", "", {}, "Adapter-specific configuration, for example channel=alerts");
  declare(*cmd, {.output = outputKind::fields, .writes = true});
  // A run function passed in replaces the real one. The scope is captured by value because the
  // command runs after this function has returned.
  if (!run) run = [scope](commandEnv& env, webhookChangeOptions& opts) { return runWebhookChange(env, opts, *scope); };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
