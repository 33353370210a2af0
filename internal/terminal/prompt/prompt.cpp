/*
 * Runs forms on the terminal and builds the single questions, confirmations and login on top of
 * them. Questions go through runForm, which checks the window, installs the key filter, settles
 * colour and then takes one of two paths: the toolkit's full-screen loop, or runAccessible when
 * the terminal is dumb. In line mode a detached thread runs the form while the caller waits on a
 * lineState, the two sharing its flags under one mutex. Cancelling, interrupting and an ended
 * context come back as different errors. Command helpers such as RequireInput and ConfirmAction
 * first decide whether prompting is allowed at all.
 */
#include "internal/terminal/prompt/prompt.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <mutex>
#include <thread>

#include "internal/clierr/clierr.h"
#include "internal/platform/errors/errno_text.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/color.h"
#include "internal/terminal/prompt/fields.h"
#include "internal/terminal/safe_writer.h"
#include "internal/terminal/width.h"

extern char** environ;

namespace vn::terminal {

namespace {

std::string trim(std::string_view s) { return std::string(text::TrimSpace(s)); }

// The terminal streams seen through the toolkit's stream interfaces.
class writerAdapter : public forms::Writer {
 public:
  explicit writerAdapter(WriterPtr w) : w_(std::move(w)) {}
  // A missing stream swallows the text and reports success, so the callers need no check of their
  // own.
  vn::Error Write(std::string_view s) override { return w_ ? w_->Write(s) : vn::Error(); }
  int Fd() const override { return w_ ? w_->Fd() : -1; }

 private:
  WriterPtr w_;
};

class readerAdapter : public forms::Reader {
 public:
  explicit readerAdapter(ReaderPtr r) : r_(std::move(r)) {}
  vn::Result<std::size_t> Read(char* buf, std::size_t n) override {
    // Zero bytes is how this code signals the end of input, so a missing stream behaves like one
    // that is already finished.
    if (!r_) return std::size_t{0};
    return r_->Read(std::span<char>(buf, n));
  }
  int Fd() const override { return r_ ? r_->Fd() : -1; }

 private:
  ReaderPtr r_;
};

// Removes every escape sequence from what passes (line mode without colour).
class escapeStripper : public forms::Writer {
 public:
  explicit escapeStripper(forms::Writer& w) : w_(w) {}
  // Copies the plain bytes and skips over escape sequences: "\x1b[31mred\x1b[0m" comes out as
  // "red". Each call is handled on its own, with no state carried to the next.
  vn::Error Write(std::string_view s) override {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
      if (s[i] != '\x1b') {
        out += s[i++];
        continue;
      }
      // An escape character as the last byte has nothing after it to classify and is dropped.
      if (i + 1 >= s.size()) break;
      char n = s[i + 1];
      std::size_t j = i + 2;
      if (n == '[') {
        while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) ++j;
        // A control sequence runs up to its final byte, in the range 0x40 to 0x7e, such as the m
        // of "[1;31m". Without a final byte the rest of the text is dropped.
        i = j < s.size() ? j + 1 : s.size();
      } else if (n == ']') {
        while (j < s.size() && s[j] != '\a' && !(s[j] == '\x1b' && j + 1 < s.size() && s[j + 1] == '\\')) ++j;
        // An operating system command ends with BEL, which is one byte, or with escape and
        // backslash, which are two. The step past it has to match.
        i = j >= s.size() ? s.size() : (s[j] == '\a' ? j + 1 : j + 2);
      } else {
        // Any other escape is taken as two bytes long.
        i += 2;
      }
    }
    return w_.Write(out);
  }
  int Fd() const override { return w_.Fd(); }

 private:
  forms::Writer& w_;
};

// What the line-mode task and its waiting caller share.
struct lineState {
  // Guards all the fields below. Each change is followed by a notify on cv, except the clearing of
  // inRead, which no waiter is looking for.
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;    // the end signal
  bool ctxDone = false;  // the question's context has ended
  bool inRead = false;   // the task waits for input, touching nothing else
  bool done = false;     // the form's result is in `result`
  vn::Error result;
};

