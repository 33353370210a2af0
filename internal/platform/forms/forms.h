// A small terminal forms toolkit.
//
// A Form is made of groups of fields (text input, text area, single choice,
// multiple choice, yes/no). It runs either full screen, drawn in place on the
// output terminal with the input terminal in raw mode, or in line mode, where
// every field asks by lines of text through a reader and a writer. Raw mode is
// always undone on the way out; RestoreTerminals() undoes it from anywhere
// (exit handlers, signal handlers).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"

namespace vn::platform::forms {

// The outcome of a form the person left with the quit key.
extern const errors::Sentinel ErrUserAborted;

// Byte streams. Fd() is the descriptor behind the stream, or -1.
class Reader {
 public:
  virtual ~Reader() = default;
  // Reads at most n bytes; 0 means the input has ended.
  virtual Result<std::size_t> Read(char* buf, std::size_t n) = 0;
  virtual int Fd() const { return -1; }
};

class Writer {
 public:
  virtual ~Writer() = default;
  virtual Error Write(std::string_view s) = 0;
  virtual int Fd() const { return -1; }
};

class FdReader : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override;
  int Fd() const override { return fd_; }

 private:
  int fd_;
};

class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Error Write(std::string_view s) override;
  int Fd() const override { return fd_; }

 private:
  int fd_;
};

// Messages a form receives.
struct Msg {
  enum class Kind { Key, Paste };
  Kind kind = Kind::Key;
  // Key name: "a", "space", "enter", "esc", "ctrl+c", "alt+enter", "up",
  // "shift+tab", "ctrl+home", ...
  std::string key;
  // The text a printable key types, or the pasted text.
  std::string text;

  static Msg KeyPress(std::string name, std::string typed = {});
  static Msg Pasted(std::string text);
};

struct Binding {
  std::vector<std::string> keys;
  std::string help;
  bool enabled = true;
  bool Matches(const Msg& m) const;
};

struct KeyMap {
  Binding quit{{"ctrl+c"}, "quit"};
  struct {
    Binding next{{"enter", "tab"}, "next"};
    Binding prev{{"shift+tab"}, "back"};
  } input;
  struct {
    Binding next{{"enter", "tab"}, "next"};
    Binding prev{{"shift+tab"}, "back"};
    Binding newLine{{"alt+enter", "ctrl+j"}, "new line"};
    Binding editor{{"ctrl+e"}, "open editor", false};
  } text;
  struct {
    Binding up{{"up", "k", "ctrl+p"}, "up"};
    Binding down{{"down", "j", "ctrl+n"}, "down"};
    Binding next{{"enter", "tab"}, "select"};
    Binding prev{{"shift+tab"}, "back"};
    // On a filterable list only: "/" starts a filter, Esc clears it.
    Binding filter{{"/"}, "filter", false};
    Binding clearFilter{{"esc"}, "clear filter"};
  } select;
  struct {
    Binding up{{"up", "k", "ctrl+p"}, "up"};
    Binding down{{"down", "j", "ctrl+n"}, "down"};
    Binding toggle{{"space", "x"}, "toggle"};
    Binding next{{"enter", "tab"}, "confirm"};
    Binding prev{{"shift+tab"}, "back"};
  } multiSelect;
  struct {
    Binding toggle{{"left", "right", "h", "l"}, "toggle"};
    Binding accept{{"y", "Y"}, "yes"};
    Binding reject{{"n", "N"}, "no"};
    Binding next{{"enter", "tab"}, "submit"};
    Binding prev{{"shift+tab"}, "back"};
  } confirm;
};

KeyMap DefaultKeyMap();

// How text is styled.
enum class Profile {
  Ascii,    // no escape sequences at all
  NoColor,  // text attributes (bold, faint, reverse) only
  ANSI,     // attributes and the 16 basic colours
};

// The profile for an output descriptor and an environment ("NAME=value"
// entries): no terminal, TERM=dumb or NO_COLOR give Ascii, else ANSI.
Profile DetectProfile(int fd, const std::vector<std::string>& environ);

class Style {
 public:
  explicit Style(Profile p) : p_(p) {}
  Profile profile() const { return p_; }
  std::string Title(std::string_view s) const;
  std::string Description(std::string_view s) const;
  std::string Error(std::string_view s) const;
  std::string Selected(std::string_view s) const;
  std::string Muted(std::string_view s) const;
  std::string Cursor(std::string_view s) const;

