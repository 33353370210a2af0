// vn activity: the feed of a user or organisation.
#include "internal/app/activity/activity.h"

#include <fmt/format.h>

#include <algorithm>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/owner_scope/owner_scope.h"
#include "internal/app/frame/tables.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/data/time.h"
#include "internal/platform/data/value.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

namespace {

std::string shortRef(std::string ref) {
  for (std::string_view prefix : {"refs/heads/", "refs/tags/"}) {
    if (ref.starts_with(prefix)) ref.erase(0, prefix.size());
  }
  return ref;
}

std::string trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }

// "3 commits to main: first line", from the push record the forge stores.
std::string pushDetail(const services::Activity& a, const std::string& ref) {
  if (!text::ValidUTF8(a.Content)) return ref;
  auto push = data::ParseJSON(a.Content);
  if (!push || !push->IsObject()) return ref;
  std::size_t count = 0;
  std::string first;
  if (const data::Value* commits = push->Find("Commits"); commits != nullptr && commits->IsArray()) {
    const auto& items = commits->GetArray();
    count = items.size();
    if (!items.empty() && items[0].IsObject()) {
      if (const data::Value* m = items[0].Find("Message"); m != nullptr && m->IsString()) {
        const std::string& message = m->GetString();
        first = message.substr(0, message.find('\n'));
      }
    }
  }
  if (const data::Value* len = push->Find("Len");
      len != nullptr && len->kind() == data::Value::Kind::Int && len->GetInt() > 0) {
    count = std::max(count, static_cast<std::size_t>(len->GetInt()));
  }
  if (count == 0) return ref;
  std::string out = count == 1 ? "1 commit" : fmt::format("{} commits", count);
  out += " to " + ref;
  if (!first.empty()) out += ": " + first;
  return out;
}

}  // namespace

std::string activityPhrase(const services::Activity& a) {
  if (std::string_view phrase = lookup(activityPhrases, a.Type); !phrase.empty()) return std::string(phrase);
  std::string out = a.Type;
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

std::string activityDetail(const services::Activity& a) {
  const std::string ref = shortRef(a.Ref);
  const std::string& t = a.Type;
  if (t == "push_tag" || t == "delete_tag" || t == "delete_branch" || t == "mirror_sync_create" ||
      t == "mirror_sync_delete") {
    return ref;
  }
  if (t == "publish_release") return trimmed(a.Content + " (" + ref + ")");
  if (t == "commit_repo" || t == "mirror_sync_push") return pushDetail(a, ref);
  const auto bar = a.Content.find('|');
  if (bar == std::string::npos || bar == 0) return a.Content;
  const std::string digits = a.Content.substr(0, bar);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return a.Content;
  std::string out = "#" + digits;
  std::string rest = a.Content.substr(bar + 1), separator = " ";
  if (t == "pull_review_dismissed") {
    separator = ": ";
    if (auto second = rest.find('|'); second != std::string::npos) {
      if (second > 0) out += " by " + rest.substr(0, second);
      rest = rest.substr(second + 1);
    }
  } else if (t.starts_with("comment_")) {
    separator = ": ";
  }
  rest = trimmed(rest);
  if (!rest.empty()) out += separator + rest;
  return out;
}

Error checkActivityDate(const std::string& day) {
  if (day.empty()) return {};
  if (day.size() != 10 || !data::ParseTimeLayout("2006-01-02", day)) {
    return clierr::Usage("--date requires a day as YYYY-MM-DD, got {}", text::Quote(day));
  }
  return {};
}

Error writeActivity(commandEnv& env, const services::Page<services::Activity>& page, int number,
                    const std::string& label) {
  listSpec<services::Activity> spec;
  spec.Columns = {{.Header = "When"},
                  {.Header = "Who"},
                  {.Header = "What"},
                  {.Header = "Repository"},
                  {.Header = "Detail", .Flex = true}};
  spec.Row = [](const services::Activity& a) {
    return std::vector<terminal::Cell>{{.Time = data::ParseTime(a.CreatedAt.value_or(""))},
                                       {.Text = a.Actor, .Bold = true},
                                       {.Text = activityPhrase(a)},
                                       {.Text = a.Repository},
                                       {.Text = activityDetail(a), .Muted = true}};
  };
  spec.Empty = "no activity for " + label;
  spec.Context = "activity of " + label;
  return env.writeTable(page.Items, spec, number, page.More, page.Total, page.Counted);
}

void activityFlags(cli::Command& cmd, activityOptions& o) {
  pageFlags(cmd, &o.limit, &o.page);
  cmd.Flags().StringVar(&o.date, "date", "", "",
                        "Only the activity of this `day` in the server's time zone, as YYYY-MM-DD");
}

namespace {

Error runActivity(commandEnv& env, activityOptions& o) {
  if (Error err = rejectRepoFlag(env, [&](const std::string&) { return "vn repo activity -R " + env.global().repo; })) {
    return err;
  }
  if (Error err = checkActivityDate(o.date)) return err;
  auto [t, err] = env.resolve(false);
  if (err) return err;
  const std::string owner = o.args.empty() ? "" : o.args[0];
  auto page = services::Activities{*t.client}.ListPage(env.ctx(), o.limit, o.page, "", owner, o.date,
                                                       o.onlyPerformedBy);
  if (!page) {
    if (errors::Is(page.error(), services::ErrOrganizationFeedNarrowed)) {
      return clierr::Usage("--only-performed-by cannot be combined with an organization");
    }
    return page.error();
  }
  return writeActivity(env, *page, static_cast<int>(o.page),
                       owner.empty() ? "your account" : terminal::SafeLine(owner));
}

std::unique_ptr<cli::Command> activityCommand(application& app, runFunc<activityOptions> run = runActivity) {
  auto o = std::make_shared<activityOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "activity [<owner>]";
  cmd->Long =
      "Show the activity feed of a user or organization, newest first: who opened or closed an\n"
      "issue, commented, pushed, merged or published a release. A user's feed holds what the user\n"
      "did and what happened in repositories the user watches; an organization's what happened in\n"
      "its repositories. Without an owner it is your own feed.\n\n"
      "--only-performed-by keeps what the user did and cannot be combined with an organization.\n"
      "--date keeps one day in the server's time zone. The activity of one repository is\n"
      "vn repo activity.";
  cmd->Example =
      "$ vn activity\n"
      "$ vn activity ORG --date 2024-03-05\n"
      "$ vn activity USER --only-performed-by --json type,repository,created_at";
  cmd->Args = nonBlankArgs(cli::MaximumNArgs(1), {"owner"});
  cmd->ValidArgsFunction = completeOrgs(app);
  activityFlags(*cmd, *o);
  cmd->Flags().BoolVar(&o->onlyPerformedBy, "only-performed-by", "", false,
                       "Only what the user did, not what happened in repositories they watch");
  declare(*cmd, {.output = outputKind::fields, .record = outputRecord<services::Activity>(), .repoFree = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

const bool activityRegistered = registerCommand({
    .name = "activity",
    .summary = "Show the recent activity of a user or organization",
    .build = [](application& app) { return activityCommand(app); },
});

}  // namespace

}  // namespace vn::app