// The reader line mode hands to the toolkit: never more than the rest of the
// current line, and never the end of the input, which closes the end signal
// instead while the read blocks for good.
class answerReader : public forms::Reader {
 public:
  answerReader(ReaderPtr in, std::shared_ptr<lineState> st, bool exposeFd)
      : in_(std::move(in)), st_(std::move(st)), exposeFd_(exposeFd) {}

  // Fetches a new line only when the last one is used up, then hands it out in pieces of at most n
  // bytes. A read that has no answer to give does not return; it parks the thread with inRead
  // still true.
  vn::Result<std::size_t> Read(char* buf, std::size_t n) override {
    {
      std::lock_guard<std::mutex> l(st_->mu);
      // Announced before any waiting, because a caller that has given up needs this signal to know
      // that the form is no longer being touched.
      st_->inRead = true;
    }
    st_->cv.notify_all();
    bool abandoned = false;
    {
      std::lock_guard<std::mutex> l(st_->mu);
      // Checked before reading, so that a question already given up does not swallow a line meant
      // for whatever reads next.
      abandoned = st_->ctxDone || st_->ended;
    }
    if (line_.empty() && !abandoned) {
      // Read without holding the mutex: the read may block for long, and the context callback
      // needs the lock to wake the caller.
      auto [line, ended] = readLine(*in_);
      line_ = std::move(line);
      // A last answer without its line feed is still a whole answer.
      if (!line_.empty() && line_.back() != '\n') line_ += '\n';
      if (ended) {
        std::lock_guard<std::mutex> l(st_->mu);
        st_->ended = true;
      }
      st_->cv.notify_all();
    }
    std::unique_lock<std::mutex> l(st_->mu);
    // The line is empty here only after the end signal or an ended context. A line that arrives
    // after the context ended is discarded as well.
    if (line_.empty() || st_->ctxDone) {
      // The caller has been woken by the end signal or the context; this
      // task is abandoned here.
      st_->cv.wait(l, [] { return false; });
    }
    // Cleared under the same lock that just tested ctxDone. Either the context ends first and the
    // thread parks, or the form goes on and the caller waits for its next read; there is no gap
    // between the two.
    st_->inRead = false;
    l.unlock();
    // A buffer of 4 bytes and the line "hello\n" give "hell" now and "o\n" on the next call.
    std::size_t k = std::min(n, line_.size());
    std::memcpy(buf, line_.data(), k);
    line_.erase(0, k);
    return k;
  }
  int Fd() const override { return exposeFd_ && in_ ? in_->Fd() : -1; }

 private:
  ReaderPtr in_;
  std::string line_;
  std::shared_ptr<lineState> st_;
  bool exposeFd_;
};

// Used only after the Color callback has said yes. NO_COLOR is left out so that the toolkit's own
// detection cannot overrule that decision.
std::vector<std::string> environWithoutNoColor() {
  std::vector<std::string> env;
  for (char** e = ::environ; e && *e; ++e) {
    std::string_view v(*e);
    if (text::HasPrefix(v, "NO_COLOR=")) continue;
    env.emplace_back(v);
  }
  return env;
}

}  // namespace

// Reads byte by byte so that nothing beyond the line feed is taken from the stream; the next
// question needs those bytes. The flag in the result means that the input has ended and there is
// no answer.
std::pair<std::string, bool> readLine(Reader& in) {
  std::string line;
  char c = 0;
  for (;;) {
    auto got = in.Read(std::span<char>(&c, 1));
    // A read error counts as the end of input. Text already read is returned first: "ab" without a
    // line feed gives "ab" and false, and the next call gives an empty line and true.
    if (!got || *got == 0) return {line, line.empty()};
    line += c;
    if (c == '\n') break;
  }
  std::string_view body(line);
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
  // A line holding just the escape character leaves the question, as the Esc key does in the
  // full-screen form. The line end is ignored for this test but kept in a normal result.
  if (body == "\x1b") return {std::string(), true};
  return {line, false};
}

// The context is asked first, because a form stopped by its context may also look aborted by the
// user, and the context's error is the one to report.
vn::Error promptError(const Context& ctx, const vn::Error& err) {
  if (ctx.Done()) return ctx.Err();
  if (errors::Is(err, forms::ErrUserAborted)) return ErrCanceled;
  return err;
}

