#include "internal/settings/settings.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "internal/filelock/filelock.h"
#include "internal/platform/data/encode.h"
#include "internal/settings/files.h"
#include "internal/settings/keys.h"
#include "internal/settings/load_over.h"
#include "internal/settings/snapshot.h"

namespace vn::settings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeAll(const fs::path& p, std::string_view s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

// The declared fields of the hosts record as JSON text, to compare two.
std::string hostsText(const Hosts& hosts) {
  data::Object instances;
  for (const auto& [url, h] : hosts.Hosts) {
    data::Object headers, users;
    for (const auto& [name, value] : h.Headers) headers.push_back({name, value});
    for (const auto& [name, a] : h.Users) {
      users.push_back({name, data::Object{{"auth_method", a.AuthMethod},
                                          {"credential_store", a.CredentialStore},
                                          {"ssh_key", a.SSHKey},
                                          {"ssh_agent", a.SSHAgent},
                                          {"ssh_certificate_principal", a.SSHCertPrincipal},
                                          {"ssh_key_fingerprint", a.SSHKeyFingerprint}}});
    }
    instances.push_back({url, data::Object{{"user", h.User},
                                           {"ssh_host", h.SSHHost},
                                           {"insecure", h.Insecure},
                                           {"git_protocol", h.GitProtocol},
                                           {"oauth_client_id", h.OAuthClientID},
                                           {"headers", std::move(headers)},
                                           {"client_cert", h.ClientCert},
                                           {"client_key", h.ClientKey},
                                           {"users", std::move(users)}}});
  }
  std::string out;
  EXPECT_FALSE(data::AppendJSON(out, data::Object{{"version", hosts.Version}, {"hosts", std::move(instances)}}, false));
  return out;
}

unsigned modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vn-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    dir_ = root_ / "conf" / "vorna-cli";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path config() const { return dir_ / "config.yml"; }
  fs::path hosts() const { return dir_ / "hosts.yml"; }

  fs::path root_;
  fs::path dir_;
};

Account tokenAccount() {
  Account a;
  a.AuthMethod = "token";
  a.CredentialStore = "file";
  return a;
}

TEST_F(StoreTest, FirstWriteCreatesPrivateFilesWithoutDefaults) {
  Store store(dir_.string());
  auto [snap, err] = store.Load();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(snap.Preferences.Version, "1");
  EXPECT_EQ(snap.Preferences.GitProtocol, "https");
  EXPECT_EQ(snap.Hosts.Version, "1");
  EXPECT_TRUE(snap.Hosts.Hosts.empty());
  EXPECT_TRUE(snap.Configured.empty());
  EXPECT_FALSE(fs::exists(dir_));

  ASSERT_FALSE(store.Update(TargetConfig, [](Snapshot& s) {
    s.Preferences.GitProtocol = "ssh";
    s.Preferences.Aliases["co"] = "pr checkout";
    s.Preferences.Aliases["iv"] = "issue view $1 --comments";
    s.Preferences.ExtensionHosts = {"https://forge.example.com"};
    s.Preferences.HTTPTimeout = "0";
    return Error();
  }));
  EXPECT_EQ(modeOf(dir_), 0700u);
  EXPECT_EQ(modeOf(config()), 0600u);
  EXPECT_TRUE(fs::exists(dir_ / "settings.lock"));
  EXPECT_FALSE(fs::exists(hosts()));
  EXPECT_EQ(readAll(config()),
            "version: \"1\"\n"
            "git_protocol: ssh\n"
            "http_timeout: \"0\"\n"
            "aliases:\n"
            "    co: pr checkout\n"
            "    iv: issue view $1 --comments\n"
            "extension_hosts:\n"
            "    - https://forge.example.com\n");

  // Values equal to their defaults disappear from the file again.
  ASSERT_FALSE(store.Update(TargetConfig, [](Snapshot& s) {
    s.Preferences.GitProtocol = "https";
    s.Preferences.HTTPTimeout = "2m";
    s.Preferences.Prompt = "enabled";
    s.Preferences.Color = "auto";
    s.Preferences.Aliases.clear();
    s.Preferences.ExtensionHosts.clear();
    return Error();
  }));
  EXPECT_EQ(readAll(config()), "version: \"1\"\n");

  auto [again, err2] = store.Load();
  ASSERT_FALSE(err2) << err2.Message();
  EXPECT_EQ(again.Configured, (std::set<std::string>{"version"}));
}

