/*
 * Decides whether a name, path or revision from outside may be used, and gives the reason when it
 * may not. The checks build on each other: a git argument is checked as a name and a name as a
 * path, while a local branch is first checked as a ref. Each stops at the first rule broken, so
 * the order of the tests decides which reason is reported. Only the path check returns a changed
 * value, and its caller should use that one and not the input.
 */
#include "internal/platform/confined/names.h"

#include <fmt/format.h>

#include <vector>

#include "internal/platform/text/text.h"

namespace vn::platform::confined {

namespace {

Error refuse(std::string_view name, std::string reason, bool outside = false) {
  return Error::Make<NameError>(std::string(name), std::move(reason), outside);
}

// C0, DEL and the C1 code points: a terminal acts on them, git prints them.
bool hasControl(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // In UTF-8 the C1 code points are 0xC2 followed by 0x80 to 0x9F. Both bytes are needed to tell
    // them from letters: "é" is 0xC3 0xA9 and passes.
    if (c == 0xC2 && i + 1 < s.size()) {
      const auto next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

bool IsGitDirectory(std::string_view c) {
  while (!c.empty() && (c.back() == '.' || c.back() == ' ')) c.remove_suffix(1);
  return text::EqualFold(c, ".git");
}

Result<std::string> CheckPath(std::string_view path) {
  if (path.empty()) return Fail(refuse(path, "the name is empty"));
  if (path.front() == '/') return Fail(refuse(path, "the path is absolute", true));
  if (hasControl(path)) return Fail(refuse(path, "the name holds a control character"));
  // Used as a stack: a name is pushed and ".." pops one. For "a/../../x" the first ".." removes
  // "a" and the second finds nothing left, so the path is refused even though it ends in a name.
  std::vector<std::string_view> kept;
  std::string_view rest = path;
  for (;;) {
    const auto slash = rest.find('/');
    // Without a further slash the position is npos, and substr then takes the whole rest as the
    // last component.
    const std::string_view c = rest.substr(0, slash);
    if (c == "..") {
      // Folded where it returns inside: the path written is the folded one.
      if (kept.empty()) return Fail(refuse(path, "the path leads out of the directory", true));
      kept.pop_back();
    } else if (!c.empty() && c != ".") {
      kept.push_back(c);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (kept.empty()) return Fail(refuse(path, "the name is the directory itself"));
  std::string out;
  for (const auto c : kept) {
    // Only components that survive folding are tested, as they alone form the result.
    if (IsGitDirectory(c)) return Fail(refuse(path, "the path names git's control directory"));
    if (!out.empty()) out += '/';
    out += c;
  }
  return out;
}

Error CheckName(std::string_view name) {
  if (name == ".") return refuse(name, "the name is the directory itself");
  // The backslash is refused here although the path check takes it as an ordinary character.
  if (name.find_first_of("/\\") != std::string_view::npos) return refuse(name, "the name holds a slash");
  auto checked = CheckPath(name);
  return checked ? Error() : checked.error();
}

Error CheckGitArgument(std::string_view name) {
  if (name.starts_with('-')) return refuse(name, "the name begins with \"-\"");
  return CheckName(name);
}

Error CheckGitRef(std::string_view name) {
  if (name.empty()) return refuse(name, "the name is empty");
  if (name.starts_with('-')) return refuse(name, "the name begins with \"-\"");
  if (hasControl(name)) return refuse(name, "the name holds a control character");
  if (name == "@") return refuse(name, "the name is \"@\"");
  if (name.starts_with('/') || name.ends_with('/')) return refuse(name, "the name begins or ends with \"/\"");
  if (name.ends_with('.')) return refuse(name, "the name ends with \".\"");
  for (std::string_view bad : {"..", "@{", "//"}) {
    if (name.find(bad) != std::string_view::npos) return refuse(name, fmt::format("the name holds \"{}\"", bad));
  }
  if (const auto at = name.find_first_of(" ~^:?*[\\"); at != std::string_view::npos) {
    return refuse(name, fmt::format("the name holds \"{}\"", name[at]));
  }
  // No part can be empty here, since "//" and a slash at either end were refused above. Each part
  // is tested, so "a.lock/b" fails on its first one.
  for (std::string_view rest = name;;) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.starts_with('.')) return refuse(name, "a part of the name begins with \".\"");
    if (part.ends_with(".lock")) return refuse(name, "a part of the name ends with \".lock\"");
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return {};
}

Error CheckLocalBranch(std::string_view name) {
  if (Error err = CheckGitRef(name)) return err;
  if (name == "HEAD") return refuse(name, "the name is \"HEAD\"");
  // This looks at the end of the whole name, so "x/MERGE_HEAD" is refused as well.
  if (name.ends_with("_HEAD")) return refuse(name, "the name ends with \"_HEAD\"");
  if (name.starts_with("refs/")) return refuse(name, "the name begins with \"refs/\"");
  return {};
}

bool IsObjectID(std::string_view value) {
  if (value.size() != 40 && value.size() != 64) return false;
  return value.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

Error CheckRevision(std::string_view value, std::string_view field) {
  if (IsObjectID(value)) return {};
  // The value is quoted because it is untrusted text that ends up in a message.
  return errors::Format("{} is not a full commit ID: {}", field, text::Quote(value));
}

}  // namespace vn::platform::confined
