/*
 * Drives the prompter in three settings: line mode over canned input, full screen on a pseudo
 * terminal, and full screen inside a tmux pane. In line mode the question mostly runs on the
 * test's own thread and what was written is compared afterwards. In full screen the question
 * blocks on a second thread while the test waits for a drawing, sends keys and then collects the
 * result. TERM picks the mode, and it is process-wide like HOME and TMPDIR, so tests in one
 * process must run one after another. The tmux tests start this same binary again as the driver,
 * and the two sides talk through files in a temporary directory.
 */
#include "internal/terminal/prompt/prompt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "internal/clierr/clierr.h"
#include "internal/platform/forms/pty_test_util.h"
#include "internal/terminal/color.h"
#include "internal/terminal/prompt/fields.h"
#include "internal/terminal/prompt/form_parts.h"

namespace vn::terminal {
namespace {

using testpty::Pty;

// Line mode over a fixed input, for as long as the object lives: TERM is "dumb" from construction
// and goes to "xterm" on destruction, whatever it was before. With `tty` false neither stream
// counts as a terminal, which is how the refusal tests are set up.
struct LineMode {
  LineMode(std::string input, bool tty = true) : err(std::make_shared<Buffer>()) {
    setenv("TERM", "dumb", 1);
    s.In = std::make_shared<StringReader>(std::move(input));
    s.ErrOut = err;
    s.InTTY = s.ErrTTY = tty;
  }
  ~LineMode() { setenv("TERM", "xterm", 1); }
  // The prompter takes a copy of the streams, so a change to `s`, such as another `In`, must come
  // before this call. The output buffer is shared through its pointer, so `err` still sees what
  // the prompter writes.
  FormPrompter prompter() { return FormPrompter(s); }
  Streams s;
  std::shared_ptr<Buffer> err;
};

TEST(LineMode, AskTrimsAndEndsOnEsc) {
  {
    LineMode lm("  answer  \n");
    auto p = lm.prompter();
    std::string seen;
    // The validator records what it is given, which shows that the trimming happens before
    // validation and not just on the returned value.
    auto r = p.Ask(Context::Background(), "Title:", [&](const std::string& a) {
      seen = a;
      return vn::Error();
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "answer");
    EXPECT_EQ(seen, "answer");
    EXPECT_EQ(lm.err->String(), "Title: ");
  }
  // Input that ends, or a line of only Esc, cancels after a line break.
  for (std::string input : {"", "\x1b\n", "\x1b\r\n"}) {
    LineMode lm(input);
    auto p = lm.prompter();
    auto r = p.Ask(Context::Background(), "Q", nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ErrCanceled);
    EXPECT_EQ(clierr::ExitCode(r.error()), 3);
    // The buffer holds the question, one space and then the line break that ends the broken-off
    // line, so whatever is printed next starts on a line of its own.
    EXPECT_EQ(lm.err->String(), "Q \n");
  }
  {
    // Esc followed by other text is an ordinary answer and comes back with the Esc in it. In the
    // literal the escape stops after 1b, because x is not a hexadecimal digit.
    LineMode lm("\x1bx\n");
    auto p = lm.prompter();
    auto r = p.Ask(Context::Background(), "Q", nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "\x1bx");
  }
}

// Answers line-mode questions as they are asked: "-" to every one-line
// question (once: a refused "-" is answered with an empty line, which keeps
// the value), an empty line or 0 to the others; "Add metadata" the first
// time a menu offers it.
class dashAnswerer : public Reader {
 public:
  explicit dashAnswerer(std::shared_ptr<Buffer> out) : out_(std::move(out)) {}
  vn::Result<std::size_t> Read(std::span<char> buf) override {
    // A new answer is worked out once the last one has been handed over in full, so a caller
    // reading a byte at a time gets one line across several calls. Each answer ends in a line
    // feed, so `line_` is never empty here and a read with room in `buf` never reports the end of
    // input.
    if (line_.empty()) line_ = next();
    std::size_t k = std::min(buf.size(), line_.size());
    std::copy_n(line_.data(), k, buf.data());
    line_.erase(0, k);
    return k;
  }
  // Counts the questions that got a "-". One asked again after a refusal is not counted twice, so
  // the number can be compared with the number of one-line fields in a form.
  int dashes = 0;

 private:
  std::string next() {
    std::string all = out_->String();
    // Looks at just the text written since the last answer. Without moving `seen_` to the end, a
    // menu or hint from an earlier question would match again and the wrong kind of answer would
    // be given.
    std::string asked = all.substr(seen_);
    seen_ = all.size();
    if (asked.find("Type the text and end it") != std::string::npos) return "\n";
    if (asked.ends_with("[Y/n] ") || asked.ends_with("[y/N] ")) return "\n";
    if (asked.find("Enter a number between 0") != std::string::npos) return "0\n";
    // Comes before the general menu case below, so that the first menu with this entry gets its
    // number and not an empty line. `metadata_` lets that happen once; the next such menu falls
    // through, which ends the form instead of going round again. The entry is second in one menu
    // and third in another, hence the two answers.
    if (asked.find("Add metadata") != std::string::npos && !metadata_) {
      metadata_ = true;
      return asked.find("2. Add metadata") != std::string::npos ? "2\n" : "3\n";
    }
    if (asked.find("Enter a number between 1") != std::string::npos ||
        asked.find("only one option") != std::string::npos)
      return "\n";
    // The question is what follows the last line break. With no line break `rfind` gives npos, and
    // npos + 1 wraps to 0, so the whole text is taken.
    std::string question = asked.substr(asked.rfind('\n') + 1);
    // The same question twice in a row means that "-" was refused. For the colour field the dash
    // fails the six-character check, the field is asked again, and the empty line then keeps
    // "c0ffee".
    if (question == last_) return "\n";
    last_ = question;
    ++dashes;
    return "-\n";
  }
  std::shared_ptr<Buffer> out_;
  std::size_t seen_ = 0;
  std::string line_, last_;
  bool metadata_ = false;
};

// Line mode's "-" on every one-line field of every form: an optional field
// ends up empty (a date field: no date), any other takes "-" as it would
// any answer (or refuses it and keeps its value).
TEST(LineMode, DashEmptiesEveryOptionalField) {
  using Values = std::map<std::string, std::string>;
  const Date day = std::chrono::sys_days(std::chrono::year{2027} / 1 / 2);
  auto dateOf = [](const std::optional<Date>& d) { return d ? dateText(*d) : std::string(); };
  // One form per row. `run` flattens the form's own result type into a map of strings so that one
  // comparison serves all rows, `lineFields` is how many different one-line questions must be met,
  // and `want` is the expected map.
  struct Case {
    std::string form;
    std::function<vn::Result<Values>(FormPrompter&)> run;
    int lineFields;
    Values want;
  } cases[] = {
      {"AskOptional",
       [](FormPrompter& p) -> vn::Result<Values> {
         auto r = p.AskOptional(Context::Background(), "Description (optional):");
         if (!r) return Fail(r.error());
         return Values{{"answer", *r}};
       },
       1,
       {{"answer", ""}}},
      {"EditLabel",
       [](FormPrompter& p) -> vn::Result<Values> {
         // The dash is taken literally as the name, refused as a colour and read as "no value" for
         // the description. The colour is asked twice but still counts once, so the total stays at
         // 3.
         auto r = p.EditLabel(Context::Background(), "Label", {"bug", "c0ffee", "Something broke"},
                              [](const std::string& c) {
                                return c.size() == 6 ? vn::Error() : errors::New("use six hexadecimal digits");
                              });
         if (!r) return Fail(r.error());
         return Values{{"name", r->Name}, {"color", r->Color}, {"description", r->Description}};
       },
       3,
       {{"name", "-"}, {"color", "c0ffee"}, {"description", ""}}},
      {"EditMilestone",
       [&](FormPrompter& p) -> vn::Result<Values> {
         // The description is a long-text field, answered with an empty line that keeps "Notes",
         // so the title and the deadline are the two one-line fields.
         auto r = p.EditMilestone(Context::Background(), "Milestone", {"1.0", "Notes", day, ""});
         if (!r) return Fail(r.error());
         return Values{{"title", r->Title}, {"description", r->Description}, {"deadline", dateOf(r->Deadline)}};
       },
       2,
       {{"title", "-"}, {"description", "Notes"}, {"deadline", ""}}},
      {"EditRelease",
       [](FormPrompter& p) -> vn::Result<Values> {
         auto r = p.EditRelease(Context::Background(), "Release", {"v1", "First", "Notes", "main", false, false, ""});
         if (!r) return Fail(r.error());
         return Values{{"tag", r->Tag}, {"title", r->Title}, {"notes", r->Notes}, {"target", r->Target}};
       },
       3,
       {{"tag", "-"}, {"title", ""}, {"notes", "Notes"}, {"target", ""}}},
      {"CreateRepo",
       [](FormPrompter& p) -> vn::Result<Values> {
         // The owner is picked from a list, where the empty line takes the first entry, "ada".
         // That leaves the name and the description as the two one-line fields.
         auto r = p.CreateRepo(Context::Background(), {{"ada", "crew"}, {}, {}, nullptr, nullptr});
         if (!r) return Fail(r.error());
         return Values{{"owner", r->Owner}, {"name", r->Name}, {"description", r->Description}};
       },
       2,
       {{"owner", "ada"}, {"name", "-"}, {"description", ""}}},
      {"CreateIssue",
       [](FormPrompter& p) -> vn::Result<Values> {
         // The second of the two one-line fields is the due date, which the answerer reaches by
         // choosing "Add metadata" in the menu after the title and body.
         IssueFormChoices c;
         c.Assignees = {"ada"};
         auto r = p.CreateIssue(Context::Background(), c);
         if (r.Err) return Fail(r.Err);
         return Values{{"title", r.Value.Title}, {"deadline", r.Value.Deadline ? "given" : ""}};
       },
       2,
       {{"title", "-"}, {"deadline", ""}}},
      {"EditIssue",
       [](FormPrompter& p) -> vn::Result<Values> {
         // A date that was set before needs more than an empty result: `ClearDeadline` tells
         // "remove the date" apart from "leave it as it is". The title and the base branch are not
         // optional, so there the dash is an answer like any other.
         IssueEditFormChoices c;
         c.Title = "Hum";
         c.Base = "main";
         c.Deadline = std::chrono::sys_days(std::chrono::year{2027} / 1 / 2);
         auto r = p.EditIssue(Context::Background(), c);
         if (r.Err) return Fail(r.Err);
         return Values{{"title", r.Value.Title},
                       {"base", r.Value.Base},
                       {"deadline", r.Value.Deadline ? "given" : ""},
                       {"clear deadline", r.Value.ClearDeadline ? "yes" : "no"}};
       },
       3,
       {{"title", "-"}, {"base", "-"}, {"deadline", ""}, {"clear deadline", "yes"}}},
      {"CreatePull",
       [](FormPrompter& p) -> vn::Result<Values> {
         // The six one-line fields are the four branch questions (base, head owner, head, topic),
         // the title and the due date. The answer for the head owner is not in the compared map;
         // the count is what covers it.
         PullFormChoices c;
         c.BaseOwner = "o";
         c.HeadOwner = "fork";
         c.HeadBranch = "topic";
         c.CanPush = true;
         c.Assignees = {"ada"};
         auto r = p.CreatePull(Context::Background(), c);
         if (r.Err) return Fail(r.Err);
         return Values{{"base", r.Value.Base},
                       {"head", r.Value.Head},
                       {"topic", r.Value.Topic},
                       {"title", r.Value.Title},
                       {"deadline", r.Value.Deadline ? "given" : ""}};
       },
       6,
       {{"base", "-"}, {"head", "-"}, {"topic", ""}, {"title", "-"}, {"deadline", ""}}},
  };
  for (auto& c : cases) {
    // The fixture starts with no input because the answerer needs the fixture's output buffer to
    // exist first. It then replaces `In` before `prompter()` copies the streams.
    LineMode lm("");
    auto answers = std::make_shared<dashAnswerer>(lm.err);
    lm.s.In = answers;
    auto p = lm.prompter();
    auto got = c.run(p);
    ASSERT_TRUE(got) << c.form << ": " << got.error().Message() << "\n" << lm.err->String();
    EXPECT_EQ(*got, c.want) << c.form << "\n" << lm.err->String();
    // Comparing values alone would not notice a field that was never asked but happened to hold
    // the wanted value; the count does.
    EXPECT_EQ(answers->dashes, c.lineFields) << c.form << "\n" << lm.err->String();
  }
}

TEST(LineMode, AnswersGoToTheirOwnFields) {
  // Two answers in one block of input reach two fields; a last answer
  // without a line feed still counts, and the next question cancels.
  LineMode lm("a\nb\nlast");
  auto p = lm.prompter();
  std::string one, two;
  // The fields write through the pointers they are given, so `one` and `two` are declared before
  // the form and outlive it. The form must also leave "last" unread in the input, because the next
  // question takes its answer from there.
  forms::Form f({forms::Group{{lineField("One", &one, false), lineField("Two", &two, false)}}});
  ASSERT_FALSE(p.runForm(Context::Background(), f));
  EXPECT_EQ(one, "a");
  EXPECT_EQ(two, "b");
  auto last = p.Ask(Context::Background(), "Third", nullptr);
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, "last");
  EXPECT_EQ(p.Ask(Context::Background(), "Fourth", nullptr).error(), ErrCanceled);
}

TEST(LineMode, ContextEndWinsAndColourOffStripsEscapes) {
  setenv("TERM", "dumb", 1);
  // The write end stays open and nothing is written to it, so the read neither gets data nor sees
  // an end. The ending of the context is then the one thing that can finish the question.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Streams s;
  s.In = std::make_shared<FdReader>(fds[0]);
  auto err = std::make_shared<Buffer>();
  s.ErrOut = err;
  FormPrompter p(s);
  p.Color = [] { return false; };
  auto [ctx, cancel] = WithCancel(Context::Background());
  // The thread is detached and holds its own copy of the cancel function, so it does not depend on
  // this function's variables. The 50 ms give the question time to appear before the context ends.
  std::thread([c = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c();
  }).detach();
  auto r = p.Ask(ctx, "\x1b[1mBold\x1b[0m?", nullptr);
  ASSERT_FALSE(r);
  // The context's own error comes back here and not ErrCanceled, which is what lets a caller tell
  // an ended context from a person who declined.
  EXPECT_TRUE(errors::Is(r.error(), context::Canceled));
  EXPECT_EQ(err->String(), "Bold? \n");
  // Closing the write end gives any read still waiting on the pipe an end of input, so it can
  // return.
  close(fds[1]);
  setenv("TERM", "xterm", 1);
}

TEST(LineMode, ChooseAndConfirm) {
  // Four answers for three questions. The empty line meets a default that matches no choice and
  // yields the first one, "2" wins over the default "3", "bogus" is refused by the confirmation,
  // and the capital "Y" is then accepted.
  LineMode lm("\n2\nbogus\nY\n");
  auto p = lm.prompter();
  std::vector<Choice> choices{{"First\tone", "1"}, {"Second", "2"}, {"Third", "3"}};
  auto c = p.Choose(Context::Background(), "Pick", choices, "nope");  // empty answer: first choice
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, "1");
  c = p.Choose(Context::Background(), "Pick", choices, "3");
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, "2");
  auto ok = p.ConfirmDefault(Context::Background(), "Sure?", false);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(*ok);
  // The tab in the label "First\tone" is written as a space, so a label cannot break up the menu's
  // layout.
  EXPECT_NE(lm.err->String().find("1. First one\n"), std::string::npos);
  EXPECT_NE(lm.err->String().find("invalid input. please try again"), std::string::npos);
  EXPECT_EQ(p.Choose(Context::Background(), "Pick", {}, "").error().Message(), "nothing to choose from");
}