TEST_F(StoreTest, UnknownKeysSurviveEveryRewrite) {
  writeAll(config(),
           "version: 1\n"
           "zz_flag: yes\n"
           "theme: \"123\"\n"
           "count: 7\n"
           "nested:\n  list: [a, \"b, c\", 3]\n  deep: {x: true}\n"
           "tagged: !!str 5\n"
           "editor: vim\n");
  writeAll(hosts(),
           "version: \"1\"\n"
           "hosts:\n"
           "  https://forge.example.com:\n"
           "    user: alice\n"
           "    color_hint: 12\n"
           "    users:\n"
           "      alice:\n"
           "        auth_method: token\n"
           "        credential_store: keyring\n"
           "        note: 'kept'\n"
           "top_extra:\n  - one\n  - two\n");
  Store store(dir_.string());
  auto [snap, err] = store.Load();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(snap.Preferences.Editor, "vim");
  EXPECT_EQ(snap.Configured,
            (std::set<std::string>{"version", "zz_flag", "theme", "count", "nested", "tagged", "editor"}));

  const auto values = snap.Preferences.Unknown.Values();
  EXPECT_EQ(values.at("theme"), data::Value("123"));
  EXPECT_EQ(values.at("count"), data::Value(7));
  EXPECT_EQ(values.at("tagged"), data::Value("5"));
  const data::Value* list = values.at("nested").Find("list");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(*list, *data::ParseJSON(R"(["a","b, c",3])"));
  const data::Value* deep = values.at("nested").Find("deep");
  ASSERT_NE(deep, nullptr);
  ASSERT_NE(deep->Find("x"), nullptr);
  EXPECT_EQ(*deep->Find("x"), data::Value(true));

  for (int round = 0; round < 2; ++round) {
    ASSERT_FALSE(store.Update(TargetConfig, [](Snapshot& s) {
      s.Preferences.Pager = "less";
      return Error();
    }));
    ASSERT_FALSE(store.Update(TargetHosts, [](Snapshot& s) {
      s.Hosts.Hosts["https://forge.example.com"].Users["bob"] = tokenAccount();
      return Error();
    }));
  }
  // Unknown keys move after the known ones with their text as written.
  EXPECT_EQ(readAll(config()),
            "version: 1\n"
            "editor: vim\n"
            "pager: less\n"
            "count: 7\n"
            "nested:\n"
            "  list: [a, \"b, c\", 3]\n"
            "  deep: {x: true}\n"
            "tagged: !!str 5\n"
            "theme: \"123\"\n"
            "zz_flag: yes\n");
  EXPECT_EQ(readAll(hosts()),
            "version: \"1\"\n"
            "hosts:\n"
            "  https://forge.example.com:\n"
            "    user: alice\n"
            "    users:\n"
            "      alice:\n"
            "        auth_method: token\n"
            "        credential_store: keyring\n"
            "        note: 'kept'\n"
            "      bob:\n"
            "        auth_method: token\n"
            "        credential_store: file\n"
            "    color_hint: 12\n"
            "top_extra:\n"
            "  - one\n"
            "  - two\n");

  // Removing the only header leaves no headers key behind.
  ASSERT_FALSE(store.Update(TargetHosts, [](Snapshot& s) {
    auto& h = s.Hosts.Hosts["https://forge.example.com"];
    h = h.WithHeaders({{"X-Team", "core"}});
    return Error();
  }));
  EXPECT_NE(readAll(hosts()).find("    headers:\n      X-Team: core\n"), std::string::npos);
  ASSERT_FALSE(store.Update(TargetHosts, [](Snapshot& s) {
    auto& h = s.Hosts.Hosts["https://forge.example.com"];
    h = h.WithHeaders({{"X-Team", ""}});
    return Error();
  }));
  EXPECT_EQ(readAll(hosts()).find("headers"), std::string::npos);

  // With of Unknown writes a string even when it looks like a number.
  ASSERT_FALSE(store.Update(TargetConfig, [](Snapshot& s) {
    s.Preferences.Unknown = s.Preferences.Unknown.With("count", "").With("level", "42");
    return Error();
  }));
  auto [after, err3] = store.Load();
  ASSERT_FALSE(err3) << err3.Message();
  EXPECT_EQ(after.Preferences.Unknown.Values().count("count"), 0u);
  EXPECT_EQ(after.Preferences.Unknown.Values().at("level"), data::Value("42"));
}

