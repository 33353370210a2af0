// The pull request forms: creation with its branch questions and "What's
// next?" menu, the review, the merge questions and the choice of a pull
// request to merge.
#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <utf8proc.h>

#include "internal/platform/text/text.h"
#include "internal/terminal/color.h"
#include "internal/terminal/prompt/fields.h"
#include "internal/terminal/prompt/form_parts.h"
#include "internal/terminal/prompt/prompt.h"
#include "internal/terminal/safe_writer.h"

namespace vn::terminal {

namespace {
// Pairs each merge method value with the label shown for it in MergeOptions. The value is what the
// form returns, so labels can be reworded freely, while a changed first column no longer matches
// the incoming method names.
constexpr std::pair<std::string_view, std::string_view> mergeMethodLabelRows[] = {
    {"merge", "Create a merge commit"},
    {"rebase", "Rebase and merge"},
    {"rebase-merge", "Rebase and create a merge commit"},
    {"squash", "Squash and merge"},
    {"fast-forward-only", "Fast-forward only"},
};
}  // namespace
// A view of the static array above, so it owns nothing. The constinit keyword makes the compiler
// reject any initialiser that would run at startup, so other translation units can read it during
// their own static initialisation.
constinit const std::span<const std::pair<std::string_view, std::string_view>> mergeMethodLabels = mergeMethodLabelRows;

namespace {

std::string trim(const std::string& s) { return std::string(text::TrimSpace(s)); }

// Upper-cases the first character of a word by Unicode rules.
std::string titleWord(const std::string& w) {
  // The reinterpret_cast only changes the character type; the length is passed because a word need
  // not end in a null byte for utf8proc.
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(w.data()),
                            static_cast<utf8proc_ssize_t>(w.size()), &cp);
  // An empty word gives 0 and malformed UTF-8 a negative error code; in both cases the word goes
  // back unchanged.
  if (n <= 0) return w;
  std::string out;
  text::AppendRune(out, static_cast<char32_t>(utf8proc_toupper(cp)));
  return out + w.substr(static_cast<std::size_t>(n));
}

// Lower-cases one code point at a time by Unicode rules, so the byte length of the result may
// differ from that of the input.
std::string lowerText(const std::string& s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    // A byte that starts no valid character is copied as it stands and stepped over singly, which
    // keeps the loop moving and loses no input.
    if (n <= 0) {
      out += s[i++];
      continue;
    }
    text::AppendRune(out, static_cast<char32_t>(utf8proc_tolower(cp)));
    i += static_cast<std::size_t>(n);
  }
  return out;
}

// The answers to the branch questions. The form fields write through pointers to these members, so
// the object must stay in place while a form built from it runs. CreatePull keeps one object for
// all its branch forms, and earlier answers carry over.
struct pullBranchFields {
  std::string base, headOwner, headBranch, topic;
  bool allowEdits = false, agit = false;

  // Builds new fields on each call, bound to the same members. When askAgit is false the AGit
  // question is left out and agit keeps its value, which CreatePull starts at false.
  forms::Group fields(bool askAgit) {
    forms::Group g;
    g.fields.push_back(requiredLineField("Base branch", &base));
    if (askAgit) {
      auto q = std::make_shared<forms::Confirm>(&agit);
      q->Title("Push through AGit (refs/for) instead of a branch of your own?");
      g.fields.push_back(q);
    }
    g.fields.push_back(lineField("Head repository owner:", &headOwner, true));
    g.fields.push_back(requiredLineField("Head branch", &headBranch));
    g.fields.push_back(lineField("AGit topic (when pushing through AGit):", &topic, true));
    auto edits = std::make_shared<forms::Confirm>(&allowEdits);
    edits->Title("Allow maintainers to push to the head branch?");
    g.fields.push_back(edits);
    return g;
  }

