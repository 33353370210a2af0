// vn pr review: the group, review create, and the helpers the review
// subcommands share.
#include "internal/app/pr/review.h"

#include <fmt/format.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/diff/diff_filter.h"
#include "internal/app/frame/explain.h"
#include "internal/app/frame/flags.h"
#include "internal/app/pr/diff_review.h"
#include "internal/app/pr/pr.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/bounded/bounded.h"
#include "internal/platform/data/value.h"
#include "internal/platform/jsontext/tokenizer.h"
#include "internal/platform/text/text.h"
#include "internal/services/stream.h"
#include "internal/terminal/prompt/sources.h"
#include "internal/terminal/width.h"
#include "internal/services/errors.h"

namespace vn::app {

// Decides across the review commands whether a body counts as missing: "" and " \n" both do, so
// white space alone can't satisfy a review type that needs a body.
bool blankText(std::string_view s) { return text::TrimSpace(s).empty(); }

namespace {

// The noun completes phrases such as "Submit approval for #13?"; the verb opens the line
// reportReview prints, so it has to read well before "pull request".
struct reviewStateWords {
  std::string_view state, noun, verb;
};
constexpr reviewStateWords stateTable[] = {
    {"APPROVED", "approval", "Approved"},
    {"REQUEST_CHANGES", "change request", "Requested changes on"},
    {"COMMENT", "comment", "Commented on"},
    {"PENDING", "pending review", "Saved pending review on"},
};
// Exact, case-sensitive match. The pointer refers into the constant table, so it stays valid after
// the return; a state outside the table gives nullptr, which callers have to test.
const reviewStateWords* wordsOf(std::string_view state) {
  for (const auto& w : stateTable)
    if (w.state == state) return &w;
  return nullptr;
}

// Words typed as if they were subcommands, and the flag each one means.
// clang-format off
constexpr std::pair<std::string_view, std::string_view> subcommandWords[] = {
    {"approve", "approve"}, {"lgtm", "approve"}, {"comment", "comment"},
    {"reject", "request-changes"}, {"request-changes", "request-changes"},
};
// clang-format on

Error reviewArgs(cli::Command& cmd, const cli::Args& args) {
  // No argument is fine: the pull request is then worked out later by env.pullNumber.
  if (args.empty()) return Error();
  const std::string lower = text::ToLower(args[0]);
  for (const auto& [word, flag] : subcommandWords) {
    if (lower != word) continue;
    std::string spoken(flag);
    std::replace(spoken.begin(), spoken.end(), '-', ' ');
    return clierr::Usage("unknown review command {}; to {} run: vn pr review {} --{} (see vn pr review --help)",
                         text::Quote(args[0]), spoken, args.size() > 1 ? args[1] : "<number>", flag);
  }
  // One argument that isn't such a word may still be a number, URL or branch, so it passes here
  // without being parsed.
  if (args.size() < 2) return Error();
  // With two or more arguments the first decides the message: if it is no reference at all, it was
  // probably meant as a subcommand, and otherwise the complaint is about too many arguments.
  auto parsed = parseRef(args[0], refKind::pullRef);
  if (!parsed && errors::Is(parsed.error(), errNotReference)) {
    return unknownCommand(cmd, args[0]);
  }
  return usageArgs(cli::MaximumNArgs(1))(cmd, args);
}

// Where the first JSON value of a text ends; npos when the text holds no
// complete value (reading it whole then words why).
std::size_t firstValueEnd(std::string_view s) {
  // Only the position is wanted, so the tokens go to a sink that drops them.
  jsontext::Discard none;
  jsontext::Tokenizer<jsontext::Discard> value(none);
  std::size_t used = 0;
  if (value.Feed(s, used)) return std::string_view::npos;
  // A value that closes itself, such as an array, is done before the input ends: for "[1] x" this
  // returns 3, and the caller judges the rest.
  if (value.Done()) return used;
  // A bare number has no closing mark and is complete only once the input is known to end, so
  // Finish decides, and the value then spans the whole text.
  return value.Finish() ? std::string_view::npos : s.size();
}

// The keys of an inline comment, matched as record fields are: exactly, or
// failing that ignoring letter case.
Result<data::Value> canonicalComment(const data::Value& in) {
  if (!in.IsObject()) return Fail(errors::New("each inline comment must be a JSON object"));
  static constexpr std::string_view keys[] = {"path", "body", "new_position", "old_position"};
  // Members are copied under their canonical names, so "Body" arrives at data::FromValue as
  // "body".
  data::Value out = data::Value::MakeObject();
  for (const auto& m : in.GetObject()) {
    std::string_view key;
    for (auto k : keys)
      if (m.key == k) key = k;
    // The looser match runs only after the exact one has failed for this member.
    if (key.empty()) {
      for (auto k : keys)
        if (text::EqualFold(m.key, k)) key = k;
    }
    // An unknown key is refused rather than dropped, so a misspelt "new_postion" is reported by
    // name instead of silently losing the position.
    if (key.empty()) return Fail(errors::Format("unknown field {}", text::Quote(m.key)));
    out.Set(std::string(key), m.value);
  }
  return out;
}

}  // namespace

services::Reviews reviewsOf(const target& t) { return services::Reviews{*t.client, t.Repo}; }

// The flags are bound to the fields of this object, so it has to outlive the command;
// reviewCreateCommand keeps it inside shared options for that reason.
void reviewType::registerFlags(cli::Command& cmd, bool withPending) {
  auto& f = cmd.Flags();
  f.BoolVar(&approve, "approve", "a", false, "Approve the pull request");
  f.BoolVar(&requestChanges, "request-changes", "r", false, "Request changes (requires a body)");
  f.BoolVar(&comment, "comment", "c", false,
            "Comment without approving (requires a body or inline comments, which can be those of the pending review "
            "it publishes; an empty --body clears that review's body when it has inline comments, and is refused "
            "otherwise)");
  if (withPending)
    f.BoolVar(&pending, "pending", "", false, "Save the review as pending, to submit later with vn pr review submit");
  // Remembered so that state() offers --pending in its message only on a command that has the
  // flag.
  pendingFlag = withPending;
}

// Collects the flags that are set, so that none, one and several can be told apart: none gives "",
// which is no error and leaves the decision to the caller, while --approve with --comment is a
// usage error.
Result<std::string> reviewType::state() const {
  std::vector<std::string> chosen;
  if (approve) chosen.emplace_back("APPROVED");
  if (requestChanges) chosen.emplace_back("REQUEST_CHANGES");
  if (comment) chosen.emplace_back("COMMENT");
  if (pending) chosen.emplace_back("PENDING");
  if (chosen.empty()) return std::string();
  if (chosen.size() == 1) return chosen[0];
  return Fail(clierr::Usage(pendingFlag ? "choose one review type: --approve, --request-changes, --comment or --pending"
                                        : "choose one review type: --approve, --request-changes or --comment"));
}

// Gives "" for a state outside the table, which would leave a gap in the sentence the caller
// builds.
std::string reviewNoun(std::string_view state) {
  const auto* w = wordsOf(state);
  return w ? std::string(w->noun) : "";
}

// Whatever isn't COMMENT or PENDING gets the --request-changes wording, so call this only for a
// state that needs a body; reviewCreate does so by testing needsBody first.
Error errReviewBody(std::string_view state) {
  if (state == "COMMENT")
    return clierr::Usage(
        "--comment requires a body or inline comments; pass --body, --body-file, --editor or --comments-file");
  if (state == "PENDING")
    return clierr::Usage(
        "--pending requires a body or inline comments; pass --body, --body-file, --editor or --comments-file");
  return clierr::Usage("--request-changes requires a body; pass --body, --body-file or --editor");
}

// True when submitting this body would leave the pending review with nothing in it: it has no
// inline comments, has a body now, and the new body is blank. With even one inline comment the
// result is false, because the review still has content.
bool clearsPendingBody(const pendingOrNone& pending, std::string_view body) {
  return pending && pending->CommentsCount == 0 && !blankText(pending->Body) && blankText(body);
}

// Names the option as the user gave it: an empty text is shown as -b "", while one of spaces is
// called a blank --body. When both flags are marked as given, the file wording is used.
Error errClearedPendingBody(const bodyGiven& given, std::int64_t id, std::string_view text) {
  std::string option, flag;
  if (given.bodyFile) {
    option = text.empty() ? "an empty --body-file" : "a blank --body-file";
    flag = "--body-file";
  } else {
    option = text.empty() ? "-b \"\"" : "a blank --body";
    flag = "--body";
  }
  return clierr::Usage("{} would clear the body of pending review {} and leave it empty; leave out {} to keep its body",
                       option, id, flag);
}

Error ownReview(std::string_view state, const services::Pull& pull, const target& t) {
  // Commenting on one's own pull request, or saving a pending review there, is allowed.
  if (state != "APPROVED" && state != "REQUEST_CHANGES") return Error();
  auto login = t.login();
  // An unknown login is no reason to refuse: the check is skipped and the review goes on.
  if (!login || login->empty()) return Error();
  // Both names are lowered first, so "Ann" and "ann" count as the same user.
  if (terminal::ToLower(*login) != terminal::ToLower(pull.Author)) return Error();
  return clierr::Usage("you can't approve or request changes on your own pull request #{}; use --comment", pull.Number);
}

Error reportReview(commandEnv& env, const target& t, const services::Pull& pull, const services::Review& review) {
  const auto* w = wordsOf(review.State);
  env.done(fmt::format("{} pull request {}", w ? w->verb : "", refLabel(t.Repo, pull.Number, pull.Title)));
  // Without --json and without a URL there is nothing to add to the line just printed. With --json
  // the record is still reported, with "" standing in for an absent URL.
  if (env.global().json.empty() && !review.URL) return Error();
  return env.created(review, review.URL.value_or(""));
}

void warnReplacedPendingBody(commandEnv& env, const pendingOrNone& pending, std::string_view body) {
  // Silent when nothing was lost: no pending review, no earlier body, or the same body sent again.
  // Callers that carry the old body over rely on that last case to get no warning.
  if (!pending || blankText(pending->Body) || body == pending->Body) return;
  env.feedback("!", "yellow", fmt::format("Replaced the earlier body of your pending review {}", pending->ID));
}

Error foldPendingReview(commandEnv& env, std::int64_t number, std::string_view state, const pendingOrNone& pending,
                        const target& t) {
  // Saving as pending publishes nothing, so it needs no consent.
  if (!pending || state == "PENDING") return Error();
  std::string suffix;
  // The suffix follows the count: 0 adds nothing, 1 adds " and its inline comment", 3 adds " and
  // its 3 inline comments".
  if (pending->CommentsCount == 1) suffix = " and its inline comment";
  if (pending->CommentsCount > 1) suffix = fmt::format(" and its {} inline comments", pending->CommentsCount);
  const std::string noun = reviewNoun(state);
  terminal::Confirmation c;
  c.Prompt = fmt::format("Your pending review {} on #{} becomes part of this {}, which publishes it{}. Continue?",
                         pending->ID, number, noun, suffix);
  // The wording for a run without a terminal, which also names the submit command as another way
  // to publish.
  c.NonTTY = fmt::format(
      "publish your pending review {} on {}#{}{} with this {} (or submit it with vn pr review submit {})", pending->ID,
      t.Repo, number, suffix, noun, number);
  return env.confirm(c);
}

Result<pendingOrNone> pendingReview(const Context& ctx, const target& t, std::int64_t number) {
  auto login = t.login();
  // Unlike in ownReview, a failed login is an error here: without a name the pending review can't
  // be looked up, and reporting "none" would skip the question in foldPendingReview.
  if (!login) return Fail(login.error());
  auto pending = reviewsOf(t).Pending(ctx, number, *login);
  if (!pending) return Fail(pending.error());
  // An empty optional means there is no pending review; a failed lookup comes back as an error, so
  // callers test the Result first and the optional second.
  if (pending->empty()) return pendingOrNone();
  return pendingOrNone(pending->front());
}

Result<services::Review> submitReview(const Context& ctx, const target& t, std::int64_t number,
                                      const pendingOrNone& pending, const services::ReviewOptions& opts) {
  // A comment that brings no text and no inline comments of its own has only the pending review to
  // publish, so that review is submitted by its ID. For example, --comment with a pending review
  // of two inline comments and no body comes this way; as soon as there is a body or a new inline
  // comment, Create is used.
  if (opts.Event == "COMMENT" && pending && blankText(opts.Body) && opts.Comments.empty())
    return reviewsOf(t).Submit(ctx, number, pending->ID, "COMMENT", opts.Body);
  return reviewsOf(t).Create(ctx, number, opts);
}

Result<std::string> pullDiffText(const Context& ctx, const target& t, std::int64_t number) {
  auto body = pullsOf(t).Diff(ctx, number);
  if (!body) return Fail(body.error());
  auto text = services::ReadAll(**body);
  // Closed before either result is looked at, so the stream is closed on a failed read too. The
  // read error is reported first, and a failed close still fails the call, even when text was
  // read.
  Error closed = (*body)->Close();
  if (!text) return Fail(text.error());
  if (closed) return Fail(closed);
  return text;
}

// Inline comments -------------------------------------------------------------

Result<std::vector<services::InlineComment>> readInlineComments(const std::string& file) {
  // An empty name means the flag wasn't used, and gives an empty list rather than an error.
  if (file.empty()) return std::vector<services::InlineComment>{};
  // Standard input is left to the body, which can be read from "-".
  if (file == "-") return Fail(clierr::Usage("--comments-file requires a file; use --body-file - for stdin"));
  auto read = bounded::ReadFile(file, bounded::Data);
  if (!read) return Fail(read.error());
  const std::string content = std::move(*read);
  auto invalid = [](const Error& err) { return Fail(clierr::Usage("invalid inline comments: " + err.Message())); };
  // The end of the first value separates two mistakes: broken JSON, and valid JSON with more
  // behind it.
  const std::size_t end = firstValueEnd(content);
  // With no complete value the whole text is parsed, so that the parser words the error. For "[]
  // []" only the first "[]" is parsed here, and the test of the remainder below refuses the
  // second.
  auto value = data::ParseJSON(
      std::string_view(content).substr(0, end == std::string_view::npos ? content.size() : end));
  if (!value) return invalid(value.error());
  if (end != std::string_view::npos && !blankText(std::string_view(content).substr(end)))
    return Fail(clierr::Usage("inline comments file must contain exactly one JSON array"));
  if (value->IsNull()) return Fail(clierr::Usage("inline comments must be a JSON array"));
  if (!value->IsArray()) return invalid(errors::New("the inline comments are not a JSON array"));
  std::vector<services::InlineComment> out;
  // Stops at the first bad item, so the list returned holds only comments that passed Validate.
  // Whether their lines exist in the diff is checked later, once the pull request is known.
  for (const auto& item : value->GetArray()) {
    auto canonical = canonicalComment(item);
    if (!canonical) return invalid(canonical.error());
    services::InlineComment c;
    if (Error err = data::FromValue(*canonical, c)) return invalid(err);
    if (Error err = c.Validate()) return Fail(clierr::Wrap(clierr::Exit::Usage, err));
    out.push_back(std::move(c));
  }
  return out;
}

Error checkDiffComments(std::string_view diff, std::int64_t number,
                        const std::vector<services::InlineComment>& comments) {
  const auto lines = diffLines(diff);
  std::set<std::string> paths;
  // The files are gathered separately so that a wrong path gets its own message instead of being
  // reported as a wrong line.
  for (const auto& l : lines) paths.insert(l.path);
  for (const auto& c : comments) {
    if (!paths.contains(c.Path))
      return clierr::Usage("inline comment on {}: pull request #{} does not change that file", text::Quote(c.Path),
                           number);
    const bool old = c.OldLine != 0;
    const diffLine at{c.Path, old, old ? c.OldLine : c.NewLine};
    if (!lines.contains(at))
      return clierr::Usage("inline comment on {}: {} {} is not a line of the diff of pull request #{}",
                           text::Quote(c.Path), old ? "old_position" : "new_position", at.line, number);
  }
  return Error();
}

// Fetches the pull request's diff for this one check; a caller that already holds the diff can use
// checkDiffComments directly, as the interactive review does.
Error checkInlineComments(const Context& ctx, std::int64_t number, const std::vector<services::InlineComment>& comments,
                          const target& t) {
  auto diff = pullDiffText(ctx, t, number);
  if (!diff) return diff.error();
  return checkDiffComments(*diff, number, comments);
}

// create ----------------------------------------------------------------------

namespace {

Error reviewCreate(commandEnv& env, reviewCreateOptions& o) {
  const bodyGiven given{o.given("body"), o.given("body-file")};
  const terminal::TextSource src{"body", "body-file", given.body, given.bodyFile, o.body, o.bodyFile, true, o.editor};
  // Flags, comments file and body are checked before the pull request is resolved, so a wrong
  // command line fails without fetching it.
  if (Error err = terminal::validateTextSources(src)) return err;
  auto chosen = o.type.state();
  if (!chosen) return chosen.error();
  const std::string state = *chosen;
  auto comments = readInlineComments(o.commentsFile);
  if (!comments) return comments.error();
  if (state.empty()) {
    auto* form = env.form<terminal::ReviewForm>();
    // The interactive form opens only when none of the command's own flags was given, prompting is
    // possible and a form is available. With, say, --body but no type, the user gets the
    // missing-argument error instead, so the typed body isn't ignored.
    if (!o.given.ownBesides({}) && env.canPrompt() && form) return reviewInteractively(env, o.args);
    return env.missingArgument("choose one review type: --approve, --request-changes, --comment or --pending");
  }
  // Requesting changes needs a body even with inline comments; COMMENT and PENDING need one only
  // without them; an approval needs none.
  bool needsBody = state == "REQUEST_CHANGES" || ((state == "COMMENT" || state == "PENDING") && comments->empty());
  const bool bodyIsGiven = given.body || given.bodyFile;
  auto read = terminal::readTextSource(src, *env.streams().In);
  if (!read) return read.error();
  std::string text = *read;
  // Holds when a body is needed, the text is blank and nothing can still supply it: either a body
  // was given and is blank, or there is neither --editor nor a prompt. It captures by reference
  // because needsBody may change before the second call.
  auto missing = [&] { return needsBody && blankText(text) && (bodyIsGiven || (!o.editor && !env.canPrompt())); };
  // COMMENT has to wait, since a pending review may still supply what is missing; that is known
  // only after the lookup below.
  if (missing() && state != "COMMENT") return errReviewBody(state);

  target t;
  auto [number, err] = env.pullNumber(o.args, false, t);
  if (err) return err;
  const Context& ctx = env.ctx();
  auto pull = pullsOf(t).View(ctx, number);
  if (!pull) return pull.error();
  if (Error own = ownReview(state, *pull, t)) return own;
  // With --commit the positions may belong to another commit than the diff fetched here shows, so
  // they aren't checked against it.
  if (!comments->empty() && o.commit.empty()) {
    if (Error bad = checkInlineComments(env.ctx(), number, *comments, t)) return bad;
  }
  auto pending = pendingReview(env.ctx(), t, number);
  if (!pending) return pending.error();
  if (state == "COMMENT" && *pending) {
    const auto& p = **pending;
    // A given body replaces the pending one, so then only inline comments can stand in for it;
    // without a given body the pending body counts too. Take a pending review with body "x" and no
    // inline comments: --comment alone is answered by "x", while --comment -b "" isn't, and ends
    // in the cleared-body error.
    const bool answers = bodyIsGiven ? p.CommentsCount > 0 : (!blankText(p.Body) || p.CommentsCount > 0);
    if (answers) needsBody = false;
    if (needsBody && bodyIsGiven && clearsPendingBody(*pending, text)) return errClearedPendingBody(given, p.ID, text);
  }
  if (missing()) return errReviewBody(state);

  // An explicit --editor opens even when no body is needed. Otherwise the user is asked only for a
  // body that is needed and wasn't given.
  if (o.editor || (needsBody && !bodyIsGiven)) {
    auto [edited, editErr] = o.editor ? env.editDraft("") : env.bodyEditor("Body (markdown):")(env.ctx(), "");
    if (editErr) return editErr;
    text = edited.Body;
  }
  if (blankText(text)) {
    if (needsBody) {
      // The flags were right and the text was simply left blank, so this exits as a failure rather
      // than as a usage error.
      if (o.editor)
        return clierr::Wrap(clierr::Exit::Failure,
                            errors::Format("a {} needs a body, and the editor left it empty", reviewNoun(state)));
      return errReviewBody(state);
    }
  }
  // Asked after the checks above and right before submitting, so the user isn't asked to publish a
  // review that those checks would refuse.
  if (Error fold = foldPendingReview(env, number, state, *pending, t)) return fold;
  // Without a given body the pending review's own body is sent along, which keeps it. A blank body
  // that was given stays blank here.
  if (!bodyIsGiven && *pending && blankText(text)) text = (*pending)->Body;
  auto review = submitReview(env.ctx(), t, number, *pending, {state, text, o.commit, *comments});
  if (!review) {
    auto api = services::AnswerOf(review.error());
    if (api && api->Status == 500 && !o.commit.empty()) {
      // The server answers 500 for a commit outside the pull request; its
      // own words still show, in case the fault is another.
      std::string explained = fmt::format("commit {} not found in pull request #{}", o.commit, number);
      if (!api->ServerMessage.empty()) explained += "; Vorna said: " + api->ServerMessage;
      // Puts the explanation in front while keeping the original error with it.
      return Error::Make<explainedError>(explained, review.error());
    }
    return review.error();
  }
  // Comes after the submission succeeded, so it doesn't announce a replacement that failed. A body
  // carried over above equals the old one and causes no warning.
  warnReplacedPendingBody(env, *pending, text);
  return reportReview(env, t, *pull, *review);
}

}  // namespace

// Gives the file-local reviewCreate a name the header can use as the default run function.
Error runReviewCreate(commandEnv& env, reviewCreateOptions& o) { return reviewCreate(env, o); }

// Builds both "vn pr review" and its "create" subcommand, so the two share flags, argument checks
// and run function; a different run function can be passed in to replace the submission.
std::unique_ptr<cli::Command> reviewCreateCommand(application& app, std::string use, runFunc<reviewCreateOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  // Shared because the flags write into these fields long after this function returns; bindRun
  // receives the same pointer, so the run sees the parsed values.
  auto o = std::make_shared<reviewCreateOptions>();
  cmd->Use = std::move(use);
  cmd->Args = reviewArgs;
  cmd->ValidArgsFunction = firstArg(completePulls(app, "open"));
  o->type.registerFlags(*cmd, true);
  auto& f = cmd->Flags();
  f.StringVar(&o->body, "body", "b", "", "Review body");
  f.StringVar(&o->bodyFile, "body-file", "F", "", "Read the body from `file`, or - for stdin");
  f.BoolVar(&o->editor, "editor", "e", false, "Write the body in your editor");
  f.StringVar(&o->commentsFile, "comments-file", "", "",
              "Read inline comments from a JSON `file`: an array of path, body, and new_position or old_position on a "
              "line of the diff");
  f.StringVar(&o->commit, "commit", "", "", "Commit `sha` to review (default: the head of the pull request)");
  // The declared confirmation is the one foldPendingReview asks for.
  declare(*cmd, {.output = outputKind::fields,
                 .record = outputRecord<services::Review>(),
                 .writes = true,
                 .confirms = true,
                 .arguments = pullArguments(true)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

namespace {

// Each entry passes a function that builds the command rather than a built command. Two pairs
// share a builder, and the bool picks the direction: true resolves or requests, false reopens or
// withdraws.
void reviewSubcommands(application& app, subcommandAdder& add) {
  add("create", "Submit a review (same as \"vn pr review\")", [&] {
    auto create = reviewCreateCommand(app, "create [<number> | <url> | <branch>]");
    create->Example = "$ vn pr review create 13 --approve\n$ vn pr review create --comment -b \"Looks good overall\"";
    return create;
  });
  add("list", "List reviews on a pull request", [&] { return pullReviewListCommand(app); });
  add("view", "View a review", [&] { return pullReviewViewCommand(app); });
  add("comments", "List inline review comments", [&] { return pullReviewCommentsCommand(app); });
  add("reply", "Reply to an inline review comment", [&] { return pullReviewReplyCommand(app); });
  add("resolve", "Mark an inline conversation as resolved", [&] { return pullReviewResolveCommand(app, true); });
  add("unresolve", "Reopen a resolved inline conversation", [&] { return pullReviewResolveCommand(app, false); });
  add("request", "Request reviews from users or teams", [&] { return pullReviewRequestCommand(app, true); });
  add("cancel-request", "Withdraw review requests", [&] { return pullReviewRequestCommand(app, false); });
  add("submit", "Submit your pending review", [&] { return pullReviewSubmitCommand(app); });
  add("delete", "Delete a review", [&] { return pullReviewDeleteCommand(app); });
  add("dismiss", "Dismiss an approval or change request", [&] { return pullReviewDismissCommand(app); });
  add("undismiss", "Restore a dismissed review", [&] { return pullReviewUndismissCommand(app); });
}

}  // namespace

// The group is itself a create command with subcommands added, so "vn pr review 13 --approve"
// works without naming one. This is also why reviewArgs has to tell a mistyped subcommand from a
// pull request.
std::unique_ptr<cli::Command> pullReviewCommand(application& app) {
  auto cmd = reviewCreateCommand(app, "review [<number> | <url> | <branch>]");
  cmd->Long =
      "Submit a review on a pull request, or manage existing reviews with the commands below.\n\n"
      "Choose the review type with --approve, --request-changes or --comment. On a terminal, leaving\n"
      "the type out opens an interactive review that also offers to annotate the diff in your editor.\n\n"
      "Vorna adds a review to your pending review on the pull request, if you have one, which publishes\n"
      "the pending review's inline comments; vn asks first, and without a terminal needs --yes. A body\n"
      "you give replaces the pending review's body, which vn warns about; without one, it is kept.";
  cmd->Example =
      "# Approve the pull request of the current branch\n"
      "$ vn pr review --approve\n\n"
      "# Request changes on #13\n"
      "$ vn pr review 13 -r -b \"Please add a test for the empty case\"\n\n"
      "# Start a pending review with inline comments, then submit it\n"
      "$ vn pr review 13 --pending --comments-file inline.json\n"
      "$ vn pr review submit 13 --approve";
  cmd->SuggestionsMinimumDistance = 2;
  addSubcommandsLazily(app, *cmd, reviewSubcommands);
  return cmd;
}

}  // namespace vn::app
