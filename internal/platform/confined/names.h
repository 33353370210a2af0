// The one rule for names and revisions that come from outside (a server, an
// archive, an extension's repository) before they become a path or a git
// argument.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"

namespace vn::platform::confined {

// Why an outside name was refused; the message is the reason alone, so that
// callers say what the name was for.
class NameError : public ErrorNode {
 public:
  NameError(std::string name, std::string reason, bool outside)
      : Name(std::move(name)), Reason(std::move(reason)), Outside(outside) {}
  std::string Message() const override { return Reason; }
  std::string Name;
  std::string Reason;
  bool Outside;  // absolute, or climbing out of the directory
};

// Whether a path component names git's control directory as git's own
// checkout rule sees it: ".git" in any letter case, with any trailing dots
// or spaces.
bool IsGitDirectory(std::string_view component);

// A relative path of slash-separated components: not empty, "." or "..",
// not absolute, no ".." that climbs out, no component naming git's control
// directory, no control character. The result is the path cleaned: empty
// and "." components dropped, ".." folded, then checked.
Result<std::string> CheckPath(std::string_view path);

// One name in a directory: the path rule, and no "/" or "\".
Error CheckName(std::string_view name);

// A name passed to git as an argument: the name rule, and no leading "-".
Error CheckGitArgument(std::string_view name);

// A branch, tag or remote name passed to git: git's own rule for such names
// (no "..", "@{", "//", blank, "~^:?*[\\", control character, component
// beginning with "." or ending in ".lock", no leading or trailing "/", no
// trailing "."; not "@"), and no leading "-", so that it is never read as
// an option.
Error CheckGitRef(std::string_view name);

// A name that becomes a local branch: the ref rule, and not a name that git
// reads as something else where it expects a revision: "HEAD", one ending
// in "_HEAD" (FETCH_HEAD, ORIG_HEAD...), or one beginning with "refs/".
Error CheckLocalBranch(std::string_view name);

// Whether a value is a full object id: 40 or 64 lower-case hexadecimal
// digits, which git reads as that object and nothing else.
bool IsObjectID(std::string_view value);

// A revision passed to git where a commit is expected: a full object id.
// An abbreviation, a branch name or anything git could read as an option is
// refused with a message that names the field the value came in.
Error CheckRevision(std::string_view value, std::string_view field);

}  // namespace vn::platform::confined
