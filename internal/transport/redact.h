// Keeping secrets out of every text a person or a log may read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/transport/http.h"
#include "internal/transport/url.h"

namespace vn::transport {

// The context's secrets followed by the non-empty `values`.
RequestContext WithSecrets(const RequestContext& ctx, const std::vector<std::string>& values);

// Free text: every registered secret (as is and in its three URL-escaped
// forms) where it stands on its own, not inside a longer word, and every
// password inside a URL become "[REDACTED]".
std::string RedactSecrets(const RequestContext& ctx, std::string_view text);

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

}  // namespace vn::transport
