/*
 * Supplies form fields for one-line text, secrets, longer bodies and choices, with the text
 * conversions they rely on. Stored text is turned into a displayable form, and after editing
 * titleResult and fieldResult map the answer back, so that what the person left alone keeps its
 * original bytes. The fields wrap the forms widgets and write through pointers the caller owns, so
 * those targets must outlive the field. Besides the interactive path through Update, the input
 * fields and the ID list have a RunAccessible path that asks through plain lines on a LineIO. Code
 * that changes the value behind a widget there calls load() or sync() afterwards to bring the two
 * copies back in step.
 */
#include "internal/terminal/prompt/fields.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <map>

#include "internal/platform/text/text.h"
#include "internal/terminal/prompt/editor.h"
#include "internal/terminal/safe_writer.h"

namespace vn::terminal {

namespace {

std::string trim(std::string_view s) { return std::string(text::TrimSpace(s)); }

// Covers the C0 controls, DEL and the C1 range, so ESC (0x1b) counts as a control. Tab, CR and LF
// do too, which is why callers deal with those before they ask.
bool isControl(char32_t r) { return r < 0x20 || (r >= 0x7f && r <= 0x9f); }

// Removes a whole run of trailing CR and LF, in whatever order, and leaves those inside the string
// alone.
std::string stripCR(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

}  // namespace

// Text functions --------------------------------------------------------------------

std::string inputText(const std::string& t) {
  // Tab, CR and LF become one space apiece, so "a\r\nb" gives "a  b" with two spaces. Other
  // controls and undecodable input vanish without a space.
  std::string out;
  std::string_view s(t);
  while (!s.empty()) {
    auto r = text::DecodeRune(s);
    s.remove_prefix(static_cast<std::size_t>(r.size));
    if (r.r == '\t' || r.r == '\r' || r.r == '\n') {
      out += ' ';
      continue;
    }
    if (r.r == text::RuneError || isControl(r.r)) continue;
    text::AppendRune(out, r.r);
  }
  return out;
}

// CRLF counts as one break and a lone CR as another: "a\r\nb\rc" becomes "a\nb\nc". The result is
// never longer than the input, so one reserve is enough.
std::string lineBreaks(const std::string& t) {
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r') {
      out += '\n';
      if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
      continue;
    }
    out += t[i];
  }
  return out;
}

std::string fieldText(const std::string& t) {
  std::string lb = lineBreaks(t);
  std::string out;
  // The view points into lb, so lb has to stay a named local for as long as the loop runs.
  std::string_view s(lb);
  while (!s.empty()) {
    auto r = text::DecodeRune(s);
    s.remove_prefix(static_cast<std::size_t>(r.size));
    if (r.r == '\t') {
      out += "    ";
      continue;
    }
    if (r.r == '\n') {
      out += '\n';
      continue;
    }
    if (r.r == text::RuneError || isControl(r.r)) continue;
    text::AppendRune(out, r.r);
  }
  return out;
}

// An answer equal to the displayed form counts as untouched: for a stored "a\tb" the field shows
// "a b", and getting "a b" back returns "a\tb". An answer that differs is trimmed; an untouched
// one keeps even its outer spaces.
std::string titleResult(const std::string& before, const std::string& answer) {
  if (answer == before || answer == inputText(before)) return before;
  return trim(answer);
}

// Undoes the display conversion line by line, so that editing one line does not rewrite the
// others. With before "a\tb\r\nc" and edited "a    b\nd", the first line matches its displayed
// form and becomes "a\tb" again, "d" stays as typed, and the result is "a\tb\r\nd".
std::string fieldResult(const std::string& before, const std::string& edited) {
  if (edited == fieldText(before)) return before;
  std::vector<std::string> o = text::Split(lineBreaks(before), "\n");
  std::vector<std::string> e = text::Split(edited, "\n");
  std::vector<std::string> shown;
  std::map<std::string, std::size_t> lookup;
  for (std::size_t i = 0; i < o.size(); ++i) {
    shown.push_back(fieldText(o[i]));
    // emplace keeps the first index when several originals look the same on screen.
    lookup.emplace(shown.back(), i);
  }
  // The search moves forward only, so repeated lines that look alike are paired with successive
  // originals instead of all taking the first one.
  std::size_t cursor = 0;
  for (auto& line : e) {
    bool found = false;
    for (std::size_t j = cursor; j < o.size(); ++j) {
      if (shown[j] == line) {
        line = o[j];
        cursor = j + 1;
        found = true;
        break;
      }
    }
    if (found) continue;
    // A line not found after the cursor may have been moved up or copied, so it is looked up among
    // all originals. A line matching none of them stays as edited.
    if (auto it = lookup.find(line); it != lookup.end()) line = o[it->second];
  }
  // One CRLF anywhere in the old text makes the whole result use CRLF; edited was split on LF
  // alone.
  return text::Join(e, before.find("\r\n") != std::string::npos ? "\r\n" : "\n");
}

