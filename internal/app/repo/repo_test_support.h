// The repository command tests: a prompter that answers from scripts.
#pragma once

#include <string>
#include <vector>

#include "internal/terminal/prompt/form_types.h"
#include "internal/terminal/prompt/prompt.h"

namespace vn::app {

// Answers questions and the repository form from scripts.
class scriptedRepoPrompter : public terminal::Prompter, public terminal::RepoForm {
 public:
  // The reply to every ConfirmDefault question, whatever default the caller passes.
  bool confirm = true;
  std::vector<std::string> answers;  // for Ask, in order
  terminal::RepoFormValues values;
  // Logs Ask prompts, confirmation questions and the word "form" in the order they came. Questions
  // refused by AskText and SecretInput are not logged.
  std::vector<std::string> asked;
  terminal::RepoFormChoices shown;

  // Logs the prompt before looking for an answer, so a question beyond the script fails but still
  // shows up in asked. The validator is never run: a scripted answer is returned even if the real
  // prompt would reject it.
  vn::Result<std::string> Ask(const Context&, const std::string& prompt, const terminal::Validator&) override {
    asked.push_back(prompt);
    if (answers.empty()) return vn::Fail(errors::New("unexpected question " + prompt));
    auto a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  vn::Result<std::string> AskText(const Context&, const std::string& prompt, const std::string&) override {
    return vn::Fail(errors::New("unexpected question " + prompt));
  }
  vn::Result<bool> ConfirmDefault(const Context&, const std::string& question, bool) override {
    asked.push_back(question);
    return confirm;
  }
  vn::Result<std::string> SecretInput(const Context&, const std::string& prompt) override {
    return vn::Fail(errors::New("unexpected question " + prompt));
  }
  // Keeps the choices offered, so a test can inspect them after the command ends; a second form
  // overwrites the first.
  vn::Result<terminal::RepoFormValues> CreateRepo(const Context&, const terminal::RepoFormChoices& c) override {
    asked.push_back("form");
    shown = c;
    return values;
  }
};

}  // namespace vn::app
