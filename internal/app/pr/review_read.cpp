// vn pr review list, view, comments, resolve, unresolve and reply.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/flags.h"
#include "internal/app/pr/pr.h"
#include "internal/app/pr/review.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/prompt/sources.h"
#include "internal/terminal/time_text.h"

namespace vn::app {

namespace {

// Lists and shows reviews and their inline comments, and changes the conversations around those
// comments. Each builder creates a command and, unless the caller passes a run function, installs
// a handler that resolves the pull request or repository, makes one review service call and prints
// the outcome. The state cell, the argument parser and the completion function sit outside the
// anonymous namespace because the commands that submit, delete, dismiss and undismiss reviews use
// them too, or are open to such use. Handlers check IDs and flag text before any lookup, so
// mistakes there are reported without a request.
std::string onPull(const target& t, std::int64_t number) { return fmt::format("{}#{}", t.Repo, number); }

// Title, badge and meta line serve a reader at a terminal, while the fields marked PipedOnly
// repeat the reviewer and state for piped output. The time is passed in, so the relative age
// depends only on the arguments.
terminal::View reviewView(const services::Review& r, const std::string& repo, std::int64_t number,
                          const data::Time& now) {
  terminal::View v;
  v.Title = fmt::format("Review on {}#{}", repo, number);
  v.ID = std::to_string(r.ID);
  v.Badges.push_back(reviewStateCell(r));
  v.Meta = r.Reviewer();
  // A review without a submission time, such as a pending one, is parsed from an empty string. A
  // zero time leaves the age off the line.
  if (auto at = data::ParseTime(r.SubmittedAt.value_or("")); !at.IsZero())
    v.Meta += " • " + terminal::RelativeTime(now, at);
  v.Fields.push_back({.Label = "Reviewer", .Value = r.Reviewer(), .PipedOnly = true});
  // This is the raw state, not the friendly label of the badge: a dismissed approval reads
  // "APPROVED (dismissed)" here and "Approved (dismissed)" there.
  v.Fields.push_back({.Label = "State", .Value = r.State + (r.Dismissed ? " (dismissed)" : ""), .PipedOnly = true});
  v.Fields.push_back({.Label = "Inline comments", .Value = std::to_string(r.CommentsCount)});
  v.Fields.push_back({.Label = "Commit", .Value = r.Commit});
  v.Body = r.Body;
  v.Kind = "review";
  v.URL = r.URL.value_or("");
  return v;
}

std::unique_ptr<cli::Command> newCommand(std::string use, std::string example, cli::ArgsFunc args) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = std::move(use);
  cmd->Example = std::move(example);
  cmd->Args = std::move(args);
  return cmd;
}

}  // namespace

// Tables, the view badge and completion all take their wording from here, so a changed label shows
// up in each of them. A state not listed is shown unchanged instead of being hidden.
terminal::Cell reviewStateCell(const services::Review& r) {
  terminal::Cell c;
  if (r.State == "APPROVED") c = {.Text = "Approved", .Color = "green"};
  else if (r.State == "REQUEST_CHANGES") c = {.Text = "Changes requested", .Color = "red"};
  else if (r.State == "COMMENT") c = {.Text = "Commented"};
  else if (r.State == "PENDING") c = {.Text = "Pending", .Color = "yellow"};
  else if (r.State == "REQUEST_REVIEW") c = {.Text = "Requested", .Muted = true};
  else c = {.Text = r.State};
  // The cell is built anew with only the text and the muted style, so a dismissed approval loses
  // its green and doesn't look as if it still counts.
  if (r.Dismissed) return {.Text = c.Text + " (dismissed)", .Muted = true};
  return c;
}

// Expects two arguments, and at(1) throws on fewer, so commands that use it declare ExactArgs(2).
// The second argument may be a review ID or, for reply, a comment ID.
Result<pullAndIDResult> pullAndID(commandEnv& env, const std::vector<std::string>& args) {
  // The ID is parsed before the pull request is resolved, so "view 13 x" fails without a request.
  auto id = number(args.at(1));
  if (!id) return Fail(id.error());
  pullAndIDResult out;
  out.id = *id;
  // pullNumber returns the number and fills in the target through its last parameter, so out is
  // complete only once err has been checked.
  auto [n, err] = env.pullNumber({args[0]}, false, out.t);
  if (err) return Fail(err);
  out.number = n;
  return out;
}