// Judges what would remain after inputText, so text made only of control characters is blank as
// well.
vn::Error notBlank(const std::string& t) {
  if (trim(inputText(t)).empty()) return errors::New("input cannot be empty");
  return vn::Error();
}

// Blank text is a valid answer and gives a default DueDate. The length, dash and digit checks come
// first so that std::stoi only ever sees digits; ok() then rejects dates the calendar lacks, so
// "2024-02-30" passes the digit check and still fails.
vn::Result<DueDate> parseDueDate(const std::string& t) {
  std::string s = trim(t);
  if (s.empty()) return DueDate{};
  auto bad = [] { return Fail(errors::New("use YYYY-MM-DD")); };
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return bad();
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return bad();
  int y = std::stoi(s.substr(0, 4));
  unsigned m = static_cast<unsigned>(std::stoi(s.substr(5, 2)));
  unsigned d = static_cast<unsigned>(std::stoi(s.substr(8, 2)));
  std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  if (!ymd.ok()) return bad();
  return DueDate{std::chrono::sys_days(ymd), true};
}

// lineInput ------------------------------------------------------------------------------

lineInput::lineInput(std::string t, std::string* value, bool opt)
    : forms::Input(value), title(std::move(t)), optional(opt) {
  forms::Input::Title(title);
}

// Keeps its own copy because RunAccessible swaps the base validator for a wrapper and has to put
// this one back.
lineInput& lineInput::Validate(Validator v) {
  validate = v;
  forms::Input::Validate(std::move(v));
  return *this;
}

vn::Error lineInput::RunAccessible(forms::LineIO& io) {
  // The current value goes into the question, before a final colon if there is one: title "Name:"
  // with value "x" asks "Name [x]:" for a field that is not optional. A blank value adds no
  // bracket.
  std::string c = trim(SafeLine(*value_));
  std::string question = title;
  if (!c.empty()) {
    std::string bracket = optional ? c + fmt::format("; {} clears", text::Quote("-")) : c;
    if (text::HasSuffix(title, ":")) question = title.substr(0, title.size() - 1) + " [" + bracket + "]:";
    else question = title + " [" + bracket + "]";
  }
  std::string lastTyped;
  bool opt = optional;
  Validator v = validate;
  forms::Input::Title(question);
  // The wrapper notes the raw line and lets "-" past the validator of an optional field, as there
  // it means clearing the value. It holds a reference to the local lastTyped, so it must not stay
  // installed after this call.
  forms::Input::Validate([opt, v, &lastTyped](const std::string& line) -> vn::Error {
    lastTyped = line;
    if (opt && trim(line) == "-") return vn::Error();
    return v ? v(line) : vn::Error();
  });
  vn::Error err = forms::Input::RunAccessible(io);
  // Title and validator are restored before the error check, so a failed read leaves the field as
  // it was too.
  forms::Input::Title(title);
  forms::Input::Validate(validate);
  if (err) return err;
  if (optional && trim(lastTyped) == "-") {
    value_->clear();
    load();
  }
  return vn::Error();
}

std::shared_ptr<lineInput> lineField(const std::string& title, std::string* value, bool optional) {
  return std::make_shared<lineInput>(title, value, optional);
}

std::shared_ptr<lineInput> requiredLineFieldV(const std::string& title, std::string* value,
                                              std::vector<Validator> validators) {
  auto f = std::make_shared<lineInput>(title + " (required):", value, false);
  f->Validate([value, validators](const std::string& answer) -> vn::Error {
    // An empty answer stands for the current value, so that value is what gets checked. An answer
    // of spaces is not empty and fails notBlank, even when a value exists.
    std::string a = answer.empty() ? inputText(*value) : answer;
    if (vn::Error e = notBlank(a)) return e;
    for (const auto& v : validators) {
      if (!v) continue;
      // Validators get the trimmed text, run in order and stop at the first error; null entries
      // are skipped.
      if (vn::Error e = v(trim(a))) return e;
    }
    return vn::Error();
  });
  return f;
}

// The date may be left out, since parseDueDate accepts blank text. The limit of 10 is the length
// of YYYY-MM-DD.
std::shared_ptr<lineInput> dueDateInput(const std::string& title, std::string* value) {
  auto f = std::make_shared<lineInput>(title, value, true);
  f->Placeholder("YYYY-MM-DD").CharLimit(10);
  f->Validate([](const std::string& s) -> vn::Error {
    auto r = parseDueDate(s);
    return r ? vn::Error() : r.error();
  });
  return f;
}

// secretInput --------------------------------------------------------------------------------

