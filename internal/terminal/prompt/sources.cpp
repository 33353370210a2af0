/*
 * Checks a command's text flags, then fetches the text they point to. readSecret builds on
 * readTextSource, which validates before it reads anything, so contradicting flags never consume
 * standard input. The editor is only checked for here, not run: with no inline or file flag given,
 * the result is src.Inline.
 */
#include "internal/terminal/prompt/sources.h"

#include <fmt/format.h>

#include "internal/clierr/clierr.h"

namespace vn::terminal {

vn::Error validateTextSources(const TextSource& src) {
  // Checked first, so --editor with both other flags is reported against the inline one.
  if (src.HasEditorFlag && src.Editor && (src.InlineGiven || src.FileGiven))
    return clierr::Usage("--editor cannot be combined with --{}", src.InlineGiven ? src.InlineFlag : src.FileFlag);
  if (src.InlineGiven && src.FileGiven)
    return clierr::Usage("--{} cannot be combined with --{}", src.InlineFlag, src.FileFlag);
  if (src.FileGiven && src.File.empty()) return clierr::Usage("--{} must name a file or -", src.FileFlag);
  return vn::Error();
}

vn::Result<std::string> readFileOrStdin(Reader& in, const std::string& name, bounded::Limit limit, const Context& ctx) {
  // A file really named "-" has to be given as "./-".
  if (name != "-") return bounded::ReadFile(name, limit, ctx);
  return bounded::ReadStream(
      "standard input", in.Fd(), [&in](std::span<char> buf) { return in.Read(buf); }, limit, ctx);
}

vn::Result<std::string> readTextSource(const TextSource& src, Reader& in, bounded::Limit limit) {
  if (vn::Error e = validateTextSources(src)) return Fail(e);
  if (!src.FileGiven) return src.Inline;
  auto r = readFileOrStdin(in, src.File, limit);
  if (!r) return Fail(errors::Wrapf(r.error(), "read {}", src.InlineFlag));
  return r;
}

vn::Result<std::string> readSecret(const TextSource& src, Reader& in, bounded::Limit limit) {
  auto r = readTextSource(src, in, limit);
  if (!r || !src.FileGiven) return r;
  std::string v = *r;
  // At most one line ending goes: "pw\r\n" becomes "pw", but "pw\n\n" keeps its first line feed.
  if (!v.empty() && v.back() == '\n') v.pop_back();
  if (!v.empty() && v.back() == '\r') v.pop_back();
  return v;
}

vn::Error missingBody(const std::string& commandName) {
  return clierr::Usage("{} requires --body, --body-file or --editor", commandName);
}

// The returned function holds p by reference, so the prompter must outlive it; the label is
// copied.
BodyEditor promptBodyEditor(Prompter& p, std::string label) {
  return [&p, label](const Context& ctx, const std::string& current) -> DraftResult {
    return p.AskTextDraft(ctx, label, current);
  };
}

vn::Error openBrowserShowing(const Context& ctx, Browser& b, const terminal::Streams& s, const std::string& url,
                             const std::string& shown, const std::string& preference) {
  if (s.OutTTY && s.ErrOut) {
    // A failed write returns before the browser is opened.
    if (vn::Error e = s.ErrOut->Write(fmt::format("Opening {} in your browser.\n", shown))) return e;
  }
  return b.Open(ctx, url, preference);
}

}  // namespace vn::terminal
