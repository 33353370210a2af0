#include "internal/platform/forms/forms.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/platform/forms/pty_test_util.h"
#include "internal/platform/forms/terminal.h"
#include "internal/platform/text/text.h"

namespace vn::platform::forms {
namespace {

using testpty::Pty;

TEST(Keys, Decoding) {
  struct Case {
    std::string in;
    bool more;
    std::string key;
    std::size_t used;
  } cases[] = {
      {"a", false, "a", 1},
      {"\x03", false, "ctrl+c", 1},
      {"\r", false, "enter", 1},
      {"\x7f", false, "backspace", 1},
      {"\t", false, "tab", 1},
      {" ", false, "space", 1},
      {"\x1b", false, "esc", 1},
      {"\x1b", true, "", 0},  // may be the start of a sequence
      {"\x1b[A", false, "up", 3},
      {"\x1b[Z", false, "shift+tab", 3},
      {"\x1b[1;5H", false, "ctrl+home", 6},
      {"\x1b[3~", false, "delete", 4},
      {"\x1b\r", false, "alt+enter", 2},
      {"\xc3\xa9x", false, "\xc3\xa9", 2},
  };
  for (const auto& c : cases) {
    auto [m, used] = detail::DecodeKey(c.in, c.more);
    EXPECT_EQ(used, c.used) << c.in;
    if (c.used) {
      ASSERT_TRUE(m) << c.in;
      EXPECT_EQ(m->key, c.key) << c.in;
    }
  }
  auto [paste, used] = detail::DecodeKey("\x1b[200~tok\nen\x1b[201~rest", false);
  ASSERT_TRUE(paste);
  EXPECT_EQ(paste->kind, Msg::Kind::Paste);
  EXPECT_EQ(paste->text, "tok\nen");
  EXPECT_EQ(used, 18u);
}

TEST(Width, TruncateKeepsEscapes) {
  EXPECT_EQ(DisplayWidth("\x1b[1mab\x1b[0m"), 2);
  EXPECT_EQ(DisplayWidth("日本"), 4);
  EXPECT_EQ(Truncate("\x1b[1mabcdef\x1b[0m", 3), "\x1b[1mabc\x1b[0m");
  EXPECT_EQ(Truncate("日本語", 5), "日本");
}

class StringReader : public Reader {
 public:
  explicit StringReader(std::string s) : s_(std::move(s)) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    std::size_t k = std::min(n, s_.size() - off_);
    std::copy_n(s_.data() + off_, k, buf);
    off_ += k;
    return k;
  }

