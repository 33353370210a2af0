// Markdown bodies rendered for the terminal.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "internal/platform/context/context.h"
#include "internal/terminal/display.h"

namespace vn::terminal {

// The body rendered at the display's width (80 when it has none), coloured
// when the display's Color is set, hyperlinks kept only when its Links is
// set, without leading or trailing line breaks. Never fails: when rendering
// is impossible, or the display's context ends it, the safe, unrendered text
// is returned (for the caller to drop in the latter case).
std::string Markdown(std::string_view text, const Display& display);
// The same, ended early once ctx is done.
std::string Markdown(std::string_view text, const Display& display, const Context& ctx);

namespace detail {
// One matched numeric character reference, or the empty text when it stands
// for a control or format character (tab and line feed stay).
std::string dropControlReference(std::string_view reference);
// Rendered text with control and format characters removed, SGR and
// hyperlink sequences kept.
std::string stripControls(std::string_view text);
// Called with the stage ("feed", "inline", "layout") before every look at
// the context while rendering; for tests.
extern std::function<void(std::string_view)> markdownLook;
// Renderers built so far (one per width and colour).
std::size_t markdownRendererCount();
}  // namespace detail

}  // namespace vn::terminal
