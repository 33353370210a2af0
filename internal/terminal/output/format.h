// Small fixed wordings many commands share: sizes, status icons, state
// badges, time fields of views and the head label of a pull request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/terminal/display.h"
#include "internal/terminal/table.h"
#include "internal/terminal/view.h"

namespace vn::terminal {

// A size for people: "512 B" below 1024, else one decimal and the largest
// fitting unit of KiB, MiB, GiB, TiB ("1.5 KiB"; 1,048,575 bytes read
// "1024.0 KiB").
std::string Bytes(std::int64_t n);

// The icon of a check, run or job from its conclusion, or its status when
// the conclusion is empty: green ✓ for success, red X for failure, warning
// and error, muted - for skipped and cancelled, yellow * for anything else.
Cell StatusIcon(std::string_view status, std::string_view conclusion);

// The badge of an issue or pull request state: the state with its first
// letter upper-cased, coloured green (open), red (closed), magenta (merged)
// or muted (draft); other states uncoloured.
Cell stateBadge(std::string_view state);

// A labelled time field of a view: relative to the display's Now (the
// current time when that is zero) on a terminal, a UTC timestamp when
// piped, and an empty value when the text is not RFC 3339.
Field timeField(std::string_view label, std::string_view value, const Display& display);

// The head label of a pull request of `repository` (owner/name): the head
// branch alone when the head is in the same repository (ignoring case) or
// `headRepo` has no owner, "owner:branch" for a fork, and
// "refs/pull/<number>/head" without a head branch.
std::string pullHead(std::string_view repository, std::string_view head, std::string_view headRepo,
                     std::int64_t number);

}  // namespace vn::terminal