 private:
  std::string s_;
  std::size_t off_ = 0;
};

class StringWriter : public Writer {
 public:
  Error Write(std::string_view s) override {
    out += s;
    return Error();
  }
  std::string out;
};

// What a view shows, its lines joined by "|", without the cursor's escapes.
std::string plain(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "|";
  for (const char* e : {"\x1b[7m", "\x1b[0m"})
    for (auto pos = all.find(e); pos != std::string::npos; pos = all.find(e)) all.erase(pos, std::strlen(e));
  return all;
}

void typeText(Field& f, const std::string& s) {
  std::string_view rest(s);
  while (!rest.empty()) {
    auto [m, used] = detail::DecodeKey(rest, false);
    if (m) f.Update(*m);
    rest.remove_prefix(used);
  }
}

// Text typed past the right edge stays in view: a one-line field scrolls
// sideways, a text area wraps at its blanks, and the word at the cursor is
// shown whole while typing, after End and after Home.
TEST(Views, TextPastTheEdgeStaysInView) {
  for (int width : {24, 80, 120}) {
    for (const std::string word : {"word", "日本語"}) {
      std::string title, body;
      Input in(&title);
      Text area(&body);
      in.Focus();
      area.Focus();
      auto fits = [width](const std::vector<std::string>& lines) {
        for (const auto& l : lines)
          if (DisplayWidth(l) > width - 1) return false;
        return true;
      };
      std::string last;
      for (int i = 1; i <= 40; ++i) {
        last = fmt::format("{}{:02d}", word, i);
        typeText(in, (i > 1 ? " " : "") + last);
        typeText(area, (i > 1 ? " " : "") + last);
        auto line = in.View(Style(Profile::Ascii), width);
        auto rows = area.View(Style(Profile::Ascii), width);
        ASSERT_TRUE(fits(line) && fits(rows)) << width << " " << plain(line) << plain(rows);
        ASSERT_NE(plain(line).find(last), std::string::npos) << width << " " << plain(line);
        ASSERT_NE(plain(rows).find(last), std::string::npos) << width << " " << plain(rows);
      }
      const std::string first = word + "01";
      for (auto [key, want] : std::vector<std::pair<std::string, std::string>>{
               {"home", first}, {"end", last}, {"ctrl+home", first}, {"ctrl+end", last}}) {
        in.Update(Msg::KeyPress(key == "ctrl+home" ? "home" : key == "ctrl+end" ? "end" : key));
        area.Update(Msg::KeyPress(key));
        EXPECT_NE(plain(in.View(Style(Profile::Ascii), width)).find(want), std::string::npos) << width << key;
        EXPECT_NE(plain(area.View(Style(Profile::Ascii), width)).find(want), std::string::npos) << width << key;
      }
      // Walking back from the end, the word under the cursor is always shown
      // whole, also when it was cut off at the left.
      in.Update(Msg::KeyPress("end"));
      const std::size_t runes = word == "word" ? 6 : 5, total = 40 * (runes + 1) - 1;
      for (std::size_t pos = total; pos-- > 0;) {
        in.Update(Msg::KeyPress("left"));
        const auto under = fmt::format("{}{:02d}", word, pos / (runes + 1) + 1);
        ASSERT_NE(plain(in.View(Style(Profile::Ascii), width)).find(under), std::string::npos)
            << width << " " << pos << plain(in.View(Style(Profile::Ascii), width));
      }
      EXPECT_EQ(body.find('\n'), std::string::npos) << "wrapping leaves the text as typed";
    }
  }
}

// The text of a view's rows that start with `prefix` and of the rows that
// continue them ("  "), without either, joined by blanks.
std::string rowsAfter(const std::vector<std::string>& lines, const std::string& prefix) {
  std::string all;
  bool in = false;
  for (const auto& l : lines) {
    if (l.starts_with(prefix)) in = true;
    else if (!in || !l.starts_with("  ")) in = false;
    if (!in) continue;
    all += (all.empty() ? "" : " ") + l.substr(2);
  }
  return all;
}

// At every width the key hints are whole, each once, the quit key's last
// and always there; an error and a title wrap at blanks and lose no word.
TEST(Views, HintsErrorsAndTitlesStayWhole) {
  KeyMap km;
  std::string body;
  Text area(&body);
  area.ExternalEditor([](const std::string& t, int, int) -> Result<std::string> { return t; });
  area.WithKeyMap(km);
  std::vector<std::string> all;
  for (const auto& b : area.KeyBinds()) all.push_back(b.keys[0] + " " + b.help);
  all.push_back("ctrl+c quit");
  const std::string message =
      "repository name must be nonempty, at most 100 bytes, and contain no path separators or control characters";
  const std::string title = "Target branch or commit, for a new tag (empty uses the default branch):";
  for (int width : {20, 40, 60, 80, 120}) {
    auto rows = HintLines(area.KeyBinds(), km.quit, width);
    std::vector<std::string> hints;
    for (const auto& r : rows) {
      EXPECT_LE(DisplayWidth(r), width - 1) << width << ": " << r;
      for (const auto& h : text::Split(r, " \u2022 ")) hints.push_back(h);
    }
    EXPECT_EQ(hints, all) << width;

    std::string value;
    Input in(&value);
    in.Title(title).Validate([&](const std::string&) { return errors::New(message); });
    (void)in.Validate();
    auto lines = in.View(Style(Profile::Ascii), width);
    for (const auto& l : lines) EXPECT_LE(DisplayWidth(l), width - 1) << width << ": " << l;
    EXPECT_EQ(rowsAfter(lines, "* "), message) << width;
    std::string shownTitle;
    for (const auto& l : lines) {
      if (l.starts_with("> ") || l.starts_with("* ")) break;
      shownTitle += (shownTitle.empty() ? "" : " ") + l;
    }
    EXPECT_EQ(shownTitle, title) << width;
  }
}

// The filter line comes on top of the list: every option that fitted
// before still shows, and options out of view are counted.
TEST(Views, FilterLineTakesNoOptionsRow) {
  for (std::size_t n : {3u, 10u, 20u}) {
    std::vector<Option> opts;
    for (std::size_t i = 0; i < n; ++i) opts.push_back({fmt::format("#{} item", i + 1), std::to_string(i)});
    std::string picked;
    Select sel(opts, &picked);
    sel.Filterable(true).Height(static_cast<int>(std::min<std::size_t>(n, 10)) + 2);
    sel.Focus();
    for (bool filtering : {false, true}) {
      if (filtering) sel.Update(Msg::KeyPress("/", "/"));
      auto shown = plain(sel.View(Style(Profile::Ascii), 80));
      for (std::size_t i = 0; i < std::min<std::size_t>(n, 10); ++i)
        EXPECT_NE(shown.find(fmt::format("#{} item|", i + 1)), std::string::npos) << n << filtering << shown;
      if (n > 10) EXPECT_NE(shown.find(fmt::format("\u2193 {} more", n - 10)), std::string::npos) << shown;
      else EXPECT_EQ(shown.find("more"), std::string::npos) << shown;
    }
    if (n <= 10) continue;
    sel.Update(Msg::KeyPress("esc"));
    sel.Update(Msg::KeyPress("end"));
    auto shown = plain(sel.View(Style(Profile::Ascii), 80));
    EXPECT_NE(shown.find(fmt::format("\u2191 {} more|", n - 10)), std::string::npos) << shown;
  }
}

// A multiple choice longer than its height counts the options out of view.
TEST(Views, MultipleChoiceCountsWhatScrolls) {
  for (std::size_t n : {3u, 20u}) {
    std::vector<Option> opts;
    for (std::size_t i = 0; i < n; ++i) opts.push_back({fmt::format("#{} item", i + 1), std::to_string(i)});
    std::vector<std::string> picked;
    MultiSelect ms(opts, &picked);
    ms.Height(11);
    ms.Focus();
    auto shown = plain(ms.View(Style(Profile::Ascii), 80));
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 10); ++i)
      EXPECT_NE(shown.find(fmt::format("#{} item|", i + 1)), std::string::npos) << n << shown;
    if (n <= 10) {
      EXPECT_EQ(shown.find("more"), std::string::npos) << shown;
      continue;
    }
    EXPECT_NE(shown.find(fmt::format("\u2193 {} more|", n - 10)), std::string::npos) << shown;
    for (std::size_t i = 0; i < 12; ++i) ms.Update(Msg::KeyPress("down"));
    shown = plain(ms.View(Style(Profile::Ascii), 80));
    EXPECT_NE(shown.find("\u2191 3 more  \u2193 7 more|"), std::string::npos) << shown;
  }
}

