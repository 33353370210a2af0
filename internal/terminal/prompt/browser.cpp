/*
 * Checks a URL, turns the browser preference into an argument list and runs that program on the
 * URL. Open calls browsableURL before anything else, so a refused URL starts no process. The
 * program gets no input, and its output goes to ErrOut when one is set. displayURL takes no part
 * in this and only shapes text for showing.
 */
#include "internal/terminal/prompt/browser.h"

#include <cctype>
#include <cstring>
#include <fmt/format.h>

#include "internal/platform/process/process.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/prompt/fields.h"
#include "internal/terminal/safe_writer.h"

namespace vn::terminal {

namespace process = vn::platform::process;

bool browsableURL(const std::string& url) {
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = url[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  std::string scheme = text::ToLower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") return false;
  std::string_view rest(url);
  rest.remove_prefix(colon + 1);
  if (!text::HasPrefix(rest, "//")) return false;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  if (text::HasPrefix(host, "[")) {
    // An IPv6 address has colons of its own, so the bracket ends the host: in "[::1]:80" close is
    // 4 and the host is "::1".
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view after = host.substr(close + 1);
    if (!after.empty() && after[0] != ':') return false;
    host = host.substr(1, close - 1);
  } else if (auto c = host.rfind(':'); c != std::string_view::npos) {
    std::string_view port = host.substr(c + 1);
    for (char p : port)
      if (p < '0' || p > '9') return false;
    host = host.substr(0, c);
  }
  if (host.empty()) return false;
  for (char c : host)
    if (c == ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' || c == '|' ||
        c == '}')
      return false;
  return true;
}

std::string displayURL(const std::string& url) {
  std::string_view s(url);
  if (text::HasPrefix(s, "https://")) s.remove_prefix(8);
  if (text::HasPrefix(s, "http://")) s.remove_prefix(7);
  return SafeLine(s);
}

vn::Error SystemBrowser::Open(const Context& ctx, const std::string& url, const std::string& preference) {
  if (!browsableURL(url)) return errors::New("browser requires an HTTP or HTTPS resource URL without credentials");
  std::vector<std::string> args;
  if (preference.empty() || preference == "auto") {
    args = {"xdg-open"};
  } else if (preference == "never") {
    return errors::New("browser opening is disabled; configure browser or BROWSER");
  } else {
    auto split = commandArgs(preference);
    if (!split) return errors::New("browser command contains malformed quoted arguments");
    args = *split;
  }
  process::Command cmd;
  cmd.Path = args.front();
  cmd.Args.assign(args.begin() + 1, args.end());
  // Added after the preference was split, so the URL stays one argument whatever it holds.
  cmd.Args.push_back(url);
  cmd.Stdin = process::Stream::Null();
  if (ErrOut && ErrOut->Fd() >= 0) {
    cmd.Stdout = process::Stream::Fd(ErrOut->Fd());
    cmd.Stderr = process::Stream::Fd(ErrOut->Fd());
  } else if (ErrOut) {
    // No descriptor to hand over: the output is relayed through a captured copy of the pointer.
    WriterPtr w = ErrOut;
    auto relay = [w](std::string_view s) { (void)w->Write(s); };
    cmd.Stdout = process::Stream::Writer(relay);
    cmd.Stderr = process::Stream::Writer(relay);
  }
  auto run = process::Run(ctx, std::move(cmd));
  vn::Error runErr = commandFailure(run);
  if (!runErr) return vn::Error();
  // Success was tested first, so a cancellation replaces only a failure.
  if (ctx.Done()) return ctx.Err();
  return errors::WithCause("browser could not be opened; configure browser or BROWSER: " + runErr.Message(), runErr);
}

}  // namespace vn::terminal