// Switches echo off and returns the function that puts the old settings back; the caller has to
// run it. Saving comes first, so that there is a state to return to before anything is changed.
vn::Result<std::function<void()>> hideInput(int fd) {
  // Saved where the process's way out puts it back too.
  auto saved = std::make_shared<forms::SavedTerminal>();
  if (vn::Error err = saved->Save(fd)) return Fail(err);
  struct termios quiet {};
  if (tcgetattr(fd, &quiet) != 0)
    return Fail(errors::New(std::string("cannot read terminal settings: ") + errors::ErrnoText(errno)));
  // Just the echo bit is cleared. The rest of the terminal's mode, line editing included, stays as
  // it was.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  if (tcsetattr(fd, TCSANOW, &quiet) != 0)
    return Fail(errors::New(std::string("cannot switch echo off: ") + errors::ErrnoText(errno)));
  return std::function<void()>([saved] { saved->Restore(); });
}

namespace {

// Keeps, when it goes, what was typed into the long-text fields of a form.
struct typedKeeper {
  // Both are references, so the draft record and the form have to outlive this object; in runForm
  // they belong to the prompter and the caller.
  DraftRecord& drafts;
  forms::Form& form;
  ~typedKeeper() {
    for (const auto& g : form.Groups()) {
      for (const auto& f : g.fields) {
        // The other kinds of field are passed over; only long texts are worth a draft.
        auto* body = dynamic_cast<bodyText*>(f.get());
        if (!body) continue;
        if (auto typed = body->typedText()) drafts.keep(body->draft, *typed);
      }
    }
  }
};

}  // namespace

vn::Error FormPrompter::runForm(const Context& ctx, forms::Form& form) const {
  // However the form ends (an interrupt too), what was typed so far is kept.
  typedKeeper keep{*Drafts, form};
  bool dumb = termDumb();
  // Size check.
  std::optional<vn::Result<WindowSize>> probe;
  // A size callback replaces the measurement and also fixes the form's layout size. A measured
  // size is only checked below and is not passed to the form.
  if (size) {
    probe = size();
  } else if (Streams.ErrOut && Streams.ErrOut->Fd() >= 0) {
    auto sz = GetTerminalSize(Streams.ErrOut->Fd());
    if (sz) probe = WindowSize{sz->Width, sz->Height};
    else probe = Fail(sz.error());
  }
  if (probe && *probe) {
    // A failed probe is let through, but a reported size of zero is refused, except in line mode,
    // which does not depend on the window size.
    if (((*probe)->Width <= 0 || (*probe)->Height <= 0) && !dumb) return ErrTerminalSize;
    if (size) form.WithWindowSize((*probe)->Width, (*probe)->Height);
  }

  // Key filter: ctrl+c marks the run as interrupted; Esc leaves the form
  // unless the focused field binds it.
  auto interrupted = std::make_shared<std::atomic<bool>>(false);
  // The flag is shared with the closure and read after the run. It is what separates a real ctrl+c
  // from the one made up for Esc below.
  form.WithFilter([interrupted](const forms::Form& f, const forms::Msg& m) -> std::optional<forms::Msg> {
    if (m.kind != forms::Msg::Kind::Key) return m;
    if (m.key == "ctrl+c") {
      interrupted->store(true);
      return m;
    }
    if (m.key == "esc") {
      if (const forms::Field* field = f.FocusedField()) {
        for (const auto& b : field->KeyBinds())
          if (b.Matches(m)) return m;
      }
      // Esc is turned into the key that ends the form without setting the flag, so the result
      // stays ErrCanceled and does not become ErrInterrupted.
      return forms::Msg::KeyPress("ctrl+c");
    }
    return m;
  });

  // Colour.
  bool strip = false;
  // Without a Color callback the form keeps its own profile and line mode passes escapes through.
  if (Color) {
    if (!Color()) {
      form.WithProfile(forms::Profile::NoColor);
      strip = true;
    } else {
      form.WithProfile(forms::DetectProfile(Streams.ErrOut ? Streams.ErrOut->Fd() : -1, environWithoutNoColor()));
    }
  }

  writerAdapter out(Streams.ErrOut);
  if (dumb) {
    if (strip) {
      escapeStripper plain(out);
      return runAccessible(ctx, form, plain);
    }
    return runAccessible(ctx, form, out);
  }
  readerAdapter in(Streams.In);
  form.WithInput(&in).WithOutput(&out);
  vn::Error err = promptError(ctx, form.Run(ctx));
  // Only a cancel is upgraded. If the context ended the run, its error stands even when ctrl+c was
  // pressed as well.
  if (err == ErrCanceled && interrupted->load()) return ErrInterrupted;
  return err;
}