// The rows of a long text area, with where the cursor is drawn.
struct Window {
  std::vector<std::string> rows;
  int cursor = -1;
};
Window windowOf(const Text& area, int width) {
  Window w;
  for (const auto& l : area.View(Style(Profile::Ascii), width)) {
    if (!l.starts_with("| ")) continue;
    if (l.find("\x1b[7m") != std::string::npos) w.cursor = static_cast<int>(w.rows.size());
    w.rows.push_back(plain({l}));
  }
  return w;
}

// Through a long text with wrapped lines, the window is always full, shows
// the cursor, and moves only when the cursor would leave it.
TEST(Views, TextWindowFollowsTheCursor) {
  std::string value;
  for (int i = 0; i < 300; ++i)
    value += fmt::format("{}{:03d} {}", i ? "\n" : "", i,
                         i % 7 == 0 ? std::string(90, 'w') + " tail of a long line" : "short");
  Text area(&value);
  area.Lines(6).Focus();
  area.Update(Msg::KeyPress("ctrl+home"));
  Window last = windowOf(area, 40);
  auto step = [&](const std::string& key, int times) {
    for (int i = 0; i < times; ++i) {
      area.Update(Msg::KeyPress(key));
      Window w = windowOf(area, 40);
      ASSERT_EQ(w.rows.size(), 6u);
      ASSERT_GE(w.cursor, 0) << key << i;
      for (const auto& r : w.rows) ASSERT_NE(r, "| |") << key << i << " an empty row in a full text";
      // The window scrolled only with the cursor at its edge.
      if (w.rows != last.rows) {
        ASSERT_TRUE(w.cursor == 0 || w.cursor == 5) << key << i;
      }
      last = w;
    }
  };
  step("down", 320);
  step("up", 320);
  area.Update(Msg::KeyPress("ctrl+end"));
  EXPECT_NE(plain(area.View(Style(Profile::Ascii), 40)).find("| 298 short|| 299 short |"), std::string::npos);
  area.Update(Msg::KeyPress("ctrl+home"));
  EXPECT_NE(plain(area.View(Style(Profile::Ascii), 40)).find("| 000 |"), std::string::npos);
}

