// Commands write files only through the confined writer of the platform
// layer: a scan of the sources under internal/app for the calls that create,
// open for writing, rename or link files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "internal/app/frame/source_tree_testing.h"

namespace vn::app {
namespace {

namespace fs = std::filesystem;

// Files that write only what vn itself holds, never a name or data from a
// server, each with its reason.
const std::map<std::string, std::string> localOnly = {
    {"frame/extension_run.cpp", "links or copies vn's own executable as the gh shim in the data directory"},
    {"upgrade/upgrade.cpp", "renames the checked new build over vn's own executable"},
};

const char* const writing[] = {
    "O_CREAT", "O_WRONLY", "O_RDWR",   "O_TMPFILE", "ofstream", "std::fstream",     "fopen(",    "freopen(",
    "mkstemp", "mkdtemp",  "mkdir(",   "mkdirat(",  "creat(",   "create_director",  "::rename(", "renameat",
    "::link(", "linkat(",  "symlink(", "copy_file", "fs::copy", "filesystem::copy", "truncate(",
};

// The code of a line: without a // comment or string literals.
std::string code(const std::string& line) {
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '\\') ++i;
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
    else out += c;
  }
  return out;
}

TEST(ConfinedWrites, CommandsWriteOnlyThroughTheConfinedWriter) {
  const fs::path dir = appSourceDir();
  ASSERT_TRUE(fs::exists(dir / "frame/download.cpp")) << dir;
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name.find("_test") != std::string::npos) continue;
    if (!name.ends_with(".cpp") && !name.ends_with(".h")) continue;
    const std::string rel = fs::relative(e.path(), dir).string();
    if (localOnly.contains(rel)) continue;
    std::ifstream in(e.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      const std::string c = code(line);
      for (const char* w : writing)
        if (c.find(w) != std::string::npos) found.push_back(rel + ":" + std::to_string(n) + ": " + w);
    }
  }
  std::ostringstream list;
  for (const auto& f : found) list << f << "\n";
  EXPECT_TRUE(found.empty()) << "write files through platform::confined::Root instead:\n" << list.str();
}

}  // namespace
}  // namespace vn::app