TEST_F(StoreTest, OddUnknownValuesReadBackTheSame) {
  writeAll(config(),
           "version: \"1\"\n"
           "complex:\n"
           "  - name: a\n"
           "    v: 1\n"
           "  - [x, {y: \"1,2\"}]\n"
           "  - - inner\n"
           "    - 2.5\n"
           "  - ~\n"
           "  - \"yes\"\n"
           "  - \"\"\n"
           "  - 'it''s: # not a comment'\n"
           "  - \"tab\\there\\nline\"\n"
           "block: |\n  line one\n  line two\n"
           "anchored: &a {k: v}\n"
           "again: *a\n"
           "empty_map: {}\n"
           "empty_list: []\n"
           "\"key: with colon\": 1\n"
           "unicode: \"h\u00e9llo \u2603\"\n");
  Store store(dir_.string());
  auto [before, err] = store.Load();
  ASSERT_FALSE(err) << err.Message();
  ASSERT_FALSE(store.Update(TargetConfig, [](Snapshot& s) {
    s.Preferences.Editor = "vi";
    return Error();
  }));
  auto [after, err2] = store.Load();
  ASSERT_FALSE(err2) << err2.Message() << "\n" << readAll(config());
  EXPECT_EQ(before.Preferences.Unknown.Values(), after.Preferences.Unknown.Values()) << readAll(config());
  EXPECT_EQ(after.Preferences.Unknown.Values().at("block"), data::Value("line one\nline two\n"));
  EXPECT_EQ(after.Preferences.Unknown.size(), 8u);
}

// What the writer produces the reader loads to the same values: each case
// once broke every later command, the ones that could mend it included.
TEST_F(StoreTest, WrittenFilesReadBackTheSame) {
  const std::string longName(1025, 'a');
  struct Case {
    const char* name;
    const char* config;  // written by hand before the transaction
    Target target;
    std::function<void(Snapshot&)> change;
  } cases[] = {
      // clang-format off
      {"long alias name", nullptr, TargetConfig, [&](Snapshot& s) { s.Preferences.Aliases[longName] = "api x"; }},
      {"long header name", nullptr, TargetHosts,
       [&](Snapshot& s) {
         s.Hosts.Hosts["https://h"].Headers["X-A" + longName] = "1";
       }},
      {"long account name", nullptr, TargetHosts,
       [&](Snapshot& s) {
         auto& h = s.Hosts.Hosts["https://h"];
         h.User = longName;
         h.Users[longName] = tokenAccount();
       }},
      {"question mark in a flow list", "x: [a, \"a:?b\", \"?\"]\ny: {\"k?\": \"v?\"}\n", TargetConfig, nullptr},
      {"bare tag at the end of the file", "x: !", TargetConfig, nullptr},
      // Written as no value, a default reads back as the default.
      {"keys with defaults left empty", "version: \"1\"\ngit_protocol:\ncolor: \"\"\nhttp_timeout: &a\n", TargetConfig,
       nullptr},
      {"tags with odd suffixes", "x: [!<tag:yaml.org,2002:> a, !<!a,b> c, !!x d]\ny: !e f\n", TargetConfig, nullptr},
      {"long unknown keys", nullptr, TargetConfig,
       [&](Snapshot& s) {
         s.Preferences.Unknown = s.Preferences.Unknown.With(longName, "v");
       }},
      // clang-format on
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_);
    if (c.config) writeAll(config(), c.config);
    Store store(dir_.string());
    auto [before, loadErr] = store.Load();
    ASSERT_FALSE(loadErr) << c.name << ": " << loadErr.Message();
    const bool hosts = c.target == TargetHosts;
    Error err = store.Update(c.target, [&](Snapshot& s) {
      if (c.change) {
        c.change(s);
      } else {
        s.Preferences.Editor = "vi";
      }
      return Error();
    });
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    auto [after, err2] = store.Load();
    ASSERT_FALSE(err2) << c.name << ": " << err2.Message() << "\n" << readAll(config());
    if (c.config) {
      EXPECT_EQ(before.Preferences.Unknown.Values(), after.Preferences.Unknown.Values()) << c.name;
    }
    EXPECT_EQ(after.Preferences.Aliases.count(longName), c.name == std::string_view("long alias name") ? 1u : 0u);
    if (hosts) {
      Snapshot expected;
      c.change(expected);
      EXPECT_EQ(hostsText(after.Hosts), hostsText(expected.Hosts)) << c.name;
    }
    // Each of them can be undone again.
    EXPECT_FALSE(store.Update(TargetConfig, [](Snapshot& s) {
      s.Preferences.Aliases.clear();
      return Error();
    })) << c.name;
  }
}

// YAML cannot hold bytes that are not UTF-8 ("\xFF" reads back as U+00FF):
// such a value is refused and the file stays as it was.
TEST_F(StoreTest, TextThatIsNotUTF8IsRefused) {
  Store store(dir_.string());
  ASSERT_FALSE(store.Update(TargetConfig, [](Snapshot& s) {
    s.Preferences.Editor = "vim";
    return Error();
  }));
  const std::string before = readAll(config());
  struct Case {
    std::function<void(Snapshot&)> change;
    std::string where;
  } cases[] = {
      {[](Snapshot& s) { s.Preferences.Editor = "\xff\xfe"; }, "\"editor\""},
      {[](Snapshot& s) { s.Preferences.Aliases["co"] = "pr \xc0\x9b"; }, "\"aliases.co\""},
      {[](Snapshot& s) { s.Preferences.Unknown = s.Preferences.Unknown.With("x\xff", "v"); }, "\"x\\xff\""},
  };
  for (const auto& c : cases) {
    Error err = store.Update(TargetConfig, [&](Snapshot& s) {
      c.change(s);
      return Error();
    });
    EXPECT_EQ(err.Message(), "the text at " + c.where + " is not valid UTF-8");
    EXPECT_EQ(readAll(config()), before);
  }
}