// Completes the pull request first and then a review ID, or a comment ID when comments is true.
// The returned function keeps a reference to app, which must outlive it, and its own copies of the
// other two.
cli::CompletionFunc completeReviewArgs(application& app, cli::CompletionFunc pulls, bool comments) {
  return [&app, pulls, comments](cli::Command& cmd, const cli::Args& args, std::string_view typed) -> cli::Completions {
    if (args.empty()) return pulls(cmd, args, typed);
    if (args.size() != 1) return {{}, cli::CompNoFileComp};
    // The IDs belong to one pull request, so the first argument has to parse as a number.
    // Otherwise there is nothing to look up, and no suggestions are given.
    auto n = number(args[0]);
    if (!n) return {{}, cli::CompNoFileComp};
    const std::int64_t pull = *n;
    auto fetch = apiCompletion(
        app, true,
        [comments, pull](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
          if (comments) {
            // Review 0 means comments of all reviews. Only the first page of 50 is fetched, so
            // older or later entries beyond it are not suggested.
            auto page = reviewsOf(t).Comments(ctx, pull, 0, 50, 1);
            if (!page) return Fail(page.error());
            return describe(page->Items, [](const services::ReviewComment& c) {
              return std::pair{std::to_string(c.ID), c.Author + " on " + c.Path + ": " + c.Body};
            });
          }
          auto list = reviewsOf(t).List(ctx, pull, 50, 1);
          if (!list) return Fail(list.error());
          // Each suggestion pairs the ID with a description, for example 7 with "Pending by
          // alice".
          return describe(*list, [](const services::Review& r) {
            return std::pair{std::to_string(r.ID), reviewStateCell(r).Text + " by " + r.Reviewer()};
          });
        });
    auto got = fetch(cmd, args, typed);
    // The flag is added with OR so that whatever fetch has set is kept, while file names are still
    // left out.
    got.directive |= cli::CompNoFileComp;
    return got;
  };
}

// list ------------------------------------------------------------------------

