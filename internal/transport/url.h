// URLs parsed, escaped, resolved and written back the way the forge's web
// stack and browsers expect (RFC 3986 with the usual leniencies).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/errors/errors.h"

namespace vn::transport {

struct UserInfo {
  std::string username;
  std::string password;
  bool has_password = false;
  // "user" or "user:password", escaped.
  std::string String() const;
};

struct ParsedURL {
  std::string scheme;  // lower case
  std::string opaque;
  std::optional<UserInfo> user;
  std::string host;      // host or host:port
  std::string path;      // decoded
  std::string raw_path;  // the escaped form as written, when it differs from the standard escaping
  bool force_query = false;
  std::string raw_query;
  std::string fragment;

  // The path with its escapes: the form as written when that still decodes
  // to `path`, else the standard escaping.
  std::string EscapedPath() const;
  std::string String() const;
  // The host without port (and without the brackets of an IPv6 address).
  std::string Hostname() const;
  std::string Port() const;
  bool IsAbs() const { return !scheme.empty(); }
  ParsedURL ResolveReference(const ParsedURL& ref) const;
  // Sets path from an escaped path.
  Error SetPath(std::string_view escaped);
};

Result<ParsedURL> ParseURL(std::string_view raw);

// Query values: key to values, keys sorted.
using QueryValues = std::map<std::string, std::vector<std::string>>;
// Parses a query; pairs that do not parse are skipped (the first problem is
// returned beside the values).
QueryValues ParseQuery(std::string_view raw, Error* first_error = nullptr);
// "k=v&k2=v2" with keys sorted.
std::string EncodeQuery(const QueryValues& values);

std::string QueryEscape(std::string_view s);
std::string PathEscape(std::string_view s);
std::string UserInfoEscape(std::string_view s);
Result<std::string> QueryUnescape(std::string_view s);
Result<std::string> PathUnescape(std::string_view s);

}  // namespace vn::transport
