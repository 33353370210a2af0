// The last step of every text on its way out of the program, and the
// credentials a request sends, which are the secrets that step hides.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/transport/url.h"

namespace vn::transport {

// `text` as it may be shown: Redactor::Text of it (which hides the
// passwords and sensitive query values of URLs even without a secret),
// then every span that still spells one of the long `secrets` once it is
// read as a reader may come to see it (JSON and percent escapes read, in
// either case of hex; control and format characters, white space and
// escape sequences dropped) becomes one "[REDACTED]". Texts are folded and made safe before this, so
// that no later step can put a secret back together.
std::string Shown(const std::vector<std::string>& secrets, std::string_view text);

// Whether `text` holds one of the long `secrets` in any form Shown hides.
bool SpellsSecret(std::string_view text, const std::vector<std::string>& secrets);

// The credentials a URL carries: its password and the values of its
// sensitive query keys.
std::vector<std::string> URLCredentials(const ParsedURL& url);

// The credentials a header value carries: each of its words of 8 bytes or
// more, the credential after a scheme ("Bearer X", "token X") however
// short, the whole value unless a long credential after a scheme covers it,
// and for a Basic credential the password it encodes.
std::vector<std::string> HeaderCredentials(std::string_view value);

// The credentials a JSON request body to `path` carries: the values of the
// fields a dry-run record hides, and the URL credentials of its other
// strings.
std::vector<std::string> BodyCredentials(std::string_view path, std::string_view body);

}  // namespace vn::transport
