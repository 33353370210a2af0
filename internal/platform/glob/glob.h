// Glob patterns over whole names: `*` any run of characters, `?` one
// character, `[abc]`, `[a-z]` and `[!a-z]` classes, `{a,b}` alternatives and
// `\` to take the next character literally. No character is a separator, so
// `*` also matches "/".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"

namespace vn::platform::glob {

class Pattern {
 public:
  // A malformed pattern (an unclosed class or alternative, a dangling `\`,
  // a reversed range) is an error.
  static Result<Pattern> Compile(std::string_view text);

  // Whether the whole name matches; characters are UTF-8 code points.
  bool Match(std::string_view name) const;
  const std::string& Text() const { return text_; }

  struct node;

 private:
  std::string text_;
  std::shared_ptr<const node> root_;
};

}  // namespace vn::platform::glob
