// The transport's view of the shared URL reader: parse errors quote the URL
// as written.
#pragma once

#include <string_view>

#include "internal/platform/urls/urls.h"

namespace vn::transport {

using ParsedURL = urls::URL;
using UserInfo = urls::UserInfo;
using QueryValues = urls::QueryValues;

inline Result<ParsedURL> ParseURL(std::string_view raw) { return urls::Parse(raw, urls::Dialect::Transport); }

using urls::EncodeQuery;
using urls::ParseQuery;
using urls::QueryValue;
using urls::PathEscape;
using urls::PathUnescape;
using urls::QueryEscape;
using urls::QueryUnescape;
using urls::UserInfoEscape;

}  // namespace vn::transport
