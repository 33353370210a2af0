/*
 * Checks the text helpers by calling them directly and the fields by running them in a form with
 * scripted answers. For a line-mode test, ask() wraps one field in a form, feeds it the input from
 * Lines and collects what the form writes in Out. The answer itself lands in the variable the test
 * bound to the field, so these tests look at two results: that variable and the written
 * transcript. The editor and height checks run no form and read the state of the field after it is
 * built.
 */
#include "internal/terminal/prompt/fields.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "internal/platform/text/text.h"

namespace vn::terminal {
namespace {

class Lines : public forms::Reader {
 public:
  explicit Lines(std::string s) : s_(std::move(s)) {}
  // Hands out at most n bytes and moves on by that many, so one answer may be split over several
  // calls. Once the text is used up, it keeps returning 0 without an error.
  vn::Result<std::size_t> Read(char* buf, std::size_t n) override {
    std::size_t k = std::min(n, s_.size() - off_);
    std::copy_n(s_.data() + off_, k, buf);
    off_ += k;
    return k;
  }

 private:
  std::string s_;
  std::size_t off_ = 0;
};

class Out : public forms::Writer {
 public:
  vn::Error Write(std::string_view s) override {
    text += s;
    return vn::Error();
  }
  std::string text;
};

// Asks one field in line mode; returns what was written.
std::string ask(std::shared_ptr<forms::Field> f, const std::string& input, vn::Error* err = nullptr) {
  forms::Form form({forms::Group{{std::move(f)}}});
  Lines in(input);
  Out out;
  vn::Error e = form.RunAccessible(out, in);
  // A caller that passes err takes over judging the result, success included. Without it, an error
  // fails the test together with its message.
  if (err) *err = e;
  else EXPECT_FALSE(e) << e.Message();
  return out.text;
}

// Tab, CR and LF each become one space, which is why CR LF leaves two between "b" and "c". The
// control character \x01, U+FFFD and U+0085 vanish. The literal is split before "d" because "d" is
// a hex digit and would otherwise be read as part of the \xbd escape.
TEST(Texts, ShownForms) {
  // clang-format off
  EXPECT_EQ(inputText("a\tb\r\nc\x01\xef\xbf\xbd" "d\xc2\x85"), "a b  cd");
  // clang-format on
  EXPECT_EQ(lineBreaks("a\r\nb\rc\n"), "a\nb\nc\n");
  EXPECT_EQ(fieldText("a\tb\r\nc\x07\rd"), "a    b\nc\nd");
  // "a b" is how the one-line field shows "a\tb", so this answer counts as unchanged and the tab
  // survives.
  EXPECT_EQ(titleResult("a\tb", "a b"), "a\tb");
  EXPECT_EQ(titleResult("a\tb", "a\tb"), "a\tb");
  EXPECT_EQ(titleResult("a\tb", "  new  "), "new");
  EXPECT_FALSE(notBlank(" x "));
  EXPECT_EQ(notBlank("\t").Message(), "input cannot be empty");
}

// Each edited line is compared with the shown form of the old lines, where a tab is four spaces
// and control characters are gone. In the CR LF case the added "four" has no old form, yet the
// break before it becomes CR LF like the others.
TEST(Texts, FieldResultRestoresUnchangedLines) {
  struct Case {
    std::string before, edited, want;
  } cases[] = {
      {"same\ttab", "same    tab", "same\ttab"},
      // One line added to a CR LF body: every other line keeps its form.
      {"one\r\n\ttwo\x01\r\nthree", "one\n    two\nthree\nfour", "one\r\n\ttwo\x01\r\nthree\r\nfour"},
      // The first line moved to the end still finds its form.
      {"\tfirst\nsecond\nthird", "second\nthird\n    first", "second\nthird\n\tfirst"},
      {"a\nb", "a\nchanged", "a\nchanged"},
  };
  for (const auto& c : cases) EXPECT_EQ(fieldResult(c.before, c.edited), c.want) << c.before;
}

TEST(Texts, DueDates) {
  auto ok = parseDueDate("  2024-02-29 ");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->Given);
  EXPECT_EQ(ok->Date, std::chrono::sys_days(std::chrono::year{2024} / 2 / 29));
  auto none = parseDueDate("");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->Given);
  // These cover missing zero padding, the wrong order, a day the calendar lacks, month 13 and
  // plain words. Each must end in the same message, whatever the reason.
  for (std::string bad : {"2024-2-01", "2024-02-1", "01-02-2024", "2023-02-30", "2024-13-01", "tomorrow"}) {
    auto r = parseDueDate(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Message(), "use YYYY-MM-DD");
  }
}

