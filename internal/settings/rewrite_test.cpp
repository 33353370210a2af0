// Rewrites of the settings files keep what a person wrote there.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "internal/platform/yaml/yaml.h"
#include "internal/settings/settings.h"
#include "internal/settings/yaml.h"

namespace vn::settings {
namespace {

namespace fs = std::filesystem;

// What the YAML library reads from text, as one line a node: map keys
// sorted, each scalar with the type its tag or its plain text gives it.
std::string libraryReading(const YAML::Node& n) {
  switch (n.Type()) {
    case YAML::NodeType::Map: {
      std::map<std::string, std::string> entries;
      for (const auto& kv : n) entries[kv.first.Scalar()] = libraryReading(kv.second);
      std::string out = "{";
      for (const auto& [k, v] : entries) out += k + ": " + v + ", ";
      return out + "}";
    }
    case YAML::NodeType::Sequence: {
      std::string out = "[";
      for (const auto& item : n) out += libraryReading(item) + ", ";
      return out + "]";
    }
    case YAML::NodeType::Scalar: {
      std::string kind = n.Tag();
      if (kind == "?") kind = std::to_string(static_cast<int>(yaml::PlainKind(n.Scalar())));
      else if (kind == "!" || kind == "tag:yaml.org,2002:str") kind = std::to_string(static_cast<int>(yaml::Kind::Str));
      return kind + " " + n.Scalar();
    }
    default: return "null";
  }
}

std::string libraryReading(const std::string& text) { return libraryReading(YAML::Load(text)); }

class RewriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vn-rewrite-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(Target t) const { return (dir_ / (t == TargetHosts ? "hosts.yml" : "config.yml")).string(); }
  void write(Target t, const std::string& text) const { std::ofstream(path(t), std::ios::binary) << text; }
  std::string read(Target t) const {
    std::ifstream in(path(t), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The file after the change, which must succeed.
  std::string rewrite(Target t, const std::string& before, const std::function<void(Snapshot&)>& change) {
    write(t, before);
    Store store(dir_.string());
    Error err = store.Update(t, [&](Snapshot& s) {
      change(s);
      return Error();
    });
    EXPECT_FALSE(err) << err.Message();
    return read(t);
  }

  // The YAML library reads the file as vn does: to the values that vn
  // would write afresh.
  void expectLibraryAgrees(Target t) const {
    Store store(dir_.string());
    auto [snap, err] = store.Load();
    ASSERT_FALSE(err) << err.Message();
    auto fresh = t == TargetHosts ? encode(snap.Hosts) : encode(snap.Preferences.stored());
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(libraryReading(read(t)), libraryReading(*fresh));
  }

  fs::path dir_;
};

TEST_F(RewriteTest, ChangingOneKeyKeepsEverythingElseAsWritten) {
  const std::string before =
      "# my notes on this machine\n"
      "editor: vim   # the one I know\n"
      "team_notes: |        # why we use this\n"
      "  line one\n"
      "  line two\n"
      "mirror: &m \"https://mirror.example/x\"   # quoted on purpose\n"
      "backup: *m\n"
      "my_tool:\n"
      "  # setting for another tool\n"
      "  level: '07'\n";
  const std::string after = rewrite(TargetConfig, before, [](Snapshot& s) { s.Preferences.Editor = "nano"; });
  // The alias sorts before its anchor: the anchor moves up to it.
  EXPECT_EQ(after,
            "# my notes on this machine\n"
            "version: \"1\"\n"
            "editor: nano   # the one I know\n"
            "backup: &m \"https://mirror.example/x\"\n"
            "mirror: *m   # quoted on purpose\n"
            "my_tool:\n"
            "  # setting for another tool\n"
            "  level: '07'\n"
            "team_notes: |        # why we use this\n"
            "  line one\n"
            "  line two\n");
  expectLibraryAgrees(TargetConfig);

  // Written again without a change, the file stays byte for byte.
  EXPECT_EQ(rewrite(TargetConfig, after, [](Snapshot&) {}), after);
}

TEST_F(RewriteTest, AliasesReadBackTheSameWhenTheirAnchorGoesOrMoves) {
  struct row {
    const char* name;
    std::string before;
    std::function<void(Snapshot&)> change;
    std::string after;
  };
  const std::vector<row> rows = {
      {"anchor on a changed known value", "editor: &e vim\npager: *e\n",
       [](Snapshot& s) { s.Preferences.Editor = "nano"; }, "editor: nano\npager: vim\n"},
      {"anchor on a removed unknown value", "mirror: &m \"https://mirror.example/x\"\nzz_list: [*m, two]\n",
       [](Snapshot& s) { s.Preferences.Unknown = s.Preferences.Unknown.With("mirror", ""); },
       "zz_list: [https://mirror.example/x, two]\n"},
      {"anchor on a map ordered after its alias", "zz_base: &b\n  level: 1\naa_copy: *b\n",
       [](Snapshot& s) { s.Preferences.Editor = "vi"; },
       "editor: vi\naa_copy:\n    level: 1\nzz_base: &b\n  level: 1\n"},
      {"plain anchor moved into a flow list", "zz: &p plain words\naa: [*p, *p]\n",
       [](Snapshot& s) { s.Preferences.Editor = "vi"; },
       "editor: vi\naa: [plain words, plain words]\nzz: &p plain words\n"},
      {"alias after its anchor is left alone", "aa: &q 'x'\nzz: *q\n", [](Snapshot& s) { s.Preferences.Editor = "vi"; },
       "editor: vi\naa: &q 'x'\nzz: *q\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string after = rewrite(TargetConfig, "version: \"1\"\n" + r.before, r.change);
    EXPECT_EQ(after, "version: \"1\"\n" + r.after);
    expectLibraryAgrees(TargetConfig);
  }
}

}  // namespace
}  // namespace vn::settings
