// What the armed interrupt context knows before its watcher tells it.
#pragma once

namespace vn {

// Whether the first signal has come to the context NotifyContext armed,
// which may hear of it a moment later: a loop that writes much between its
// questions stops writing at once.
bool SignalArrived();

}  // namespace vn
