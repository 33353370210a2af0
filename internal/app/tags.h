// `vn tag` and the small texts its commands share.
#pragma once

#include <string>
#include <string_view>

#include "internal/app/target.h"
#include "internal/platform/errors/errors.h"

namespace vn::app {

// The ref-name rules of a branch; "invalid tag name %q" otherwise.
Error validateTagName(std::string_view name);
// The tag's web page on the target's instance.
std::string tagURL(std::string_view name, const target& t);
// The message up to its first line feed.
std::string messageSubject(std::string_view message);
std::string tagKind(bool annotated);

}  // namespace vn::app
