/*
 * Runs LoadPolicy on real files in a fresh temporary directory for each test: first the inputs it
 * accepts, then the ones it refuses, with the exact message each must give. The fixture names
 * policy.yml but does not create it, so a test that loads before it calls write sees a missing
 * file.
 */
#include "internal/settings/policy.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace vn::settings {
namespace {

namespace fs = std::filesystem;

class PolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be an array and not a pointer to
    // a literal.
    char tmpl[] = "/tmp/vn-policy-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = (dir_ / "policy.yml").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The stream is a temporary: it replaces the old content and closes at the end of the statement,
  // so LoadPolicy finds the text on disk.
  void write(std::string_view s) { std::ofstream(file_) << s; }

  fs::path dir_;
  std::string file_;
};

TEST_F(PolicyTest, MissingEmptyAndFullPolicies) {
  auto none = LoadPolicy(file_);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Path, "");
  ASSERT_TRUE(LoadPolicy(""));

  write("  \n\n");
  auto blank = LoadPolicy(file_);
  ASSERT_TRUE(blank) << blank.error().Message();
  EXPECT_EQ(blank->Path, file_);
  EXPECT_EQ(blank->Extensions, "");

  write(
      "extensions: disabled\nextension_hosts: [https://forge.example.com]\n"
      "extension_owners:\n  - https://forge.example.com/tools\nextension_credentials: denied\n");
  auto full = LoadPolicy(file_);
  ASSERT_TRUE(full) << full.error().Message();
  EXPECT_EQ(full->Extensions, "disabled");
  EXPECT_EQ(full->ExtensionHosts, std::vector<std::string>{"https://forge.example.com"});
  EXPECT_EQ(full->ExtensionOwners, std::vector<std::string>{"https://forge.example.com/tools"});
  EXPECT_EQ(full->ExtensionCredentials, "denied");
}

TEST_F(PolicyTest, Refusals) {
  struct Case {
    const char* content;
    std::string want;
  } cases[] = {
      {"extension_host: [https://h]\n",
       "parse " + file_ + ": yaml: line 1: field extension_host not found in type settings.Policy"},
      {"extensions: Disabled\n", "policy " + file_ + ": extensions must be enabled or disabled"},
      {"extension_credentials: maybe\n", "policy " + file_ + ": extension_credentials must be allowed or denied"},
      {"extension_hosts: [https://h/]\n",
       "policy " + file_ + ": extension host \"https://h/\" must be a normalized instance URL"},
      {"extension_hosts: [https://H]\n",
       "policy " + file_ + ": extension host \"https://H\" must be a normalized instance URL"},
      {"extension_owners: [h/tools]\n",
       "policy " + file_ +
           ": invalid extension owner \"h/tools\": invalid instance URL \"h\": use http(s)://host[:port][/base-path]"},
      {"extensions: enabled\n---\nextensions: disabled\n", file_ + " must contain exactly one YAML document"},
  };
  for (const auto& c : cases) {
    write(c.content);
    auto got = LoadPolicy(file_);
    ASSERT_FALSE(got) << c.content;
    EXPECT_EQ(got.error().Message(), c.want);
  }
  // A directory under the same name exists but cannot be read as a file, so it must not pass for a
  // missing policy; the error gets the read policy prefix.
  fs::remove(file_);
  fs::create_directory(file_);
  EXPECT_EQ(LoadPolicy(file_).error().Message(), "read policy " + file_ + ": " + file_ + " is not a regular file");
}

}  // namespace
}  // namespace vn::settings
