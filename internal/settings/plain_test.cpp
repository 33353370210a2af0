#include "internal/settings/plain.h"

#include <gtest/gtest.h>

#include "internal/settings/yaml.h"

namespace vn::settings {
namespace {

// What the YAML reader and decode make of a file, as its written text.
struct readBack {
  std::string record;
  std::set<std::string> configured;
};

// Records that already hold a value, as a reading finds them.
Hosts hostsBefore() {
  Hosts h;
  h.Hosts["https://untouched"] = Host{};
  return h;
}

Preferences preferencesBefore() {
  Preferences p;
  p.Aliases["untouched"] = "issue list";
  return p;
}

readBack byYAML(std::string_view text, bool hosts) {
  readBack out;
  if (hosts) {
    Hosts h = hostsBefore();
    EXPECT_FALSE(decode("hosts.yml", text, h, false)) << text;
    out.record = encode(h).value_or("?");
  } else {
    Preferences p = preferencesBefore();
    EXPECT_FALSE(decode("config.yml", text, p, false)) << text;
    auto keys = versionedKeys("config.yml", text);
    EXPECT_TRUE(keys) << text;
    if (keys)
      for (const auto& [k, v] : *keys) out.configured.insert(k);
    out.record = encode(p).value_or("?");
  }
  return out;
}

// Reads text as the start does; nothing when it leaves the plain form, the
// records then untouched.
std::optional<readBack> byPlain(std::string_view text, bool hosts) {
  readBack out;
  if (hosts) {
    Hosts h = hostsBefore();
    const std::string before = encode(h).value_or("?");
    if (!readPlain(text, h)) {
      EXPECT_EQ(encode(h).value_or("?"), before) << text;
      return std::nullopt;
    }
    out.record = encode(h).value_or("?");
  } else {
    Preferences p = preferencesBefore();
    const std::string before = encode(p).value_or("?");
    if (!readPlain(text, p, out.configured)) {
      EXPECT_EQ(encode(p).value_or("?"), before) << text;
      EXPECT_TRUE(out.configured.empty()) << text;
      return std::nullopt;
    }
    out.record = encode(p).value_or("?");
  }
  return out;
}

TEST(ReadPlain, WhatItTakesReadsAsTheYAMLReaderReadsIt) {
  struct Case {
    const char* text;
    bool hosts;
  } cases[] = {
      // As vn writes them.
      {"version: \"1\"\ndefault_host: http://127.0.0.1:41243\n", false},
      {"version: \"1\"\nhosts:\n    http://127.0.0.1:41243:\n        user: ada\n        users:\n            ada:\n"
       "                auth_method: token\n                credential_store: file\n",
       true},
      {"version: \"1\"\ngit_protocol: ssh\npager: less -R\ncolor: never\naliases:\n    co: pr checkout\n"
       "    q: \"issue list --search \\\"is:open\\\" \\\\\"\nhttp_timeout: 30s\n",
       false},
      {"version: \"1\"\nhosts:\n    https://a.example.com:\n        user: ada\n        ssh_host: a.example.com:2222\n"
       "        insecure: true\n        headers:\n            X-Team: core\n        users:\n            ada:\n"
       "                auth_method: ssh\n                ssh_agent: true\n            bob: {}\n"
       "    https://b.example.com/base:\n        users: {}\n",
       true},
      // Written by hand: nulls, defaults left empty, other spacing, no final line break.
      {"version: 2\nprompt:\ncolor: ~\neditor: vim\naliases:", false},
      {"hosts:\n  https://h:\n     user: null\n     insecure:\n     users:\n  https://i:\nversion: \"1\"", true},
      {"hosts: {}\n", true},
      // Aliases: quoted, null, a key with a colon, deeper, empty.
      {"version: \"1\"\naliases:\n      a:b: issue list\n      n:\n      t: ~\n      q: \"x \\\\ \\\"y\\\"\"\n"
       "      u: pr list --search label:bug\npager: less\n",
       false},
      {"version: \"1\"\naliases: {}\n", false},
  };
  for (const auto& c : cases) {
    auto plain = byPlain(c.text, c.hosts);
    ASSERT_TRUE(plain) << c.text;
    auto yaml = byYAML(c.text, c.hosts);
    EXPECT_EQ(plain->record, yaml.record) << c.text;
    EXPECT_EQ(plain->configured, yaml.configured) << c.text;
  }
}

// The rest goes to the YAML reader: what it keeps (comments, unknown keys)
// or refuses (a key twice, an unsupported version) is its to do.
TEST(ReadPlain, LeavesEveryOtherTextToTheYAMLReader) {
  struct Case {
    const char* text;
    bool hosts;
  } cases[] = {
      {"# mine\nversion: \"1\"\n", false},
      {"version: \"1\" # mine\n", false},
      {"version: \"1\"\n\npager: less\n", false},
      {"---\nversion: \"1\"\n", false},
      {"version: \"1\"\ntheme: dark\n", false},
      {"version: \"1\"\nextension_hosts:\n    - https://h\n", false},
      {"version: \"1\"\npager: less\npager: more\n", false},
      {"version: \"0\"\n", false},
      {"version:\n", false},
      {"version: \"1\"\r\n", false},
      {"version: \"1\"\npager:\tless\n", false},
      {"version: \"1\"\npager: 'less'\n", false},
      {"version: \"1\"\npager: \"less\\tR\"\n", false},
      {"version: \"1\"\npager: {}\n", false},
      {"version: \"1\"\npager: less\n  -R\n", false},
      {"version: \"1\"\naliases:\n    co: pr checkout\n    co: pr create\n", false},
      {"version: \"1\"\naliases: co\n", false},
      {"version: \"1\"\naliases:\n    co: pr checkout\n    iv: issue view\n    co: pr create\n", false},
      {"version: \"1\"\naliases:\n    co: pr: checkout\n", false},
      {"version: \"1\"\naliases:\n    co: pr checkout:\n", false},
      {"version: \"1\"\naliases:\n    co: \"pr checkout\n", false},
      {"version: \"1\"\naliases:\n    co: *x\n", false},
      {"version: \"1\"\naliases:\n    co: [pr, checkout]\n", false},
      {"version: \"1\"\naliases:\n    co:\n        x: y\n", false},
      {"version: \"1\"\naliases:\n    co: pr checkout\n      iv: issue view\n", false},
      {"version: \"1\"\neditor: \xc3\xa9\n", false},
      {"version: \"1\"\n  pager: less\n", false},
      {"", false},
      {"version: \"1\"\nhosts:\n    https://h:\n        insecure: \"true\"\n", true},
      {"version: \"1\"\nhosts:\n    https://h:\n        insecure: yes\n", true},
      {"version: \"1\"\nhosts:\n    https://h:\n        users:\n            ada:\n                token: x\n", true},
      {"version: \"1\"\nhosts:\n    https://h: {a: 1}\n", true},
      {"version: \"1\"\nhosts:\n    https://h:\n    https://h:\n", true},
      {"version: \"1\"\nhosts:\n    ~:\n        user: ada\n", true},
      {"version: \"1\"\nhosts: []\n", true},
      {"version: \"1\"\nhosts:\n    https://h:\n        user: &a ada\n", true},
  };
  for (const auto& c : cases) EXPECT_FALSE(byPlain(c.text, c.hosts)) << c.text;
}

// A start asks for the alias it names alone: each one found in the block
// reads as the YAML reader reads it, and a name that is no key finds none.
TEST(ReadPlain, FindsEachAliasAloneAsTheYAMLReaderReadsIt) {
  const std::string text =
      "version: \"1\"\naliases:\n    co: pr checkout\n    c: \"pr \\\"x\\\"\"\n    a:b: issue list\n    n:\n"
      "    t: ~\n    last: pr list --search label:bug\npager: less\n";
  Preferences plain;
  std::set<std::string> configured;
  ASSERT_TRUE(readPlain(text, plain, configured));
  Preferences yaml;
  ASSERT_FALSE(decode("config.yml", text, yaml, false));
  ASSERT_EQ(yaml.Aliases.size(), 6u);
  EXPECT_EQ(plain.Aliases.size(), 6u);
  const Preferences copy = plain;
  for (const auto& [name, expansion] : yaml.Aliases.All()) {
    EXPECT_EQ(copy.Aliases.Find(name), expansion) << name;
  }
  for (const char* absent : {"", "a", "b", "a:b:", "co ", "pr", "las", "pager", "version", "aliases"})
    EXPECT_FALSE(copy.Aliases.Find(absent)) << absent;
  EXPECT_EQ(copy.Aliases.All(), yaml.Aliases.All());
  // A change to a copy leaves the block it shared as it was.
  Preferences changed = copy;
  changed.Aliases.Edit().erase("co");
  changed.Aliases["new"] = "repo view";
  EXPECT_FALSE(changed.Aliases.Find("co"));
  EXPECT_EQ(changed.Aliases.Find("new"), "repo view");
  EXPECT_EQ(copy.Aliases.Find("co"), "pr checkout");
  EXPECT_FALSE(copy.Aliases.Find("new"));
}

// A large block is checked once: the reader says where it stands, and a
// reading told that place reads the same without looking at its lines. A
// place that is not the block's is no reason to skip the check.
TEST(ReadPlain, ALargeAliasesBlockCheckedBeforeIsNotCheckedAgain) {
  std::string lines;
  for (int i = 0; i < 200; ++i)
    lines += "    a" + std::to_string(i) + ": issue list --label l" + std::to_string(i) + "\n";
  const std::string head = "version: \"1\"\naliases:\n";
  std::string text = head + lines + "pager: less\n";
  const CheckedAliases block{head.size(), head.size() + lines.size() - 1, 4, 200};

  auto read = [&](std::optional<CheckedAliases> known, int* asked = nullptr) {
    AliasesCheck check;
    check.known = [=] {
      if (asked) ++*asked;
      return known;
    };
    Preferences p;
    std::set<std::string> configured;
    EXPECT_TRUE(readPlain(text, p, configured, &check));
    return std::pair(p, check.checked);
  };
  auto [first, checked] = read(std::nullopt);
  EXPECT_EQ(checked, block);
  ASSERT_EQ(first.Aliases.size(), 200u);

  int asked = 0;
  auto [again, checkedAgain] = read(block, &asked);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(checkedAgain);
  EXPECT_EQ(again.Aliases.size(), 200u);
  EXPECT_EQ(again.Aliases.Find("a199"), "issue list --label l199");
  EXPECT_EQ(again.Aliases.All(), first.Aliases.All());
  EXPECT_EQ(again.Pager, "less");

  for (CheckedAliases wrong :
       {CheckedAliases{block.begin + 1, block.end, 4, 200}, CheckedAliases{block.begin, block.end - 1, 4, 200},
        CheckedAliases{block.begin, block.end + 5, 4, 200}, CheckedAliases{block.begin, block.end, 0, 200}}) {
    auto [p, c] = read(wrong);
    EXPECT_EQ(c, block) << wrong.begin << " " << wrong.end << " " << wrong.indent;
    EXPECT_EQ(p.Aliases.All(), first.Aliases.All());
  }

  // A small block is not worth a record: nobody is asked.
  text = head + "    co: pr checkout\n";
  asked = 0;
  auto [small, none] = read(block, &asked);
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(none);
  EXPECT_EQ(small.Aliases.Find("co"), "pr checkout");
}

}  // namespace
}  // namespace vn::settings
