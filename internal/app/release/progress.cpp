/*
 * Draws and clears the status line of one transfer, with a mutex guarding the byte count and the
 * drawing state against calls from several threads.
 */
#include <fmt/format.h>

#include "internal/app/release/release.h"
#include "internal/terminal/output/format.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

namespace {

using clock = std::chrono::steady_clock;
constexpr auto quiet = std::chrono::seconds(1);
constexpr auto redraw = std::chrono::milliseconds(200);

}  // namespace

transferProgress::transferProgress(commandEnv& env, std::string what, std::int64_t total)
    : env_(env), what_(terminal::SafeLine(what)), total_(total), start_(clock::now()), last_(start_) {
  on_ = env.streams().ErrTTY && !env.global().dryRun;
}

transferProgress::~transferProgress() {
  std::lock_guard lock(mu_);
  // A line that was never drawn needs no clearing, so short transfers write nothing.
  if (drawn_) (void)env_.writeErr("\r\x1b[K");
}

void transferProgress::add(std::int64_t n) {
  std::lock_guard lock(mu_);
  // Counted even while nothing is drawn, so the first line shows the full amount.
  done_ += n;
  if (!on_) return;
  const auto now = clock::now();
  if (now - start_ < quiet || (drawn_ && now - last_ < redraw)) return;
  last_ = now;
  drawn_ = true;
  std::string line = what_ + "  " + terminal::Bytes(done_);
  // A total of 0 is known and shown; only a negative one is left out.
  if (total_ >= 0) line += " / " + terminal::Bytes(total_);
  (void)env_.writeErr("\r\x1b[K" + line);
}

services::uploadProgress transferProgress::callback() {
  // Holds a bare this, so the callback must not be used after the object is gone.
  return [this](std::int64_t n) { add(n); };
}

}  // namespace vn::app