 private:
  std::string wrap(std::string_view codes, std::string_view s) const;
  Profile p_;
};

// The line-mode session a field asks through: a writer and a reader from
// which whole lines are taken.
class LineIO {
 public:
  LineIO(Writer& out, Reader& in) : out_(out), in_(in) {}
  Writer& Out() { return out_; }
  Reader& In() { return in_; }
  Error Print(std::string_view s) { return out_.Write(s); }
  // One line without its line feed; an error when the input ends first.
  Result<std::string> ReadLine();

 private:
  Writer& out_;
  Reader& in_;
  std::string pending_;
};

// The end of input in line mode, for a reader that does report it.
extern const errors::Sentinel ErrInputEnded;

class Form;

// What a field asks of the form after a message.
struct Cmd {
  enum class Kind { None, Next, Prev, Exec };
  Kind kind = Kind::None;
  // For Exec: run with the terminal handed back (raw mode off).
  std::function<void()> exec;
};

class Field {
 public:
  virtual ~Field() = default;
  virtual void Focus() { focused_ = true; }
  virtual void Blur() { focused_ = false; }
  bool Focused() const { return focused_; }
  virtual Cmd Update(const Msg& m) = 0;
  // The field's lines for full-screen drawing.
  virtual std::vector<std::string> View(const Style& st, int width) const = 0;
  // Runs the validator on what the field holds; the error is remembered and
  // shown under the field.
  virtual Error Validate() { return Error(); }
  // Line mode: asks the field's question until it is answered.
  virtual Error RunAccessible(LineIO& io) = 0;
  // The bindings the focused field acts on.
  virtual std::vector<Binding> KeyBinds() const = 0;
  virtual void WithKeyMap(const KeyMap& km) = 0;
  // Terminal descriptors of the running form (for fields that start programs).
  virtual void WithTerminal(int inFd, int outFd) {
    (void)inFd;
    (void)outFd;
  }

  const Error& ShownError() const { return err_; }

 protected:
  bool focused_ = false;
  Error err_;
};

using Validator = std::function<Error(const std::string&)>;

// One-line text input.
class Input : public Field {
 public:
  enum class Echo { Normal, Password };
  explicit Input(std::string* value);

  // clang-format off
  Input& Title(std::string t) { title_ = std::move(t); return *this; }
  Input& Description(std::string d) { desc_ = std::move(d); return *this; }
  Input& Placeholder(std::string p) { placeholder_ = std::move(p); return *this; }
  Input& CharLimit(int n) { limit_ = n; return *this; }
  Input& EchoMode(Echo e) { echo_ = e; return *this; }
  Input& Validate(Validator v) { validate_ = std::move(v); return *this; }
  // clang-format on
  using Field::Validate;

  const std::string& GetTitle() const { return title_; }
  const Validator& GetValidator() const { return validate_; }
  int GetCharLimit() const { return limit_; }
  std::string* Value() const { return value_; }

  void Focus() override;
  Cmd Update(const Msg& m) override;
  std::vector<std::string> View(const Style& st, int width) const override;
  Error Validate() override;
  Error RunAccessible(LineIO& io) override;
  std::vector<Binding> KeyBinds() const override;
  void WithKeyMap(const KeyMap& km) override { km_ = km.input; }

 protected:
  void load();
  void store();
  void insert(std::string_view s);

  std::string* value_;
  std::string title_, desc_, placeholder_;
  int limit_ = 0;
  Echo echo_ = Echo::Normal;
  Validator validate_;
  std::u32string buf_;
  std::size_t pos_ = 0;
  // The first rune shown: the line scrolls so that the cursor and its word
  // stay in view.
  mutable std::size_t offset_ = 0;
  decltype(KeyMap{}.input) km_{};
};

// Multi-line text area.
class Text : public Field {
 public:
  explicit Text(std::string* value);

  // clang-format off
  Text& Title(std::string t) { title_ = std::move(t); return *this; }
  Text& Description(std::string d) { desc_ = std::move(d); return *this; }
  Text& Validate(Validator v) { validate_ = std::move(v); return *this; }
  using Field::Validate;
  Text& Lines(int n) { lines_ = n; return *this; }
  // clang-format on
  // Runs the person's editor on the field's text, on the terminal's
  // descriptors, and gives back the text it left or why there is none.
  using EditorFunc = std::function<Result<std::string>(const std::string& text, int inFd, int outFd)>;
  // The editor the editor key opens (with the terminal handed back); empty:
  // none.
  Text& ExternalEditor(EditorFunc run);

