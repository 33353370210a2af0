// A small URL reader and writer with the exact parsing and escaping rules the
// instance addresses were defined against (the ones Go's net/url applies):
// scheme, user information, host with port, path with its raw form, query and
// fragment.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"

namespace vn::settings::url {

struct URL {
  std::string Scheme;
  std::string Opaque;
  bool HasUser = false;
  std::string Username;
  bool HasPassword = false;
  std::string Password;
  std::string Host;     // host or host:port, IPv6 in brackets
  std::string Path;     // unescaped
  std::string RawPath;  // the escaped form when it differs from the default escaping
  bool OmitHost = false;
  bool ForceQuery = false;
  std::string RawQuery;
  std::string Fragment;

  // The host without port and without IPv6 brackets.
  std::string Hostname() const;
  // The port without ":", empty when none.
  std::string Port() const;
  std::string EscapedPath() const;
  // Sets Path and drops any raw form.
  void SetPath(std::string p);
  std::string String() const;
};

Result<URL> Parse(std::string_view raw);

// Lexical cleaning of a slash-separated path (Go's path.Clean).
std::string CleanPath(std::string_view p);

}  // namespace vn::settings::url