TEST_F(StoreTest, RejectedValueLeavesFileUnchanged) {
  Store store(dir_.string());
  ASSERT_FALSE(store.Update(TargetConfig, [](Snapshot& s) {
    s.Preferences.Editor = "nano";
    return Error();
  }));
  const std::string before = readAll(config());
  const auto gen = store.Generation();

  bool rolledBack = false;
  Error err = store.Transaction(TargetConfig, [&](Snapshot& s) {
    s.Preferences.Color = "purple";
    return Partial<Rollback>{[&] {
                               rolledBack = true;
                               return Error();
                             },
                             Error()};
  });
  EXPECT_EQ(err.Message(), "color must be auto, always, or never");
  EXPECT_TRUE(rolledBack);
  EXPECT_EQ(readAll(config()), before);
  EXPECT_EQ(store.Generation(), gen + 1);

  // A config transaction that also touches the instances writes nothing.
  rolledBack = false;
  err = store.Transaction(TargetConfig, [&](Snapshot& s) {
    s.Preferences.Editor = "vi";
    s.Hosts.Hosts["https://h"].User = "";
    return Partial<Rollback>{[&] {
                               rolledBack = true;
                               return errors::New("undo failed");
                             },
                             Error()};
  });
  EXPECT_EQ(err.Message(), "settings update changed a file it does not write\nundo failed");
  EXPECT_TRUE(rolledBack);
  EXPECT_EQ(readAll(config()), before);
  EXPECT_FALSE(fs::exists(hosts()));

  // The function's own error, joined with its rollback's.
  auto mine = errors::New("remote refused");
  err = store.Transaction(TargetHosts, [&](Snapshot&) { return Partial<Rollback>{[] { return Error(); }, mine}; });
  EXPECT_TRUE(errors::Is(err, mine));
  EXPECT_EQ(store.Generation(), gen + 3);

  // Locked reads under the lock without writing or moving the generation.
  int calls = 0;
  EXPECT_FALSE(store.Locked([&](const Snapshot& s) {
    ++calls;
    EXPECT_EQ(s.Preferences.Editor, "nano");
    return Error();
  }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(store.Generation(), gen + 3);
}

TEST_F(StoreTest, LoadFailuresNameTheFileAndTheFault) {
  const std::string cfg = config().string();
  const std::string hst = hosts().string();
  const std::string deep = "editor: " + std::string(300, '[') + std::string(300, ']') + "\n";
  // One byte over the limit, and hostile to every later step if it were read.
  const std::string large = "editor: \"" + std::string(MaxFileBytes - 10, 'x') + "\"\n";
  struct Case {
    const char* config;
    const char* hosts;
    std::string want;
  } cases[] = {
      // clang-format off
      {"version: 01\n", nullptr, "unsupported configuration version in " + cfg},
      {"version: \"0\"\n", nullptr, "unsupported configuration version in " + cfg},
      {"version: [1]\n", nullptr, "unsupported configuration version in " + cfg},
      {nullptr, "version: 1.0\n", "unsupported configuration version in " + hst},
      {"editor: vim\n---\neditor: nano\n", nullptr, cfg + " must contain exactly one YAML document"},
      {"---\neditor: vim\n---\neditor: [nano\n", nullptr, cfg + " must contain exactly one YAML document"},
      {"editor: [vim\n", nullptr, "parse " + cfg + ": yaml: line 2: end of sequence flow not found"},
      // Inputs on which the library's multi-document reader never ends.
      {",", nullptr, "parse " + cfg + ": yaml: line 1: did not find expected node content"},
      {nullptr, "\n\n,\n", "parse " + hst + ": yaml: line 3: did not find expected node content"},
      // An anchor used inside itself names a tree without end.
      {"a: &x {k: *x}\n", nullptr,
       "parse " + cfg + ": yaml: line 1, column 8: the document nests deeper than 100 levels here"},
      {deep.c_str(), nullptr, "parse " + cfg + ": yaml: line 1, column 108: the document nests deeper than 100 levels here"},
      {"pager: less\neditor: \"vi\xff\"\n", nullptr, "parse " + cfg + ": yaml: line 2, column 12: the text is not valid UTF-8"},
      {"editor: a\neditor: b\n", nullptr,
       "parse " + cfg + ": yaml: line 2: mapping key \"editor\" already defined at line 1"},
      // A mistyped line is refused wherever it stands, the last one too.
      {"version: \"1\"\neditor:vim", nullptr, "parse " + cfg + ": yaml: line 2, column 1: could not find expected ':'"},
      {"pager: less\ncolor never\n", nullptr, "parse " + cfg + ": yaml: line 2, column 1: could not find expected ':'"},
      {"aliases:\n  co: pr checkout\n  broken\n", nullptr,
       "parse " + cfg + ": yaml: line 3, column 3: could not find expected ':'"},
      {nullptr, "hosts:\n  https://h:\n    users: {}\n    insecure true\n",
       "parse " + hst + ": yaml: line 4, column 5: could not find expected ':'"},
      {"aliases: nope\n", nullptr, "parse " + cfg + ": yaml: line 1: cannot unmarshal !!str `nope` into map[string]string"},
      {"color: purple\n", nullptr, "color must be auto, always, or never"},
      {nullptr,
       "hosts:\n  https://h:\n    headers:\n      x-team: a\n      X-Team: b\n",
       "hosts.yml sets the header X-Team of https://h twice"},
      {nullptr, "hosts:\n  https://h:\n    headers:\n      authorization: x\n",
       "invalid header for https://h: authorization is set by vn and cannot be configured"},
      {nullptr,
       "hosts:\n  https://h:\n    user: carol\n    users:\n      alice: {auth_method: token, credential_store: file}\n",
       "active user \"carol\" is missing on https://h"},
      {nullptr, "hosts:\n  https://h:\n    insecure: maybe\n",
       "parse " + hst + ": yaml: line 3: cannot unmarshal !!str `maybe` into bool"},
      {large.c_str(), nullptr, cfg + " is 1048577 bytes, over the limit of 1048576 bytes"},
      {nullptr, large.c_str(), hst + " is 1048577 bytes, over the limit of 1048576 bytes"},
      // clang-format on
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_);
    if (c.config) writeAll(config(), c.config);
    if (c.hosts) writeAll(hosts(), c.hosts);
    Store store(dir_.string());
    auto [snap, err] = store.Load();
    EXPECT_EQ(err.Message(), c.want) << (c.config ? c.config : c.hosts);
    // A store whose files do not load cannot be changed.
    EXPECT_EQ(store.Update(TargetConfig, [](Snapshot&) { return Error(); }).Message(), c.want);
  }

  fs::remove_all(dir_);
  writeAll(config(), "version: 2\nprompt: disabled\n");
  auto [snap, err] = Store(dir_.string()).Load();
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(snap.Preferences.Prompt, "disabled");

  // A file of just the limit is read.
  writeAll(config(), "editor: \"" + std::string(MaxFileBytes - 11, 'x') + "\"\n");
  auto [full, fullErr] = Store(dir_.string()).Load();
  EXPECT_FALSE(fullErr) << fullErr.Message();
  EXPECT_EQ(full.Preferences.Editor.size(), MaxFileBytes - 11);
}

// A file with no YAML document holds no settings, and a rewrite keeps what
// it does hold: a person's comments.
TEST_F(StoreTest, EmptyFilesHoldNoSettingsAndKeepTheirComments) {
  struct Case {
    Target target;
    std::string text;
    std::string after;  // once a value is set
  } cases[] = {
      {TargetConfig, "", "version: \"1\"\npager: less\n"},
      {TargetConfig, "\n  \n", "\n  \nversion: \"1\"\npager: less\n"},
      {TargetConfig, "# my settings\n\n# more", "# my settings\n\n# more\nversion: \"1\"\npager: less\n"},
      {TargetHosts, "# instances\n",
       "# instances\nversion: \"1\"\nhosts:\n    https://h.example:\n        users: {}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    fs::remove_all(dir_);
    const fs::path file = c.target == TargetHosts ? hosts() : config();
    writeAll(file, c.text);
    Store store(dir_.string());
    auto [snap, err] = store.Load();
    ASSERT_FALSE(err) << err.Message();
    EXPECT_TRUE(snap.Configured.empty());
    EXPECT_EQ(snap.Preferences.Prompt, "enabled");
    EXPECT_TRUE(snap.Hosts.Hosts.empty());
    Error upd = store.Update(c.target, [&](Snapshot& s) {
      if (c.target == TargetHosts) s.Hosts.Hosts["https://h.example"];
      else s.Preferences.Pager = "less";
      return Error();
    });
    ASSERT_FALSE(upd) << upd.Message();
    EXPECT_EQ(readAll(file), c.after);
  }
}

// A store keeps what it read of each file's bytes: the same bytes are not
// parsed again, and other bytes, from any writer, are.
TEST_F(StoreTest, ReadingsKeptByTheStoreFollowTheFiles) {
  writeAll(config(), "editor: vim\n");
  Store store(dir_.string());
  ASSERT_EQ(store.Load().Value.Preferences.Editor, "vim");
  // Rewritten in place to the same size, as an editor may.
  writeAll(config(), "editor: vi2\n");
  ASSERT_EQ(store.LoadPreferences().Value.Preferences.Editor, "vi2");
  ASSERT_FALSE(store.Update(TargetConfig, [](Snapshot& s) {
    s.Preferences.Pager = "less";
    return Error();
  }));
  EXPECT_EQ(readAll(config()), "version: \"1\"\neditor: vi2\npager: less\n");

  // Broken after a load that succeeded: a transaction refuses it all the same.
  ASSERT_FALSE(store.Load().Err);
  writeAll(config(), "editor: vi2\npager:less\n");
  Error err = store.Update(TargetConfig, [](Snapshot& s) {
    s.Preferences.Browser = "w3m";
    return Error();
  });
  EXPECT_EQ(err.Message(), "parse " + config().string() + ": yaml: line 2, column 1: could not find expected ':'");
  EXPECT_EQ(readAll(config()), "editor: vi2\npager:less\n");

  // A start's preferences, with hosts.yml read over them, are what Load gives.
  writeAll(config(), "editor: vi2\n");
  writeAll(hosts(), "hosts:\n  https://h:\n    users: {}\n");
  auto over = LoadOver(store, store.LoadPreferences().Value);
  ASSERT_FALSE(over.Err) << over.Err.Message();
  EXPECT_EQ(over.Value.Preferences.Editor, "vi2");
  EXPECT_EQ(over.Value.Configured, std::set<std::string>{"editor"});
  EXPECT_EQ(over.Value.Hosts.Hosts.count("https://h"), 1u);
}

// The record of a checked aliases block holds for the file as it was
// checked and no other: a change that keeps the size and the modification
// time is found by the change time, and the block is checked again.
TEST_F(StoreTest, ARecordedAliasesCheckHoldsForTheUnchangedFileAlone) {
  std::string text = "version: \"1\"\naliases:\n";
  for (int i = 0; i < 200; ++i)
    text += "    a" + std::to_string(i) + ": issue list --label l" + std::to_string(i) + "\n";
  // A file is recorded once the clock that stamps files has moved past
  // its change.
  auto settle = [&] {
    struct stat st {};
    ASSERT_EQ(::stat(config().c_str(), &st), 0);
    for (;;) {
      struct timespec now {};
      ASSERT_EQ(::clock_gettime(CLOCK_REALTIME_COARSE, &now), 0);
      if (now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec))
        return;
      std::this_thread::sleep_for(1ms);
    }
  };
  writeAll(config(), text);
  settle();
  const fs::path record = root_ / "data" / "aliases-checked";
  // Each load by a path of its own: the process keeps what it read by path.
  int loads = 0;
  auto load = [&] {
    std::string dir = dir_.string();
    for (int i = 0; i <= loads; ++i) dir += "/.";
    ++loads;
    Store store(dir);
    RecordAliasChecks(store, record.string());
    return store.LoadPreferences();
  };
  auto first = load();
  ASSERT_FALSE(first.Err) << first.Err.Message();
  ASSERT_EQ(first.Value.Preferences.Aliases.size(), 200u);
  ASSERT_TRUE(fs::exists(record));
  struct stat st {};
  ASSERT_EQ(::stat(record.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The record is what the next start takes: one that says 201 lines is
  // believed while the file stands as it was.
  std::string said = readAll(record);
  const std::string count = " 200\n";
  ASSERT_TRUE(said.ends_with(count));
  writeAll(record, said.substr(0, said.size() - count.size()) + " 201\n");
  EXPECT_EQ(load().Value.Preferences.Aliases.size(), 201u);

  // The same size and modification time, another text: read and checked
  // afresh, and recorded again.
  auto rewrite = [&](std::string changed) {
    struct stat before {};
    ASSERT_EQ(::stat(config().c_str(), &before), 0);
    ASSERT_EQ(changed.size(), text.size());
    writeAll(config(), changed);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, config().c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(config().c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    settle();
  };
  std::string changed = text;
  changed.replace(changed.find("l17\n"), 4, "l18\n");
  rewrite(changed);
  auto afresh = load();
  ASSERT_FALSE(afresh.Err) << afresh.Err.Message();
  EXPECT_EQ(afresh.Value.Preferences.Aliases.size(), 200u);
  EXPECT_EQ(afresh.Value.Preferences.Aliases.Find("a17"), "issue list --label l18");
  EXPECT_NE(readAll(record), said);
  EXPECT_TRUE(readAll(record).ends_with(count));

  // A key twice, in a file of the same size and time, is refused as ever.
  changed.replace(changed.find("    a18:"), 8, "    a17:");
  rewrite(changed);
  auto refused = load();
  ASSERT_TRUE(refused.Err);
  EXPECT_NE(refused.Err.Message().find("a17"), std::string::npos) << refused.Err.Message();

  // A record that cannot be written costs the start nothing but the record.
  writeAll(config(), text);
  fs::remove_all(root_ / "data");
  writeAll(root_ / "data", "a file where the directory would be");
  auto unrecorded = load();
  ASSERT_FALSE(unrecorded.Err) << unrecorded.Err.Message();
  EXPECT_EQ(unrecorded.Value.Preferences.Aliases.size(), 200u);
}

// The table's defaults are those a record starts with, and each key of a
// level is named once.
TEST(KeysTest, TheTableAgreesWithTheRecords) {
  const Preferences p;
  std::set<std::string_view> names;
  for (const auto& k : PreferenceKeys) {
    EXPECT_TRUE(names.insert(k.name).second) << k.name;
    if (k.type == KeyType::Text && k.name != "version") {
      EXPECT_EQ(p.*(k.text), k.byDefault) << k.name;
    }
  }
  names.clear();
  for (const auto& k : InstanceKeys) EXPECT_TRUE(names.insert(k.name).second) << k.name;
  names.clear();
  for (const auto& k : AccountKeys) EXPECT_TRUE(names.insert(k.name).second) << k.name;
}

// What is not a regular file is refused at once: a named pipe nobody writes
// to would otherwise hold every command at its start, and a directory or a
// device is no settings file either.
TEST_F(StoreTest, FilesThatAreNotRegularAreRefusedAtOnce) {
  fs::create_directories(dir_);
  ASSERT_EQ(::mkfifo(config().c_str(), 0600), 0);
  auto loaded = std::async(std::launch::async, [&] { return Store(dir_.string()).Load(); });
  if (loaded.wait_for(20s) != std::future_status::ready) {
    // Let the blocked open go, so that the failure is reported, not hung.
    std::ofstream unblock(config());
    FAIL() << "reading a named pipe blocked";
  }
  EXPECT_EQ(loaded.get().Err.Message(), config().string() + " is not a regular file");
  fs::remove(config());
  fs::create_directories(hosts());
  auto [s2, err2] = Store(dir_.string()).Load();
  EXPECT_EQ(err2.Message(), "read " + hosts().string() + ": " + hosts().string() + " is not a regular file");
  auto device = readFile("/dev/zero");
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().err.Message(), "/dev/zero is not a regular file");
}

// A write the reader would refuse is refused before anything is written,
// naming the file, its size and the limit; the file stays as it was and
// every command, the one that would undo it included, still reads it.
TEST_F(StoreTest, WritesPastTheLimitAreRefused) {
  Store store(dir_.string());
  ASSERT_FALSE(store.Update(TargetConfig, [](Snapshot& s) {
    s.Preferences.Aliases["co"] = "pr checkout";
    return Error();
  }));
  const std::string before = readAll(config());
  Error err = store.Update(TargetConfig, [](Snapshot& s) {
    s.Preferences.Aliases["big"] = std::string(MaxFileBytes, 'x');
    return Error();
  });
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Message().starts_with("cannot write " + config().string() + ": it would be 10")) << err.Message();
  EXPECT_TRUE(err.Message().ends_with(" bytes, over the limit of 1048576 bytes")) << err.Message();
  EXPECT_EQ(readAll(config()), before);
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_FALSE(e.path().filename().string().starts_with(".vn-")) << "a temporary was left: " << e.path();
  auto [snap, loadErr] = store.Load();
  EXPECT_FALSE(loadErr) << loadErr.Message();
  EXPECT_EQ(snap.Preferences.Aliases.size(), 1u);
}

TEST_F(StoreTest, WritesThroughSymbolicLinks) {
  const fs::path elsewhere = root_ / "dotfiles" / "vn-config.yml";
  writeAll(elsewhere, "editor: vim\n");
  fs::create_directories(dir_);
  fs::create_symlink("../../dotfiles/vn-config.yml", config());
  Store store(dir_.string());
  ASSERT_FALSE(store.Update(TargetConfig, [](Snapshot& s) {
    s.Preferences.Pager = "more";
    return Error();
  }));
  EXPECT_TRUE(fs::is_symlink(config()));
  EXPECT_EQ(readAll(elsewhere), "version: \"1\"\neditor: vim\npager: more\n");
  EXPECT_EQ(modeOf(elsewhere), 0600u);

  fs::remove(config());
  fs::create_symlink(root_ / "missing" / "config.yml", config());
  EXPECT_EQ(AtomicWrite(config().string(), "x").Message(), "cannot write " + config().string() +
                                                               ": its target directory " +
                                                               (root_ / "missing").string() + " does not exist");

  fs::remove(config());
  fs::create_symlink("config.yml", config());
  EXPECT_EQ(AtomicWrite(config().string(), "x").Message(), "too many symbolic links at " + config().string());
  // No temporary file is left behind by any of these.
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_FALSE(e.path().filename().string().starts_with(".vn-"));
}

TEST_F(StoreTest, ConcurrentProcessesLoseNoUpdate) {
  constexpr int kProcs = 20;
  std::vector<pid_t> pids;
  for (int i = 0; i < kProcs; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Store store(dir_.string());
      Error err = store.Update(TargetConfig, [i](Snapshot& s) {
        s.Preferences.Aliases["a" + std::to_string(i)] = "issue list";
        return Error();
      });
      ::_exit(err ? 1 : 0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto [snap, err] = Store(dir_.string()).Load();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(snap.Preferences.Aliases.size(), static_cast<std::size_t>(kProcs));
}

TEST_F(StoreTest, KilledWriterLeavesTheOldFileWhole) {
  Store store(dir_.string());
  ASSERT_FALSE(store.Update(TargetConfig, [](Snapshot& s) {
    s.Preferences.Editor = "vim";
    return Error();
  }));
  const std::string before = readAll(config());

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string huge(256u << 20, 'x');
    (void)AtomicWrite(config().string(), huge);
    ::_exit(0);
  }
  // Kill it once its temporary file exists, in the middle of writing.
  bool seen = false;
  for (int i = 0; i < 2000 && !seen; ++i) {
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().starts_with(".vn-")) seen = true;
    if (!seen) std::this_thread::sleep_for(1ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_TRUE(seen);
  EXPECT_EQ(readAll(config()), before);
  auto [snap, err] = store.Load();
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(snap.Preferences.Editor, "vim");

  // The next write of that file removes what the dead writer left, and
  // nothing of a writer still at work or of another file.
  auto temporaries = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().starts_with(".vn-")) names.insert(e.path().filename().string());
    return names;
  };
  ASSERT_EQ(temporaries().size(), 1u);
  const std::string live = ".vn-config.yml." + std::to_string(::getpid()) + ".0123456789abcdef";
  const std::string other = ".vn-hosts.yml." + std::to_string(pid) + ".0123456789abcdef";
  writeAll(dir_ / live, "x");
  writeAll(dir_ / other, "x");
  ASSERT_FALSE(store.Update(TargetConfig, [](Snapshot& s) {
    s.Preferences.Editor = "vi";
    return Error();
  }));
  EXPECT_EQ(temporaries(), (std::set<std::string>{live, other}));
}

TEST_F(StoreTest, HeldLockMakesWritesWaitThenFail) {
  Store store(dir_.string());
  ASSERT_FALSE(store.Update(TargetConfig, [](Snapshot&) { return Error(); }));
  const std::string lockPath = (dir_ / "settings.lock").string();

  // Released early: the write goes through within one poll.
  {
    auto held = filelock::New(lockPath, 0s).Acquire();
    ASSERT_TRUE(held);
    std::chrono::steady_clock::time_point released;
    std::thread t([&] {
      std::this_thread::sleep_for(400ms);
      released = std::chrono::steady_clock::now();
      EXPECT_FALSE((*held)());
    });
    Error err = store.Update(TargetConfig, [](Snapshot& s) {
      s.Preferences.Editor = "ed";
      return Error();
    });
    const auto done = std::chrono::steady_clock::now();
    t.join();
    EXPECT_FALSE(err) << err.Message();
    // Polled for, long before the lock timeout (the bound is room for a busy machine).
    EXPECT_LT(done - released, 10s);
  }

  // Held throughout: the write gives up after the lock timeout.
  auto held = filelock::New(lockPath, 0s).Acquire();
  ASSERT_TRUE(held);
  const std::string before = readAll(config());
  const auto start = std::chrono::steady_clock::now();
  Error err = store.Update(TargetConfig, [](Snapshot& s) {
    s.Preferences.Editor = "nano";
    return Error();
  });
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(err.Message(), "failed to acquire file lock: timeout waiting for file lock");
  EXPECT_GE(took, LockTimeout);
  EXPECT_LT(took, LockTimeout + 3s);
  EXPECT_EQ(readAll(config()), before);

  // An interrupt ends the wait instead of the timeout.
  auto [ctx, cancel] = WithCancel(Context::Background());
  store.SetStop(ctx);
  std::thread stopper([cancel = cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  err = store.Update(TargetConfig, [](Snapshot& s) {
    s.Preferences.Editor = "nano";
    return Error();
  });
  stopper.join();
  EXPECT_TRUE(errors::Is(err, context::Canceled)) << err.Message();
  EXPECT_EQ(readAll(config()), before);
  EXPECT_FALSE((*held)());
}

}  // namespace
}  // namespace vn::settings