// The form runs on its own thread because a blocked read cannot be called back. The caller can
// then return when the context ends or the input runs out, leaving the thread behind.
vn::Error FormPrompter::runAccessible(const Context& ctx, forms::Form& form, forms::Writer& out) const {
  // Shared ownership, since an abandoned thread goes on using this state and the reader after the
  // call has returned. The form and the writer are captured by reference, which is why the caller
  // must wait for the thread to park.
  auto st = std::make_shared<lineState>();
  int fd = Streams.In ? Streams.In->Fd() : -1;
  auto reader = std::make_shared<answerReader>(Streams.In, st, fd >= 0);

  // The input terminal's settings come back on every way out (a secret
  // answer switches echo off), also from the process's exit handlers.
  forms::SavedTerminal saved;
  // A failure is ignored, because the descriptor need not be a terminal; there is then nothing to
  // restore.
  if (fd >= 0) (void)saved.Save(fd);

  auto cb = ctx.OnDone([st] {
    {
      std::lock_guard<std::mutex> l(st->mu);
      st->ctxDone = true;
    }
    st->cv.notify_all();
  });
  // Takes the callback off again on each return path, so that it does not stay registered on a
  // context that outlives the question.
  struct Unregister {
    const Context& ctx;
    Context::CallbackId id;
    ~Unregister() { ctx.RemoveCallback(id); }
  } unregister{ctx, cb};

  std::thread([st, reader, &form, &out] {
    vn::Error r = form.RunAccessible(out, *reader);
    {
      std::lock_guard<std::mutex> l(st->mu);
      st->result = r;
      st->done = true;
    }
    st->cv.notify_all();
  }).detach();

  std::unique_lock<std::mutex> l(st->mu);
  // Any of the three can happen first. A finished form wins over the others, because its result is
  // already complete.
  st->cv.wait(l, [&] { return st->done || st->ended || st->ctxDone; });
  if (st->done) {
    vn::Error r = st->result;
    l.unlock();
    return promptError(ctx, r);
  }
  // The task is left behind; wait until it is parked in its read, so that it
  // never again touches the form or its values.
  st->cv.wait(l, [&] { return st->inRead || st->done; });
  // Copied while the lock is held. If the input and the context have both ended, the context's
  // error is the one returned.
  bool ctxEnded = st->ctxDone;
  l.unlock();
  (void)out.Write("\n");
  if (ctxEnded) return ctx.Err();
  return ErrCanceled;
}

// Questions ----------------------------------------------------------------------

vn::Result<std::string> FormPrompter::Ask(const Context& ctx, const std::string& prompt, const Validator& validate) {
  std::string value;
  auto in = std::make_shared<forms::Input>(&value);
  in->Title(prompt);
  // The checker sees the trimmed answer and the trimmed answer is returned, so what was checked is
  // what the caller gets.
  if (validate) in->Validate([validate](const std::string& s) { return validate(trim(s)); });
  forms::Form f({forms::Group{{in}}});
  if (vn::Error e = runForm(ctx, f)) return Fail(e);
  return trim(value);
}

// The default for prompters without a special optional question: a plain Ask that accepts any
// answer.
vn::Result<std::string> Prompter::AskOptional(const Context& ctx, const std::string& prompt) {
  return Ask(ctx, prompt, nullptr);
}

vn::Result<std::string> FormPrompter::AskOptional(const Context& ctx, const std::string& prompt) {
  std::string value;
  forms::Form f({forms::Group{{lineField(prompt, &value, true)}}});
  if (vn::Error e = runForm(ctx, f)) return Fail(e);
  return trim(value);
}

// Returns the text alone. A caller that needs the draft as well, for instance after an error, has
// to use AskTextDraft.
vn::Result<std::string> FormPrompter::AskText(const Context& ctx, const std::string& prompt,
                                              const std::string& current) {
  auto [draft, err] = AskTextDraft(ctx, prompt, current);
  if (err) return Fail(err);
  return draft.Body;
}