  // The head reference as submitted. With base owner "alice", owner "bob" and branch "fix" give
  // "bob:fix", while an empty owner or "alice" gives plain "fix". Under AGit the owner is ignored
  // and an empty branch becomes "HEAD".
  std::string head(const std::string& baseOwner) const {
    auto branch = trim(headBranch);
    auto owner = trim(headOwner);
    if (agit) return branch.empty() ? "HEAD" : branch;
    if (!owner.empty() && owner != baseOwner) return owner + ":" + branch;
    return branch;
  }

  std::string header(const std::string& repo, const std::string& baseOwner) const {
    auto line = fmt::format("Creating pull request for {} into {}", head(baseOwner), trim(base));
    if (!repo.empty()) line += " in " + repo;
    return line;
  }
};

}  // namespace

// Derives a title from a branch name: "bob:fix_login-page" loses everything up to the last colon
// and becomes "Fix Login Page". Lower-casing comes first, so "FIX-API" gives "Fix Api". An empty
// name gives an empty title.
std::string DefaultPullTitle(const std::string& branch) {
  auto colon = branch.rfind(':');
  std::string rest = colon == std::string::npos ? branch : branch.substr(colon + 1);
  std::replace(rest.begin(), rest.end(), '_', ' ');
  std::replace(rest.begin(), rest.end(), '-', ' ');
  std::vector<std::string> words;
  // Fields splits on runs of white space, so doubled or leading separators such as "--fix__it"
  // leave no empty words.
  for (const auto& w : text::Fields(lowerText(rest))) words.push_back(titleWord(std::string(w)));
  return text::Join(words, " ");
}

