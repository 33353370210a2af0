// The prompter: every question the program asks at the terminal.
//
// Each question is a small form of the forms toolkit, drawn on standard error
// and read from standard input; with TERM=dumb the same form is asked line by
// line (line mode). The prompter never decides whether asking is allowed:
// RequireInput and ConfirmAction take the facts and apply the rule.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/platform/forms/forms.h"
#include "internal/terminal/prompt/drafts.h"
#include "internal/terminal/prompt/form_types.h"
#include "internal/terminal/streams.h"

namespace vn::terminal {

using Validator = std::function<vn::Error(const std::string&)>;

class Prompter {
 public:
  virtual ~Prompter() = default;
  // One line; the validator (may be empty) and the result see the answer
  // without surrounding white space.
  virtual vn::Result<std::string> Ask(const Context& ctx, const std::string& prompt, const Validator& validate) = 0;
  // One line for an optional value: as Ask, and in line mode "-" leaves the
  // value empty.
  virtual vn::Result<std::string> AskOptional(const Context& ctx, const std::string& prompt);
  // A multi-line text starting from `current`; unchanged lines come back as
  // they were given.
  virtual vn::Result<std::string> AskText(const Context& ctx, const std::string& prompt,
                                          const std::string& current) = 0;
  // AskText with the private draft that holds the answer (no path when
  // none does); after a failed question the draft of what was typed, if any.
  virtual DraftResult AskTextDraft(const Context& ctx, const std::string& prompt, const std::string& current);
  virtual vn::Result<bool> ConfirmDefault(const Context& ctx, const std::string& question, bool defaultYes) = 0;
  // Masked input, returned as typed.
  virtual vn::Result<std::string> SecretInput(const Context& ctx, const std::string& prompt) = 0;
};

struct Choice {
  std::string Label;
  std::string Value;
};

class Chooser {
 public:
  virtual ~Chooser() = default;
  virtual vn::Result<std::string> Choose(const Context& ctx, const std::string& title,
                                         const std::vector<Choice>& choices, const std::string& defaultValue) = 0;
};

// What the login command leaves to the person.
struct LoginQuestions {
  bool Host = false;
  bool Method = false;
  bool Store = false;
  bool SetupGit = false;
  // Checks and normalises a typed instance address.
  std::function<vn::Result<std::string>(const std::string&)> ResolveHost;
  // The text under the token question: where to create a token.
  std::function<std::string(const std::string&)> TokenHint;
  // Why the system keyring cannot keep the token here; when set, the store
  // question offers the private file alone and says why.
  std::string KeyringProblem;
};

struct LoginAnswers {
  std::string Host;
  std::string Method;  // "token", "oauth" or "ssh-key"
  std::string Token;
  std::string SSHKey;
  std::string Store;  // "keyring" or "file"
  bool SetupGit = false;
};

class LoginForm {
 public:
  virtual ~LoginForm() = default;
  virtual vn::Error Login(const Context& ctx, const LoginQuestions& q, LoginAnswers* answers) = 0;
};

// A leading "~/" replaced by the home directory (cleaned); other paths, and
// every path when there is no home directory, unchanged.
std::string ExpandHome(const std::string& path);

struct WindowSize {
  int Width = 0;
  int Height = 0;
};

class FormPrompter : public Prompter,
                     public Chooser,
                     public LoginForm,
                     public IssueForm,
                     public IssueEditForm,
                     public PullForm,
                     public ReviewForm,
                     public MergeForm,
                     public MilestoneForm,
                     public ReleaseForm,
                     public RepoForm,
                     public LabelForm {
 public:
  explicit FormPrompter(terminal::Streams streams,
                        std::shared_ptr<DraftRecord> drafts = std::make_shared<DraftRecord>())
      : Streams(std::move(streams)), Drafts(std::move(drafts)) {}

  vn::Result<std::string> Ask(const Context& ctx, const std::string& prompt, const Validator& validate) override;
  vn::Result<std::string> AskOptional(const Context& ctx, const std::string& prompt) override;
  vn::Result<std::string> AskText(const Context& ctx, const std::string& prompt, const std::string& current) override;
  DraftResult AskTextDraft(const Context& ctx, const std::string& prompt, const std::string& current) override;
  vn::Result<bool> ConfirmDefault(const Context& ctx, const std::string& question, bool defaultYes) override;
  vn::Result<std::string> SecretInput(const Context& ctx, const std::string& prompt) override;
  vn::Result<std::string> Choose(const Context& ctx, const std::string& title, const std::vector<Choice>& choices,
                                 const std::string& defaultValue) override;
  vn::Error Login(const Context& ctx, const LoginQuestions& q, LoginAnswers* answers) override;

  // The forms (issue_forms.cpp, item_forms.cpp, repo_form.cpp, pull_forms.cpp).
  Partial<IssueFormValues> CreateIssue(const Context& ctx, const IssueFormChoices& c) override;
  Partial<IssueEditFormValues> EditIssue(const Context& ctx, const IssueEditFormChoices& c) override;
  Partial<PullFormValues> CreatePull(const Context& ctx, const PullFormChoices& c) override;
  Partial<ReviewFormValues> CreateReview(const Context& ctx, const ReviewFormChoices& c) override;
  vn::Result<MergeFormValues> MergeOptions(const Context& ctx, const MergeFormChoices& c) override;
  vn::Result<std::int64_t> SelectPull(const Context& ctx, const std::vector<MergePullChoice>& choices) override;
  vn::Result<MilestoneFormValues> EditMilestone(const Context& ctx, const std::string& heading,
                                                const MilestoneFormValues& v) override;
  vn::Result<ReleaseFormValues> EditRelease(const Context& ctx, const std::string& heading,
                                            const ReleaseFormValues& v) override;
  vn::Result<RepoFormValues> CreateRepo(const Context& ctx, const RepoFormChoices& c) override;
  vn::Result<LabelFormValues> EditLabel(const Context& ctx, const std::string& heading, const LabelFormValues& v,
                                        const TextValidator& color) override;
  // The issue create flow after the template step.
  Partial<IssueFormValues> collectIssueProperties(const Context& ctx, const std::string& title, const std::string& body,
                                                  const IssueFormChoices& c);

  // Runs one form: the size check, the key filter, colour, then full screen
  // or line mode; the outcome mapped by promptError.
  vn::Error runForm(const Context& ctx, platform::forms::Form& form) const;
  // Line mode of runForm.
  vn::Error runAccessible(const Context& ctx, platform::forms::Form& form, platform::forms::Writer& out) const;

  terminal::Streams Streams;
  // The run's drafts: what was typed into long-text fields is kept there
  // until the command ends.
  std::shared_ptr<DraftRecord> Drafts;
  // Whether colour is on for standard error; may be empty.
  std::function<bool()> Color;
  // The terminal's size; may be empty (then standard error's is probed).
  std::function<vn::Result<WindowSize>()> size;
};

// The error mapping of every form: an ended context wins, a user abort is
// ErrCanceled, anything else passes.
vn::Error promptError(const Context& ctx, const vn::Error& err);

// Echo off on a terminal descriptor (line editing stays on); returns the
// function that puts the saved settings back.
vn::Result<std::function<void()>> hideInput(int fd);

// One line of input read a byte at a time: the line (with its line feed) and
// whether the input ended. A line holding only ESC ends the input too.
std::pair<std::string, bool> readLine(Reader& in);

// One confirmation question.
struct Confirmation {
  std::string Prompt;
  bool DefaultYes = false;
  // A word the person must type; empty for a yes/no question.
  std::string Typed;
  // The purpose the refusal names when nothing can be asked.
  std::string NonTTY;
  // The flag the refusal suggests; empty means "--yes".
  std::string Rerun;
};

// Whether asking is allowed.
bool promptingAllowed(const terminal::Streams& s, bool promptEnabled, bool noInput, bool jsonAsked, bool interactive);

// Asks for a missing required value, or returns `usageErr` (with exit code 2)
// when nothing can be asked. The result says whether a question was put.
vn::Result<bool> RequireInput(const Context& ctx, std::string* value, const std::string& label,
                              const Validator& validate, const vn::Error& usageErr, const terminal::Streams& s,
                              bool promptEnabled, bool noInput, bool jsonAsked, bool interactive, Prompter& p);

// Asks for, or refuses, a confirmation. No error means go ahead.
vn::Error ConfirmAction(const Context& ctx, const Confirmation& c, bool yes, bool promptEnabled, bool noInput,
                        bool jsonAsked, bool interactive, Prompter& p, const terminal::Streams& s);

// The refusal text's purpose, derived from a confirmation ("" for none).
std::string confirmPurpose(const Confirmation& c);

// Words of a label lower-cased unless already all upper case.
std::string lowerWords(const std::string& text);

// `noun "name"` for one item, `N nouns ("a", "b")` otherwise.
template <class T, class NameFn>
std::string selectionSubject(const std::string& noun, const std::vector<T>& items, NameFn name);
std::string selectionSubjectOf(const std::string& noun, const std::vector<std::string>& names);

template <class T, class NameFn>
std::string selectionSubject(const std::string& noun, const std::vector<T>& items, NameFn name) {
  std::vector<std::string> names;
  names.reserve(items.size());
  for (const auto& it : items) names.push_back(name(it));
  return selectionSubjectOf(noun, names);
}

}  // namespace vn::terminal