DraftResult FormPrompter::AskTextDraft(const Context& ctx, const std::string& prompt, const std::string& current) {
  std::string value = current;
  auto body = bodyField(prompt, &value);
  vn::Error err;
  {
    forms::Form f({forms::Group{{body}}});
    err = runForm(ctx, f);
  }
  // On failure the text comes from body->draft, which runForm filled on its way out with what had
  // been typed. That keeping step therefore has to happen before this line.
  if (err) return {body->kept(body->draft ? body->draft->Body : std::string()), err};
  return {body->kept(fieldResult(current, value)), vn::Error()};
}

DraftResult Prompter::AskTextDraft(const Context& ctx, const std::string& prompt, const std::string& current) {
  auto answer = AskText(ctx, prompt, current);
  if (!answer) return {Draft{}, answer.error()};
  // No file: whoever runs the command keeps the answer as its draft.
  return {Draft{"", *answer}, vn::Error()};
}

vn::Result<bool> FormPrompter::ConfirmDefault(const Context& ctx, const std::string& question, bool defaultYes) {
  bool value = defaultYes;
  auto c = std::make_shared<forms::Confirm>(&value);
  c->Title(question);
  forms::Form f({forms::Group{{c}}});
  if (vn::Error e = runForm(ctx, f)) return Fail(e);
  return value;
}

vn::Result<std::string> FormPrompter::SecretInput(const Context& ctx, const std::string& prompt) {
  std::string value;
  auto s = secretField(prompt, "", &value, nullptr);
  forms::Form f({forms::Group{{s}}});
  if (vn::Error e = runForm(ctx, f)) return Fail(e);
  // Returned without the trim that Ask applies, so outer spaces are not removed here.
  return value;
}

vn::Result<std::string> FormPrompter::Choose(const Context& ctx, const std::string& title,
                                             const std::vector<Choice>& choices, const std::string& defaultValue) {
  if (choices.empty()) return Fail(errors::New("nothing to choose from"));
  std::vector<forms::Option> opts;
  // The first choice is the fallback. With values a and b, the default "b" selects b, while the
  // default "z" matches nothing and leaves a selected.
  std::string value = choices.front().Value;
  for (const auto& c : choices) {
    opts.push_back({SafeLine(c.Label), c.Value});
    if (c.Value == defaultValue) value = defaultValue;
  }
  auto sel = singleSelect(title, std::move(opts), &value);
  sel->Filterable(true);
  forms::Form f({forms::Group{{sel}}});
  if (vn::Error e = runForm(ctx, f)) return Fail(e);
  return value;
}

// Confirmation and input rules ------------------------------------------------------

bool promptingAllowed(const terminal::Streams& s, bool promptEnabled, bool noInput, bool jsonAsked, bool interactive) {
  // Asking for JSON turns prompting off unless interactive use was requested too. Input and error
  // output both have to be terminals, since questions are written to the error stream.
  return promptEnabled && !noInput && (!jsonAsked || interactive) && s.InTTY && s.ErrTTY;
}

// Fills an empty value by asking, and returns true only if it asked. A value that is already set
// is left alone and is not passed to the validator.
vn::Result<bool> RequireInput(const Context& ctx, std::string* value, const std::string& label,
                              const Validator& validate, const vn::Error& usageErr, const terminal::Streams& s,
                              bool promptEnabled, bool noInput, bool jsonAsked, bool interactive, Prompter& p) {
  if (!value->empty()) return false;
  if (promptingAllowed(s, promptEnabled, noInput, jsonAsked, interactive)) {
    auto answer = p.Ask(ctx, label + " (required):", [validate](const std::string& a) -> vn::Error {
      if (a.empty()) return errors::New("a value is required");
      return validate ? validate(a) : vn::Error();
    });
    if (!answer) return Fail(answer.error());
    *value = *answer;
    return true;
  }
  // When prompting is not possible, the caller's error is returned as a usage error. Without such
  // an error the result is false and the value is still empty, which the caller has to expect.
  if (usageErr) return Fail(clierr::Wrap(clierr::Exit::Usage, usageErr));
  return false;
}

