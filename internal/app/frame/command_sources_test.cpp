// Commands reach the instance through the services alone: outside the frame
// (which makes the clients and contexts) and `vn api` (which speaks HTTP by
// nature), no command source names the transport. A scan of the sources.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/app/frame/source_tree_testing.h"
#include "internal/testing/process.h"

namespace vn::app {
namespace {

namespace fs = std::filesystem;

// "pr/merge.cpp:83" for every line of a command source or test that names
// the transport's namespace or includes one of its headers; comments aside.
// Tests that need a client or a failed answer take them from the frame's
// test support.
std::vector<std::string> transportMentions(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const auto ext = e.path().extension();
    if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (const auto& path : files) {
    const std::string rel = fs::relative(path, dir).generic_string();
    if (rel.starts_with("frame/") || rel.starts_with("api/")) continue;
    std::ifstream in(path);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      if (auto comment = line.find("//"); comment != std::string::npos) line.resize(comment);
      if (line.find("transport::") != std::string::npos || line.find("\"internal/transport/") != std::string::npos)
        out.push_back(rel + ":" + std::to_string(n));
    }
  }
  return out;
}

TEST(CommandSources, NameNoTransport) {
  const fs::path dir = appSourceDir();
  ASSERT_TRUE(fs::exists(dir / "frame/command.h")) << dir;
  const auto found = transportMentions(dir);
  std::string listed;
  for (const auto& f : found) listed += "\n  " + f;
  EXPECT_TRUE(found.empty()) << "commands speak to services (their Context, services::Client, services::Stream, "
                                "services::AnswerOf); these name the transport:"
                             << listed;
}

TEST(CommandSources, FindsTransportOutsideTheFrameAndApi) {
  vn::testing::TempDir tree;
  tree.Write("pr/merge.cpp", "#include \"internal/transport/api_error.h\"\nint a;\n// transport::APIError\n");
  tree.Write("run/logs.h", "void f(vn::transport::Body& b);  // a stream\n");
  tree.Write("frame/target.cpp", "transport::Client c;\n");
  tree.Write("api/api.cpp", "transport::Header h;\n");
  tree.Write("pr/merge_test.cpp", "auto c = transport::New();\n");
  tree.Write("issue/create.cpp", "services::Ctx ctx;  // not transport::RequestContext\n");
  EXPECT_THAT(transportMentions(tree.path()),
              ::testing::ElementsAre("pr/merge.cpp:1", "pr/merge_test.cpp:1", "run/logs.h:1"));
}

}  // namespace
}  // namespace vn::app
