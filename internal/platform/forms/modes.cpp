// Escape-sequence modes in force, recorded where a signal handler or the
// exit path can put them back without a lock or an allocation.
#include "internal/platform/forms/modes.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace vn::platform::forms {

namespace {

struct ModeSlot {
  // The terminal, -1 while the slot is free or being filled.
  std::atomic<int> fd{-1};
  // When the mode was entered, for putting back the latest first.
  std::atomic<unsigned long> order{0};
  char off[64] = {};
  std::size_t len = 0;
};
std::array<ModeSlot, 8> modeSlots;
std::mutex modeSlotsMu;
std::atomic<unsigned long> entered{0};

void writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

int claim(int fd, std::string_view off) {
  if (off.size() > sizeof(ModeSlot{}.off)) return -1;
  std::lock_guard lock(modeSlotsMu);
  for (auto& s : modeSlots) {
    if (s.fd.load() >= 0) continue;
    std::memcpy(s.off, off.data(), off.size());
    s.len = off.size();
    s.order.store(++entered);
    s.fd.store(fd);
    return static_cast<int>(&s - modeSlots.data());
  }
  return -1;
}

// Frees the slot; true when it was still held (RestoreModes had not taken
// it meanwhile).
bool release(int slot) {
  if (slot < 0) return false;
  return modeSlots[static_cast<std::size_t>(slot)].fd.exchange(-1) >= 0;
}

}  // namespace

Error TerminalMode::Enter(int fd, std::string_view on, std::string_view off, WriteFunc write) {
  Leave();
  fd_ = fd >= 0 && ::isatty(fd) ? fd : -1;
  off_ = std::string(off);
  write_ = std::move(write);
  active_ = true;
  if (fd_ >= 0) slot_ = claim(fd_, off_);
  if (write_) return write_(on);
  if (fd_ >= 0) writeAll(fd_, on);
  return Error();
}

bool TerminalMode::Leave() {
  if (!active_) return false;
  active_ = false;
  // A mode that RestoreModes already put back is not written twice.
  const bool held = slot_ < 0 || release(slot_);
  slot_ = -1;
  if (held) {
    if (fd_ >= 0) {
      writeAll(fd_, off_);
    } else if (write_) {
      (void)write_(off_);
    }
  }
  write_ = nullptr;
  return true;
}

void ResetScreenModes(int fd) {
  if (fd < 0 || !::isatty(fd)) return;
  // Mouse reporting in each of its forms, bracketed paste, application
  // cursor keys and keypad, then the normal screen and a visible cursor.
  writeAll(fd,
           "\x1b[?9l\x1b[?1000l\x1b[?1001l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l"
           "\x1b[?2004l\x1b[?1l\x1b>\x1b[?1049l\x1b[?25h");
}

namespace detail {

void RestoreModes() {
  for (;;) {
    ModeSlot* latest = nullptr;
    unsigned long at = 0;
    for (auto& s : modeSlots) {
      if (s.fd.load() >= 0 && s.order.load() >= at) {
        latest = &s;
        at = s.order.load();
      }
    }
    if (!latest) return;
    int fd = latest->fd.exchange(-1);
    if (fd >= 0) writeAll(fd, std::string_view(latest->off, latest->len));
  }
}

}  // namespace detail

}  // namespace vn::platform::forms