// Turns a question into the phrase after "confirmation required to". The prompt 'Delete label
// "a?"? This is final.' gives 'delete label "a?"', because the question mark inside the quotes is
// skipped.
std::string confirmPurpose(const Confirmation& c) {
  if (!c.NonTTY.empty()) return c.NonTTY;
  if (c.DefaultYes) return "";
  const std::string& p = c.Prompt;
  bool quoted = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '"') {
      quoted = !quoted;
      continue;
    }
    if (p[i] != '?' || quoted) continue;
    // A question mark in the middle of a word, as in "x?y", does not end the question.
    if (i + 1 != p.size() && p[i + 1] != ' ') continue;
    if (i == 0) return "";
    std::string before = p.substr(0, i);
    // Lowers a whole character rather than one byte, so a first letter such as É is not cut in
    // half.
    auto r = text::DecodeRune(before);
    std::string first(before.substr(0, static_cast<std::size_t>(r.size)));
    return ToLower(first) + before.substr(static_cast<std::size_t>(r.size));
  }
  return "";
}

vn::Error ConfirmAction(const Context& ctx, const Confirmation& c, bool yes, bool promptEnabled, bool noInput,
                        bool jsonAsked, bool interactive, Prompter& p, const terminal::Streams& s) {
  // Agreement given beforehand skips everything, the typed confirmation included.
  if (yes) return vn::Error();
  Confirmation safe = c;
  safe.Prompt = SafeLine(c.Prompt);
  safe.NonTTY = SafeLine(c.NonTTY);
  if (promptingAllowed(s, promptEnabled, noInput, jsonAsked, interactive)) {
    // The validator refuses each answer that does not match, so getting an answer back already
    // means yes. Letter case and outer spaces in the answer do not matter, and the comparison uses
    // the raw word, not its cleaned display form.
    if (!c.Typed.empty()) {
      std::string word = c.Typed;
      auto answer = p.Ask(
          ctx, safe.Prompt + " Type " + SafeLine(word) + " to confirm:", [word](const std::string& a) -> vn::Error {
            if (ToLower(trim(a)) == ToLower(word)) return vn::Error();
            return errors::Format("type {} to confirm", SafeLine(word));
          });
      if (!answer) return answer.error();
      return vn::Error();
    }
    auto ok = p.ConfirmDefault(ctx, safe.Prompt, c.DefaultYes);
    if (!ok) return ok.error();
    return *ok ? vn::Error() : ErrCanceled;
  }
  std::string purpose = confirmPurpose(safe);
  std::string rerun = c.Rerun.empty() ? std::string("--yes") : SafeLine(c.Rerun);
  return clierr::Usage("confirmation required{}; rerun with {}", purpose.empty() ? "" : " to " + purpose, rerun);
}

// A word equal to its own upper-case form is kept, which protects abbreviations: "Add SSH Key"
// becomes "add SSH key". Runs of white space shrink to one space.
std::string lowerWords(const std::string& t) {
  std::vector<std::string> words;
  for (auto& w : text::Fields(t)) words.push_back(w != ToUpper(w) ? ToLower(w) : w);
  return text::Join(words, " ");
}

// One name gives 'label "bug"'; two give '2 labels ("a", "b")'. The plural is formed by adding an
// s to the noun.
std::string selectionSubjectOf(const std::string& noun, const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  for (const auto& n : names) quoted.push_back(text::Quote(n));
  if (quoted.size() == 1) return noun + " " + quoted[0];
  return fmt::format("{} {}s ({})", quoted.size(), noun, text::Join(quoted, ", "));
}

// Login ------------------------------------------------------------------------------

namespace {

// Works on the text alone and does not look at the file system: "/home/u/./a/../b" becomes
// "/home/u/b", and an empty result becomes ".".
std::string cleanPath(const std::string& p) {
  bool abs = !p.empty() && p[0] == '/';
  std::vector<std::string> parts;
  for (auto& seg : text::Split(p, "/")) {
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // Going up from the root of an absolute path is dropped, while a relative path keeps its
      // leading "..", since its starting point is not known here.
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!abs) parts.push_back(seg);
      continue;
    }
    parts.push_back(seg);
  }
  std::string out = (abs ? "/" : "") + text::Join(parts, "/");
  return out.empty() ? "." : out;
}

}  // namespace

// Expands only a leading "~/". A bare "~", a form like "~name/x", or an unset or empty HOME
// returns the path as it came.
std::string ExpandHome(const std::string& path) {
  if (!text::HasPrefix(path, "~/")) return path;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return path;
  return cleanPath(std::string(home) + "/" + path.substr(2));
}

