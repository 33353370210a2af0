// Raw mode, the restore registry, terminal size and key decoding.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "internal/platform/forms/forms.h"
#include "internal/platform/errors/errno_text.h"
#include "internal/platform/forms/modes.h"
#include "internal/platform/forms/terminal.h"

namespace vn::platform::forms {

namespace {

// Saved modes live in fixed slots so that a signal handler can put them back
// without taking a lock or allocating.
struct Slot {
  // -1 marks a free slot. `saved` may be read only while this is 0 or more.
  std::atomic<int> fd{-1};
  struct termios saved {};
};
std::array<Slot, 8> slots;
std::mutex slotsMu;
std::once_flag atExitOnce;

void restoreAtExit() { RestoreTerminals(); }

// Reads errno as it stands, so call it directly after the failing system call.
Error sysError(std::string_view what) { return errors::New(std::string(what) + ": " + errors::ErrnoText(errno)); }

}  // namespace

// Leaves the slots held, so it can run more than once and a holder's later Restore still applies
// its settings. TCSANOW changes them without waiting for pending output, which could block on the
// way out.
void RestoreTerminals() {
  detail::RestoreModes();
  for (auto& s : slots) {
    int fd = s.fd.load();
    if (fd >= 0) tcsetattr(fd, TCSANOW, &s.saved);
  }
}

namespace {

// Saves the settings of fd in a free slot; returns the slot.
Result<int> saveSlot(int fd, struct termios* saved) {
  std::call_once(atExitOnce, [] { std::atexit(restoreAtExit); });
  if (tcgetattr(fd, saved) != 0) return Fail(sysError("cannot read terminal settings"));
  // The lock keeps two savers from claiming the same free slot; restoring takes no lock and relies
  // on the atomic descriptor alone.
  std::lock_guard<std::mutex> lock(slotsMu);
  for (auto& s : slots) {
    if (s.fd.load() < 0) {
      s.saved = *saved;
      // Stored last: a handler that interrupts the copy above still sees -1 and skips the slot
      // instead of applying half-written settings.
      s.fd.store(fd);
      return static_cast<int>(&s - slots.data());
    }
  }
  return Fail(errors::New("too many saved terminals"));
}

void restoreSlot(int& slot) {
  if (slot < 0) return;
  Slot& s = slots[static_cast<std::size_t>(slot)];
  int fd = s.fd.load();
  // The settings go back before the slot is freed. Freed first, the slot could be claimed by
  // another saver and `saved` overwritten before it is used here, and a signal in between would
  // find nothing to restore.
  if (fd >= 0) tcsetattr(fd, TCSADRAIN, &s.saved);
  s.fd.store(-1);
  slot = -1;
}

}  // namespace

SavedTerminal::~SavedTerminal() { Restore(); }

Error SavedTerminal::Save(int fd) {
  // Gives up an earlier save first, so one object holds at most one slot; if the new save fails,
  // it holds none.
  Restore();
  struct termios saved {};
  auto slot = saveSlot(fd, &saved);
  if (!slot) return slot.error();
  slot_ = *slot;
  return Error();
}

void SavedTerminal::Restore() { restoreSlot(slot_); }

namespace detail {

RawMode::~RawMode() { Restore(); }

Error RawMode::Enter(int fd) {
  struct termios saved {};
  auto got = saveSlot(fd, &saved);
  if (!got) return got.error();
  Slot* slot = &slots[static_cast<std::size_t>(*got)];
  struct termios raw = saved;
  // The key names depend on these flags being off. Without ICRNL, Enter arrives as 0x0d and stays
  // distinct from ctrl+j (0x0a); without ISIG, ctrl+c arrives as byte 0x03 instead of raising a
  // signal; without IXON, ctrl+s and ctrl+q reach the program. Output flags are not touched, so
  // newline translation stays as it was.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  // A read blocks until at least one byte is there, with no timer.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSADRAIN, &raw) != 0) {
    Error err = sysError("cannot switch the terminal to raw mode");
    // `slot_` is not set yet, so the destructor would not free this slot.
    slot->fd.store(-1);
    return err;
  }
  slot_ = *got;
  return Error();
}

void RawMode::Restore() { restoreSlot(slot_); }

namespace {

Msg key(std::string name) { return Msg::KeyPress(std::move(name)); }

std::optional<Msg> csi(std::string_view params, char final) {
  std::string p(params);
  switch (final) {
    // For the letter finals an unlisted modifier falls back to the plain key: "1;6" with 'A' still
    // gives "up". The '~' and 'u' finals return nothing for parameters they do not list.
    case 'A': return key(p == "1;5" ? "ctrl+up" : p == "1;2" ? "shift+up" : "up");
    case 'B': return key(p == "1;5" ? "ctrl+down" : p == "1;2" ? "shift+down" : "down");
    case 'C': return key(p == "1;5" ? "ctrl+right" : p == "1;3" ? "alt+right" : "right");
    case 'D': return key(p == "1;5" ? "ctrl+left" : p == "1;3" ? "alt+left" : "left");
    case 'H': return key(p == "1;5" ? "ctrl+home" : "home");
    case 'F': return key(p == "1;5" ? "ctrl+end" : "end");
    case 'Z': return key("shift+tab");
    case '~':
      if (p == "1" || p == "7") return key("home");
      if (p == "4" || p == "8") return key("end");
      if (p == "1;5" || p == "7;5") return key("ctrl+home");
      if (p == "4;5" || p == "8;5") return key("ctrl+end");
      if (p == "3") return key("delete");
      if (p == "2") return key("insert");
      if (p == "5") return key("pgup");
      if (p == "6") return key("pgdown");
      if (p == "13;2" || p == "27;3;13") return key("alt+enter");
      return std::nullopt;
    case 'u':
      if (p == "13;3") return key("alt+enter");
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::string ctrlName(unsigned char c) {
  // These cases must come before the range below, which would otherwise name tab "ctrl+i", enter
  // "ctrl+m" and 0x08 "ctrl+h".
  switch (c) {
    case 0x00: return "ctrl+@";
    case 0x09: return "tab";
    case 0x0d: return "enter";
    case 0x0a: return "ctrl+j";
    case 0x08: return "backspace";
    case 0x7f: return "backspace";
    default: break;
  }
  // For example 0x03 gives 'a' + 3 - 1, which is "ctrl+c".
  if (c >= 1 && c <= 26) return std::string("ctrl+") + static_cast<char>('a' + c - 1);
  if (c == 0x1c) return "ctrl+\\";
  if (c == 0x1d) return "ctrl+]";
  if (c == 0x1e) return "ctrl+^";
  if (c == 0x1f) return "ctrl+_";
  return "unknown";
}

std::size_t utf8Len(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  // A stray continuation or invalid byte counts as one, so decoding still moves forward.
  return 1;
}

}  // namespace

// Decodes one message from the front of buf. Returns the message and the
// bytes it took; 0 bytes means more input is needed. `more` says whether
// further bytes may still arrive soon (a lone ESC waits for them).
std::pair<std::optional<Msg>, std::size_t> DecodeKey(std::string_view buf, bool more) {
  if (buf.empty()) return {std::nullopt, 0};
  auto c = static_cast<unsigned char>(buf[0]);
  if (c == 0x1b) {
    if (buf.size() == 1) {
      if (more) return {std::nullopt, 0};
      return {key("esc"), 1};
    }
    char n = buf[1];
    if (n == '[' || n == 'O') {
      // CSI / SS3: parameters then one final byte.
      std::size_t i = 2;
      // For "\x1b[1;5A" the scan stops at i = 5: the parameters are "1;5", the final byte is 'A',
      // and 6 bytes are taken.
      while (i < buf.size() && static_cast<unsigned char>(buf[i]) >= 0x20 && static_cast<unsigned char>(buf[i]) <= 0x3f)
        ++i;
      if (i >= buf.size()) {
        if (more) return {std::nullopt, 0};
        // Only the ESC is taken; the rest of the unfinished sequence is decoded as ordinary keys
        // by later calls.
        return {key("esc"), 1};
      }
      std::string_view params = buf.substr(2, i - 2);
      char final = buf[i];
      // Pasted text is passed on verbatim, so control bytes in it do not act as keys. In
      // "\x1b[200~hi\x1b[201~" the text starts at 6 and the end marker at 8, giving "hi" and 14
      // bytes taken. If the marker is missing and no more input is expected, everything left
      // counts as pasted.
      if (n == '[' && params == "200" && final == '~') {
        static constexpr std::string_view end = "\x1b[201~";
        auto stop = buf.find(end, i + 1);
        if (stop == std::string_view::npos) {
          if (more) return {std::nullopt, 0};
          return {Msg::Pasted(std::string(buf.substr(i + 1))), buf.size()};
        }
        return {Msg::Pasted(std::string(buf.substr(i + 1, stop - i - 1))), stop + end.size()};
      }
      auto m = csi(params, final);
      // An unrecognised sequence is consumed whole, or its tail would show up as typed characters.
      if (!m) return {Msg::KeyPress("unknown"), i + 1};
      return {m, i + 1};
    }
    // ESC followed by a key: that key with alt.
    auto [inner, used] = DecodeKey(buf.substr(1), more);
    if (used == 0) return {std::nullopt, 0};
    if (inner && inner->kind == Msg::Kind::Key) {
      Msg m = Msg::KeyPress("alt+" + inner->key);
      return {m, used + 1};
    }
    return {key("esc"), 1};
  }
  if (c < 0x20 || c == 0x7f) return {key(ctrlName(c)), 1};
  if (c == ' ') return {Msg::KeyPress("space", " "), 1};
  std::size_t n = utf8Len(c);
  if (buf.size() < n) {
    if (more) return {std::nullopt, 0};
    // No more bytes are coming, so a cut-off character is delivered as it is rather than held back
    // forever.
    n = buf.size();
  }
  std::string s(buf.substr(0, n));
  return {Msg::KeyPress(s, s), n};
}

}  // namespace detail

Result<Size> TerminalSize(int fd) {
  struct winsize ws {};
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &ws) != 0) return Fail(sysError("cannot read terminal size"));
  return Size{ws.ws_col, ws.ws_row};
}

}  // namespace vn::platform::forms
