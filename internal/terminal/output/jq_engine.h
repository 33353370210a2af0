// The engine thread: a program runs on a thread of vn's own while the
// caller writes what it formats.
#pragma once

#include <cstdint>

extern "C" {
#include <jq.h>
#include <jv.h>
}

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/terminal/io.h"
#include "internal/terminal/output/jq.h"

namespace vn::terminal::jqengine {

// Runs the program compiled into `jq` on `input` (taken), which holds
// `inputUsed` bytes of the engine's memory, and writes each result to `w`
// as `style` says, as Query::Run describes. When the run ends before the
// thread does (the context ended, `w` failed, or the program ran out of
// memory), the thread is given up with the state, which is its own from
// then on: `jq` is left null.
vn::Error Run(const Context& ctx, jq_state*& jq, jv input, std::int64_t inputUsed, const JQOutput& style, Writer& w);

}  // namespace vn::terminal::jqengine