std::unique_ptr<cli::Command> pullReviewListCommand(application& app, runFunc<reviewPageOptions> run) {
  auto o = std::make_shared<reviewPageOptions>();
  auto cmd = newCommand("list [<number> | <url> | <branch>]",
                        "$ vn pr review list 13\n$ vn pr review list --json id,author,state",
                        usageArgs(cli::MaximumNArgs(1)));
  // Only the first argument is completed, as the command accepts no second one.
  cmd->ValidArgsFunction = firstArg(completePulls(app, "all"));
  pageFlags(*cmd, &o->limit, &o->page);
  declare(*cmd, {.output = outputKind::fields, .arguments = pullArguments(true)});
  if (!run)
    run = [](commandEnv& env, reviewPageOptions& o) -> Error {
      target t;
      auto [number, err] = env.pullNumber(o.args, true, t);
      if (err) return err;
      auto page = reviewsOf(t).ListPage(env.ctx(), number, o.limit, o.page);
      if (!page) return page.error();
      listSpec<services::Review> spec;
      spec.Columns = {{.Header = "ID"},        {.Header = "Reviewer"}, {.Header = "State"},
                      {.Header = "Submitted"}, {.Header = "Comments"}, {.Header = "Body", .Flex = true}};
      // The cells must stay in the order of Columns, because headers and values are matched by
      // position.
      spec.Row = [](const services::Review& r) -> std::vector<terminal::Cell> {
        return {{.Text = std::to_string(r.ID), .Link = r.URL.value_or("")},
                {.Text = r.Reviewer()},
                reviewStateCell(r),
                {.Time = data::ParseTime(r.SubmittedAt.value_or(""))},
                {.Text = std::to_string(r.CommentsCount)},
                {.Text = r.Body}};
      };
      spec.Empty = "no reviews on " + onPull(t, number);
      spec.Context = "reviews on " + onPull(t, number);
      // More, Total and Counted come from the same page as the items, so the table can say what
      // lies beyond the rows shown.
      return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// view ------------------------------------------------------------------------

std::unique_ptr<cli::Command> pullReviewViewCommand(application& app, runFunc<commandOptions> run) {
  auto o = std::make_shared<commandOptions>();
  auto cmd = newCommand("view <number> <review-id>", "$ vn pr review view 13 6", usageArgs(cli::ExactArgs(2)));
  cmd->ValidArgsFunction = completeReviewArgs(app, completePulls(app, "open"), false);
  declare(*cmd, {.output = outputKind::fields, .arguments = pullArguments(false)});
  if (!run)
    run = [](commandEnv& env, commandOptions& o) -> Error {
      auto sel = pullAndID(env, o.args);
      if (!sel) return sel.error();
      auto review = reviewsOf(sel->t).View(env.ctx(), sel->number, sel->id);
      if (!review) return review.error();
      // The clock is read once, outside the callback, so the whole view is built against a single
      // moment.
      const data::Time now = data::Time::From(env.now());
      return env.writeView(*review,
                           [&](const services::Review& r) { return reviewView(r, sel->t.Repo, sel->number, now); });
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// comments --------------------------------------------------------------------

std::unique_ptr<cli::Command> pullReviewCommentsCommand(application& app, runFunc<reviewPageOptions> run) {
  auto o = std::make_shared<reviewPageOptions>();
  auto cmd = newCommand("comments [<number> | <url> | <branch>]",
                        "$ vn pr review comments 13\n$ vn pr review comments 13 --review 6",
                        usageArgs(cli::MaximumNArgs(1)));
  cmd->ValidArgsFunction = firstArg(completePulls(app, "all"));
  pageFlags(*cmd, &o->limit, &o->page);
  // The default 0 is also the value that means no filter, so it is passed on to the service as it
  // is.
  cmd->Flags().Int64Var(&o->review, "review", "", 0, "Limit comments to one review `ID`");
  declare(*cmd, {.output = outputKind::fields,
                 .record = outputRecord<services::ReviewComment>(),
                 .arguments = pullArguments(true)});
  if (!run)
    run = [](commandEnv& env, reviewPageOptions& o) -> Error {
      // Zero has to pass because it is the unset value, which leaves negative numbers to refuse.
      // The check comes before pullNumber so that it costs no request.
      if (o.review < 0) return clierr::Usage("--review must be a positive review ID");
      target t;
      auto [number, err] = env.pullNumber(o.args, true, t);
      if (err) return err;
      auto page = reviewsOf(t).Comments(env.ctx(), number, o.review, o.limit, o.page);
      if (!page) return page.error();
      listSpec<services::ReviewComment> spec;
      spec.Columns = {{.Header = "ID"},
                      {.Header = "File"},
                      {.Header = "Author"},
                      {.Header = "Resolved"},
                      {.Header = "Body", .Flex = true}};
      spec.Row = [](const services::ReviewComment& c) -> std::vector<terminal::Cell> {
        return {{.Text = std::to_string(c.ID), .Link = c.URL},
                {.Text = c.Location()},
                {.Text = c.Author},
                {.Text = c.Resolver},
                {.Text = c.Body}};
      };
      spec.Empty = "no inline review comments on " + onPull(t, number);
      spec.Context = "inline review comments on " + onPull(t, number);
      return env.writeTable(page->Items, spec, static_cast<int>(o.page), page->More, page->Total, page->Counted);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// resolve and unresolve -------------------------------------------------------

std::unique_ptr<cli::Command> pullReviewResolveCommand(application& app, bool resolve, runFunc<commandOptions> run) {
  // One builder serves both commands. The flag picks the name, the examples and the final message,
  // and is captured by value because the handler runs after this function has returned.
  const std::string verb = resolve ? "resolve" : "unresolve";
  auto o = std::make_shared<commandOptions>();
  auto cmd = newCommand(verb + " [<number> | <url> | <branch>] <comment-id>",
                        fmt::format("# Find the comment IDs with: vn pr review comments 13\n$ vn pr review {0} 13 36\n"
                                    "$ vn pr review {0} 36",
                                    verb),
                        usageArgs(cli::RangeArgs(1, 2)));
  cmd->ValidArgsFunction = completeReviewArgs(app, completePulls(app, "open"), true);
  declare(*cmd, {.output = outputKind::text,
                 .reason = "conversation state changes do not return a resource",
                 .writes = true,
                 .arguments = pullArguments(true)});
  if (!run)
    run = [resolve](commandEnv& env, commandOptions& o) -> Error {
      // The comment ID is the last argument in both forms, "36" and "13 36".
      auto id = number(o.args.back());
      if (!id) return id.error();
      target t;
      // Here the pull request serves only to find the repository: its number n is not passed on,
      // as the comment ID is enough for the call below.
      if (o.args.size() == 2) {
        auto [n, err] = env.pullNumber({o.args[0]}, true, t);
        if (err) return err;
      } else {
        // With the ID alone, the repository is resolved without looking up a pull request.
        auto [resolved, err] = env.resolve(true);
        if (err) return err;
        t = std::move(resolved);
      }
      // The same call closes or reopens the conversation, depending on the flag.
      if (Error err = reviewsOf(t).Resolve(env.ctx(), *id, resolve)) return err;
      env.done(
          fmt::format("{} conversation of review comment {} in {}", resolve ? "Resolved" : "Reopened", *id, t.Repo));
      return Error();
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// reply -----------------------------------------------------------------------

std::unique_ptr<cli::Command> pullReviewReplyCommand(application& app, runFunc<reviewReplyOptions> run) {
  auto o = std::make_shared<reviewReplyOptions>();
  auto cmd = newCommand("reply <number> <comment-id>", "$ vn pr review reply 13 36 -b \"Fixed in the latest push\"",
                        usageArgs(cli::ExactArgs(2)));
  cmd->ValidArgsFunction = completeReviewArgs(app, completePulls(app, "open"), true);
  auto& f = cmd->Flags();
  f.StringVar(&o->body, "body", "b", "", "Reply body");
  f.StringVar(&o->bodyFile, "body-file", "F", "", "Read the body from `file`, or - for stdin");
  f.BoolVar(&o->editor, "editor", "e", false, "Write the reply in your editor");
  declare(*cmd, {.output = outputKind::fields,
                 .record = outputRecord<services::ReviewComment>(),
                 .writes = true,
                 .arguments = pullArguments(false)});
  if (!run)
    run = [](commandEnv& env, reviewReplyOptions& o) -> Error {
      const bool inlineGiven = o.given("body"), fileGiven = o.given("body-file");
      // The sources are validated together, before any text is read, because the flags and the
      // editor are competing ways to give one body.
      const terminal::TextSource src{"body", "body-file", inlineGiven, fileGiven, o.body, o.bodyFile, true, o.editor};
      if (Error bad = terminal::validateTextSources(src)) return bad;
      const bool ask = !o.editor && !inlineGiven && !fileGiven;
      // When nothing was given and nobody can be asked, there is no way to get a body, so the
      // command ends before any lookup.
      if (ask && !env.canPrompt()) return terminal::missingBody(env.name());
      std::string text;
      // Text from flags is read and checked before the pull request is resolved, so a blank reply
      // costs no request. Editor and prompt come after it, so the user doesn't write a reply to
      // something that can't be found.
      if (inlineGiven || fileGiven) {
        auto read = terminal::readTextSource(src, *env.streams().In);
        if (!read) return read.error();
        text = *read;
        if (text::TrimSpace(text).empty()) return clierr::Usage("reply body cannot be empty");
      }
      auto sel = pullAndID(env, o.args);
      if (!sel) return sel.error();
      if (o.editor || ask) {
        // Both ways start from an empty text and give back a draft and an error, so the rest of
        // the handler needn't know which was used.
        auto [edited, editErr] = o.editor ? env.editDraft("") : env.bodyEditor("Body (markdown):")(env.ctx(), "");
        if (editErr) return editErr;
        text = edited.Body;
      }
      // Flag text has already passed this test. It is repeated for what came from the editor or
      // the prompt, which may have been left blank.
      if (text::TrimSpace(text).empty()) return clierr::Usage("reply body cannot be empty");
      auto reply = reviewsOf(sel->t).Reply(env.ctx(), sel->number, sel->id, text);
      if (!reply) return reply.error();
      env.done(fmt::format("Replied to review comment {} on {}#{}", sel->id, sel->t.Repo, sel->number));
      return env.created(*reply, reply->URL);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