TEST(Confirm, RefusalsWithoutATerminal) {
  // The purpose in the refusal comes from the prompt: the text before a question mark that stands
  // outside quotes, with its first letter lower-cased. So `Delete label "why?" now?` becomes
  // `delete label "why?" now`, while `Delete "what?" now` has no such mark and yields no purpose,
  // like a bare "Continue?". A given `NonTTY` text is used instead, with its tab turned into a
  // space.
  struct Case {
    Confirmation c;
    // The flags go to ConfirmAction in this order, except `tty`, which sets up the streams. With
    // `yes` set the action passes even without a terminal and even when a word would have to be
    // typed. The last three rows have terminals but each breaks one rule: JSON without
    // interactive, prompting switched off, and no input allowed.
    bool yes, prompt, noInput, json, interactive, tty;
    std::string want;  // empty: passes
  } cases[] = {
      // clang-format off
      {{"Delete x?", false, "x", "", ""}, true, true, false, false, false, false, ""},
      {{"Delete label \"wontfix\" from OWNER/REPO?", false, "", "", ""}, false, true, false, false, false, false,
       "confirmation required to delete label \"wontfix\" from OWNER/REPO; rerun with --yes"},
      {{"Delete label \"why?\" now?", false, "", "", ""}, false, true, false, false, false, false,
       "confirmation required to delete label \"why?\" now; rerun with --yes"},
      {{"Delete \"what?\" now", false, "", "", ""}, false, true, false, false, false, false,
       "confirmation required; rerun with --yes"},
      {{"Continue?", true, "", "", ""}, false, true, false, false, false, false,
       "confirmation required; rerun with --yes"},
      {{"Continue?", true, "", "merge\tit", "--confirm"}, false, true, false, false, false, false,
       "confirmation required to merge it; rerun with --confirm"},
      {{"? odd", false, "", "", ""}, false, true, false, false, false, false,
       "confirmation required; rerun with --yes"},
      // Terminals present, but asking is not allowed.
      {{"Drop it?", false, "", "", ""}, false, true, false, true, false, true,
       "confirmation required to drop it; rerun with --yes"},
      {{"Drop it?", false, "", "", ""}, false, false, false, false, false, true,
       "confirmation required to drop it; rerun with --yes"},
      {{"Drop it?", false, "", "", ""}, false, true, true, false, false, true,
       "confirmation required to drop it; rerun with --yes"},
      // clang-format on
  };
  for (const auto& c : cases) {
    LineMode lm("", c.tty);
    auto p = lm.prompter();
    vn::Error e = ConfirmAction(Context::Background(), c.c, c.yes, c.prompt, c.noInput, c.json, c.interactive, p, lm.s);
    // The message of "no error" is the empty string, so an empty `want` stands for success and one
    // comparison covers both outcomes.
    EXPECT_EQ(e.Message(), c.want) << c.c.Prompt;
    if (!c.want.empty()) {
      EXPECT_EQ(clierr::ExitCode(e), 2);
    }
    EXPECT_EQ(lm.err->String(), "") << "nothing may be asked";
  }
}