// A paste goes in at the cursor whole, in one step, however large, and the
// bound value is the text once the field lets go of it.
TEST(Views, PasteGoesInAtTheCursor) {
  std::string value = "head\ntail";
  Text area(&value);
  area.Focus();
  area.Update(Msg::KeyPress("up"));
  area.Update(Msg::KeyPress("end"));
  std::string paste;
  for (int i = 0; i < 5000; ++i) paste += fmt::format("\rline {}", i);
  area.Update(Msg::Pasted(paste + "\r\n\tlast"));
  area.Update(Msg::KeyPress("!", "!"));
  area.Blur();
  std::string want = "head";
  for (int i = 0; i < 5000; ++i) want += fmt::format("\nline {}", i);
  EXPECT_EQ(value, want + "\n last!\ntail");
}

// Line mode of each field kind: what is asked, what is kept, what is refused.
TEST(LineMode, Fields) {
  std::string name = "old";
  bool yes = false;
  std::string pick;
  std::vector<std::string> many;
  auto in = std::make_shared<Input>(&name);
  in->Title("Name:").CharLimit(5).Validate(
      [](const std::string& s) { return s == "bad" ? errors::New("not that") : Error(); });
  auto c = std::make_shared<Confirm>(&yes);
  c->Title("Sure?");
  auto sel = std::make_shared<Select>(std::vector<Option>{{"One", "1"}, {"Two", "2"}}, &pick);
  sel->Title("Pick");
  auto ms = std::make_shared<MultiSelect>(std::vector<Option>{{"A", "a"}, {"B", "b"}}, &many);
  ms->Title("Which");
  Form f({Group{{in, c, sel, ms}}});
  StringReader r(
      "toolong\nbad\n neu \n"  // input: over limit, refused, accepted trimmed
      "maybe\nYES\n"           // confirm
      "7\n2\n"                 // select
      "x\n2\n1\n2\n0\n");      // multi: wrong, toggle b, toggle a, untoggle b, done
  StringWriter w;
  ASSERT_FALSE(f.RunAccessible(w, r));
  EXPECT_EQ(name, "neu");
  EXPECT_TRUE(yes);
  EXPECT_EQ(pick, "2");
  EXPECT_EQ(many, std::vector<std::string>{"a"});
  for (const char* want :
       {"Name: ", "Input cannot exceed 5 characters\n", "not that\n", "Sure? [y/N] ",
        "invalid input. please try again\n", "Pick\n1. One\n2. Two\n", "Enter a number between 1 and 2: ",
        "Invalid: must be a number between 1 and 2\n", "Which\nSelect up to 2 options.\n",
        "Enter a number between 0 and 2: ", "Invalid: must be a number between 0 and 2\n", "2. [x] B\n"})
    EXPECT_NE(w.out.find(want), std::string::npos) << want << "\n---\n" << w.out;

  // An empty answer keeps what was there; the end of input is an error.
  std::string kept = "keep";
  bool on = true;
  std::string one;
  auto in2 = std::make_shared<Input>(&kept);
  auto c2 = std::make_shared<Confirm>(&on);
  c2->Title("Go?");
  auto sel2 = std::make_shared<Select>(std::vector<Option>{{"Only", "o"}}, &one);
  Form f2({Group{{in2, c2, sel2}}});
  StringReader r2("\n\n\n");
  StringWriter w2;
  ASSERT_FALSE(f2.RunAccessible(w2, r2));
  EXPECT_EQ(kept, "keep");
  EXPECT_TRUE(on);
  EXPECT_EQ(one, "o");
  EXPECT_NE(w2.out.find("Go? [Y/n] "), std::string::npos);
  EXPECT_NE(w2.out.find("Select:\n1. Only\nThere is only one option available; enter the number 1:"),
            std::string::npos);
  StringReader empty("");
  EXPECT_TRUE(errors::Is(f2.RunAccessible(w2, empty), ErrInputEnded));
}