// Asks in a fixed order: branches if needed, then title and body, then the menu, which repeats
// until it is submitted, canceled or fails. Errors before the text is entered return an empty
// value; later ones return the partly filled values too, so the caller still receives the draft.
Partial<PullFormValues> FormPrompter::CreatePull(const Context& ctx, const PullFormChoices& c) {
  // Positional initialisation: the order must follow the members of pullBranchFields. The head
  // branch appears twice because it also seeds the AGit topic.
  pullBranchFields b{c.Base, c.HeadOwner, c.HeadBranch, c.HeadBranch, c.AllowMaintainerEdits, false};
  std::string body = c.Body;
  auto printHeader = [&] {
    if (Streams.ErrOut) (void)Streams.ErrOut->Write(SafeLine(b.header(c.Repo, c.BaseOwner)) + "\n");
  };
  // "main" into "main" counts as the same branch when the head owner is empty or equals the base
  // owner; with another owner it is a fork's branch and needs no question.
  bool sameBranch = trim(c.Base) == trim(c.HeadBranch) && (c.HeadOwner.empty() || c.HeadOwner == c.BaseOwner);
  if (trim(c.Base).empty() || trim(c.HeadBranch).empty() || sameBranch) {
    forms::Form branches({b.fields(!c.CanPush)});
    if (auto err = runForm(ctx, branches)) return {{}, err};
    // A body prepared for the original branches no longer fits once either has changed, so it is
    // built again for the chosen pair. This happens only before the text form; "Change branches"
    // in the later menu leaves title and body alone.
    if (c.SeedBody && (trim(b.base) != c.Base || trim(b.headBranch) != c.HeadBranch)) {
      auto seeded = c.SeedBody(ctx, trim(b.base), trim(b.headBranch));
      if (!seeded) return {{}, seeded.error()};
      body = *seeded;
    }
  }
  printHeader();

  issueFields f;
  // A supplied title holds only while the head branch is the supplied one; after a change the
  // title is derived from the new branch.
  f.title = (!c.Title.empty() && b.headBranch == c.HeadBranch) ? c.Title : DefaultPullTitle(b.headBranch);
  f.body = body;
  {
    forms::Form form({f.content(static_cast<bool>(c.EditBody))});
    if (auto err = runForm(ctx, form)) return {{}, err};
  }
  PullFormValues v;
  if (!c.EditBody) {
    v.Body = fieldResult(body, f.body);
    v.Draft = f.bodyInput->kept(v.Body);
  } else {
    auto [draft, err] = c.EditBody(ctx, body);
    v.Draft = draft;
    // If the editor fails, the starting body is returned along with whatever draft came back.
    v.Body = err ? body : draft.Body;
    if (err) return {std::move(v), err};
  }

  // The options are rebuilt on each pass because "Change branches" can switch AGit on or off, and
  // AGit removes both the draft and the metadata entries.
  for (;;) {
    std::vector<forms::Option> opts{{"Submit", "0"}};
    if (!b.agit) opts.push_back({"Submit as draft", "1"});
    // The metadata entry needs at least one list to choose from, in addition to push access and no
    // AGit.
    bool offered = !c.Assignees.empty() || !c.Milestones.empty() || !c.Labels.empty();
    if (c.CanPush && !b.agit && offered) opts.push_back({"Add metadata (assignees, labels, milestone, due date)", "2"});
    opts.push_back({"Change branches", "3"});
    opts.push_back({"Cancel", "4"});
    std::string next = "0";
    forms::Form menu({forms::Group{{singleSelect("What's next?", std::move(opts), &next)}}});
    if (auto err = runForm(ctx, menu)) return {std::move(v), err};
    // Canceling is reported as an error, with the values so that the draft goes along.
    if (next == "4") return {std::move(v), ErrCanceled};
    if (next == "2") {
      forms::Form meta(f.metadata(c.Assignees, c.Milestones, c.Labels));
      if (auto err = runForm(ctx, meta)) return {std::move(v), err};
      continue;
    }
    if (next == "3") {
      forms::Form branches({b.fields(!c.CanPush)});
      if (auto err = runForm(ctx, branches)) return {std::move(v), err};
      printHeader();
      continue;
    }
    v.AsDraft = next == "1";
    break;
  }
  v.Title = trim(f.title);
  v.Assignees = f.assignees;
  v.Milestone = f.milestoneID();
  v.Labels = f.labels;
  // The date is parsed only after submission, so a bad one ends the call with an error instead of
  // returning to the menu. Deadline is set only when a date was given.
  auto due = parseDueDate(f.deadline);
  if (!due) return {std::move(v), due.error()};
  if (due->Given) v.Deadline = due->Date;
  // Branch values are read here, after the loop, because the menu may have changed them since the
  // first form.
  v.Base = trim(b.base);
  v.Topic = trim(b.topic);
  v.Agit = b.agit;
  v.AllowMaintainerEdits = b.allowEdits;
  v.Head = b.head(c.BaseOwner);
  return {std::move(v), vn::Error()};
}

