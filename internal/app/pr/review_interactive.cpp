// The interactive review: the review form, with inline comments written in
// an annotated copy of the diff in the editor.
#include <fmt/format.h>

#include <thread>

#include "internal/app/frame/dependencies.h"
#include "internal/app/pr/diff_review.h"
#include "internal/app/pr/pr.h"
#include "internal/app/pr/review.h"
#include "internal/platform/text/text.h"
#include "internal/settings/snapshot.h"
#include "internal/terminal/output/format.h"

namespace vn::app {

namespace {

// Opens the annotated diff in the editor and reads the comments back.
Result<std::vector<terminal::ReviewCommentDraft>> reviewDiffFile(commandEnv& env, const std::string& path,
                                                                 const std::string& written, std::string_view diff,
                                                                 std::int64_t number) {
  // The preferences supply the editor command, so failing to read them ends the step before
  // anything opens.
  auto prefs = env.preferences();
  if (!prefs) return Fail(prefs.error());
  // Read through the editor's one door: what the editor left in the file's
  // place is refused, never read.
  auto [edited, editErr] = env.editor().EditPath(env.ctx(), prefs->Editor, path, written);
  if (editErr) return Fail(editErr);
  // Both texts are needed: the comments are found by setting the edited file against the one that
  // was written.
  auto drafts = parseDiffComments(written, edited.Body);
  if (!drafts) return Fail(drafts.error());
  // Built for checking only; the drafts themselves are returned, and reviewInteractively converts
  // them again when it submits.
  std::vector<services::InlineComment> comments;
  for (const auto& d : *drafts) {
    services::InlineComment c{d.Path, d.Body, d.OldLine, d.NewLine};
    if (Error err = c.Validate()) return Fail(err);
    comments.push_back(std::move(c));
  }
  if (Error err = checkDiffComments(diff, number, comments)) return Fail(err);
  return drafts;
}

// The diff and the existing comments, read side by side, written to the
// annotated file (one of the run's drafts) and edited.
Result<std::vector<terminal::ReviewCommentDraft>> collectDiffReviewComments(commandEnv& env, std::int64_t number,
                                                                            const target& t) {
  // A context of its own lets a failed diff stop the loader without cancelling the whole run.
  auto [child, cancel] = WithCancel(env.ctx());
  std::vector<services::ReviewComment> existing;
  // Failures in here are dropped on purpose: existing stays empty and the diff can still be
  // annotated, just without the earlier comments.
  std::jthread loader([&, ctx = child] {
    auto reviews = reviewsOf(t).All(ctx, number);
    if (!reviews) return;
    auto comments = reviewsOf(t).reviewComments(ctx, number, *reviews, true);
    if (comments) existing = std::move(*comments);
  });
  auto diff = pullDiffText(child, t, number);
  // Cancelled before the join, so that a failed diff doesn't wait for the loader's requests to run
  // their course.
  if (!diff) cancel();
  // The loader writes to existing without a lock, so the join has to come before saveDiffReview
  // reads it.
  loader.join();
  cancel();
  if (!diff) return Fail(diff.error());
  auto saved = saveDiffReview(env.drafts(), number, t.Repo, *diff, existing);
  if (!saved) return Fail(saved.error());
  return reviewDiffFile(env, saved->first, saved->second, *diff, number);
}

}  // namespace

Error reviewInteractively(commandEnv& env, const std::vector<std::string>& args) {
  target t;
  auto [number, err] = env.pullNumber(args, false, t);
  if (err) return err;
  auto pull = pullsOf(t).View(env.ctx(), number);
  if (!pull) return pull.error();
  auto prefs = env.preferences();
  if (!prefs) return prefs.error();
  auto pending = pendingReview(env.ctx(), t, number);
  if (!pending) return pending.error();
  auto login = t.login();

  terminal::ReviewFormChoices choices;
  choices.Header = fmt::format("Reviewing #{} {} ({} → {}) in {}", number, text::Quote(pull->Title),
                               terminal::pullHead(t.Repo, pull->Head, pull->HeadRepo, pull->Number), pull->Base,
                               t.Repo);
  // Letter case is ignored, and an unknown or empty login counts as not being the author.
  choices.Author = login && !login->empty() && text::EqualFold(*login, pull->Author);
  choices.Editor = prefs->Editor;
  if (!choices.Editor.empty()) {
    // Offered only when an editor is set. The function refers to locals of this call, so it must
    // not be kept beyond it.
    choices.ReviewDiff = [&](const Context&) -> Result<std::vector<terminal::ReviewCommentDraft>> {
      return collectDiffReviewComments(env, number, t);
    };
  }
  // A pending review with neither body nor inline comments has nothing to publish and isn't
  // announced to the form.
  choices.Pending = *pending && (!text::TrimSpace((*pending)->Body).empty() || (*pending)->CommentsCount > 0);

  // Used without a null test: reviewCreate comes here only after finding a form.
  auto* form = env.form<terminal::ReviewForm>();
  auto [values, formErr] = form->CreateReview(env.ctx(), choices);
  // From here on errors are collected instead of returned, so that every failure, a declined
  // question included, passes the one place that saves the typed text.
  Error failed = formErr;
  // Holds a placeholder error until submitReview replaces it; the report at the end is reached
  // only with a real review.
  Result<services::Review> review = Fail(errors::New("not submitted"));
  std::string body = values.Body;
  if (!failed) {
    terminal::Confirmation c;
    c.Prompt = fmt::format("Submit {} for #{}?", reviewNoun(values.Event), number);
    c.DefaultYes = true;
    failed = env.confirm(c);
  }
  if (!failed) failed = foldPendingReview(env, number, values.Event, *pending, t);
  if (!failed) {
    // A body left blank keeps the pending review's, and since the two are then equal, no
    // replacement warning follows.
    if (text::TrimSpace(body).empty() && *pending) body = (*pending)->Body;
    services::ReviewOptions opts{values.Event, body, "", {}};
    for (const auto& d : values.Comments) opts.Comments.push_back({d.Path, d.Body, d.OldLine, d.NewLine});
    review = submitReview(env.ctx(), t, number, *pending, opts);
    if (!review) failed = review.error();
  }
  if (failed) {
    // Saves what the user typed unless a draft file already holds it. It takes values.Body, not
    // body, which may by now be the pending review's text.
    if (values.Draft.Path.empty()) env.keepDraft(values.Body);
    return failed;
  }
  warnReplacedPendingBody(env, *pending, body);
  return reportReview(env, t, *pull, *review);
}

}  // namespace vn::app