  const std::string& GetTitle() const { return title_; }
  std::string* Value() const { return value_; }
  bool EditorEnabled() const { return static_cast<bool>(editor_); }

  void Focus() override;
  void Blur() override;
  Cmd Update(const Msg& m) override;
  std::vector<std::string> View(const Style& st, int width) const override;
  Error Validate() override;
  Error RunAccessible(LineIO& io) override;
  std::vector<Binding> KeyBinds() const override;
  void WithKeyMap(const KeyMap& km) override;
  void WithTerminal(int inFd, int outFd) override {
    inFd_ = inFd;
    outFd_ = outFd;
  }

 protected:
  void load();
  // The bound value is written when the field lets go of the focus, is
  // validated or hands its text to the editor, not at every key: a key then
  // costs the same however long the text is.
  void store() { dirty_ = true; }
  void flush();
  void insert(std::string_view s);
  Error runEditor();

  std::string* value_;
  std::string title_, desc_;
  Validator validate_;
  int lines_ = 6;
  EditorFunc editor_;
  std::vector<std::u32string> rows_;
  std::size_t row_ = 0, col_ = 0;
  bool dirty_ = false;
  // The first screen row shown: a row of the text and which of its wrapped
  // pieces.
  mutable std::size_t topRow_ = 0, topPiece_ = 0;
  decltype(KeyMap{}.text) km_{};
  int inFd_ = 0, outFd_ = 2;
};

struct Option {
  std::string label;
  std::string value;
};

// Single choice.
class Select : public Field {
 public:
  Select(std::vector<Option> options, std::string* value);
  // clang-format off
  Select& Title(std::string t) { title_ = std::move(t); return *this; }
  Select& Description(std::string d) { desc_ = std::move(d); return *this; }
  // Rows the field takes: the title and description lines plus the visible
  // options.
  Select& Height(int h) { height_ = h; return *this; }
  // clang-format on
  // A filterable list: "/" starts a filter, typing narrows the options to
  // those whose label holds the filter (in any letter case), Enter takes
  // the highlighted match, Esc clears the filter.
  Select& Filterable(bool on);
  int GetHeight() const { return height_; }
  const std::vector<Option>& Options() const { return opts_; }

  void Focus() override;
  Cmd Update(const Msg& m) override;
  std::vector<std::string> View(const Style& st, int width) const override;
  Error RunAccessible(LineIO& io) override;
  std::vector<Binding> KeyBinds() const override;
  void WithKeyMap(const KeyMap& km) override;

 private:
  void store();
  void refilter();
  void move(int step);
  std::vector<Option> opts_;
  std::string* value_;
  std::string title_, desc_;
  int height_ = 0;
  std::size_t sel_ = 0;
  bool filterable_ = false, filtering_ = false;
  std::u32string filter_;
  // The options shown, in order: all of them, or those the filter matches.
  std::vector<std::size_t> shown_;
  decltype(KeyMap{}.select) km_{};
};

// Multiple choice.
class MultiSelect : public Field {
 public:
  MultiSelect(std::vector<Option> options, std::vector<std::string>* values);
  // clang-format off
  MultiSelect& Title(std::string t) { title_ = std::move(t); return *this; }
  MultiSelect& Description(std::string d) { desc_ = std::move(d); return *this; }
  // Rows the field takes: the title line plus the visible options.
  MultiSelect& Height(int h) { height_ = h; return *this; }
  // clang-format on
  int GetHeight() const { return height_; }

  Cmd Update(const Msg& m) override;
  std::vector<std::string> View(const Style& st, int width) const override;
  Error RunAccessible(LineIO& io) override;
  std::vector<Binding> KeyBinds() const override;
  void WithKeyMap(const KeyMap& km) override { km_ = km.multiSelect; }

 private:
  void store();
  std::vector<Option> opts_;
  std::vector<bool> on_;
  std::vector<std::string>* values_;
  std::string title_, desc_;
  int height_ = 0;
  std::size_t cur_ = 0;
  decltype(KeyMap{}.multiSelect) km_{};
};