TEST(Confirm, Asking) {
  {
    LineMode lm("n\n");
    auto p = lm.prompter();
    // Answering "n" gives ErrCanceled, not the "confirmation required" refusal: the question was
    // put and the person said no.
    EXPECT_EQ(ConfirmAction(Context::Background(), Confirmation{"Delete it?", false, "", "", ""}, false, true, false,
                            false, false, p, lm.s),
              ErrCanceled);
  }
  {
    // --json with --interactive still asks.
    LineMode lm("y\n");
    auto p = lm.prompter();
    EXPECT_FALSE(ConfirmAction(Context::Background(), Confirmation{"Delete it?", false, "", "", ""}, false, true, false,
                               true, true, p, lm.s));
    EXPECT_NE(lm.err->String().find("Delete it? [y/N] "), std::string::npos);
  }
  {
    // The word to type is compared after trimming and without regard to case: "owner/nope" is
    // refused and asked again, then "  OWNER/Repo  " is accepted for OWNER/REPO.
    LineMode lm("owner/nope\n  OWNER/Repo  \n");
    auto p = lm.prompter();
    Confirmation c{"Delete OWNER/REPO? This cannot be undone.", false, "OWNER/REPO", "", ""};
    EXPECT_FALSE(ConfirmAction(Context::Background(), c, false, true, false, false, false, p, lm.s));
    EXPECT_NE(lm.err->String().find(
                  "Delete OWNER/REPO? This cannot be undone. Type OWNER/REPO to confirm: type OWNER/REPO to confirm\n"),
              std::string::npos)
        << lm.err->String();
  }
}

TEST(RequireInput, Rules) {
  vn::Error usage = errors::New("project create requires --title");
  {
    LineMode lm("", false);
    auto p = lm.prompter();
    // A value of blanks counts as given. It passes without a question and the result is false,
    // even though there is no terminal to ask at.
    std::string v = "  ";
    auto r = RequireInput(Context::Background(), &v, "Title", nullptr, usage, lm.s, true, false, false, false, p);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    v.clear();
    r = RequireInput(Context::Background(), &v, "Title", nullptr, usage, lm.s, true, false, false, false, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "project create requires --title");
    EXPECT_EQ(clierr::ExitCode(r.error()), 2);
    // With an empty usage error a missing value is tolerated: the call succeeds, reports that no
    // question was put and leaves the value empty.
    r = RequireInput(Context::Background(), &v, "Title", nullptr, vn::Error(), lm.s, true, false, false, false, p);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_EQ(v, "");
  }
  {
    // Three answers to one question: the empty line fails the built-in "required" rule, "x" fails
    // the caller's validator, and "  good " passes and is stored trimmed.
    LineMode lm("\nx\n  good \n");
    auto p = lm.prompter();
    std::string v;
    auto r = RequireInput(
        Context::Background(), &v, "Title",
        [](const std::string& a) { return a == "x" ? errors::New("not x") : vn::Error(); }, usage, lm.s, true, false,
        false, false, p);
    ASSERT_TRUE(r);
    EXPECT_TRUE(*r);
    EXPECT_EQ(v, "good");
    // Each complaint follows the prompt on the same line, because the line feed that was read is
    // not echoed into this buffer. The prompt is then written again.
    EXPECT_EQ(lm.err->String(), "Title (required): a value is required\nTitle (required): not x\nTitle (required): ");
  }
}

