// The field kinds the forms are built from, over the toolkit's fields: they
// keep given text exactly when the person did not change it, validate what
// the field shows, and ask in line mode the program's own way.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/forms/forms.h"
#include "internal/platform/process/process.h"
#include "internal/terminal/command_line.h"
#include "internal/terminal/prompt/prompt.h"

namespace vn::terminal {

namespace forms = vn::platform::forms;

// A one-line field.
class lineInput : public forms::Input {
 public:
  lineInput(std::string title, std::string* value, bool optional);
  lineInput& Validate(Validator v);
  using forms::Input::Validate;
  vn::Error RunAccessible(forms::LineIO& io) override;

  std::string title;
  Validator validate;
  bool optional = false;
};

// A masked one-line field.
class secretInput : public forms::Input {
 public:
  secretInput(std::string title, std::string description, std::string* value, Validator v);
  vn::Error RunAccessible(forms::LineIO& io) override;

  std::string title;
  Validator validate;
};

// A multi-line field that takes line breaks and may open an editor.
class bodyText : public forms::Text {
 public:
  bodyText(std::string title, std::string* value);
  void Focus() override;
  vn::Error RunAccessible(forms::LineIO& io) override;
  forms::Cmd Update(const forms::Msg& m) override;
  void WithKeyMap(const forms::KeyMap& km) override;
  bodyText& Title(std::string t);
  bodyText& Validate(Validator v);
  using forms::Text::Validate;
  // Switches the field to an external editor whose files join `record` (no
  // change when the command line is unusable or TERM is "dumb").
  bodyText& withEditor(const std::string& command, std::shared_ptr<DraftRecord> record, const Context& ctx);

  // What the person has put in the field so far: in line mode the lines of
  // an answer still being typed, else the field's text; none while the text
  // is still the one the field was given.
  std::optional<std::string> typedText() const;
  // The draft kept of the typed text, with `body` as its text; an empty path
  // when none was kept.
  Draft kept(const std::string& body) const;

  std::string title;
  Validator validate;
  bool focused = false;
  forms::Binding newLine;
  // The editor command the editor key runs; empty: none.
  std::string editorCommand;
  // The text the field was given, and the draft of what was typed (see
  // DraftRecord).
  std::string given;
  std::shared_ptr<Draft> draft;

 private:
  // Line mode: the lines of the answer being typed, written by the task that
  // asks and read once the form has ended (see runAccessible).
  std::optional<std::string> typing_;
};

std::shared_ptr<lineInput> lineField(const std::string& title, std::string* value, bool optional);
template <class... V>
std::shared_ptr<lineInput> requiredLineField(const std::string& title, std::string* value, V... validators);
std::shared_ptr<lineInput> requiredLineFieldV(const std::string& title, std::string* value,
                                              std::vector<Validator> validators);
std::shared_ptr<lineInput> dueDateInput(const std::string& title, std::string* value);
std::shared_ptr<secretInput> secretField(const std::string& title, const std::string& description, std::string* value,
                                         Validator v);
std::shared_ptr<bodyText> bodyField(const std::string& title, std::string* value);
std::shared_ptr<forms::Select> singleSelect(const std::string& title, std::vector<forms::Option> options,
                                            std::string* value);
std::shared_ptr<forms::MultiSelect> multiSelect(const std::string& title, std::vector<forms::Option> options,
                                                std::vector<std::string>* values);

// One option of a choice over numeric identifiers.
struct IDOption {
  std::string Label;
  std::int64_t ID = 0;
};

namespace detail {
struct idStorage {
  explicit idStorage(const std::vector<std::int64_t>& ids);
  std::vector<std::string> chosen;
};
}  // namespace detail

// A multiple choice bound to a list of numeric identifiers.
class idMultiSelect : private detail::idStorage, public forms::MultiSelect {
 public:
  idMultiSelect(const std::vector<IDOption>& options, std::vector<std::int64_t>* ids);
  forms::Cmd Update(const forms::Msg& m) override;
  vn::Error RunAccessible(forms::LineIO& io) override;

 private:
  void sync();
  std::vector<std::int64_t>* ids_;
};
std::shared_ptr<idMultiSelect> multiSelectIDs(const std::string& title, const std::vector<IDOption>& options,
                                              std::vector<std::int64_t>* ids);

// "input cannot be empty" when the shown text is blank.
vn::Error notBlank(const std::string& text);

struct DueDate {
  std::chrono::sys_days Date{};
  bool Given = false;
};
// YYYY-MM-DD as midnight UTC; empty text is no date.
vn::Result<DueDate> parseDueDate(const std::string& text);

// The text as a one-line field shows it.
std::string inputText(const std::string& text);
// CR LF, then lone CR, become LF.
std::string lineBreaks(const std::string& text);
// The text as a body field gives it back unchanged.
std::string fieldText(const std::string& text);
// The title before editing when the answer is its shown form, else the
// answer trimmed.
std::string titleResult(const std::string& before, const std::string& answer);
// The edited body with unchanged lines restored to their form before.
std::string fieldResult(const std::string& before, const std::string& edited);

// Why a configured command failed: its start failure, "exit status N" or
// "signal: NAME"; none when it succeeded.
vn::Error commandFailure(const vn::Result<platform::process::Exit>& run);

// TERM names the dumb terminal.
bool termDumb();

template <class... V>
std::shared_ptr<lineInput> requiredLineField(const std::string& title, std::string* value, V... validators) {
  return requiredLineFieldV(title, value, std::vector<Validator>{Validator(validators)...});
}

}  // namespace vn::terminal