// Yes/no question.
class Confirm : public Field {
 public:
  explicit Confirm(bool* value);
  // clang-format off
  Confirm& Title(std::string t) { title_ = std::move(t); return *this; }
  Confirm& Description(std::string d) { desc_ = std::move(d); return *this; }
  Confirm& Affirmative(std::string s) { yes_ = std::move(s); return *this; }
  Confirm& Negative(std::string s) { no_ = std::move(s); return *this; }
  // clang-format on

  Cmd Update(const Msg& m) override;
  std::vector<std::string> View(const Style& st, int width) const override;
  Error RunAccessible(LineIO& io) override;
  std::vector<Binding> KeyBinds() const override;
  void WithKeyMap(const KeyMap& km) override { km_ = km.confirm; }

 private:
  bool* value_;
  std::string title_, desc_, yes_ = "Yes", no_ = "No";
  decltype(KeyMap{}.confirm) km_{};
};

struct Group {
  std::vector<std::shared_ptr<Field>> fields;
};

// Decides what becomes of a message before the form sees it; nullopt drops it.
using Filter = std::function<std::optional<Msg>(const Form& form, const Msg& m)>;

class Form {
 public:
  explicit Form(std::vector<Group> groups);

  // clang-format off
  Form& WithInput(Reader* in) { in_ = in; return *this; }
  Form& WithOutput(Writer* out) { out_ = out; return *this; }
  Form& WithAccessible(bool on) { accessible_ = on; return *this; }
  Form& WithKeyMap(const KeyMap& km);
  Form& WithFilter(Filter f) { filter_ = std::move(f); return *this; }
  Form& WithProfile(Profile p) { profile_ = p; return *this; }
  // clang-format on
  // Initial window size; otherwise the output terminal is asked.
  Form& WithWindowSize(int width, int height) {
    width_ = width;
    height_ = height;
    return *this;
  }

  // Runs the form: in line mode when asked for or when TERM is "dumb" (at 80
  // columns), else full screen on the input and output terminals. The quit
  // key gives ErrUserAborted; an ended context gives its error.
  Error Run(const Context& ctx);
  // Line mode through the given streams.
  Error RunAccessible(Writer& out, Reader& in);

  // The field that has the focus, or nullptr.
  const Field* FocusedField() const;
  const std::vector<Group>& Groups() const { return groups_; }
  const KeyMap& Keys() const { return km_; }

 private:
  Error runFullScreen(const Context& ctx);
  // Gives the field at (group, field) the focus, with the key map of its
  // place: the back key only where there is a field to go back to.
  void focusAt(std::size_t group, std::size_t field);

  std::vector<Group> groups_;
  Reader* in_ = nullptr;
  Writer* out_ = nullptr;
  bool accessible_ = false;
  KeyMap km_ = DefaultKeyMap();
  Filter filter_;
  std::optional<Profile> profile_;
  int width_ = 0, height_ = 0;
  std::size_t group_ = 0, field_ = 0;
  bool running_ = false;
};

// Undoes every raw mode the toolkit switched on, and puts back every
// SavedTerminal and TerminalMode (modes.h), that is still in force.
// Async-signal-safe.
void RestoreTerminals();

// The settings of a terminal descriptor, saved now and written back by
// Restore, the destructor or RestoreTerminals(), whichever comes first.
class SavedTerminal {
 public:
  SavedTerminal() = default;
  SavedTerminal(const SavedTerminal&) = delete;
  SavedTerminal& operator=(const SavedTerminal&) = delete;
  ~SavedTerminal();
  Error Save(int fd);
  void Restore();

 private:
  int slot_ = -1;
};

// Terminal size of a descriptor.
struct Size {
  int width = 0;
  int height = 0;
};
Result<Size> TerminalSize(int fd);

// The hints of the focused field's keys and of the quit key, in that order,
// on as many lines of `width` columns as they need; each hint is whole.
std::vector<std::string> HintLines(const std::vector<Binding>& binds, const Binding& quit, int width);

// The cells a line of a form may fill on a terminal `width` columns wide:
// the form leaves the last column free.
int LineCells(int width);
// The display width of a text (escape sequences take none).
int DisplayWidth(std::string_view s);
// The text cut to at most `width` display cells; escape sequences are kept.
std::string Truncate(std::string_view s, int width);

}  // namespace vn::platform::forms