// Asks for the review type, then the body, then optionally for diff annotations. The type decides
// whether the body is required.
Partial<ReviewFormValues> FormPrompter::CreateReview(const Context& ctx, const ReviewFormChoices& c) {
  if (!c.Header.empty() && Streams.ErrOut) (void)Streams.ErrOut->Write(SafeLine(c.Header) + "\n");
  ReviewFormValues v;
  std::vector<forms::Option> types;
  if (c.Author) {
    types = {{"Comment", "COMMENT"}};
  } else {
    types = {{"Approve", "APPROVED"}, {"Request changes", "REQUEST_CHANGES"}, {"Comment", "COMMENT"}};
  }
  // Must be read before the options are moved into the form below.
  v.Event = types.front().value;
  {
    forms::Form form({forms::Group{{singleSelect("Review type:", std::move(types), &v.Event)}}});
    if (auto err = runForm(ctx, form)) return {std::move(v), err};
  }
  // A comment may leave the body blank when c.ReviewDiff could still supply inline comments or
  // c.Pending is set; the check at the end settles the first case.
  bool required = v.Event == "REQUEST_CHANGES" || (v.Event == "COMMENT" && !c.ReviewDiff && !c.Pending);
  v.Body = c.Body;
  {
    auto body = bodyField(required ? "Body (markdown, required):" : "Body (markdown, optional):", &v.Body);
    if (required) body->Validate([](const std::string& t) { return notBlank(t); });
    body->withEditor(c.Editor, Drafts, ctx);
    forms::Form form({forms::Group{{body}}});
    auto err = runForm(ctx, form);
    // Taken before the error check so that text typed into a form that was then canceled still
    // reaches the caller.
    v.Draft = body->kept(v.Body);
    if (err) return {std::move(v), err};
  }
  v.Body = trim(v.Body);
  if (c.ReviewDiff) {
    bool annotate = false;
    auto q = std::make_shared<forms::Confirm>(&annotate);
    q->Title("Annotate the diff in your editor?");
    forms::Form form({forms::Group{{q}}});
    if (auto err = runForm(ctx, form)) return {std::move(v), err};
    if (annotate) {
      auto comments = c.ReviewDiff(ctx);
      if (!comments)
        return {std::move(v), errors::WithCause("diff review failed: " + comments.error().Message(), comments.error())};
      v.Comments = std::move(*comments);
      auto n = v.Comments.size();
      std::string found = n == 1 ? "1 inline comment" : fmt::format("{} inline comments", n);
      if (Streams.ErrOut) (void)Streams.ErrOut->Write(fmt::format("Found {} in the annotated diff\n", found));
    }
  }
  // For example, a blank body followed by "no" to annotating ends here, unless c.Pending is set.
  if (v.Event == "COMMENT" && v.Body.empty() && v.Comments.empty() && !c.Pending)
    return {std::move(v), errors::New("a comment review needs a body or inline comments")};
  return {std::move(v), vn::Error()};
}

// Asks only what applies. With no methods and no branch it prints the header and returns the
// defaults from c without running a form.
vn::Result<MergeFormValues> FormPrompter::MergeOptions(const Context& ctx, const MergeFormChoices& c) {
  MergeFormValues v{c.Method, c.DeleteBranch};
  forms::Group g;
  if (!c.Methods.empty()) {
    std::vector<forms::Option> opts;
    for (const auto& m : c.Methods) {
      // A method missing from the table is shown under its own name; the option's value is m in
      // either case.
      std::string label = m;
      for (const auto& [name, text] : mergeMethodLabels)
        if (name == m) label = text;
      opts.push_back({label, m});
    }
    g.fields.push_back(singleSelect("Merge method:", std::move(opts), &v.Method));
  }
  if (!c.Branch.empty()) {
    auto q = std::make_shared<forms::Confirm>(&v.DeleteBranch);
    q->Title(SafeLine(fmt::format("Delete branch {} locally and on Vorna?", c.Branch)));
    g.fields.push_back(q);
  }
  if (!c.Header.empty() && Streams.ErrOut) (void)Streams.ErrOut->Write(SafeLine(c.Header) + "\n");
  if (g.fields.empty()) return v;
  forms::Form form({g});
  if (auto err = runForm(ctx, form)) return vn::Fail(err);
  return v;
}

vn::Result<std::int64_t> FormPrompter::SelectPull(const Context& ctx, const std::vector<MergePullChoice>& choices) {
  if (choices.empty()) return vn::Fail(errors::New("no open pull requests match the current branch"));
  std::vector<forms::Option> opts;
  for (const auto& p : choices)
    opts.push_back({SafeLine(fmt::format("#{} {} ({})", p.Number, p.Title, p.Head)), std::to_string(p.Number)});
  // Copied before opts is moved from on the next line.
  std::string value = opts.front().value;
  auto sel = singleSelect("Pull request to merge:", std::move(opts), &value);
  // Two rows more than there are choices, at most 12: 3 choices give 5, 10 or more give 12.
  sel->Height(std::min<int>(static_cast<int>(choices.size()) + 2, 12));
  forms::Form form({forms::Group{{sel}}});
  if (auto err = runForm(ctx, form)) return vn::Fail(err);
  auto n = text::ParseInt(value, 10, 64);
  if (!n) return vn::Fail(n.error());
  return *n;
}

}  // namespace vn::terminal
