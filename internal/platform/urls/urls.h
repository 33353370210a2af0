// URLs parsed, escaped, resolved and written back the way the forge's web
// stack and browsers expect (RFC 3986 with the usual leniencies). Both the
// settings files and the transport read addresses through this one reader;
// they differ only in how they word a parse error (see Dialect).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/errors/errors.h"

namespace vn::urls {

struct UserInfo {
  std::string username;
  std::string password;
  bool has_password = false;
  // "user" or "user:password", escaped.
  std::string String() const;
};

struct URL {
  std::string scheme;  // lower case
  std::string opaque;
  std::optional<UserInfo> user;
  std::string host;      // host or host:port, IPv6 in brackets
  std::string path;      // decoded
  std::string raw_path;  // the escaped form as written, when it differs from the standard escaping
  // "scheme:/path" as written, without the empty authority; only the
  // settings dialect records it.
  bool omit_host = false;
  bool force_query = false;
  std::string raw_query;
  std::string fragment;

  // The path with its escapes: the form as written when that still decodes
  // to `path`, else the standard escaping.
  std::string EscapedPath() const;
  std::string String() const;
  // The host without port (and without the brackets of an IPv6 address).
  std::string Hostname() const;
  // The port without ":", empty when none.
  std::string Port() const;
  bool IsAbs() const { return !scheme.empty(); }
  URL ResolveReference(const URL& ref) const;
  // Sets path from an escaped path.
  Error SetPath(std::string_view escaped);
  // Sets path from a decoded path and drops any raw form.
  void SetDecodedPath(std::string decoded);
};

// How parse errors are worded. Settings: offending text quoted with escapes,
// the URL quoted without its fragment, "net/url: " on the control character
// and user information errors, control characters looked for before the
// fragment only, and omit_host recorded. Transport: plain double quotes
// around the text as written, the whole URL quoted, control characters
// refused anywhere.
enum class Dialect { Settings, Transport };

Result<URL> Parse(std::string_view raw, Dialect dialect);

// Query values: key to values, keys sorted.
using QueryValues = std::map<std::string, std::vector<std::string>>;
// Parses a query; pairs that do not parse are skipped (the first problem is
// returned beside the values).
QueryValues ParseQuery(std::string_view raw, Error* first_error = nullptr);
// The first value of `key` in a query as ParseQuery reads it, without
// reading the other pairs; none when no pair that parses has the key.
std::optional<std::string> QueryValue(std::string_view raw, std::string_view key);
// "k=v&k2=v2" with keys sorted.
std::string EncodeQuery(const QueryValues& values);

std::string QueryEscape(std::string_view s);
std::string PathEscape(std::string_view s);
std::string UserInfoEscape(std::string_view s);
Result<std::string> QueryUnescape(std::string_view s);
Result<std::string> PathUnescape(std::string_view s);

// Lexical cleaning of a slash-separated path (Go's path.Clean).
std::string CleanPath(std::string_view p);

}  // namespace vn::urls
