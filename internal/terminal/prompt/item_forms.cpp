// One-page forms that review a label, a milestone or a release before the
// command sends it.
#include <string>

#include "internal/platform/text/text.h"
#include "internal/terminal/prompt/fields.h"
#include "internal/terminal/prompt/form_parts.h"
#include "internal/terminal/prompt/prompt.h"
#include "internal/terminal/safe_writer.h"

namespace vn::terminal {

// The fields edit the copy v while given stays untouched, because the results are worked out at
// the end by comparing the two.
vn::Result<LabelFormValues> FormPrompter::EditLabel(const Context& ctx, const std::string& heading,
                                                    const LabelFormValues& given, const TextValidator& color) {
  auto v = given;
  auto colorField = lineField("Color (hex, e.g. d73a4a):", &v.Color, false);
  // A separate copy of the colour before editing. The field writes into v.Color, and the check
  // needs the value that an empty answer would keep.
  const std::string current = given.Color;
  colorField->Validate([current, color](const std::string& answer) -> vn::Error {
    if (auto err = notBlank(answer.empty() ? inputText(current) : answer)) return err;
    // Without a checker any colour that is not blank is accepted.
    if (!color) return vn::Error();
    return color(std::string(text::TrimSpace(answer.empty() ? current : answer)));
  });
  forms::Form form({forms::Group{{requiredLineField("Label name", &v.Name), colorField,
                                  lineField("Description (optional):", &v.Description, true)}}});
  if (auto err = runHeaded(*this, ctx, heading, form)) return vn::Fail(err);
  // titleResult receives the old and the new text, so an unchanged value keeps its exact bytes,
  // such as a trailing tab in a name.
  return LabelFormValues{titleResult(given.Name, v.Name), titleResult(given.Color, v.Color),
                         titleResult(given.Description, v.Description)};
}

vn::Result<MilestoneFormValues> FormPrompter::EditMilestone(const Context& ctx, const std::string& heading,
                                                            const MilestoneFormValues& given) {
  auto v = given;
  // The date is edited as text such as 2026-03-01 and parsed again after the form, so an existing
  // deadline passes through dateText and parseDueDate even when it is kept.
  std::string due = given.Deadline ? dateText(*given.Deadline) : std::string();
  auto description = bodyField("Milestone description (markdown):", &v.Description);
  description->withEditor(given.Editor, Drafts, ctx);
  forms::Form form({forms::Group{
      {requiredLineField("Milestone title", &v.Title), description, dueDateInput("Milestone deadline:", &due)}}});
  if (auto err = runHeaded(*this, ctx, heading, form)) return vn::Fail(err);
  MilestoneFormValues out;
  out.Title = titleResult(given.Title, v.Title);
  out.Description = fieldResult(given.Description, v.Description);
  auto parsed = parseDueDate(due);
  if (!parsed) return vn::Fail(parsed.error());
  // Deadline stays unset when the answer holds no date, whether the field was empty from the start
  // or has been cleared.
  if (parsed->Given) out.Deadline = parsed->Date;
  return out;
}

vn::Result<ReleaseFormValues> FormPrompter::EditRelease(const Context& ctx, const std::string& heading,
                                                        const ReleaseFormValues& given) {
  auto v = given;
  auto notes = bodyField("Release notes (markdown):", &v.Notes);
  // Hands the prompter's Drafts to the field along with the editor and the context, so this has to
  // be done before the form runs.
  notes->withEditor(given.Editor, Drafts, ctx);
  auto draft = std::make_shared<forms::Confirm>(&v.Draft);
  draft->Title("Save as a draft?");
  auto pre = std::make_shared<forms::Confirm>(&v.Prerelease);
  pre->Title("Mark as a prerelease?");
  forms::Form form({forms::Group{{
      requiredLineField("Tag", &v.Tag),
      lineField("Title (empty uses the tag):", &v.Title, true),
      notes,
      lineField("Target branch or commit, for a new tag (empty uses the default branch):", &v.Target, true),
      draft,
      pre,
  }}});
  if (auto err = runHeaded(*this, ctx, heading, form)) return vn::Fail(err);
  ReleaseFormValues out;
  out.Tag = titleResult(given.Tag, v.Tag);
  out.Title = titleResult(given.Title, v.Title);
  out.Notes = fieldResult(given.Notes, v.Notes);
  out.Target = titleResult(given.Target, v.Target);
  // The two yes/no answers were written straight into v and need no comparison with the old
  // values, unlike the texts above.
  out.Draft = v.Draft;
  out.Prerelease = v.Prerelease;
  out.Editor = given.Editor;
  return out;
}

namespace {

// The label is cleaned for the screen, but the value stays raw, so a name with control characters
// is returned exactly as it was passed in.
std::vector<forms::Option> safeOptions(const std::vector<std::string>& names) {
  std::vector<forms::Option> out;
  for (const auto& n : names) out.push_back({SafeLine(n), n});
  return out;
}

}  // namespace

// Asks in two pages, because the license and .gitignore questions depend on the README answer from
// the first. An error on either page returns only the error, without the answers collected so far.
vn::Result<RepoFormValues> FormPrompter::CreateRepo(const Context& ctx, const RepoFormChoices& c) {
  RepoFormValues v;
  std::vector<std::shared_ptr<forms::Field>> first;
  if (c.Owners.size() > 1) {
    // Preselects the first owner when there are several. A single owner is used without a
    // question, and an empty list leaves Owner unset.
    v.Owner = c.Owners.front();
    first.push_back(singleSelect("Owner:", safeOptions(c.Owners), &v.Owner));
  } else if (c.Owners.size() == 1) {
    v.Owner = c.Owners.front();
  }
  first.push_back(requiredLineField("Repository name", &v.Name, c.ValidateName));
  auto description = lineField("Description:", &v.Description, true);
  if (c.ValidateDescription) {
    // The checker is copied into the closure and receives the trimmed description, the same text
    // that is stored after the form.
    auto check = c.ValidateDescription;
    description->Validate([check](const std::string& answer) { return check(std::string(text::TrimSpace(answer))); });
  }
  first.push_back(description);
  // The select writes text, so the choice goes through this string and is turned into Private once
  // the page has finished.
  std::string visibility = "false";
  first.push_back(singleSelect("Visibility:", {{"Public", "false"}, {"Private", "true"}}, &visibility));
  auto init = std::make_shared<forms::Confirm>(&v.AutoInit);
  init->Title("Add a README, license and .gitignore?");
  first.push_back(init);
  {
    forms::Form form({forms::Group{first}});
    if (auto err = runForm(ctx, form)) return vn::Fail(err);
  }
  v.Private = visibility == "true";
  // Trimmed here because the field may hold the answer with its outer spaces: "  proj  " is stored
  // as "proj".
  v.Name = std::string(text::TrimSpace(v.Name));
  v.Description = std::string(text::TrimSpace(v.Description));

  std::vector<std::shared_ptr<forms::Field>> second;
  if (v.AutoInit && !c.Licenses.empty()) {
    auto opts = safeOptions(c.Licenses);
    // Put in front so that declining is row 1; a single license "mit" gives the rows [none], mit.
    opts.insert(opts.begin(), forms::Option{"[none]", ""});
    second.push_back(singleSelect("License:", std::move(opts), &v.License));
  }
  if (v.AutoInit && !c.Gitignores.empty())
    second.push_back(multiSelect(".gitignore templates:", safeOptions(c.Gitignores), &v.Gitignores));
  // Asked in every case, so the second page has a field even when no repository files are wanted.
  auto clone = std::make_shared<forms::Confirm>(&v.Clone);
  clone->Title("Clone the new repository into the current directory?");
  second.push_back(clone);
  forms::Form form({forms::Group{second}});
  if (auto err = runForm(ctx, form)) return vn::Fail(err);
  return v;
}

}  // namespace vn::terminal