// Asks in up to three forms, because the later questions depend on the earlier answers. Answers go
// straight into *a, so an error partway through can leave it partly filled.
vn::Error FormPrompter::Login(const Context& ctx, const LoginQuestions& q, LoginAnswers* a) {
  auto resolve = [&q](const std::string& typed) -> vn::Result<std::string> {
    if (q.ResolveHost) return q.ResolveHost(typed);
    return typed;
  };
  if (q.Host) {
    auto host = lineField("Vorna instance", &a->Host, false);
    host->Description("A URL or host name, such as vorna.example.com");
    std::string* current = &a->Host;
    host->Validate([resolve, current](const std::string& answer) -> vn::Error {
      std::string v = trim(answer.empty() ? *current : answer);
      auto r = resolve(v);
      return r ? vn::Error() : r.error();
    });
    forms::Form f({forms::Group{{host}}});
    if (vn::Error e = runForm(ctx, f)) return e;
    // Resolved a second time, because the check in the form discards its result. ResolveHost thus
    // runs more than once for one answer and has to give the same outcome each time.
    auto r = resolve(trim(a->Host));
    if (!r) return r.error();
    a->Host = *r;
  }
  if (q.Method) {
    auto m = singleSelect("How would you like to log in?",
                          {{"Paste an access token", "token"},
                           {"Log in with a web browser (OAuth)", "oauth"},
                           {"Sign requests with an SSH key", "ssh-key"}},
                          &a->Method);
    forms::Form f({forms::Group{{m}}});
    if (vn::Error e = runForm(ctx, f)) return e;
  }
  forms::Group details;
  if (a->Method == "token") {
    // The host has been resolved by now if it was asked for, so the hint matches the final name
    // and not the typed text.
    std::string hint = q.TokenHint ? q.TokenHint(a->Host) : std::string();
    details.fields.push_back(
        secretField("Paste an access token", hint, &a->Token, [](const std::string& t) -> vn::Error {
          if (trim(t).empty()) return errors::New("paste the token");
          return vn::Error();
        }));
  }
  if (a->Method == "ssh-key") {
    auto key = lineField("SSH private key", &a->SSHKey, false);
    std::string* current = &a->SSHKey;
    key->Validate([current](const std::string& answer) -> vn::Error {
      // Expanded for the check in the same way as for the final value, so the path tested is the
      // path stored. The test shows that the path exists, not that it holds a usable key.
      std::string path = ExpandHome(trim(answer.empty() ? *current : answer));
      struct stat sb {};
      if (::stat(path.c_str(), &sb) != 0) return errors::Format("stat {}: {}", path, errors::ErrnoText(errno));
      return vn::Error();
    });
    details.fields.push_back(key);
  }
  if (a->Method != "ssh-key" && q.Store) {
    std::vector<forms::Option> stores{{"System keyring", "keyring"},
                                      {"Private file in vn's configuration directory", "file"}};
    if (!q.KeyringProblem.empty()) {
      // The unusable row is removed and the answer is moved to "file", so that the preselected
      // value is one of the rows still offered.
      stores.erase(stores.begin());
      a->Store = "file";
    }
    auto store = singleSelect("Where should vn keep the token?", std::move(stores), &a->Store);
    if (!q.KeyringProblem.empty()) store->Description("The system keyring cannot be used here: " + q.KeyringProblem);
    details.fields.push_back(store);
  }
  if (a->Method != "ssh-key" && q.SetupGit) {
    auto g = std::make_shared<forms::Confirm>(&a->SetupGit);
    g->Title("Configure git to use vn for " + SafeLine(a->Host) + "?");
    g->Description("Git then authenticates HTTPS pushes and fetches with this account");
    details.fields.push_back(g);
  }
  // With the choices already made elsewhere there may be nothing left to ask, and the form is then
  // skipped.
  if (!details.fields.empty()) {
    forms::Form f({details});
    if (vn::Error e = runForm(ctx, f)) return e;
  }
  // Applied even when nothing was asked, so values the caller filled in beforehand are trimmed and
  // expanded as well.
  a->Token = trim(a->Token);
  a->SSHKey = ExpandHome(trim(a->SSHKey));
  return vn::Error();
}

}  // namespace vn::terminal
