#include "internal/platform/forms/forms.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <mutex>

#include "internal/platform/errors/errno_text.h"
#include "internal/platform/forms/modes.h"
#include "internal/platform/forms/terminal.h"
#include "internal/platform/text/text.h"

namespace vn::platform::forms {

constinit const errors::Sentinel ErrUserAborted("user aborted");
constinit const errors::Sentinel ErrInputEnded("unexpected end of input");

// Streams ----------------------------------------------------------------------

Result<std::size_t> FdReader::Read(char* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    return Fail(errors::New(std::string("read: ") + errors::ErrnoText(errno)));
  }
}

Error FdWriter::Write(std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd_, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::New(std::string("write: ") + errors::ErrnoText(errno));
    }
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return Error();
}

// Messages and keys --------------------------------------------------------------

Msg Msg::KeyPress(std::string name, std::string typed) {
  Msg m;
  m.kind = Kind::Key;
  m.key = std::move(name);
  m.text = std::move(typed);
  return m;
}

Msg Msg::Pasted(std::string t) {
  Msg m;
  m.kind = Kind::Paste;
  m.text = std::move(t);
  return m;
}

bool Binding::Matches(const Msg& m) const {
  if (!enabled || m.kind != Msg::Kind::Key) return false;
  return std::find(keys.begin(), keys.end(), m.key) != keys.end();
}

KeyMap DefaultKeyMap() { return KeyMap{}; }

// Styles -------------------------------------------------------------------------

Profile DetectProfile(int fd, const std::vector<std::string>& environ) {
  if (fd < 0 || !isatty(fd)) return Profile::Ascii;
  for (const auto& e : environ) {
    if (e == "TERM=dumb") return Profile::Ascii;
    if (text::HasPrefix(e, "NO_COLOR=") && e.size() > 9) return Profile::Ascii;
  }
  return Profile::ANSI;
}

std::string Style::wrap(std::string_view codes, std::string_view s) const {
  if (codes.empty()) return std::string(s);
  return fmt::format("\x1b[{}m{}\x1b[0m", codes, s);
}

std::string Style::Title(std::string_view s) const {
  return wrap(p_ == Profile::ANSI ? "1;36" : p_ == Profile::NoColor ? "1" : "", s);
}
std::string Style::Description(std::string_view s) const { return wrap(p_ == Profile::Ascii ? "" : "2", s); }
std::string Style::Error(std::string_view s) const {
  return wrap(p_ == Profile::ANSI ? "31" : p_ == Profile::NoColor ? "1" : "", s);
}
std::string Style::Selected(std::string_view s) const {
  return wrap(p_ == Profile::ANSI ? "1;32" : p_ == Profile::NoColor ? "1" : "", s);
}
std::string Style::Muted(std::string_view s) const { return wrap(p_ == Profile::Ascii ? "" : "2", s); }
std::string Style::Cursor(std::string_view s) const { return wrap("7", s); }

// Width ----------------------------------------------------------------------------

namespace {

// Length of an escape sequence at the front of s (0 when there is none).
std::size_t escapeLen(std::string_view s) {
  if (s.size() < 2 || s[0] != '\x1b') return 0;
  if (s[1] == '[') {
    std::size_t i = 2;
    while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7e)) ++i;
    return i < s.size() ? i + 1 : s.size();
  }
  if (s[1] == ']') {
    for (std::size_t i = 2; i < s.size(); ++i) {
      if (s[i] == '\a') return i + 1;
      if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '\\') return i + 2;
    }
    return s.size();
  }
  return 2;
}

}  // namespace

int detail::RuneWidth(char32_t r) {
  int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(r));
  return w < 0 ? 0 : w;
}

int LineCells(int width) { return std::max(1, width - 1); }

int DisplayWidth(std::string_view s) {
  int w = 0;
  while (!s.empty()) {
    if (std::size_t e = escapeLen(s)) {
      s.remove_prefix(e);
      continue;
    }
    auto r = text::DecodeRune(s);
    w += detail::RuneWidth(r.r);
    s.remove_prefix(static_cast<std::size_t>(r.size));
  }
  return w;
}

