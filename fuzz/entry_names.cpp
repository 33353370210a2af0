// Archive entry names: what the rule for outside names lets through, and
// that what passes and is written through the confined root stays beneath
// it, names no git directory, and leaves no temporary behind.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "internal/platform/confined/names.h"
#include "internal/platform/confined/root.h"

namespace {

namespace confined = vn::platform::confined;
namespace fs = std::filesystem;

void check(bool ok) {
  if (!ok) std::abort();
}

void checkCleaned(std::string_view in, const std::string& out) {
  check(!out.empty() && out.front() != '/' && out.back() != '/');
  std::string_view rest = out;
  for (;;) {
    const auto slash = rest.find('/');
    const std::string_view c = rest.substr(0, slash);
    check(!c.empty() && c != "." && c != ".." && !confined::IsGitDirectory(c));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  for (unsigned char ch : out) check(ch >= 0x20 && ch != 0x7F);
  // Cleaning is done once: the result passes as it is.
  auto again = confined::CheckPath(out);
  check(again && *again == out);
  (void)in;
}

// A root beside a directory that must stay empty, with links inside that
// lead out and back in.
struct Sandbox {
  fs::path base, root, outside;
  Sandbox() {
    char tmpl[] = "/tmp/vn-fuzz-names-XXXXXX";
    base = ::mkdtemp(tmpl);
    root = base / "root";
    outside = base / "outside";
    fs::create_directories(root / "inside");
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, root / "out");
    fs::create_directory_symlink("inside", root / "in");
    fs::create_directory_symlink("..", root / "up");
  }
  // Removes what an input made, keeping the fixed entries.
  void reset() {
    for (const fs::path& dir : {root, root / "inside"}) {
      for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (dir == root && (n == "inside" || n == "in" || n == "out" || n == "up")) continue;
        fs::remove_all(e.path());
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Sandbox box;
  std::string_view name(reinterpret_cast<const char*>(data), size);
  auto cleaned = confined::CheckPath(name);
  if (cleaned) checkCleaned(name, *cleaned);
  if (!confined::CheckName(name)) check(cleaned && name.find('/') == std::string_view::npos);
  if (!confined::CheckGitArgument(name)) check(!name.empty() && name.front() != '-' && !confined::CheckName(name));
  // A name like the writer's own temporaries would be taken for one below.
  if (!cleaned || size > 512 || name.find(".vn-fuzz-") != std::string_view::npos) return 0;

  auto root = confined::Root::Open(box.root);
  check(bool(root));
  const auto slash = cleaned->rfind('/');
  const std::string parent = slash == std::string::npos ? "" : cleaned->substr(0, slash);
  if (!parent.empty()) (void)root->MkdirAll(parent, 0700);
  bool written = false;
  if (auto file = root->Begin(*cleaned, "fuzz", 0600)) written = !file->Commit(false, vn::Context::Background());
  check(fs::is_empty(box.outside));
  std::error_code ec;
  if (written) check(fs::is_regular_file(box.root / *cleaned, ec));
  // No temporary is left beside the name.
  if (fs::is_directory(box.root / parent, ec)) {
    for (const auto& e : fs::directory_iterator(box.root / parent, ec)) {
      check(!e.path().filename().string().starts_with(".vn-fuzz-"));
    }
  }
  box.reset();
  return 0;
}
