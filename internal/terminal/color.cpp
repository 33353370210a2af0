#include "internal/terminal/color.h"

#include <re2/re2.h>

#include "internal/clierr/clierr.h"

namespace vn::terminal {

std::string_view ColorCode(std::string_view name) {
  for (const auto& entry : colorCodes) {
    if (entry.Name == name) return entry.SGR;
  }
  return {};
}

std::string Colorize(std::string_view name, std::string_view text) {
  auto code = ColorCode(name);
  if (code.empty() || text.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + code.size() + 7);
  out.append("\x1b[").append(code).append("m").append(text).append("\x1b[0m");
  return out;
}

constinit const errors::Sentinel ErrCanceled([] {
  return clierr::Wrap(clierr::Exit::Canceled, errors::New("canceled"));
});
constinit const errors::Sentinel ErrInterrupted([] { return clierr::Wrap(clierr::Exit::Interrupted, ErrCanceled); });
constinit const errors::Sentinel ErrTerminalSize([] {
  return clierr::Usage(
      "terminal size unknown; pass the values as flags, or set TERM=dumb to answer "
      "line by line");
});

namespace {

const re2::RE2& compile(const char* pattern) {
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  // Leaked on purpose: patterns live until exit and are read from any task.
  auto* re = new re2::RE2(pattern, options);
  return *re;
}

}  // namespace

// ESC (\x1b) and BEL (\x07) are written as raw bytes in the patterns.
const re2::RE2& HyperlinkPattern() {
  static const re2::RE2& re = compile("\x1b\\]8;[^\x07\x1b]*(?:\x07|\x1b\\\\)");
  return re;
}

const re2::RE2& CharacterReferencePattern() {
  static const re2::RE2& re = compile("&#([0-9]{1,8}|[xX][0-9a-fA-F]{1,8});?");
  return re;
}

const re2::RE2& LeadingSequencePattern() {
  static const re2::RE2& re = compile("^(?:\x1b\\[[0-9;]*m|\x1b\\]8;[^\x07\x1b]*(?:\x07|\x1b\\\\))");
  return re;
}

const re2::RE2& TableEscapePattern() {
  static const re2::RE2& re = compile("\x1b(?:\\[[0-9;]*m|\\]8;;[^\x1b]*\x1b\\\\)");
  return re;
}

std::string_view MergeMethodLabelOf(std::string_view method) {
  for (const auto& entry : MergeMethodLabels) {
    if (entry.Method == method) return entry.Label;
  }
  return {};
}

}  // namespace vn::terminal