TEST(Texts, LowerWordsAndSubjects) {
  EXPECT_EQ(lowerWords("Payload URL"), "payload URL");
  // Runs of spaces collapse to one, so the words are split and joined again and not changed in
  // place.
  EXPECT_EQ(lowerWords("Vorna  instance"), "vorna instance");
  std::vector<std::string> none, one{"wontfix"}, two{"wontfix", "dup\"e"};
  auto id = [](const std::string& s) { return s; };
  // No items at all takes the plural form, as any count other than one does, and leaves the
  // brackets empty.
  EXPECT_EQ(selectionSubject("label", none, id), "0 labels ()");
  EXPECT_EQ(selectionSubject("label", one, id), "label \"wontfix\"");
  EXPECT_EQ(selectionSubject("label", two, id), "2 labels (\"wontfix\", \"dup\\\"e\")");
}

TEST(Login, TokenFlowInLineMode) {
  // One line per question, in the order asked: host, method (1, token), the token, store (2, file)
  // and the git question.
  LineMode lm("  example.org \n1\n  tok123 \n2\ny\n");
  auto p = lm.prompter();
  LoginQuestions q{true,
                   true,
                   true,
                   true,
                   [](const std::string& h) -> vn::Result<std::string> {
                     // Refusing a space also proves the trimming: the typed "  example.org " would
                     // be turned down here if it came with its blanks.
                     if (h.empty() || h.find(' ') != std::string::npos) return Fail(errors::New("bad host"));
                     return "https://" + h;
                   },
                   [](const std::string& h) { return "create one at " + h; },
                   ""};
  LoginAnswers a;
  // Both presets differ from what is chosen below, so the checks cannot pass on values that were
  // simply left alone.
  a.Method = "oauth";
  a.Store = "keyring";
  ASSERT_FALSE(p.Login(Context::Background(), q, &a));
  EXPECT_EQ(a.Host, "https://example.org");
  EXPECT_EQ(a.Method, "token");
  EXPECT_EQ(a.Token, "tok123");
  EXPECT_EQ(a.Store, "file");
  EXPECT_TRUE(a.SetupGit);
  const std::string out = lm.err->String();
  EXPECT_NE(out.find("How would you like to log in?\n1. Paste an access token\n"), std::string::npos);
  // The question names the normalised address, so the typed host must have gone through
  // `ResolveHost` before this text is made.
  EXPECT_NE(out.find("Configure git to use vn for https://example.org? [y/N] "), std::string::npos) << out;
}

