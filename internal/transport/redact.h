// Keeping secrets out of every text a person or a log may read.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/transport/http.h"
#include "internal/transport/url.h"

namespace vn::transport {

// The context's secrets followed by the non-empty `values`.
RequestContext WithSecrets(const RequestContext& ctx, const std::vector<std::string>& values);

// A secret this long is hidden wherever it stands; a shorter one (a
// person's short password) only where it stands as a word of free text, so
// that it does not eat into hosts, paths and names that happen to hold it.
inline constexpr std::size_t kLongSecret = 8;

// Hides a list of secrets in the texts that a person or a log may read.
// Every form a secret is hidden in: as is and escaped as a URL query
// component, path segment and user information; overlapping and adjacent
// occurrences become one "[REDACTED]". JSON that vn prints is encoded from
// texts redacted before, so no escaped form of a secret reaches it.
class Redactor {
 public:
  explicit Redactor(std::vector<std::string> secrets);
  // Free text (a server's message, an error line): the long secrets
  // everywhere, the short ones as whole words, and every password and
  // sensitive query value of a URL.
  std::string Text(std::string_view text) const;
  // A URL, a header value or a recorded request field: the long secrets
  // everywhere and every password and sensitive query value of a URL; a
  // short secret changes nothing here.
  std::string Data(std::string_view text) const;

 private:
  std::string hideLong(std::string_view text) const;
  std::vector<std::string> secrets_;
};

// Whether `text` holds `secret` as is, URL-escaped or as it stands inside a
// JSON string (with "\/" and "\u" escapes or without).
bool HoldsSecret(std::string_view text, std::string_view secret);

// The long secrets every request of one command line carried, so that what
// is printed after the requests are gone (the final error) and the other
// requests hide them too. A short one stays with the request that carries
// it: spread to every text of the run, it would eat into words of them.
class SecretRecord {
 public:
  // Adds the texts of 8 bytes or more not yet recorded.
  void Add(const std::vector<std::string>& secrets);
  std::vector<std::string> List() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> list_;
};

// Free text with the context's secrets hidden (Redactor::Text).
std::string RedactSecrets(const RequestContext& ctx, std::string_view text);
// A URL or recorded field with the context's secrets hidden (Redactor::Data).
std::string RedactData(const RequestContext& ctx, std::string_view text);

// The URL without user information and with the values of sensitive query
// keys as "REDACTED"; the query is re-encoded with its keys sorted.
std::string redactURL(const ParsedURL& url);

// Whether a query key hides its value on the given (decoded) path.
bool sensitiveQuery(std::string_view path, std::string_view key);

// An answer header value fit for printing: URLs in Location,
// Content-Location and Link are redacted.
std::string RedactHeader(std::string_view name, std::string_view value);

// The words of `text` (split at white space, control and format characters)
// joined by single blanks.
std::string plainText(std::string_view text);

// A character a reader does not see as part of a word: white space, control
// and format characters.
bool Separator(char32_t r);

}  // namespace vn::transport