// Runs a form on the pty's slave side in its own task.
std::future<Error> runOn(Pty& p, Form& f, const Context& ctx) {
  static thread_local FdReader* unused = nullptr;
  (void)unused;
  auto in = std::make_shared<FdReader>(p.slave);
  auto out = std::make_shared<FdWriter>(p.slave);
  f.WithInput(in.get()).WithOutput(out.get()).WithProfile(Profile::NoColor);
  return std::async(std::launch::async, [&f, ctx, in, out] { return f.Run(ctx); });
}

TEST(FullScreen, TypingSubmitsAndRestoresTheTerminal) {
  Pty p;
  struct termios before {};
  ASSERT_EQ(tcgetattr(p.slave, &before), 0);
  std::string name, body = "first";
  bool ok = false;
  auto in = std::make_shared<Input>(&name);
  in->Title("Name").Validate([](const std::string& s) { return s.empty() ? errors::New("need one") : Error(); });
  auto text = std::make_shared<Text>(&body);
  text->Title("Body");
  auto c = std::make_shared<Confirm>(&ok);
  c->Title("Ready?");
  Form f({Group{{in, text}}, Group{{c}}});
  auto done = runOn(p, f, Context::Background());
  ASSERT_TRUE(p.WaitFor("Name"));
  p.Send("\r");  // refused: empty
  ASSERT_TRUE(p.WaitFor("need one"));
  p.Send("h\xc3\xa9");
  p.Send("llo\x7f\x7f\x7f");  // backspaces
  p.Send("y\r");
  ASSERT_TRUE(p.WaitFor("Body"));
  p.Send("\x1b[200~ line\rnext\x1b[201~");  // terminals paste line ends as CR
  p.Send("\r");
  ASSERT_TRUE(p.WaitFor("Ready?"));
  p.Send("y");
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(done.get());
  EXPECT_EQ(name, "h\xc3\xa9y");
  EXPECT_EQ(body, "first line\nnext");
  EXPECT_TRUE(ok);
  struct termios after {};
  ASSERT_EQ(tcgetattr(p.slave, &after), 0);
  EXPECT_TRUE(testpty::SameModes(before, after));
}

// 5,000 lines pasted on the terminal, bracketed or typed as keys (line
// feeds, which the text area takes as new lines), then typed on: the form
// answers and the text is whole.
TEST(FullScreen, PastesFiveThousandLinesAndTypesOn) {
  std::string lines;
  for (int i = 0; i < 5000; ++i) lines += fmt::format("{:05d} lamp pulse ok 12ms\n", i);
  for (bool bracketed : {true, false}) {
    Pty p;
    std::string body;
    auto text = std::make_shared<Text>(&body);
    text->Title("Body");
    Form f({Group{{text}}});
    auto done = runOn(p, f, Context::Background());
    ASSERT_TRUE(p.WaitFor("Body"));
    std::string paste = lines;
    if (bracketed) {
      std::replace(paste.begin(), paste.end(), '\n', '\r');
      paste = "\x1b[200~" + paste + "\x1b[201~";
    }
    auto mark = p.Mark();
    p.Send(paste);
    p.Send("and on");
    ASSERT_TRUE(p.WaitFor("and on", mark)) << bracketed;
    p.Send("\r");
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << bracketed;
    EXPECT_FALSE(done.get());
    EXPECT_EQ(body, lines + "and on") << bracketed;
  }
}

