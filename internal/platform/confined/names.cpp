#include "internal/platform/confined/names.h"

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
  std::vector<std::string_view> kept;
  std::string_view rest = path;
  for (;;) {
    const auto slash = rest.find('/');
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
    if (IsGitDirectory(c)) return Fail(refuse(path, "the path names git's control directory"));
    if (!out.empty()) out += '/';
    out += c;
  }
  return out;
}

Error CheckName(std::string_view name) {
  if (name == ".") return refuse(name, "the name is the directory itself");
  if (name.find_first_of("/\\") != std::string_view::npos) return refuse(name, "the name holds a slash");
  auto checked = CheckPath(name);
  return checked ? Error() : checked.error();
}

Error CheckGitArgument(std::string_view name) {
  if (name.starts_with('-')) return refuse(name, "the name begins with \"-\"");
  return CheckName(name);
}

}  // namespace vn::platform::confined
