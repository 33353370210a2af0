#include <gtest/gtest.h>

#include "internal/app/frame/preferences.h"
#include "internal/app/frame/target_fixture_test.h"
#include "internal/settings/snapshot.h"

namespace vn::app {
namespace {

class Preferences : public TargetFixture {};

TEST_F(Preferences, ValuesAndSourcesInPrecedence) {
  struct Case {
    std::string name, config;
    std::map<std::string, std::string> env;
    std::string key, value, source;  // an empty source: the key has none
  };
  auto pick = [](const settings::Preferences& p, const std::string& key) {
    if (key == "editor") return p.Editor;
    if (key == "pager") return p.Pager;
    if (key == "browser") return p.Browser;
    if (key == "color") return p.Color;
    if (key == "http_timeout") return p.HTTPTimeout;
    if (key == "extensions") return p.Extensions;
    if (key == "default_host") return p.DefaultHost;
    if (key == "git_protocol") return p.GitProtocol;
    return p.Remote;
  };
  // clang-format off
  std::vector<Case> cases = {
      {"program variable first", "editor: vim\n", {{"VORNA_CLI_EDITOR", "nano"}, {"VISUAL", "code"}}, "editor", "nano",
       "VORNA_CLI_EDITOR"},
      {"general variable without the key", "", {{"VISUAL", "code"}, {"EDITOR", "ed"}}, "editor", "code", "VISUAL"},
      {"an empty key in config.yml hides VISUAL", "editor: \"\"\n", {{"VISUAL", "code"}}, "editor", "", "config.yml"},
      {"PAGER yields to config.yml", "pager: more\n", {{"PAGER", "less"}}, "pager", "more", "config.yml"},
      {"VORNA_CLI_PAGER wins", "pager: more\n", {{"VORNA_CLI_PAGER", " most "}}, "pager", "most", "VORNA_CLI_PAGER"},
      {"default value written out", "color: auto\n", {}, "color", "auto", "config.yml"},
      {"key not in the file", "", {}, "color", "auto", ""},
      {"blank VORNA_CLI_COLOR is unset", "", {{"VORNA_CLI_COLOR", "  "}}, "color", "auto", ""},
      {"any value disables extensions", "", {{"VORNA_CLI_NO_EXTENSIONS", "0"}}, "extensions", "disabled",
       "VORNA_CLI_NO_EXTENSIONS"},
      {"browser", "", {{"BROWSER", "firefox"}}, "browser", "firefox", "BROWSER"},
      {"timeout", "", {{"VORNA_CLI_HTTP_TIMEOUT", "30s"}}, "http_timeout", "30s", "VORNA_CLI_HTTP_TIMEOUT"},
  };
  // clang-format on
  hosts({"alice"}, "alice", "    git_protocol: ssh\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("config.yml", "version: \"1\"\n" + c.config);
    env = c.env;
    auto a = app();
    auto [snap, loadErr] = a->loadSettings();
    ASSERT_FALSE(loadErr) << loadErr.Message();
    auto e = a->effectivePreferences(snap);
    ASSERT_FALSE(e.err) << e.err.Message();
    EXPECT_EQ(pick(e.prefs, c.key), c.value);
    EXPECT_EQ(e.sources.contains(c.key) ? e.sources.at(c.key) : "", c.source);
    // The single instance with an account is the default, and its own
    // git_protocol beats the preference.
    EXPECT_EQ(e.prefs.DefaultHost, instance());
    EXPECT_EQ(e.sources.at("default_host"), "only instance with an account");
    EXPECT_EQ(e.prefs.GitProtocol, "ssh");
    EXPECT_EQ(e.sources.at("git_protocol"), "hosts.yml " + instance());
  }
}

TEST_F(Preferences, InvalidEnvironmentValuesAreUsageErrors) {
  std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases = {
      {{{"VORNA_CLI_COLOR", "blue"}}, "invalid VORNA_CLI_COLOR \"blue\": color must be auto, always, or never"},
      {{{"VORNA_CLI_HOST", "a b"}}, "invalid instance \"a b\": use HOST[:PORT][/PATH] or an http(s) URL"},
  };
  for (const auto& [vars, message] : cases) {
    env = vars;
    auto a = app();
    auto [snap, loadErr] = a->loadSettings();
    ASSERT_FALSE(loadErr);
    auto e = a->effectivePreferences(snap);
    ASSERT_TRUE(e.err);
    EXPECT_EQ(e.err.Message(), message);
    EXPECT_EQ(clierr::ExitCode(e.err), 2);
  }
}

}  // namespace
}  // namespace vn::app