secretInput::secretInput(std::string t, std::string description, std::string* value, Validator v)
    : forms::Input(value), title(std::move(t)), validate(v) {
  forms::Input::Title(title);
  Description(std::move(description));
  EchoMode(Echo::Password);
  if (v) forms::Input::Validate(std::move(v));
}

vn::Error secretInput::RunAccessible(forms::LineIO& io) {
  for (;;) {
    if (vn::Error e = io.Print(SafeLine(title) + " ")) return e;
    std::function<void()> restore;
    if (int fd = io.In().Fd(); fd >= 0) {
      if (auto r = hideInput(fd)) restore = *r;
    }
    auto line = io.ReadLine();
    // Echo comes back before the result is looked at, so that a failed read does not leave the
    // terminal hiding input.
    if (restore) restore();
    if (!line) return line.error();
    std::string answer = stripCR(*line);
    // The newline typed while input was hidden did not show, so the cursor is moved on here.
    if (vn::Error e = io.Print("\n")) return e;
    if (validate) {
      // A rejected answer prints the reason and asks again; value_ is written only once an answer
      // passes.
      if (vn::Error v = validate(answer)) {
        if (vn::Error e = io.Print(v.Message() + "\n")) return e;
        continue;
      }
    }
    *value_ = answer;
    load();
    return vn::Error();
  }
}

std::shared_ptr<secretInput> secretField(const std::string& title, const std::string& description, std::string* value,
                                         Validator v) {
  return std::make_shared<secretInput>(title, description, value, std::move(v));
}

// bodyText --------------------------------------------------------------------------------------

bodyText::bodyText(std::string t, std::string* value)
    : forms::Text(value), title(std::move(t)), newLine(forms::DefaultKeyMap().text.newLine), given(*value) {
  forms::Text::Title(title);
}

// Text worth saving if the form is abandoned: first the lines of an unfinished accessible entry,
// then a value that differs from the one given at construction. Untouched text yields nothing.
std::optional<std::string> bodyText::typedText() const {
  if (typing_) return typing_;
  if (*value_ != given) return *value_;
  return std::nullopt;
}

Draft bodyText::kept(const std::string& body) const { return Draft{draft ? draft->Path : std::string(), body}; }

bodyText& bodyText::Title(std::string t) {
  title = t;
  forms::Text::Title(std::move(t));
  return *this;
}

bodyText& bodyText::Validate(Validator v) {
  validate = v;
  forms::Text::Validate(std::move(v));
  return *this;
}

void bodyText::Focus() {
  forms::Text::Focus();
  // Only the first focus moves the cursor; coming back to the field leaves it where the person had
  // it.
  if (!focused) {
    focused = true;
    // The cursor starts after the text, where an editor puts it.
    forms::Text::Update(forms::Msg::KeyPress("ctrl+end"));
  }
}

forms::Cmd bodyText::Update(const forms::Msg& m) {
  // The new-line key is handed on as a pasted "\n". newLine must follow the key map in force,
  // which WithKeyMap sees to.
  if (newLine.Matches(m)) return forms::Text::Update(forms::Msg::Pasted("\n"));
  return forms::Text::Update(m);
}

void bodyText::WithKeyMap(const forms::KeyMap& km) {
  forms::Text::WithKeyMap(km);
  newLine = km.text.newLine;
}

// Leaves the field unchanged when the command cannot be split into arguments or the terminal is
// dumb. Otherwise the hint joins the title's closing parenthesis: "Body (optional):" becomes "Body
// (optional, ctrl+e opens your editor):".
bodyText& bodyText::withEditor(const std::string& command, std::shared_ptr<DraftRecord> record, const Context& ctx) {
  auto args = commandArgs(command);
  if (!args) return *this;
  if (termDumb()) return *this;
  std::string t = title;
  if (t.size() > 1 && text::HasSuffix(t, "):")) t.resize(t.size() - 2);
  Title(t + ", ctrl+e opens your editor):");
  editorCommand = command;
  ExternalEditor([command, record, ctx](const std::string& t, int inFd, int outFd) {
    return EditFieldText(ctx, command, record, t, inFd, outFd);
  });
  return *this;
}