// A filterable list: "/" and a word narrow it, Enter takes the highlighted
// match; Esc clears the filter, and a filter that matches nothing takes
// nothing.
TEST(FullScreen, ListsFilterAsTyped) {
  const std::vector<Option> opts{{"#4 Support a second lamp", "4"}, {"#3 Document the wiring", "3"}, {"#2 Keep", "2"}};
  // Keys sent one after another, each with what the screen shows after it.
  using Keys = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Keys keys;
    std::string want;
  } cases[] = {
      {{{"/", "esc clear filter"}, {"wir", "> #3"}, {"\r", ""}}, "3"},
      {{{"/", "esc clear filter"}, {"KEEP", "> #2"}, {"\r", ""}}, "2"},
      // Nothing to take; Esc shows all again.
      {{{"/", "esc clear filter"},
        {"zzz", "no matches"},
        {"\r", "no matches"},
        {"\x1b", "second lamp"},
        {"j", "> #3"},
        {"\r", ""}},
       "3"},
      // Arrows move among the matches.
      {{{"/", "esc clear filter"}, {"o", "/ o"}, {"\x1b[B", "> #3"}, {"\r", ""}}, "3"},
      // Backspace on an empty filter leaves it.
      {{{"/", "esc clear filter"}, {"x", "/ x"}, {"\x7f", "/ "}, {"\x7f", "/ filter"}, {"k", "> #4"}, {"\r", ""}}, "4"},
  };
  for (const auto& c : cases) {
    Pty p;
    std::string picked;
    auto sel = std::make_shared<Select>(opts, &picked);
    sel->Title("Select an issue (/ to filter)").Filterable(true);
    Form f({Group{{sel}}});
    auto done = runOn(p, f, Context::Background());
    ASSERT_TRUE(p.WaitFor("/ filter"));
    for (const auto& [k, shows] : c.keys) {
      auto mark = p.Mark();
      p.Send(k);
      if (!shows.empty()) {
        if (!p.WaitFor(shows, mark)) p.Send("\x03");
        ASSERT_TRUE(p.WaitFor(shows, mark)) << k << " " << c.want;
      }
    }
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.want;
    EXPECT_FALSE(done.get());
    EXPECT_EQ(picked, c.want);
  }
}

// Every hint on a step works there: shift+tab is offered, and goes back,
// only where there is a step to go back to, across groups too.
TEST(FullScreen, BackIsOfferedWhereItGoes) {
  Pty p;
  std::string title, milestone;
  bool ok = false;
  auto in = std::make_shared<Input>(&title);
  in->Title("Title");
  auto sel = std::make_shared<Select>(std::vector<Option>{{"none", "0"}, {"v1", "1"}}, &milestone);
  sel->Title("Milestone");
  auto c = std::make_shared<Confirm>(&ok);
  c->Title("Ready?");
  Form f({Group{{in}}, Group{{sel}}, Group{{c}}});
  auto done = runOn(p, f, Context::Background());
  ASSERT_TRUE(p.WaitFor("enter next"));
  std::size_t mark = p.Mark();
  EXPECT_EQ(p.Output().find("shift+tab"), std::string::npos) << "nothing to go back to";
  p.Send("first");
  p.Send("\x1b[Z");  // inert here
  p.Send("\r");
  ASSERT_TRUE(p.WaitFor("Milestone", mark));
  ASSERT_TRUE(p.WaitFor("shift+tab back", mark));
  p.Send("j");
  mark = p.Mark();
  p.Send("\x1b[Z");
  ASSERT_TRUE(p.WaitFor("first", mark)) << "back on the title";
  mark = p.Mark();  // before the keys: the form may draw before Mark is read
  p.Send("!\r");
  ASSERT_TRUE(p.WaitFor("Milestone", mark));
  p.Send("\r");
  ASSERT_TRUE(p.WaitFor("Ready?", mark));
  ASSERT_TRUE(p.WaitFor("shift+tab back", mark));
  p.Send("y");
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(done.get());
  EXPECT_EQ(title, "first!");
  EXPECT_EQ(milestone, "1") << "the choice made before going back stays";
  EXPECT_TRUE(ok);
}

TEST(FullScreen, ViewsShowNoControlCharacters) {
  std::string v = "a\tb\x1b[2Jc";
  Input in(&v);
  in.Title("T\x1b]8;;x\x07itle\nnext").Description("d\re");
  in.Focus();
  std::string all;
  for (auto& l : in.View(Style(Profile::Ascii), 80)) all += l + "|";
  EXPECT_EQ(all.find('\n'), std::string::npos);
  EXPECT_EQ(all.find('\r'), std::string::npos);
  EXPECT_EQ(all.find('\t'), std::string::npos);
  // The only escape left is the cursor's reverse video.
  std::string rest = all;
  for (auto pos = rest.find("\x1b[7m"); pos != std::string::npos; pos = rest.find("\x1b[7m")) rest.erase(pos, 4);
  for (auto pos = rest.find("\x1b[0m"); pos != std::string::npos; pos = rest.find("\x1b[0m")) rest.erase(pos, 4);
  EXPECT_EQ(rest.find('\x1b'), std::string::npos) << rest;
  EXPECT_EQ(v, "a\tb\x1b[2Jc") << "showing never changes the value";
}