// A keyring that cannot work here is not offered: the file store alone is,
// with the reason, and it is the answer.
TEST(Login, AKeyringThatCannotWorkIsNotOffered) {
  // The first line is the token and the empty second line accepts the store question's default.
  // Host and method are given and not asked, but the token method still leads to the token
  // question.
  LineMode lm("tok\n\n");
  auto p = lm.prompter();
  LoginQuestions q;
  q.Store = true;
  q.KeyringProblem = "no session bus";
  LoginAnswers a;
  a.Host = "https://example.org";
  a.Method = "token";
  // The preset "keyring" must not survive, since the list no longer has it: the empty answer has
  // to land on the single entry, the file.
  a.Store = "keyring";
  ASSERT_FALSE(p.Login(Context::Background(), q, &a));
  EXPECT_EQ(a.Token, "tok");
  EXPECT_EQ(a.Store, "file");
  const std::string out = lm.err->String();
  EXPECT_NE(out.find("Where should vn keep the token?\n1. Private file in vn's configuration directory\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("System keyring"), std::string::npos) << out;
}

TEST(Login, SSHKeySkipsStoreAndGit) {
  char dir[] = "/tmp/vn-login-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string home = dir;
  mkdir((home + "/.ssh").c_str(), 0700);
  std::ofstream(home + "/.ssh/id_ed25519") << "key";
  const char* oldHome = std::getenv("HOME");
  // The old value is copied at once, because the pointer from getenv may no longer be valid after
  // setenv changes the same variable.
  std::string saved = oldHome ? oldHome : "";
  setenv("HOME", dir, 1);
  {
    // The missing file is refused with the error of the file check and the question is asked
    // again. The second path is trimmed and its "~/" expanded before it is checked and returned.
    LineMode lm("3\n~/.ssh/missing\n ~/.ssh/id_ed25519 \n");
    auto p = lm.prompter();
    LoginQuestions q;
    // Store and git setup are requested too, yet the input has no lines for them. If either were
    // asked after the key was chosen, the end of input would cancel the login and the test would
    // fail.
    q.Method = q.Store = q.SetupGit = true;
    LoginAnswers a;
    ASSERT_FALSE(p.Login(Context::Background(), q, &a));
    EXPECT_EQ(a.Method, "ssh-key");
    EXPECT_EQ(a.SSHKey, home + "/.ssh/id_ed25519");
    EXPECT_NE(lm.err->String().find("stat " + home + "/.ssh/missing: no such file or directory"), std::string::npos)
        << lm.err->String();
    EXPECT_EQ(lm.err->String().find("keep the token"), std::string::npos);
  }
  {
    // Only the method asked, OAuth chosen: one form; the other answers are
    // kept, trimmed.
    LineMode lm("2\n");
    auto p = lm.prompter();
    LoginQuestions q;
    q.Method = true;
    LoginAnswers a;
    a.Token = " t ";
    // A key path that was handed in and not asked for is still trimmed and expanded, but not
    // checked: no file "x" exists under this home directory and the login succeeds.
    a.SSHKey = " ~/x ";
    ASSERT_FALSE(p.Login(Context::Background(), q, &a));
    EXPECT_EQ(a.Method, "oauth");
    EXPECT_EQ(a.Token, "t");
    EXPECT_EQ(a.SSHKey, home + "/x");
  }
  EXPECT_EQ(ExpandHome("~/a/../b"), home + "/b");
  // Just the person's own "~/" is replaced. A path that names another user's home stays as typed.
  EXPECT_EQ(ExpandHome("~user/x"), "~user/x");
  setenv("HOME", saved.c_str(), 1);
  std::system(("rm -rf " + home).c_str());
}

// Full-screen questions on a real pseudo terminal.
struct Screen {
  // Input and error output both use the slave side, as for a program on a real terminal, while the
  // test types and reads through `pty`. The streams refer to the descriptor in `pty`, so a Screen
  // must outlive the question being asked on it.
  explicit Screen(int w = 80, int h = 24) : pty(w, h) {
    setenv("TERM", "xterm", 1);
    s.In = std::make_shared<FdReader>(pty.slave);
    s.ErrOut = std::make_shared<FdWriter>(pty.slave);
    s.InTTY = s.ErrTTY = true;
  }
  Pty pty;
  Streams s;
};

TEST(FullScreen, EscCancelsAndCtrlCInterrupts) {
  struct Case {
    std::string key;
    vn::Error want;
    int code;
  } cases[] = {{"\x1b", ErrCanceled, 3}, {"\x03", ErrInterrupted, 130}};
  for (const auto& c : cases) {
    Screen sc;
    struct termios before {};
    // The terminal's modes are saved to be compared at the end: a form that is left early must
    // still put back every setting it changed.
    ASSERT_EQ(tcgetattr(sc.pty.slave, &before), 0);
    FormPrompter p(sc.s);
    p.Color = [] { return true; };
    // Ask blocks until it is answered, so it runs on its own thread. The keys are sent after the
    // question has been drawn, so that the form, and not the terminal's ordinary line handling,
    // receives them.
    auto done = std::async(std::launch::async, [&] { return p.Ask(Context::Background(), "Name?", nullptr); });
    ASSERT_TRUE(sc.pty.WaitFor("Name?"));
    sc.pty.Send("ab");
    sc.pty.Send(c.key);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto r = done.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
    EXPECT_EQ(clierr::ExitCode(r.error()), c.code);
    struct termios after {};
    ASSERT_EQ(tcgetattr(sc.pty.slave, &after), 0);
    EXPECT_TRUE(testpty::SameModes(before, after));
  }
}

// The steps of a full-screen form as a person meets them: what each shows
// and the key hints under it.
struct Steps {
  Screen& sc;
  // The place in the output where the last keys were sent. Searches start here, so text from an
  // earlier drawing cannot satisfy a check for the current step.
  std::size_t mark = 0;
  void send(const std::string& keys) {
    // The mark is taken before sending. Taken afterwards, it could lie behind a quick redraw and
    // the search would miss it.
    mark = sc.pty.Mark();
    sc.pty.Send(keys);
  }
  bool shows(const std::string& what) { return sc.pty.WaitFor(what, mark); }
  // The hint line of the first drawing that shows `what` after the last keys.
  std::string hints(const std::string& what) {
    // Failures are returned as text, so the comparison at the caller fails and shows which part
    // never appeared.
    if (!sc.pty.WaitFor(what, mark)) return "no " + what;
    const auto at = sc.pty.Output().find(what, mark);
    if (!sc.pty.WaitFor("ctrl+c quit", at)) return "no hints after " + what;
    // The output is fetched again after the second wait, because it may have grown since `at` was
    // found and the hint line comes after that point.
    const std::string out = sc.pty.Output();
    const auto end = out.find("ctrl+c quit", at) + std::string_view("ctrl+c quit").size();
    const auto start = out.rfind('\n', end);
    std::string line;
    for (std::size_t i = start + 1; i < end; ++i) {
      // Drops escape sequences: from the Esc on, skip to a final byte in 0x40 to 0x7e. "[" lies in
      // that range but opens the sequence, so it is excluded. For "\x1b[1m" the scan passes "["
      // and "1", stops at "m", and the outer loop steps past it.
      if (out[i] != '\x1b') {
        line += out[i];
        continue;
      }
      while (i < end && !(out[i] >= 0x40 && out[i] <= 0x7e && out[i] != '[')) ++i;
    }
    return line;
  }
};

// Numbered words make it visible which end of a long text is on screen: `words("title", 3)` is
// "title01 title02 title03". Twenty title words take 20 × 7 + 19 = 159 columns, which is wider
// than both screens tested.
std::string words(const std::string& stem, int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += fmt::format("{}{}{:02d}", i > 1 ? " " : "", stem, i);
  return out;
}

// Every key hint shown on a step of the issue form works on that step, and
// text typed past the width shows its last word while typing and after End.
TEST(FullScreen, IssueFormHintsDoWhatTheySay) {
  for (int width : {80, 120}) {
    Screen sc(width, 30);
    FormPrompter p(sc.s);
    IssueFormChoices c;
    c.Assignees = {"ada", "bo"};
    c.Milestones = {{"v1", 7}};
    c.Labels = {{"bug", 11}, {"docs", 12}};
    auto done = std::async(std::launch::async, [&] { return p.CreateIssue(Context::Background(), c); });
    Steps st{sc};
    EXPECT_EQ(st.hints("Title"), "enter next • ctrl+c quit") << width;
    const std::string title = words("title", 20), body = words("body", 60);
    st.send(title);
    EXPECT_TRUE(st.shows("title20")) << width;
    st.send("\x1b[H");  // home: the cursor stands on the first letter
    EXPECT_TRUE(st.shows("itle01 title02")) << width;
    st.send("\x1b[F");  // end
    EXPECT_TRUE(st.shows("title20")) << width;
    st.send("\r");
    EXPECT_EQ(st.hints("Body (markdown):"), "enter next • shift+tab back • alt+enter new line • ctrl+c quit");
    st.send(body);
    EXPECT_TRUE(st.shows("body60")) << width;
    st.send("\x1b[1;5H");  // ctrl+home
    EXPECT_TRUE(st.shows("ody01 body02")) << width;
    st.send("\x1b[F");  // end
    EXPECT_TRUE(st.shows("body60")) << width;
    // Esc and the carriage return go out in one write, so they are read together as alt+enter.
    // This adds a line to the body, where a plain Enter would leave the field.
    st.send("\x1b\r");  // alt+enter
    st.send("second");
    EXPECT_TRUE(st.shows("second")) << width;
    // Shift+tab, then a "!" that lands after "title20": going back to a field puts the cursor at
    // the end of its text.
    st.send("\x1b[Z!");  // back to the title, which gets a "!"
    EXPECT_TRUE(st.shows("title20!")) << width;
    st.send("\r\r");
    EXPECT_EQ(st.hints("What's next?"), "up • down • enter select • ctrl+c quit") << width;
    st.send("j\r");
    EXPECT_EQ(st.hints("Assignees:"), "up • down • space toggle • enter confirm • ctrl+c quit") << width;
    st.send(" \r");
    EXPECT_EQ(st.hints("Milestone:"), "up • down • enter select • shift+tab back • ctrl+c quit") << width;
    st.send("\x1b[Z");
    EXPECT_EQ(st.hints("Assignees:"), "up • down • space toggle • enter confirm • ctrl+c quit") << width;
    // "ada" was toggled on the first visit and must still be on. Moving down and toggling adds
    // "bo", which gives the pair checked at the end.
    st.send("j \r");
    EXPECT_TRUE(st.shows("Milestone:")) << width;
    st.send("j\r");
    EXPECT_EQ(st.hints("Labels:"), "up • down • space toggle • enter confirm • shift+tab back • ctrl+c quit") << width;
    st.send("j \r");
    EXPECT_EQ(st.hints("Due date:"), "enter next • shift+tab back • ctrl+c quit") << width;
    st.send("2027-01-02\r");
    EXPECT_EQ(st.hints("What's next?"), "up • down • enter select • ctrl+c quit") << width;
    st.send("\r");
    // If a step went wrong the form would wait for ever, and so would `get()`. Ctrl-C ends it, so
    // the test fails with an error instead of hanging.
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) sc.pty.Send("\x03");
    auto [v, err] = done.get();
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(v.Title, title + "!");
    EXPECT_EQ(v.Body, body + "\nsecond");
    EXPECT_EQ(v.Assignees, (std::vector<std::string>{"ada", "bo"}));
    EXPECT_EQ(v.Milestone, 7);
    EXPECT_EQ(v.Labels, std::vector<std::int64_t>{12});
    EXPECT_TRUE(v.Deadline);
  }
}

// The same for the pull request form, with its branch questions.
TEST(FullScreen, PullFormHintsDoWhatTheySay) {
  for (int width : {80, 120}) {
    Screen sc(width, 30);
    FormPrompter p(sc.s);
    PullFormChoices c;
    c.Repo = "o/r";
    c.BaseOwner = "o";
    c.Base = "main";
    c.HeadBranch = "feature";
    c.Title = "Feature";
    c.CanPush = true;
    c.Assignees = {"ada"};
    c.Labels = {{"bug", 11}};
    auto done = std::async(std::launch::async, [&] { return p.CreatePull(Context::Background(), c); });
    Steps st{sc};
    EXPECT_EQ(st.hints("Title"), "enter next • ctrl+c quit") << width;
    st.send("\r");
    EXPECT_EQ(st.hints("Body (markdown):"), "enter next • shift+tab back • alt+enter new line • ctrl+c quit");
    st.send("\r");
    EXPECT_EQ(st.hints("What's next?"), "up • down • enter select • ctrl+c quit") << width;
    // The fourth entry of the menu. Title and body come first in this run because base and head
    // are already given.
    st.send("jjj\r");  // change branches
    EXPECT_EQ(st.hints("Base branch"), "enter next • ctrl+c quit") << width;
    st.send("\r");
    EXPECT_EQ(st.hints("Head repository owner:"), "enter next • shift+tab back • ctrl+c quit") << width;
    // Goes back to the base, where "-next" is added to "main", then presses Enter four times:
    // base, head owner, head branch and topic.
    st.send("\x1b[Z-next\r\r\r\r");  // back on the base, then on through the others
    EXPECT_EQ(st.hints("Allow maintainers"), "left toggle • y yes • n no • enter submit • shift+tab back • ctrl+c quit")
        << width;
    // A single "n" both answers and submits. An Enter after it would go to the menu that follows
    // and pick its first entry.
    st.send("n");
    EXPECT_TRUE(st.shows("Creating pull request for feature into main-next in o/r")) << width;
    EXPECT_EQ(st.hints("What's next?"), "up • down • enter select • ctrl+c quit") << width;
    st.send("jj\r");  // add metadata
    EXPECT_EQ(st.hints("Assignees:"), "up • down • space toggle • enter confirm • ctrl+c quit") << width;
    st.send(" \r");
    // Labels come straight after the assignees here: no milestones were given, so that question is
    // left out.
    EXPECT_EQ(st.hints("Labels:"), "up • down • space toggle • enter confirm • shift+tab back • ctrl+c quit") << width;
    st.send("\r");
    EXPECT_EQ(st.hints("Due date:"), "enter next • shift+tab back • ctrl+c quit") << width;
    st.send("\r");
    EXPECT_TRUE(st.shows("What's next?")) << width;
    st.send("j\r");  // submit as draft
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) sc.pty.Send("\x03");
    auto [v, err] = done.get();
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(v.Base, "main-next");
    EXPECT_EQ(v.Assignees, std::vector<std::string>{"ada"});
    EXPECT_TRUE(v.AsDraft);
  }
}

