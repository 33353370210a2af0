// Opening web pages in the person's browser.
#pragma once

#include <string>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/terminal/io.h"

namespace vn::terminal {

class Browser {
 public:
  virtual ~Browser() = default;
  // Opens the URL with the browser preference ("" or "auto": the desktop's
  // opener; "never": refused; else a command line).
  virtual vn::Error Open(const Context& ctx, const std::string& url, const std::string& preference) = 0;
};

class SystemBrowser : public Browser {
 public:
  SystemBrowser() = default;
  explicit SystemBrowser(WriterPtr errOut) : ErrOut(std::move(errOut)) {}
  vn::Error Open(const Context& ctx, const std::string& url, const std::string& preference) override;

  // Receives the browser program's output.
  WriterPtr ErrOut;
};

// Whether a URL may reach the browser program: http or https, a host, no
// user information, no NUL, CR, LF or other control characters.
bool browsableURL(const std::string& url);

// The text shown for a URL: without its scheme, safe for one line.
std::string displayURL(const std::string& url);

}  // namespace vn::terminal