TEST(FullScreen, QuitKeyFilterAndContext) {
  struct Case {
    std::string keys;
    bool filterEscToQuit;
    bool cancelContext;
    Error want;
  } cases[] = {
      {"\x03", false, false, ErrUserAborted},
      {"\x1b", true, false, ErrUserAborted},
      {"", false, true, context::Canceled},
  };
  for (const auto& c : cases) {
    Pty p;
    struct termios before {};
    ASSERT_EQ(tcgetattr(p.slave, &before), 0);
    std::string v;
    auto in = std::make_shared<Input>(&v);
    in->Title("Q");
    Form f({Group{{in}}});
    if (c.filterEscToQuit)
      f.WithFilter(
          [](const Form&, const Msg& m) -> std::optional<Msg> { return m.key == "esc" ? Msg::KeyPress("ctrl+c") : m; });
    auto [ctx, cancel] = WithCancel(Context::Background());
    auto done = runOn(p, f, ctx);
    ASSERT_TRUE(p.WaitFor("Q"));
    if (!c.keys.empty()) p.Send(c.keys);
    if (c.cancelContext) cancel();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(errors::Is(done.get(), c.want)) << c.keys;
    struct termios after {};
    ASSERT_EQ(tcgetattr(p.slave, &after), 0);
    EXPECT_TRUE(testpty::SameModes(before, after));
    cancel();
  }
}

// The editor key hands the terminal back (raw mode off) to the field's
// editor and takes the text it gives back.
TEST(FullScreen, TextAreaOpensTheExternalEditor) {
  Pty p;
  std::string body = "original", seen;
  bool cooked = false;
  auto text = std::make_shared<Text>(&body);
  text->Title("Body").ExternalEditor([&](const std::string& t, int inFd, int) -> Result<std::string> {
    seen = t;
    struct termios now {};
    cooked = tcgetattr(inFd, &now) == 0 && (now.c_lflag & ICANON) != 0;
    return std::string("edited\n");
  });
  Form f({Group{{text}}});
  auto done = runOn(p, f, Context::Background());
  ASSERT_TRUE(p.WaitFor("Body"));
  std::size_t mark = p.Mark();
  p.Send("\x05");  // ctrl+e
  ASSERT_TRUE(p.WaitFor("edited", mark));
  p.Send("\r");
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(done.get());
  EXPECT_EQ(body, "edited");
  EXPECT_EQ(seen, "original");
  EXPECT_TRUE(cooked);
}

// An editor that switched the terminal to its own modes and failed before
// it could put them back: the form shows why, carries on, and every way out
// leaves the terminal as it was found.
TEST(FullScreen, AnEditorThatLeftItsModesLeavesTheTerminalAsItWas) {
  Pty p;
  struct termios before {};
  ASSERT_EQ(tcgetattr(p.slave, &before), 0);
  std::string body = "kept";
  auto text = std::make_shared<Text>(&body);
  text->Title("Body").ExternalEditor([](const std::string&, int inFd, int) -> Result<std::string> {
    struct termios raw {};
    tcgetattr(inFd, &raw);
    cfmakeraw(&raw);
    tcsetattr(inFd, TCSANOW, &raw);
    return Fail(errors::New("editor failed: signal: Killed"));
  });
  Form f({Group{{text}}});
  auto done = runOn(p, f, Context::Background());
  ASSERT_TRUE(p.WaitFor("Body"));
  const auto mark = p.Mark();
  p.Send("\x05");  // ctrl+e
  ASSERT_TRUE(p.WaitFor("Killed", mark));
  p.Send("\x03");
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(errors::Is(done.get(), ErrUserAborted));
  EXPECT_EQ(body, "kept");
  struct termios after {};
  ASSERT_EQ(tcgetattr(p.slave, &after), 0);
  EXPECT_TRUE(testpty::SameModes(before, after));
}

}  // namespace
}  // namespace vn::platform::forms
