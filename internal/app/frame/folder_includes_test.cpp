// The folders under internal/app include one another in one direction only,
// the frame includes none of the command groups (it knows them through
// their registrations), and the frame holds only what it runs itself: a
// header of it that only command groups include is a feature they share,
// with a home beneath them. A scan of the #include lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal/app/frame/source_tree_testing.h"
#include "internal/testing/process.h"

namespace vn::app {
namespace {

namespace fs = std::filesystem;

// An include of a header of internal/app: the including file and line, and
// the header's path below internal/app/.
struct appInclude {
  std::string file;  // below dir
  int line;
  std::string header;
};

// Every such include of the sources below dir, in the order of their paths.
std::vector<appInclude> appIncludes(const fs::path& dir) {
  const std::string prefix = "internal/app/";
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const auto ext = e.path().extension();
    if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<appInclude> out;
  for (const auto& path : files) {
    std::ifstream in(path);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      const auto hash = line.find_first_not_of(" \t");
      if (hash == std::string::npos || line[hash] != '#') continue;
      const auto quote = line.find('"', hash);
      if (quote == std::string::npos || line.find("include", hash) > quote ||
          line.compare(quote + 1, prefix.size(), prefix) != 0)
        continue;
      const auto from = quote + 1 + prefix.size();
      out.push_back({fs::relative(path, dir).generic_string(), n, line.substr(from, line.find('"', from) - from)});
    }
  }
  return out;
}

std::string folderOf(const std::string& path) { return path.substr(0, path.find('/')); }

// The first include by which one folder reaches another: "repo/clone.cpp:12
// includes internal/app/auth/auth.h".
using folderEdges = std::map<std::string, std::map<std::string, std::string>>;

folderEdges includesBetweenFolders(const fs::path& dir) {
  folderEdges edges;
  for (const auto& inc : appIncludes(dir)) {
    if (inc.file.find('/') == std::string::npos) continue;
    const std::string from = folderOf(inc.file), to = folderOf(inc.header);
    if (to == from) continue;
    edges[from].try_emplace(to, inc.file + ":" + std::to_string(inc.line) + " includes internal/app/" + inc.header);
  }
  return edges;
}

// The headers of the frame that no other file of the frame includes (its own
// source and test aside), each with the folders that do include it.
std::vector<std::string> headersOnlyGroupsUse(const fs::path& dir) {
  std::map<std::string, std::set<std::string>> includers;  // frame header -> including files
  for (const auto& inc : appIncludes(dir))
    if (folderOf(inc.header) == "frame") includers[inc.header.substr(6)].insert(inc.file);
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir / "frame")) {
    if (e.path().extension() != ".h") continue;
    const std::string header = e.path().filename().string();
    const std::string stem = e.path().stem().string();
    bool frameUses = false;
    std::set<std::string> folders;
    for (const auto& file : includers[header]) {
      const std::string name = file.substr(file.find('/') + 1);
      if (folderOf(file) != "frame") folders.insert(folderOf(file));
      else if (name != stem + ".cpp" && name != stem + "_test.cpp") frameUses = true;
    }
    if (frameUses) continue;
    std::string users;
    for (const auto& f : folders) users += (users.empty() ? "" : ", ") + f;
    out.push_back("frame/" + header + " (used by " + (users.empty() ? "nothing" : users) + ")");
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every include of a command group by the frame, and every loop of folders
// that include one another, each named by the includes that make it.
std::vector<std::string> layeringProblems(const folderEdges& edges) {
  std::vector<std::string> out;
  if (auto frame = edges.find("frame"); frame != edges.end()) {
    for (const auto& [to, where] : frame->second)
      out.push_back("the frame knows commands only by their registrations: " + where);
  }
  // A depth-first walk; an edge back to a folder on the path closes a loop.
  std::map<std::string, int> state;  // 1: on the path, 2: done
  std::vector<std::string> path;
  std::function<void(const std::string&)> walk = [&](const std::string& folder) {
    state[folder] = 1;
    path.push_back(folder);
    if (auto it = edges.find(folder); it != edges.end()) {
      for (const auto& [to, where] : it->second) {
        if (to == "frame") continue;
        if (state[to] == 1) {
          std::string loop = "folders include each other:";
          auto at = std::find(path.begin(), path.end(), to);
          for (auto step = at; step != path.end(); ++step) {
            const auto& next = step + 1 == path.end() ? to : *(step + 1);
            loop += "\n  " + edges.at(*step).at(next);
          }
          out.push_back(loop);
        } else if (state[to] == 0) {
          walk(to);
        }
      }
    }
    path.pop_back();
    state[folder] = 2;
  };
  for (const auto& [folder, _] : edges)
    if (state[folder] == 0) walk(folder);
  return out;
}

std::string listed(const std::vector<std::string>& problems) {
  std::string out;
  for (const auto& p : problems) out += p + "\n";
  return out;
}

TEST(FolderIncludes, FrameIncludesNoGroupAndFoldersFormNoLoop) {
  const fs::path dir = appSourceDir();
  ASSERT_TRUE(fs::exists(dir / "frame/command.h")) << dir;
  const auto edges = includesBetweenFolders(dir);
  // The scan found the includes it judges.
  ASSERT_TRUE(edges.contains("issue") && edges.at("issue").contains("frame")) << dir;
  const auto problems = layeringProblems(edges);
  EXPECT_TRUE(problems.empty()) << "move what both use below both (into the frame, or a folder beneath them):\n"
                                << listed(problems);
}

TEST(FolderIncludes, NamesTheIncludesThatBreakTheLayers) {
  vn::testing::TempDir tree;
  tree.Write("frame/root.cpp", "#include \"internal/app/frame/app.h\"\n#include \"internal/app/man/man.h\"\n");
  tree.Write("man/man.cpp", "#include \"internal/app/frame/command.h\"\n");
  // pr -> status -> pr; issue reaches pr one way only.
  tree.Write("pr/pr.cpp", "// one\n  #  include \"internal/app/status/status.h\"\n");
  tree.Write("status/status.cpp", "#include \"internal/app/pr/pr.h\"\n");
  tree.Write("issue/issue.cpp", "#include \"internal/app/pr/pr.h\"\n#include <string>\n");
  // An include in a comment or a string is no include.
  tree.Write("branch/branch.cpp", "// #include \"internal/app/tag/tag.h\"\nconst char* s = \"#include x\";\n");
  tree.Write("tag/tag.cpp", "#include \"internal/app/branch/branch.h\"\n");

  EXPECT_THAT(layeringProblems(includesBetweenFolders(tree.path())),
              ::testing::UnorderedElementsAre(
                  "the frame knows commands only by their registrations: frame/root.cpp:2 includes "
                  "internal/app/man/man.h",
                  "folders include each other:\n  pr/pr.cpp:2 includes internal/app/status/status.h\n  "
                  "status/status.cpp:1 includes internal/app/pr/pr.h"));
}

TEST(FolderIncludes, TheFrameHoldsWhatItRuns) {
  const fs::path dir = appSourceDir();
  ASSERT_TRUE(fs::exists(dir / "frame/command.h")) << dir;
  const auto idle = headersOnlyGroupsUse(dir);
  EXPECT_TRUE(idle.empty()) << "a feature that command groups share gets a folder beneath them (as discussion/ "
                               "beneath issue and pr), or a lower package when it is not about commands:\n"
                            << listed(idle);
}

TEST(FolderIncludes, FindsTheFeaturesOfTheGroupsInTheFrame) {
  vn::testing::TempDir tree;
  tree.Write("frame/app.cpp", "#include \"internal/app/frame/command.h\"\n");
  tree.Write("frame/command.h", "#include \"internal/app/frame/flags.h\"\n");
  tree.Write("frame/flags.h", "");
  tree.Write("frame/diff.h", "");
  tree.Write("frame/diff.cpp", "#include \"internal/app/frame/diff.h\"\n");
  tree.Write("frame/diff_test.cpp", "#include \"internal/app/frame/diff.h\"\n");
  tree.Write("frame/unused.h", "");
  tree.Write("pr/diff.cpp", "#include \"internal/app/frame/diff.h\"\n#include \"internal/app/frame/command.h\"\n");
  tree.Write("commit/view.cpp", "#include \"internal/app/frame/diff.h\"\n");
  EXPECT_THAT(headersOnlyGroupsUse(tree.path()),
              ::testing::ElementsAre("frame/diff.h (used by commit, pr)", "frame/unused.h (used by nothing)"));
}

}  // namespace
}  // namespace vn::app