TEST(Fields, RequiredLineInLineMode) {
  {
    std::string v = "kept";
    auto out = ask(requiredLineField("Title", &v), "\n");
    EXPECT_EQ(v, "kept");
    EXPECT_EQ(out, "Title (required) [kept]: ");
  }
  // A tab alone counts as blank, so the empty first answer has nothing to keep and is refused. The
  // second answer is accepted and stored trimmed.
  for (std::string start : {"", "\t"}) {
    std::string v = start;
    auto out = ask(requiredLineField("Title", &v), "\n  now  \n");
    EXPECT_EQ(v, "now");
    EXPECT_NE(out.find("input cannot be empty\n"), std::string::npos) << out;
  }
  {
    std::string v;
    // The extra validator sees the answer after trimming: " taken " matches "taken" and the
    // question is asked again.
    auto f = requiredLineField(
        "Name", &v, [](const std::string& a) { return a == "taken" ? errors::New("name is taken") : vn::Error(); });
    auto out = ask(f, " taken \nfree\n");
    EXPECT_EQ(v, "free");
    EXPECT_NE(out.find("name is taken\n"), std::string::npos);
  }
}

TEST(Fields, OptionalLineClearsWithDash) {
  bool consulted = false;
  std::string v = "old";
  auto f = lineField("Milestone:", &v, true);
  // This validator refuses everything, so the dash can only get through if clearing skips
  // validation.
  f->Validate([&](const std::string&) {
    consulted = true;
    return errors::New("refused");
  });
  auto out = ask(f, "  -  \n");
  EXPECT_EQ(v, "");
  EXPECT_FALSE(consulted);
  EXPECT_EQ(out, "Milestone [old; \"-\" clears]: ");

  // Without the optional flag a dash has no special meaning and is stored like other text.
  std::string plain = "old";
  ask(lineField("Name", &plain, false), "-\n");
  EXPECT_EQ(plain, "-");

  std::string due;
  vn::Error err;
  // The first answer has the right shape but is no real day. The second has 11 characters and
  // meets the length limit of 10 instead, hence the different message. The third is accepted.
  auto dueOut = ask(dueDateInput("Due date", &due), "2024-02-30\n2024-03-01x\n2024-03-01\n");
  EXPECT_EQ(due, "2024-03-01");
  EXPECT_NE(dueOut.find("use YYYY-MM-DD\n"), std::string::npos);
  EXPECT_NE(dueOut.find("Input cannot exceed 10 characters\n"), std::string::npos);
}

// A line holding only "." ends the answer, so blank lines after the first line belong to the text.
// The break before the closing "." is not stored, whereas kept text comes back with its own
// trailing break.
TEST(Fields, BodyInLineMode) {
  struct Case {
    std::string start, input, want;
  } cases[] = {
      {"old text\n", "\n", "old text\n"},  // an empty first line keeps it
      {"old", ".\n", ""},                  // "." alone empties it
      {"", "line one\n\nline three\n.\n", "line one\n\nline three"},
  };
  for (const auto& c : cases) {
    std::string v = c.start;
    auto out = ask(bodyField("Body", &v), c.input);
    EXPECT_EQ(v, c.want);
    if (!c.start.empty()) {
      EXPECT_NE(out.find("Current text:\n" + std::string(text::TrimRightSpace(c.start)) + "\n"), std::string::npos);
      EXPECT_NE(out.find("an empty first line keeps the current text.\n"), std::string::npos);
    } else {
      EXPECT_NE(out.find("an empty first line leaves it empty.\n"), std::string::npos);
    }
  }
  std::string v = "x";
  auto f = bodyField("Body", &v);
  // The lone "." gives an empty body, which the validator refuses. The field then starts over and
  // takes "fine" up to the next ".".
  f->Validate([](const std::string& s) { return s.empty() ? errors::New("body cannot be empty") : vn::Error(); });
  auto out = ask(f, ".\nfine\n.\n");
  EXPECT_EQ(v, "fine");
  EXPECT_NE(out.find("body cannot be empty\n"), std::string::npos);
}

