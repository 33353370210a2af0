/*
 * Merges a pull request, schedules or cancels a merge, or marks one as merged by an existing
 * commit. mergePull drives it: flags and message text are checked first, then the pull request is
 * found and read, and a mergePlan gathers the method and branch deletion from flags, repository
 * settings and the user's answers. sendMerge acts on that plan and turns the forge's refusals into
 * advice, and reportMerge reads the result back and finishes the branch deletion. The plan must be
 * complete before sendMerge, as nothing after it asks the user again.
 */
#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <map>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/discussion/discussion_view.h"
#include "internal/app/frame/explain.h"
#include "internal/app/frame/flags.h"
#include "internal/app/frame/human_output.h"
#include "internal/app/pr/pr.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/output/format.h"
#include "internal/terminal/prompt/editor.h"
#include "internal/terminal/prompt/sources.h"
#include "internal/services/errors.h"

namespace vn::app {

namespace {

// Accepts lowercase digits only and matches the whole string, so abc123 is too short and ABC1234
// fails unless the caller lowers it first.
bool isSHA(const std::string& s) {
  static const RE2 pattern("^[0-9a-f]{7,64}$");
  return RE2::FullMatch(s, pattern);
}

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// The flag checks made before anything is read.
Error checkMergeFlags(pullMergeOptions& o, std::string& method) {
  // The value of --method counts as a choice already made, so each shorthand must find method
  // still empty. This refuses --merge --squash, and --method squash --squash as well.
  method = o.method;
  for (auto [set, name] : {std::pair{o.merge, "merge"}, {o.squash, "squash"}, {o.rebase, "rebase"}}) {
    if (!set) continue;
    if (!method.empty())
      return clierr::Usage("pr merge requires one merge method: --merge, --squash, --rebase or --method");
    method = name;
  }
  if (o.autoMerge) {
    for (const char* flag : {"admin", "match-head-commit"}) {
      if (o.given(flag)) return clierr::Usage("--{} cannot be combined with --auto", flag);
    }
  }
  // Lowered before the check because isSHA knows only lowercase digits, and because
  // refuseUnmergeable later compares it with the head as a prefix.
  o.matchHead = text::ToLower(o.matchHead);
  // Asks whether the flag was given, not whether it has a value, so an explicitly empty commit is
  // refused instead of dropping the condition unnoticed.
  if (o.given("match-head-commit") && !isSHA(o.matchHead)) {
    return clierr::Usage("--match-head-commit requires a commit SHA of 7 to 64 hexadecimal digits, got {}",
                         text::Quote(o.matchHead));
  }
  // The manual method and --commit need each other: either one alone is a usage error.
  const bool manual = method == "manually-merged";
  if (manual && o.commit.empty()) return clierr::Usage("--method manually-merged requires --commit");
  if (!manual && o.given("commit")) return clierr::Usage("--commit requires --method manually-merged");
  if (manual) {
    if (!isSHA(o.commit)) {
      return clierr::Usage("--commit requires a commit SHA of 7 to 64 hexadecimal digits, got {}",
                           text::Quote(o.commit));
    }
    for (const char* flag : {"auto", "subject", "body", "body-file", "editor", "admin", "match-head-commit"}) {
      if (o.given(flag)) return clierr::Usage("--method manually-merged cannot be combined with --{}", flag);
    }
  }
  return {};
}

// Returns an empty body when neither --body nor --body-file is given. The editor flag only takes
// part in the validation here; mergePull opens the editor itself after the confirmation.
Result<std::string> mergeBody(commandEnv& env, const pullMergeOptions& o) {
  terminal::TextSource src{.InlineFlag = "body",
                           .FileFlag = "body-file",
                           .InlineGiven = o.given("body"),
                           .FileGiven = o.given("body-file"),
                           .Inline = o.body,
                           .File = o.bodyFile,
                           .HasEditorFlag = true,
                           .Editor = o.editor};
  if (Error err = terminal::validateTextSources(src)) return Fail(err);
  if (!src.InlineGiven && !src.FileGiven) return std::string();
  return terminal::readTextSource(src, *env.streams().In);
}

// The forge's refusal in the user's terms; other failures stay as they are.
Error explainMergeFailure(commandEnv& env, const target& t, const services::Pull& pull, const std::string& label,
                          bool manual, const std::string& commit, const Error& err) {
  // An error that carries no answer from the forge is returned untouched. The others are told
  // apart by fragments of the forge's message, so an unknown wording also falls through to the
  // original error.
  auto api = services::AnswerOf(err);
  if (!api) return err;
  const std::string& msg = api->RawMessage;
  // The original error is passed along with the new text, so the explanation does not discard the
  // cause.
  auto explained = [&](std::string text) { return Error::Make<explainedError>(std::move(text), err); };
  if (manual && contains(msg, "merge strategy is not allowed")) {
    return explained(fmt::format(
        "manual merges are disabled in {}; allow them with: vn repo edit --allow-manual-merge -R {}", t.Repo, t.Repo));
  }
  if (manual && contains(msg, "commit not found in base")) {
    return explained(fmt::format("commit {} is not on the base branch {} of {}", commit, pull.Base, t.Repo));
  }
  if (contains(msg, "blocked by an open dependency")) {
    // One more request names the blocking issues. If it fails or finds none, the general
    // explanation below is used, and the failure of this request is not reported.
    auto blockers = services::Issues{*t.client, t.Repo, true}.OpenBlockers(env.ctx(), pull.Number);
    if (blockers && !blockers->empty()) {
      return explained(
          fmt::format("pull request {} is blocked by {}, which must be closed first; or lift the "
                      "dependency with: vn pr edit {} --remove-blocked-by <issue>",
                      label, issueReferences(t.Repo, *blockers), pull.Number));
    }
    return explained(
        fmt::format("pull request {} is blocked by an open issue; see which with: vn pr view {} --json "
                    "blocked_by",
                    label, pull.Number));
  }
  if (contains(msg, "DivergingFastForwardOnly")) {
    return explained(
        fmt::format("cannot fast-forward pull request {}: the base branch has commits the head lacks; "
                    "rebase the head branch with: vn pr update-branch {} --rebase, or choose another "
                    "merge method",
                    label, pull.Number));
  }
  return err;
}

std::string mergeVerb(const std::string& method) {
  static const std::map<std::string, std::string> verbs = {{"merge", "Merged"},
                                                           {"rebase", "Rebased and merged"},
                                                           {"rebase-merge", "Rebased and merged"},
                                                           {"squash", "Squashed and merged"},
                                                           {"fast-forward-only", "Merged"}};
  // A method without an entry reads as plain Merged. Manual merges do not come here, since
  // reportMerge words them itself.
  auto it = verbs.find(method);
  return it == verbs.end() ? "Merged" : it->second;
}

Error cancelScheduled(commandEnv& env, const target& t, const services::Pull& pull, const std::string& label) {
  auto cancelled = pullsOf(t).CancelAutoMerge(env.ctx(), pull.Number);
  if (!cancelled) return cancelled.error();
  // False means that nothing was scheduled. That is a warning and not an error, and the pull
  // request is printed in both cases.
  if (*cancelled) {
    env.done(
        fmt::format("Canceled the merge of pull request {} that was scheduled for when its checks succeed", label));
  } else {
    env.warn(fmt::format("No merge is scheduled for pull request {}", label));
  }
  return pullResult(env, t, pull);
}

// May be null. mergeTarget and confirmMerge test for that before they use the form.
terminal::MergeForm* mergeForm(commandEnv& env) { return env.form<terminal::MergeForm>(); }

// Asks which open pull request of the current branch to merge: those it is
// the head of first, then those it is the base of.
Partial<std::int64_t> selectPullToMerge(commandEnv& env, const target& t) {
  // The form is used below without a null check, so this may be called only after mergeTarget has
  // found one. A detached head has no branch to search for and is a usage error.
  auto branch = env.currentBranch();
  if (!branch) return {0, clierr::Usage("not on a branch; pass a pull request number, URL or branch")};
  auto open = pullsOf(t).ListOpen(env.ctx());
  if (!open) return {0, open.error()};
  std::vector<terminal::MergePullChoice> choices;
  // One pass over the same list for heads and a second for bases gives the order of the choices:
  // for the branch dev, the pull requests from dev come before those into dev.
  for (bool head : {true, false}) {
    for (const auto& p : *open) {
      if ((head ? p.Head : p.Base) != *branch) continue;
      choices.push_back({p.Number, p.Title, terminal::pullHead(t.Repo, p.Head, p.HeadRepo, p.Number)});
    }
  }
  auto chosen = mergeForm(env)->SelectPull(env.ctx(), choices);
  if (!chosen) return {0, chosen.error()};
  return {*chosen, Error()};
}

// The pull request to merge; off the head branch of any, a terminal offers
// the open pull requests of the current branch.
Partial<std::int64_t> mergeTarget(commandEnv& env, const pullMergeOptions& o, target& t) {
  auto [number, err] = env.pullNumber(o.args, false, t);
  if (!err) return {number, err};
  // The picker replaces the failed lookup only if the user named neither a pull request nor a
  // repository, prompts are possible and not waived by --yes, and the error has exit code 1
  // without being an answer of the forge. Otherwise the lookup's own error is returned, so a usage
  // error or a refusal by the forge is not hidden behind a question.
  if (!o.args.empty() || !env.global().repo.empty() || env.global().yes || !env.canPrompt() || !mergeForm(env) ||
      clierr::ExitCode(err) != 1 || services::AnswerOf(err).has_value()) {
    return {number, err};
  }
  // The caller goes on to use t for the merge, so it must be the repository that the choices are
  // read from.
  auto [resolved, rerr] = env.resolve(true);
  if (rerr) return {0, rerr};
  t = resolved;
  return selectPullToMerge(env, t);
}

}  // namespace

namespace {

// What the merge will do once the flags, the repository's settings and the
// answers are in.
struct mergePlan {
  // Empty while neither flags nor settings have decided; chooseMethod fills it.
  std::string method;
  bool manual = false;
  bool deleteBranch = false;  // the head branch, on the forge and (deleteLocal) here
  // Set only by an explicit --delete-branch or by the answer in the form. The repository's default
  // deletes on the forge alone.
  bool deleteLocal = false;
};

// Why the pull request cannot be merged as it stands; none when it can.
Error refuseUnmergeable(const pullMergeOptions& o, const services::Pull& pull, const std::string& label, bool manual) {
  // mergePull has dealt with merged pull requests before calling this, so closed here means closed
  // without a merge.
  if (pull.State == "closed") {
    return errors::Format("pull request {} is closed; reopen it with: vn pr reopen {}", label, pull.Number);
  }
  if (pull.Draft) {
    return errors::Format("pull request {} is a draft; mark it ready with: vn pr ready {}", label, pull.Number);
  }
  // A manual merge names a commit already on the base branch, so it does not need the head branch
  // to exist.
  if (!manual && pull.HeadRemoteDeleted && !pull.Head.empty()) {
    return errors::Format(
        "pull request {} cannot be merged: its head branch {} was deleted; push it again to "
        "merge",
        label, pull.Head);
  }
  // A prefix is enough: abc1234 accepts a head starting with abc1234f and refuses one starting
  // with abc1235. An empty matchHead means no condition.
  if (!o.matchHead.empty() && !pull.HeadSHA.starts_with(o.matchHead)) {
    return pullHeadMismatch(label, pull.HeadSHA, o.matchHead);
  }
  return Error();
}

// The method given, checked against those the repository allows, or the
// repository's default.
Error chooseMethod(const services::MergeSettingsResult& settings, const target& t, mergePlan& plan) {
  // The repository's default is taken as it is, without looking it up among the allowed methods.
  if (plan.method.empty()) {
    plan.method = settings.Default;
    return Error();
  }
  // The manual method skips the list of allowed ones. If the repository does not permit it, the
  // forge refuses, and explainMergeFailure names the setting to change.
  if (plan.manual || std::find(settings.Allowed.begin(), settings.Allowed.end(), plan.method) != settings.Allowed.end())
    return Error();
  if (settings.Allowed.empty())
    return clierr::Usage("{} merges are disabled in {}, which allows no merge method", plan.method, t.Repo);
  return clierr::Usage("{} merges are disabled in {}; use one of: {}", plan.method, t.Repo,
                       text::Join(settings.Allowed, ", "));
}

// The question before the merge: on a terminal with the merge form, the
// method and branch deletion the flags left open; otherwise a confirmation.
Error confirmMerge(commandEnv& env, const pullMergeOptions& o, const services::Pull& pull, const target& t,
                   const services::MergeSettingsResult& settings, bool methodGiven, mergePlan& plan) {
  // Deletion is asked about only if the flag was left out and there is still a named head branch
  // to delete.
  const bool deleteQuestion = !o.given("delete-branch") && !pull.HeadRemoteDeleted && !pull.Head.empty();
  const std::string description = fmt::format("#{} {} ({} \u2192 {}) in {}", pull.Number, text::Quote(pull.Title),
                                              terminal::pullHead(t.Repo, pull.Head, pull.HeadRepo, pull.Number),
                                              pull.Base, t.Repo);
  terminal::Confirmation question;
  question.DefaultYes = true;
  if (plan.manual) {
    question.Prompt = "Mark " + description + " as merged by " + o.commit;
    question.NonTTY = fmt::format("mark {}#{} as merged", t.Repo, pull.Number);
  } else {
    question.Prompt = "Merge " + description;
    question.NonTTY = fmt::format("merge {}#{}", t.Repo, pull.Number);
  }
  auto* form = mergeForm(env);
  // The form appears only when something is left to ask. With --squash and --delete-branch there
  // is a plain confirmation, while --squash alone still asks about the branch. With --yes, without
  // prompts or without a form, the plan keeps its defaults and env.confirm decides.
  if ((methodGiven && !deleteQuestion) || env.global().yes || !env.canPrompt() || form == nullptr) {
    // Added only here, because the form takes the same text as its header.
    question.Prompt += "?";
    return env.confirm(question);
  }
  terminal::MergeFormChoices choices;
  choices.Header = question.Prompt;
  // Left empty when a flag chose the method, so there are no methods to offer. The chosen one is
  // still passed in below, since the answer overwrites plan.method.
  if (!methodGiven) choices.Methods = settings.Allowed;
  choices.Method = plan.method;
  choices.DeleteBranch = plan.deleteBranch;
  if (deleteQuestion) choices.Branch = pull.Head;
  auto answer = form->MergeOptions(env.ctx(), choices);
  if (!answer) return answer.error();
  plan.method = answer->Method;
  plan.deleteBranch = answer->DeleteBranch;
  // In the form, a yes covers the local branch as well. When deletion was not asked about, the
  // value set from the flag stands.
  if (deleteQuestion) plan.deleteLocal = answer->DeleteBranch;
  return Error();
}

// Sends the merge. `handled` is set when the forge's refusal was only that
// the merge is already scheduled, which is reported as it is.
Error sendMerge(commandEnv& env, const pullMergeOptions& o, const services::Pulls& pulls, const services::Pull& pull,
                const target& t, const std::string& label, const mergePlan& plan, const std::string& body,
                bool& handled) {
  const Context& rctx = env.ctx();
  // HeadSHA is the head read before the confirmation, so a push made while the user was deciding
  // is refused as out of date instead of being merged. A manual merge does not request the
  // deletion here; reportMerge takes care of it.
  services::MergeOptions mo{.Method = plan.method,
                            .Title = o.subject,
                            .Message = body,
                            .DeleteBranch = plan.deleteBranch && !plan.manual,
                            .Auto = o.autoMerge,
                            .Force = o.admin,
                            .HeadSHA = pull.HeadSHA,
                            .Commit = o.commit};
  Error failed = pulls.Merge(rctx, pull.Number, mo);
  if (!failed) return Error();
  auto api = services::AnswerOf(failed);
  if (api && api->Status == 409) {
    // Repeating --auto is no failure: the wanted state is already there. Setting handled makes
    // mergePull print the pull request and skip reportMerge, which would announce a new result.
    if (o.autoMerge && contains(api->RawMessage, "already scheduled to auto merge")) {
      env.warn(fmt::format("Pull request {} is already scheduled to merge when its checks succeed", label));
      handled = true;
      return Error();
    }
    if (contains(api->RawMessage, "head out of date")) {
      // Reads the pull request again to name its present head. If that fails, the mismatch is
      // still reported, with an empty SHA in its place.
      auto again = pulls.View(rctx, pull.Number);
      return pullHeadMismatch(label, again ? again->HeadSHA : std::string(), pull.HeadSHA);
    }
  }
  // Other refusals, including a 409 with a different message, are explained here or returned
  // unchanged.
  return explainMergeFailure(env, t, pull, label, plan.manual, o.commit, failed);
}

// Reads the pull request after the merge and says what happened.
Error reportMerge(commandEnv& env, const pullMergeOptions& o, const services::Pulls& pulls, const services::Pull& pull,
                  const target& t, const std::string& label, const mergePlan& plan) {
  auto after = pulls.View(env.ctx(), pull.Number);
  if (!after) {
    return errors::Wrapf(after.error(), "pull request {} was merged, but reading it failed", label);
  }
  services::Pull merged = *after;
  // A dry run fills in by hand what the merge would have changed, so the printed record shows the
  // planned outcome. With --auto nothing is filled in, as the merge would only be scheduled.
  if (env.global().dryRun && !o.autoMerge) {
    merged.Merged = true;
    merged.State = "merged";
    if (pull.HeadRemoteDeleted || (plan.deleteBranch && !plan.manual)) merged.HeadRemoteDeleted = true;
  }
  // Still unmerged after --auto means that the merge waits for its checks. Returning here leaves
  // the local branch alone while it may still be needed. If the merge took place at once, the
  // normal report follows.
  if (o.autoMerge && !merged.Merged) {
    env.done(fmt::format("Pull request {} will be merged when its checks succeed", label));
    return pullResult(env, t, merged);
  }
  if (plan.manual) {
    // checkMergeFlags guarantees at least seven digits, so the short form is always complete.
    env.done(fmt::format("Marked pull request {} as merged by {}", label, o.commit.substr(0, 7)));
  } else {
    env.done(fmt::format("{} pull request {}", mergeVerb(plan.method), label));
  }
  if (plan.deleteBranch) {
    // True when sendMerge has already asked the forge to delete an existing head branch. For a
    // manual merge it is false, because that request left the deletion out.
    const bool forgeAsked = !plan.manual && !pull.HeadRemoteDeleted && !pull.Head.empty();
    merged = pullDeleteHead(env, t, merged, forgeAsked, plan.deleteLocal ? localHeads::all : localHeads::none);
  }
  return pullResult(env, t, merged);
}

Error mergePull(commandEnv& env, pullMergeOptions& o) {
  mergePlan plan;
  // Fills plan.method from the flags. It stays empty if none chose a method, and the steps below
  // rely on that.
  if (Error err = checkMergeFlags(o, plan.method)) return err;
  if (o.disableAuto) {
    // Only --dry-run may accompany --disable-auto, so a method or message given with it is refused
    // and not ignored.
    if (Error err = onlyFlagsWith(o.given, "disable-auto", "it only cancels the scheduled merge", {"dry-run"})) {
      return err;
    }
  }
  plan.manual = plan.method == "manually-merged";
  // Read before the pull request is looked up, so a bad combination of text flags or an unreadable
  // file stops the command early.
  auto body = mergeBody(env, o);
  if (!body) return body.error();

  target t;
  auto [number, err] = mergeTarget(env, o, t);
  if (err) return err;
  const Context& rctx = env.ctx();
  const auto pulls = pullsOf(t);
  auto read = pulls.View(rctx, number);
  if (!read) return read.error();
  services::Pull pull = *read;
  const std::string label = refLabel(t.Repo, pull.Number, pull.Title);

  // Comes before the checks on state, so a scheduled merge can also be canceled while the pull
  // request is closed or a draft.
  if (o.disableAuto) return cancelScheduled(env, t, pull, label);
  // Already merged is a warning, so repeating the command does not fail. An explicit
  // --delete-branch is still carried out, for the local branch too, and false tells pullDeleteHead
  // that no merge request has asked for the deletion.
  if (pull.Merged) {
    env.warn(fmt::format("Pull request {} is already merged", label));
    if (o.deleteBranch) pull = pullDeleteHead(env, t, pull, false, localHeads::all);
    return pullResult(env, t, pull);
  }
  if (Error refused = refuseUnmergeable(o, pull, label, plan.manual)) return refused;

  auto settings = pulls.MergeSettings(rctx);
  if (!settings) return settings.error();
  // Must be noted before chooseMethod fills in the default. Taken afterwards it would always be
  // true, and the form would never offer the methods.
  const bool methodGiven = !plan.method.empty();
  if (Error refused = chooseMethod(*settings, t, plan)) return refused;
  // A given flag wins in both directions: --delete-branch=false keeps the branch even where the
  // repository deletes by default.
  plan.deleteBranch = o.given("delete-branch") ? o.deleteBranch : settings->DeleteBranch;
  plan.deleteLocal = o.given("delete-branch") && o.deleteBranch;
  if (Error declined = confirmMerge(env, o, pull, t, *settings, methodGiven, plan)) return declined;

  // The editor opens only after the confirmation, so nobody writes a message for a merge they then
  // decline. It starts empty, and its text replaces the body.
  if (o.editor) {
    auto [edited, editorErr] = env.editDraft("");
    if (editorErr) return editorErr;
    *body = edited.Body;
  }

  bool scheduled = false;
  if (Error failed = sendMerge(env, o, pulls, pull, t, label, plan, *body, scheduled)) return failed;
  // Nothing changed on the forge, so the record read earlier is still the one to print.
  if (scheduled) return pullResult(env, t, pull);
  return reportMerge(env, o, pulls, pull, t, label, plan);
}

}  // namespace

// The options are not const because checkMergeFlags rewrites the commit of --match-head-commit in
// lowercase.
Error runPullMerge(commandEnv& env, pullMergeOptions& o) { return mergePull(env, o); }

std::unique_ptr<cli::Command> pullMergeCommand(application& app, runFunc<pullMergeOptions> run) {
  auto cmd = std::make_unique<cli::Command>();
  // Shared because the flags below write into its fields by address after this function has
  // returned; bindRun receives the same object for the run.
  auto o = std::make_shared<pullMergeOptions>();
  cmd->Use = "merge [<number> | <url> | <branch>]";
  cmd->Long =
      "Merge a pull request on Vorna.\n\n"
      "--merge, --squash and --rebase choose the merge method; --method also takes rebase-merge,\n"
      "fast-forward-only and manually-merged. Without a method, vn uses the repository's default merge\n"
      "style. On a terminal, leaving out the method or --delete-branch asks for them, preselecting the\n"
      "repository's defaults. With --delete-branch, vn also deletes the local branch of the pull\n"
      "request, switching to the base branch first when it is checked out.\n\n"
      "--delete-branch deletes the head branch of a pull request from a fork too, when you can push\n"
      "to that fork: your own, or any as a site administrator. A fork you cannot push to keeps it.\n\n"
      "For a pull request merged outside Vorna, such as with git merge and git push, --method\n"
      "manually-merged --commit SHA marks it as merged by that commit of the base branch. The\n"
      "repository must allow it (vn repo edit --allow-manual-merge). Vorna does not check that the\n"
      "commit contains the pull request's changes.\n\n"
      "--admin merges although the branch protection is not met, if Vorna lets you bypass the branch\n"
      "protection. --match-head-commit SHA merges only while the head of the pull request is still that\n"
      "commit, so a push after you reviewed it is not merged unseen; otherwise vn exits with 6. Neither\n"
      "can be combined with --auto, as a scheduled merge does not keep them. --disable-auto cancels the\n"
      "merge that --auto scheduled, and merges nothing.";
  cmd->Example =
      "# Merge the pull request of the current branch with the repository's default style\n"
      "$ vn pr merge\n\n"
      "# Squash #13 and delete its branch\n"
      "$ vn pr merge 13 --squash --delete-branch\n\n"
      "# Merge once the checks pass, without prompts\n"
      "$ vn pr merge 13 --auto --yes\n\n"
      "# Merge only the commit that was reviewed, and cancel a scheduled merge\n"
      "$ vn pr merge 13 --squash --match-head-commit 4b825dc\n"
      "$ vn pr merge 13 --disable-auto\n\n"
      "# Mark #13 as merged by a commit pushed to the base branch outside Vorna\n"
      "$ vn pr merge 13 --method manually-merged --commit 4b825dc --delete-branch";
  // At most one argument; with none, mergeTarget looks for the pull request of the current branch.
  cmd->Args = usageArgs(cli::MaximumNArgs(1));
  cmd->ValidArgsFunction = firstArg(completePulls(app, "open"));
  enumFlag(*cmd, &o->method, "method", "", "", "Merge method (default: the repository's default merge style)",
           {"merge", "rebase", "rebase-merge", "squash", "fast-forward-only", "manually-merged"});
  auto& f = cmd->Flags();
  // The three shorthands set separate booleans, not the method itself, which lets checkMergeFlags
  // notice when more than one was chosen.
  f.BoolVar(&o->merge, "merge", "m", false, "Create a merge commit");
  f.BoolVar(&o->squash, "squash", "s", false, "Squash the commits into one commit and merge it");
  f.BoolVar(&o->rebase, "rebase", "r", false, "Rebase the commits onto the base branch");
  // The false here is not the effective default. mergePull asks whether the flag was given and
  // otherwise uses the repository's setting.
  f.BoolVar(&o->deleteBranch, "delete-branch", "d", false,
            "Delete the head branch on Vorna and locally after merging (default: the repository setting, on Vorna "
            "only)");
  f.BoolVar(&o->autoMerge, "auto", "", false, "Merge once the required checks succeed");
  f.StringVar(&o->subject, "subject", "t", "", "Merge commit subject");
  f.StringVar(&o->body, "body", "b", "", "Merge commit body");
  f.StringVar(&o->bodyFile, "body-file", "F", "", "Read the merge commit body from `file`, or - for stdin");
  f.BoolVar(&o->editor, "editor", "e", false, "Write the merge commit body in your editor");
  f.StringVar(&o->commit, "commit", "", "",
              "Commit `sha` on the base branch that merged the pull request outside Vorna (with --method "
              "manually-merged)");
  f.BoolVar(&o->admin, "admin", "", false,
            "Merge although the branch protection is not met, if Vorna lets you bypass the branch protection");
  f.StringVar(&o->matchHead, "match-head-commit", "", "",
              "Merge only if the head of the pull request is this commit `sha`");
  f.BoolVar(&o->disableAuto, "disable-auto", "", false, "Cancel the merge that --auto scheduled, and merge nothing");
  declare(*cmd, {.output = outputKind::fields, .writes = true, .confirms = true, .arguments = pullArguments(true)});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