std::string Truncate(std::string_view s, int width) {
  std::string out;
  int w = 0;
  bool cut = false;
  while (!s.empty()) {
    if (std::size_t e = escapeLen(s)) {
      out.append(s.substr(0, e));
      s.remove_prefix(e);
      continue;
    }
    auto r = text::DecodeRune(s);
    int rw = detail::RuneWidth(r.r);
    if (cut || w + rw > width) {
      cut = true;
    } else {
      out.append(s.substr(0, static_cast<std::size_t>(r.size)));
      w += rw;
    }
    s.remove_prefix(static_cast<std::size_t>(r.size));
  }
  return out;
}

// Line mode ---------------------------------------------------------------------------

Result<std::string> LineIO::ReadLine() {
  for (;;) {
    auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    char buf[512];
    auto got = in_.Read(buf, sizeof buf);
    if (!got) return Fail(got.error());
    if (*got == 0) {
      if (pending_.empty()) return Fail(ErrInputEnded);
      std::string line = std::move(pending_);
      pending_.clear();
      return line;
    }
    pending_.append(buf, *got);
  }
}

// Key hints ---------------------------------------------------------------------------

std::vector<std::string> HintLines(const std::vector<Binding>& binds, const Binding& quit, int width) {
  const int avail = LineCells(width);
  std::vector<std::string> rows;
  std::string row;
  auto add = [&](const Binding& b, bool always) {
    if (!b.enabled || b.keys.empty() || b.help.empty()) return;
    std::string hint = b.keys[0] == b.help ? b.help : b.keys[0] + " " + b.help;
    const int w = DisplayWidth(hint);
    // A hint wider than a whole line is left out, never cut; the quit key's
    // is always there.
    if (w > avail && !always) return;
    if (!row.empty() && DisplayWidth(row) + 3 + w <= avail) {
      row += " \u2022 " + hint;
      return;
    }
    if (!row.empty()) rows.push_back(row);
    row = hint;
  };
  for (const auto& b : binds) add(b, false);
  add(quit, true);
  if (!row.empty()) rows.push_back(row);
  return rows;
}

// Form ----------------------------------------------------------------------------------

Form::Form(std::vector<Group> groups) : groups_(std::move(groups)) {
  for (auto& g : groups_)
    for (auto& f : g.fields) f->WithKeyMap(km_);
}

Form& Form::WithKeyMap(const KeyMap& km) {
  km_ = km;
  for (auto& g : groups_)
    for (auto& f : g.fields) f->WithKeyMap(km_);
  return *this;
}

void Form::focusAt(std::size_t group, std::size_t field) {
  bool back = field > 0;
  for (std::size_t g = 0; g < group && !back; ++g) back = !groups_[g].fields.empty();
  KeyMap km = km_;
  km.input.prev.enabled &= back;
  km.text.prev.enabled &= back;
  km.select.prev.enabled &= back;
  km.multiSelect.prev.enabled &= back;
  km.confirm.prev.enabled &= back;
  Field& f = *groups_[group].fields[field];
  f.WithKeyMap(km);
  f.Focus();
}

const Field* Form::FocusedField() const {
  if (!running_ || group_ >= groups_.size() || field_ >= groups_[group_].fields.size()) return nullptr;
  return groups_[group_].fields[field_].get();
}

Error Form::RunAccessible(Writer& out, Reader& in) {
  LineIO io(out, in);
  for (auto& g : groups_) {
    for (auto& f : g.fields) {
      if (Error e = f->RunAccessible(io)) return e;
    }
  }
  return Error();
}

Error Form::Run(const Context& ctx) {
  if (Error e = ctx.Err()) return e;
  const char* term = std::getenv("TERM");
  static FdReader stdinReader(0);
  static FdWriter stderrWriter(2);
  Reader* in = in_ ? in_ : &stdinReader;
  Writer* out = out_ ? out_ : &stderrWriter;
  if (accessible_ || (term && std::string_view(term) == "dumb")) return RunAccessible(*out, *in);
  in_ = in;
  out_ = out;
  return runFullScreen(ctx);
}