// Editing an existing body starts after its text, as editors do.
TEST(FullScreen, AnEditedBodyStartsAtItsEnd) {
  Screen sc;
  FormPrompter p(sc.s);
  IssueEditFormChoices c;
  c.Heading = "Editing #3";
  c.Title = "Document the wiring";
  c.Body = "First line.\nLast line.";
  auto done = std::async(std::launch::async, [&] { return p.EditIssue(Context::Background(), c); });
  Steps st{sc};
  EXPECT_TRUE(st.shows("Body (markdown):"));
  st.send("\r");
  // The text is typed without moving the cursor, so it shows where the cursor stood. The first
  // Enter leaves the body, as it adds no line there, and the second answers the step after it.
  st.send(" More.\r\r");
  if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) sc.pty.Send("\x03");
  auto [v, err] = done.get();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(v.Body, "First line.\nLast line. More.");
}

// A private temporary directory as TMPDIR, where drafts go.
struct DraftDir {
  // Must exist before anything is typed, since drafts go to the TMPDIR in force. Tests declare it
  // first, so it is destroyed last and the drafts can be read until then.
  DraftDir() {
    char d[] = "/tmp/vn-typed-XXXXXX";
    path = mkdtemp(d);
    setenv("TMPDIR", path.c_str(), 1);
  }
  ~DraftDir() {
    unsetenv("TMPDIR");
    std::filesystem::remove_all(path);
  }
  std::string path;
};