vn::Error bodyText::RunAccessible(forms::LineIO& io) {
  if (vn::Error e = io.Print(SafeLine(title) + "\n")) return e;
  std::string c = SafeText(*value_);
  while (!c.empty() && c.back() == '\n') c.pop_back();
  std::string phrase = "leaves it empty";
  if (!c.empty()) {
    if (vn::Error e = io.Print(fmt::format("Current text:\n{}\n", c))) return e;
    phrase = "keeps the current text";
  }
  for (;;) {
    if (vn::Error e = io.Print(
            fmt::format("Type the text and end it with a line holding only \".\"; an empty first line {}.\n", phrase)))
      return e;
    std::optional<std::string> typed;
    std::vector<std::string> lines;
    for (bool first = true;; first = false) {
      auto line = io.ReadLine();
      if (!line) return line.error();
      std::string l = *line;
      if (!l.empty() && l.back() == '\r') l.pop_back();
      // Only an empty first line means keeping the text; later empty lines belong to it. A first
      // line of "." gives an empty text instead, which replaces the current one.
      if (first && l.empty()) break;
      if (l == ".") {
        typed = text::Join(lines, "\n");
        break;
      }
      lines.push_back(l);
      // Updated after each line, so when ReadLine fails midway typedText still returns what was
      // entered. A finished entry resets it.
      typing_ = text::Join(lines, "\n");
    }
    typing_.reset();
    std::string before = *value_;
    if (typed) *value_ = *typed;
    // The value is validated even when it was kept, and a rejected entry puts the previous value
    // back before asking again.
    if (validate) {
      if (vn::Error v = validate(*value_)) {
        *value_ = before;
        if (vn::Error e = io.Print(v.Message() + "\n")) return e;
        continue;
      }
    }
    load();
    return vn::Error();
  }
}

// Breaks are normalized in the caller's string before construction, so the text remembered as
// given already has LF only.
std::shared_ptr<bodyText> bodyField(const std::string& title, std::string* value) {
  *value = lineBreaks(*value);
  return std::make_shared<bodyText>(title, value);
}

// Choices ----------------------------------------------------------------------------------------

std::shared_ptr<forms::Select> singleSelect(const std::string& title, std::vector<forms::Option> options,
                                            std::string* value) {
  // The height follows the number of options up to a cap: 3 options give 5 rows, 25 give 12.
  int rows = static_cast<int>(std::min<std::size_t>(options.size(), 10)) + 2;
  auto s = std::make_shared<forms::Select>(std::move(options), value);
  s->Title(title).Height(rows);
  return s;
}

std::shared_ptr<forms::MultiSelect> multiSelect(const std::string& title, std::vector<forms::Option> options,
                                                std::vector<std::string>* values) {
  int rows = static_cast<int>(std::min<std::size_t>(options.size(), 8)) + 1;
  auto s = std::make_shared<forms::MultiSelect>(std::move(options), values);
  s->Title(title).Height(rows);
  return s;
}

namespace detail {
idStorage::idStorage(const std::vector<std::int64_t>& ids) {
  for (auto id : ids) chosen.push_back(std::to_string(id));
}
}  // namespace detail

namespace {
std::vector<forms::Option> idOptions(const std::vector<IDOption>& options) {
  std::vector<forms::Option> out;
  for (const auto& o : options) out.push_back({o.Label, std::to_string(o.ID)});
  return out;
}
}  // namespace

// idStorage has to be the base that is declared first: bases are built in declaration order, and
// MultiSelect is handed a pointer to chosen.
idMultiSelect::idMultiSelect(const std::vector<IDOption>& options, std::vector<std::int64_t>* ids)
    : detail::idStorage(*ids), forms::MultiSelect(idOptions(options), &chosen), ids_(ids) {
  sync();
}

// Rebuilds the caller's IDs from the chosen strings. Those start as std::to_string output, which
// is why std::stoll can read them back.
void idMultiSelect::sync() {
  ids_->clear();
  for (const auto& v : chosen) ids_->push_back(std::stoll(v));
}

forms::Cmd idMultiSelect::Update(const forms::Msg& m) {
  forms::Cmd c = forms::MultiSelect::Update(m);
  sync();
  return c;
}

vn::Error idMultiSelect::RunAccessible(forms::LineIO& io) {
  vn::Error e = forms::MultiSelect::RunAccessible(io);
  // Runs on failure as well, so ids_ matches chosen whatever the outcome.
  sync();
  return e;
}

std::shared_ptr<idMultiSelect> multiSelectIDs(const std::string& title, const std::vector<IDOption>& options,
                                              std::vector<std::int64_t>* ids) {
  int rows = static_cast<int>(std::min<std::size_t>(options.size(), 8)) + 1;
  auto s = std::make_shared<idMultiSelect>(options, ids);
  s->Title(title).Height(rows);
  return s;
}

// Tells apart a run that gave no exit at all, whose error passes through, an end by signal and a
// plain non-zero code, such as "exit status 3". The signal is tested before the code; success
// gives an empty error.
vn::Error commandFailure(const vn::Result<platform::process::Exit>& run) {
  if (!run) return run.error();
  if (run->Success()) return vn::Error();
  if (run->Signal) return errors::Format("signal: {}", strsignal(run->Signal));
  return errors::Format("exit status {}", run->Code);
}

// An unset TERM does not count as dumb.
bool termDumb() {
  const char* t = std::getenv("TERM");
  return t != nullptr && std::string_view(t) == "dumb";
}

}  // namespace vn::terminal