namespace {

// A pipe that wakes the key loop when the context ends. Shared with the
// context's callback, so the descriptors outlive a late callback.
struct Waker {
  int fds[2] = {-1, -1};
  ~Waker() {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
};

}  // namespace

Error Form::runFullScreen(const Context& ctx) {
  int inFd = in_->Fd();
  int outFd = out_->Fd();
  if (inFd < 0 || !isatty(inFd)) return errors::New("the form needs a terminal for its input");
  std::vector<std::string> env;
  for (char** e = ::environ; e && *e; ++e) env.emplace_back(*e);
  Style st(profile_ ? *profile_ : DetectProfile(outFd, env));

  auto waker = std::make_shared<Waker>();
  if (pipe2(waker->fds, O_CLOEXEC | O_NONBLOCK) != 0) return errors::New("cannot create a pipe");
  auto cb = ctx.OnDone([waker] {
    char b = 1;
    [[maybe_unused]] auto n = ::write(waker->fds[1], &b, 1);
  });
  struct Unregister {
    const Context& ctx;
    Context::CallbackId id;
    ~Unregister() { ctx.RemoveCallback(id); }
  } unregister{ctx, cb};

  detail::RawMode raw;
  if (Error e = raw.Enter(inFd)) return e;

  for (auto& g : groups_)
    for (auto& f : g.fields) f->WithTerminal(inFd, outFd >= 0 ? outFd : 2);

  running_ = true;
  group_ = 0;
  field_ = 0;
  while (group_ < groups_.size() && groups_[group_].fields.empty()) ++group_;
  if (group_ >= groups_.size()) {
    running_ = false;
    return Error();
  }
  focusAt(group_, field_);

  int drawn = 0;  // lines of the last drawing
  // Lines of the final drawing of each group left behind, for going back.
  std::vector<int> behind;
  auto draw = [&](bool final) -> Error {
    int width = width_ > 0 ? width_ : 80;
    int height = height_ > 0 ? height_ : 24;
    if (auto sz = TerminalSize(outFd >= 0 ? outFd : inFd); sz && sz->width > 0 && sz->height > 0) {
      width = sz->width;
      height = sz->height;
    }
    std::vector<std::string> lines;
    const Group& g = groups_[std::min(group_, groups_.size() - 1)];
    for (std::size_t i = 0; i < g.fields.size(); ++i) {
      if (i) lines.emplace_back();
      auto v = g.fields[i]->View(st, width);
      lines.insert(lines.end(), v.begin(), v.end());
    }
    if (!final) {
      if (const Field* f = FocusedField()) {
        lines.emplace_back();
        for (const auto& row : HintLines(f->KeyBinds(), km_.quit, width)) lines.push_back(st.Muted(row));
      }
    }
    if (static_cast<int>(lines.size()) > height - 1 && height > 1)
      lines.erase(lines.begin(), lines.end() - (height - 1));
    std::string frame = "\r";
    if (drawn > 1) frame += fmt::format("\x1b[{}A", drawn - 1);
    frame += "\x1b[J";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) frame += "\r\n";
      frame += Truncate(lines[i], LineCells(width));
    }
    drawn = static_cast<int>(lines.size());
    if (final) frame += "\r\n";
    return out_->Write(frame);
  };
  // A hidden cursor and bracketed paste, put back on every way out.
  TerminalMode screen;
  auto hideCursor = [&] {
    return screen.Enter(outFd, "\x1b[?25l\x1b[?2004h", "\x1b[?2004l\x1b[?25h",
                        [this](std::string_view s) { return out_->Write(s); });
  };
  auto finish = [&](Error result) -> Error {
    if (group_ < groups_.size() && field_ < groups_[group_].fields.size()) groups_[group_].fields[field_]->Blur();
    bool ended = group_ >= groups_.size();
    if (ended) group_ = groups_.size() - 1;
    running_ = false;
    Error w = draw(true);
    screen.Leave();
    raw.Restore();
    if (result) return result;
    return w;
  };

  if (Error e = hideCursor()) {
    screen.Leave();
    raw.Restore();
    running_ = false;
    return e;
  }
  if (Error e = draw(false)) return finish(e);

  std::string pending;
  for (;;) {
    struct pollfd pfd[2] = {{inFd, POLLIN, 0}, {waker->fds[0], POLLIN, 0}};
    // A lone ESC waits briefly for the rest of a sequence, a paste longer
    // for its end: what arrives after a paste cut short would be read as
    // keys.
    int timeout = pending.empty() ? -1 : text::HasPrefix(pending, "\x1b[200~") ? 1000 : 40;
    int rc = poll(pfd, 2, timeout);
    if (ctx.Done()) return finish(ctx.Err());
    if (rc < 0) {
      if (errno == EINTR) continue;
      return finish(errors::New(std::string("poll: ") + errors::ErrnoText(errno)));
    }
    bool more = false;
    if (rc > 0 && (pfd[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[4096];
      ssize_t n = ::read(inFd, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return finish(ErrUserAborted);
      if (n > 0) pending.append(buf, static_cast<std::size_t>(n));
      more = true;
    }
    bool changed = false;
    // What has been decoded is dropped once, after the loop: a paste typed
    // as keys costs each key its own bytes only.
    std::size_t at = 0;
    while (at < pending.size()) {
      auto [msg, used] = detail::DecodeKey(std::string_view(pending).substr(at), more);
      if (used == 0) break;
      at += used;
      if (!msg) continue;
      std::optional<Msg> m = *msg;
      if (filter_) m = filter_(*this, *m);
      if (!m) continue;
      if (km_.quit.Matches(*m)) return finish(ErrUserAborted);
      Field* f = groups_[group_].fields[field_].get();
      Cmd cmd = f->Update(*m);
      changed = true;
      switch (cmd.kind) {
        case Cmd::Kind::None: break;
        case Cmd::Kind::Exec: {
          (void)out_->Write("\r\x1b[J");
          screen.Leave();
          if (drawn > 1) (void)out_->Write(fmt::format("\x1b[{}A\x1b[J", drawn - 1));
          drawn = 0;
          raw.Restore();
          {
            // A program killed from outside (SIGKILL, SIGTERM) cannot put
            // back the modes it set: the terminal as it was before it ran
            // is the one raw mode starts from and returns to.
            SavedTerminal before;
            (void)before.Save(inFd);
            cmd.exec();
          }
          if (Error e = raw.Enter(inFd)) {
            f->Blur();
            running_ = false;
            return e;
          }
          (void)hideCursor();
          break;
        }
        case Cmd::Kind::Prev: {
          if (field_ > 0) {
            f->Blur();
            --field_;
            focusAt(group_, field_);
            break;
          }
          std::size_t prev = group_;
          while (prev > 0 && groups_[prev - 1].fields.empty()) --prev;
          if (prev == 0 || behind.empty()) break;
          // Back into the group before: its final drawing is drawn over.
          f->Blur();
          drawn += behind.back();
          behind.pop_back();
          group_ = prev - 1;
          field_ = groups_[group_].fields.size() - 1;
          focusAt(group_, field_);
          break;
        }
        case Cmd::Kind::Next: {
          if (f->Validate()) break;
          f->Blur();
          if (field_ + 1 < groups_[group_].fields.size()) {
            ++field_;
            focusAt(group_, field_);
            break;
          }
          // The group is done: every field must hold a valid answer.
          bool ok = true;
          for (std::size_t i = 0; i < groups_[group_].fields.size(); ++i) {
            if (groups_[group_].fields[i]->Validate()) {
              field_ = i;
              focusAt(group_, field_);
              ok = false;
              break;
            }
          }
          if (!ok) break;
          std::size_t next = group_ + 1;
          while (next < groups_.size() && groups_[next].fields.empty()) ++next;
          if (next >= groups_.size()) {
            group_ = groups_.size();
            return finish(Error());
          }
          (void)draw(true);
          behind.push_back(drawn);
          drawn = 0;
          group_ = next;
          field_ = 0;
          focusAt(group_, field_);
          break;
        }
      }
    }
    pending.erase(0, at);
    if (changed || rc == 0) {
      if (Error e = draw(false)) return finish(e);
    }
  }
}

}  // namespace vn::platform::forms