TEST(Fields, SecretInLineMode) {
  std::string v;
  auto out = ask(secretField("Token:", "hint", &v,
                             [](const std::string& s) {
                               return text::TrimSpace(s).empty() ? errors::New("paste the token") : vn::Error();
                             }),
                 "  \n tok \r\n");
  // Only the line ending, CR included, is removed; the spaces around a secret stay. The transcript
  // must not contain the answer, just the prompts and the message.
  EXPECT_EQ(v, " tok ");
  EXPECT_EQ(out, "Token: \npaste the token\nToken: \n");
}

TEST(Fields, EditorAndHeights) {
  // mkdtemp writes the final name into this buffer, so it has to be a writable array.
  char dir[] = "/tmp/vn-fields-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // An editor setting may itself be a path with a space in it. The file is created and made
  // executable so that the setting names a command that exists.
  std::string spaced = std::string(dir) + "/my editor";
  std::ofstream(spaced) << "#!/bin/sh\n";
  chmod(spaced.c_str(), 0755);

  // withEditor looks at TERM when it is called, so the variable must be set before each group of
  // calls.
  setenv("TERM", "xterm", 1);
  std::string v;
  auto f = bodyField("Body (markdown):", &v);
  f->withEditor("code --wait", nullptr, Context::Background());
  // The key hint goes inside the parentheses the title already has, before the closing colon.
  EXPECT_EQ(f->title, "Body (markdown, ctrl+e opens your editor):");
  EXPECT_TRUE(f->EditorEnabled());
  EXPECT_EQ(f->editorCommand, "code --wait");

  auto whole = bodyField("Body", &v);
  whole->withEditor(spaced, nullptr, Context::Background());
  EXPECT_TRUE(whole->EditorEnabled());

  auto broken = bodyField("Body", &v);
  broken->withEditor("vim 'unclosed", nullptr, Context::Background());
  EXPECT_FALSE(broken->EditorEnabled());

  setenv("TERM", "dumb", 1);
  auto dumb = bodyField("Body (markdown):", &v);
  dumb->withEditor("code --wait", nullptr, Context::Background());
  EXPECT_EQ(dumb->title, "Body (markdown):");
  EXPECT_FALSE(dumb->EditorEnabled());
  setenv("TERM", "xterm", 1);

  std::vector<forms::Option> three(3), twenty(20);
  std::string one;
  std::vector<std::string> many;
  // Three options give a height of 5 in a single choice and 4 in a multiple one. Twenty options
  // reach the caps of 12 and 9.
  EXPECT_EQ(singleSelect("t", three, &one)->GetHeight(), 5);
  EXPECT_EQ(singleSelect("t", twenty, &one)->GetHeight(), 12);
  EXPECT_EQ(multiSelect("t", three, &many)->GetHeight(), 4);
  EXPECT_EQ(multiSelect("t", twenty, &many)->GetHeight(), 9);
  std::system(("rm -rf " + std::string(dir)).c_str());
}

TEST(Fields, MultiSelectOfIDs) {
  std::vector<std::int64_t> ids{7};
  auto f = multiSelectIDs("Labels", {{"bug", 7}, {"docs", 12}, {"ui", 30}}, &ids);
  EXPECT_EQ(f->GetHeight(), 4);
  // "1" unticks "bug", which starts ticked because 7 is in ids, "3" ticks "ui" and "0" finishes.
  // The list then holds only 30.
  auto out = ask(f, "1\n3\n0\n");
  EXPECT_EQ(ids, (std::vector<std::int64_t>{30}));
  EXPECT_NE(out.find("1. [x] bug\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace vn::terminal
