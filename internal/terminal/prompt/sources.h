// Where a command's long texts come from (an inline flag, a file flag or
// standard input, the editor, a prompt), and opening a page with the line
// that says so. The command layer gathers the flag facts and calls these.
#pragma once

#include <string>

#include "internal/platform/bounded/bounded.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/terminal/io.h"
#include "internal/terminal/prompt/browser.h"
#include "internal/terminal/prompt/editor.h"
#include "internal/terminal/prompt/prompt.h"
#include "internal/terminal/streams.h"

namespace vn::terminal {

// The text flags of one command. "Given" means set on the command line,
// even to an empty value.
struct TextSource {
  std::string InlineFlag;  // "body"
  std::string FileFlag;    // "body-file"
  bool InlineGiven = false;
  bool FileGiven = false;
  std::string Inline;
  std::string File;
  bool HasEditorFlag = false;  // the command has a boolean --editor
  bool Editor = false;         // and it is set
};

// The usage errors (exit code 2) of contradicting or empty text flags.
vn::Error validateTextSources(const TextSource& src);
// The inline value, or the file's (or standard input's, for "-") bytes as
// read, within the limit.
vn::Result<std::string> readTextSource(const TextSource& src, Reader& stdinReader,
                                       bounded::Limit limit = bounded::Text);
// As readTextSource; a value read from a file loses one trailing line feed
// and then one trailing carriage return.
vn::Result<std::string> readSecret(const TextSource& src, Reader& stdinReader, bounded::Limit limit = bounded::Secret);
// "-" reads all of standard input, any other name the whole file, within the
// limit; the end of ctx stops the reading with the context's error.
vn::Result<std::string> readFileOrStdin(Reader& stdinReader, const std::string& name, bounded::Limit limit,
                                        const Context& ctx = Context::Background());
// "%s requires --body, --body-file or --editor" (exit code 2).
vn::Error missingBody(const std::string& commandName);

// The body editor used when no editor is configured: the text is asked at
// the prompt; the answer comes back as a draft without a file, which the
// caller keeps.
BodyEditor promptBodyEditor(Prompter& p, std::string label);

// Prints "Opening %s in your browser." on standard error when standard
// output is a terminal, then opens the URL.
vn::Error openBrowserShowing(const Context& ctx, Browser& b, const terminal::Streams& s, const std::string& url,
                             const std::string& shown, const std::string& preference);

}  // namespace vn::terminal