std::string contents(const std::string& path) {
  std::ifstream f(path);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// Leaving the issue form while typing its body, by either key, keeps the
// body typed so far in a private draft that the command's error names.
TEST(FullScreen, TypedBodyOutlivesLeavingTheForm) {
  struct Case {
    std::string key;
    vn::Error want;
  } cases[] = {{"\x03", ErrInterrupted}, {"\x1b", ErrCanceled}};
  for (const auto& c : cases) {
    DraftDir drafts;
    Screen sc;
    FormPrompter p(sc.s);
    IssueFormChoices choices;
    auto done = std::async(std::launch::async, [&] { return p.CreateIssue(Context::Background(), choices); });
    ASSERT_TRUE(sc.pty.WaitFor("Title"));
    sc.pty.Send("A title\r");
    ASSERT_TRUE(sc.pty.WaitFor("Body (markdown):"));
    auto mark = sc.pty.Mark();
    // A line feed adds a line to the body, where the carriage return of the Enter key would move
    // on. The wait that follows makes sure the whole text is in the field before the leaving key
    // arrives.
    sc.pty.Send("line one\nline two");
    ASSERT_TRUE(sc.pty.WaitFor("line two", mark));
    sc.pty.Send(c.key);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    vn::Error err = done.get().Err;
    EXPECT_EQ(err, c.want);
    // The form's error is the bare cancel or interrupt; settling it against the run's drafts
    // attaches the path. The result must still match the original cause, as exit codes depend on
    // it.
    err = p.Drafts->settle(err);
    const std::string path = DraftPath(err);
    ASSERT_FALSE(path.empty()) << c.key;
    EXPECT_EQ(path.rfind(drafts.path + "/vn-draft-", 0), 0u) << path;
    EXPECT_EQ(contents(path), "line one\nline two");
    EXPECT_TRUE(errors::Is(err, c.want));
  }
}

// Standard input that serves its text and then, as a Ctrl-C at the terminal
// does, ends the context, waiting for input that never comes.
class interruptAfter : public Reader {
 public:
  interruptAfter(std::string text, CancelFunc cancel) : text_(std::move(text)), cancel_(std::move(cancel)) {
    // If no pipe can be made, both ends become -1, so the later read fails at once instead of
    // using an uninitialised descriptor.
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~interruptAfter() override { close(fds_[0]); }
  vn::Result<std::size_t> Read(std::span<char> buf) override {
    if (off_ < text_.size()) {
      std::size_t n = std::min(buf.size(), text_.size() - off_);
      std::copy_n(text_.data() + off_, n, buf.data());
      off_ += n;
      return n;
    }
    // The context ends before the read blocks; the other way round nothing would ever end it. The
    // question can only return while this read is still waiting if the read runs on another
    // thread, so the reader is shared and stays alive for it.
    cancel_();
    auto n = ::read(fds_[0], buf.data(), buf.size());
    // A failed read returns -1, which would become a huge size when cast. It is reported as 0
    // bytes instead.
    return static_cast<std::size_t>(std::max<ssize_t>(n, 0));
  }
  // Lets the waiting read end.
  void release() {
    close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  std::string text_;
  std::size_t off_ = 0;
  CancelFunc cancel_;
  int fds_[2];
};

// Line mode: an interrupt while the third line is being typed keeps the two
// lines typed before it.
TEST(LineMode, InterruptKeepsTheLinesTyped) {
  DraftDir drafts;
  LineMode lm("");
  auto [ctx, cancel] = WithCancel(Context::Background());
  auto in = std::make_shared<interruptAfter>("line one\nline two\n", cancel);
  lm.s.In = in;
  auto p = lm.prompter();
  auto [draft, err] = p.AskTextDraft(ctx, "Comment (markdown):", "");
  // Released before any assertion, since a failing ASSERT would leave the test with the read still
  // blocked.
  in->release();
  EXPECT_TRUE(errors::Is(err, context::Canceled)) << err.Message();
  ASSERT_FALSE(draft.Path.empty());
  // The line feed that ended the second line is not part of the draft, and the third line, never
  // typed, leaves no trace.
  EXPECT_EQ(contents(draft.Path), "line one\nline two");
  EXPECT_EQ(draft.Body, "line one\nline two");

  // A text left as it was given is no typed text: nothing is kept.
  LineMode unchanged("\n");
  auto q = unchanged.prompter();
  auto [same, sameErr] = q.AskTextDraft(Context::Background(), "Comment (markdown):", "given");
  EXPECT_FALSE(sameErr);
  EXPECT_EQ(same.Body, "given");
  EXPECT_EQ(same.Path, "");
}

// A field that uses Esc itself: it clears what was typed.
class clearOnEsc : public forms::Input {
 public:
  using forms::Input::Input;
  forms::Cmd Update(const forms::Msg& m) override {
    if (m.key == "esc") {
      buf_.clear();
      // The position goes back to 0 together with the text; kept as it was, it would lie past the
      // end of the emptied buffer.
      pos_ = 0;
      store();
      return {};
    }
    return forms::Input::Update(m);
  }
  std::vector<forms::Binding> KeyBinds() const override {
    auto b = forms::Input::KeyBinds();
    // Listing esc among the field's keys is what lets it through to Update. In a field without
    // this binding Esc cancels the whole form.
    b.push_back(forms::Binding{{"esc"}, "clear"});
    return b;
  }
};

TEST(FullScreen, EscReachesAFieldThatBindsIt) {
  Screen sc;
  FormPrompter p(sc.s);
  std::string v;
  auto f = std::make_shared<clearOnEsc>(&v);
  f->Title("Filter");
  forms::Form form({forms::Group{{f}}});
  auto done = std::async(std::launch::async, [&] { return p.runForm(Context::Background(), form); });
  ASSERT_TRUE(sc.pty.WaitFor("Filter"));
  sc.pty.Send("abc");
  ASSERT_TRUE(sc.pty.WaitFor("abc"));
  // "xy" goes only once the form has drawn what esc did: sent earlier, it
  // could reach the form in one read with the esc and be taken as alt+x.
  auto mark = sc.pty.Mark();
  sc.pty.Send("\x1b");
  // The mark grows with each drawing, so a change means the Esc has been handled. The loop gives
  // up after 2000 × 10 ms, about 20 seconds.
  for (int i = 0; i < 2000 && sc.pty.Mark() == mark; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(sc.pty.Mark(), mark);
  sc.pty.Send("xy\r");
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(done.get());
  EXPECT_EQ(v, "xy");
}

TEST(FullScreen, ZeroSizedTerminal) {
  Screen sc(0, 0);
  FormPrompter p(sc.s);
  // No second thread is needed: the size check fails before anything is read, so the call returns
  // at once.
  auto r = p.Ask(Context::Background(), "Name?", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrTerminalSize);
  EXPECT_EQ(clierr::ExitCode(r.error()), 2);
  // The same terminal answers line by line with TERM=dumb.
  setenv("TERM", "dumb", 1);
  // The same prompter now asks line by line, so TERM is looked at for each question and not kept
  // from construction.
  auto done = std::async(std::launch::async, [&] { return p.Ask(Context::Background(), "Name?", nullptr); });
  ASSERT_TRUE(sc.pty.WaitFor("Name? "));
  sc.pty.Send("zed\n");
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto got = done.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "zed");
  setenv("TERM", "xterm", 1);
}

TEST(FullScreen, SecretLineModeHidesEcho) {
  Screen sc;
  setenv("TERM", "dumb", 1);
  struct termios before {};
  ASSERT_EQ(tcgetattr(sc.pty.slave, &before), 0);
  FormPrompter p(sc.s);
  auto done = std::async(std::launch::async, [&] { return p.SecretInput(Context::Background(), "Token:"); });
  ASSERT_TRUE(sc.pty.WaitFor("Token: "));
  // Echo is off while the answer is read.
  bool off = false;
  // The prompt may show before echo is switched off, so the flag is polled for up to about 10
  // seconds. Typing earlier could let the terminal itself echo the secret.
  for (int i = 0; i < 1000 && !off; ++i) {
    struct termios now {};
    tcgetattr(sc.pty.slave, &now);
    off = (now.c_lflag & ECHO) == 0;
    if (!off) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(off);
  sc.pty.Send(" s3cret \n");
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto r = done.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, " s3cret ");
  // Leaves time for a late echo to reach the output; checking for absence straight away could pass
  // too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sc.pty.Output().find("s3cret"), std::string::npos);
  struct termios after {};
  ASSERT_EQ(tcgetattr(sc.pty.slave, &after), 0);
  EXPECT_TRUE(testpty::SameModes(before, after));
  setenv("TERM", "xterm", 1);
}

// Under tmux, as a person sees it: the test binary runs itself in a pane as
// a driver that asks one confirmation on its real terminal.
TEST(Tmux, Driver) {
  // In an ordinary run the variable is not set and this test skips itself. It does its work when a
  // tmux test starts the binary in a pane.
  const char* mode = std::getenv("VN_PROMPT_DRIVER");
  if (!mode) GTEST_SKIP() << "run by the tmux test";
  std::string dir = std::getenv("VN_PROMPT_DIR");
  std::system(("stty -a > " + dir + "/before").c_str());
  Streams s = System();
  FormPrompter p(s);
  if (std::string(mode) == "login") {
    LoginQuestions q{true,
                     true,
                     true,
                     true,
                     [](const std::string& h) -> vn::Result<std::string> { return "https://" + h; },
                     [](const std::string& h) { return "create one at " + h + "/user/settings"; },
                     ""};
    LoginAnswers a;
    a.Method = "token";
    a.Store = "keyring";
    vn::Error e = p.Login(Context::Background(), q, &a);
    std::system(("stty -a > " + dir + "/after").c_str());
    // Written last, after the "after" file: the waiting side takes a non-empty "code" as the sign
    // that the other files are complete.
    std::ofstream(dir + "/code") << clierr::ExitCode(e) << "|" << a.Host << "|" << a.Method << "|" << a.Token << "|"
                                 << a.Store << "|" << a.SetupGit;
    return;
  }
  vn::Error e = ConfirmAction(Context::Background(), Confirmation{"Proceed with it?", false, "", "", ""}, false, true,
                              false, false, false, p, s);
  std::system(("stty -a > " + dir + "/after").c_str());
  // The space keeps the file recognisable on success too: with no message the content is "0 ",
  // never empty.
  std::ofstream(dir + "/code") << clierr::ExitCode(e) << " " << e.Message();
}

// A file that is not there yet reads as an empty string, which the polling loops take as "not
// finished".
std::string slurp(const std::string& path) {
  std::ifstream f(path);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// One tmux server with one pane running the driver.
struct TmuxPane {
  explicit TmuxPane(const std::string& mode) {
    char d[] = "/tmp/vn-tmux-XXXXXX";
    dir = mkdtemp(d);
    // The process id and mode name a tmux server of its own, so the test touches no session the
    // person has open and two runs do not collide.
    name = "vnprompt" + std::to_string(getpid()) + mode;
    std::string exe = std::filesystem::read_symlink("/proc/self/exe");
    // The pane runs this very binary with just the driver test. The trailing sleep keeps the pane,
    // and so its screen, for a few seconds after the driver ends.
    std::string cmd = "tmux -L " + name + " new-session -d -s " + name + " -x 100 -y 30 " +
                      "\"env TERM=xterm VN_PROMPT_DRIVER=" + mode + " VN_PROMPT_DIR=" + dir + " " + exe +
                      " --gtest_filter=Tmux.Driver; sleep 5\"";
    started = std::system(cmd.c_str()) == 0;
  }
  ~TmuxPane() {
    std::system(("tmux -L " + name + " kill-server 2>/dev/null").c_str());
    std::system(("rm -rf " + dir).c_str());
  }
  std::string screen() {
    std::system(("tmux -L " + name + " capture-pane -p -t " + name + " > " + dir + "/screen").c_str());
    std::ifstream f(dir + "/screen");
    return std::string((std::istreambuf_iterator<char>(f)), {});
  }
  bool waitFor(const std::string& what) {
    for (int i = 0; i < 1500; ++i) {
      if (screen().find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The keys go through the shell unquoted on purpose: "Down Up Enter" becomes three arguments and
  // so three key presses.
  void keys(const std::string& k) { std::system(("tmux -L " + name + " send-keys -t " + name + " " + k).c_str()); }
  std::string result() {
    std::string code;
    for (int i = 0; i < 1500 && code.empty(); ++i) {
      std::ifstream f(dir + "/code");
      code = std::string((std::istreambuf_iterator<char>(f)), {});
      if (code.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return code;
  }
  std::string file(const std::string& n) {
    std::ifstream f(dir + "/" + n);
    return std::string((std::istreambuf_iterator<char>(f)), {});
  }
  std::string dir, name;
  bool started = false;
};

TEST(Tmux, LoginForms) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux not installed";
  TmuxPane t("login");
  ASSERT_TRUE(t.started);
  ASSERT_TRUE(t.waitFor("Vorna instance"));
  EXPECT_NE(t.screen().find("A URL or host name"), std::string::npos);
  t.keys("example.org Enter");
  ASSERT_TRUE(t.waitFor("How would you like to log in?"));
  t.keys("Down Up Enter");  // back to the token
  ASSERT_TRUE(t.waitFor("Paste an access token"));
  EXPECT_NE(t.screen().find("create one at https://example.org/user/settings"), std::string::npos) << t.screen();
  // Sent without Enter so that the masked field can be looked at first: six characters show as six
  // asterisks and the token itself must not appear.
  t.keys("tok123");
  ASSERT_TRUE(t.waitFor("******"));
  EXPECT_EQ(t.screen().find("tok123"), std::string::npos) << "the token is masked";
  t.keys("Enter Down Enter");  // the private file
  ASSERT_TRUE(t.waitFor("Configure git to use vn for https://example.org?"));
  t.keys("y");
  // The fields are exit code, host, method, token, store and git setup, so one comparison covers
  // the whole login, including the normalised host.
  EXPECT_EQ(t.result(), "0|https://example.org|token|tok123|file|1");
  EXPECT_FALSE(t.file("before").empty());
  EXPECT_EQ(t.file("before"), t.file("after"));
}

TEST(Tmux, DeclineAndInterrupt) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux not installed";
  struct Case {
    // Declining and interrupting carry the same message and differ in the exit code, 3 against
    // 130.
    std::string keys;
    std::string want;
  } cases[] = {{"n", "3 canceled"}, {"C-c", "130 canceled"}, {"y", "0 "}};
  for (const auto& c : cases) {
    char dir[] = "/tmp/vn-tmux-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The name is the same in each round, so the server of one round must be gone before the next
    // one starts; the kill after the polling loop sees to that.
    std::string session = std::string("vnprompt") + std::to_string(getpid());
    std::string exe = std::filesystem::read_symlink("/proc/self/exe");
    std::string cmd = "tmux -L " + session + " new-session -d -s " + session + " -x 80 -y 24 " +
                      "\"env TERM=xterm VN_PROMPT_DRIVER=1 VN_PROMPT_DIR=" + dir + " " + exe +
                      " --gtest_filter=Tmux.Driver; sleep 5\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    bool shown = false;
    for (int i = 0; i < 1500 && !shown; ++i) {
      std::system(("tmux -L " + session + " capture-pane -p -t " + session + " > " + dir + "/screen").c_str());
      shown = slurp(std::string(dir) + "/screen").find("Proceed with it?") != std::string::npos;
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A plain expectation, so that a question that never appeared still lets the round go on to
    // stop the server and remove its directory.
    EXPECT_TRUE(shown);
    std::system(("tmux -L " + session + " send-keys -t " + session + " " + c.keys).c_str());
    std::string code;
    for (int i = 0; i < 1500 && code.empty(); ++i) {
      code = slurp(std::string(dir) + "/code");
      if (code.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::system(("tmux -L " + session + " kill-server 2>/dev/null").c_str());
    EXPECT_EQ(code, c.want) << c.keys;
    EXPECT_FALSE(slurp(std::string(dir) + "/before").empty());
    EXPECT_EQ(slurp(std::string(dir) + "/before"), slurp(std::string(dir) + "/after"));
    std::system(("rm -rf " + std::string(dir)).c_str());
  }
}

}  // namespace
}  // namespace vn::terminal
