// Every command that rewrites a settings file (config, alias, auth, and
// clone as it remembers an instance's SSH host) changes only what it
// changes: what a person wrote around it keeps its text.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/app/frame/app_test_support.h"
#include "internal/app/frame/command_testing.h"
#include "internal/app/repo/clone.h"
#include "internal/auth/credentials.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

// Keys of other tools as a person writes them, one feature a layout: the
// text as written and as the rewrite must leave it (in the order of the
// keys, which is how they are written).
struct keptLayout {
  const char* name;
  std::string before;
  // Left empty in the table when the rewrite must return the text unchanged; keptLayouts fills it
  // in.
  std::string after;
};

// The keys begin with a letter, a digit and an underscore, which is how expectLibraryKeeps tells
// them from the settings of vn. The digit differs from layout to layout, so all of them can stand
// in one level without a clash, already in the order of the keys. Keep both properties when adding
// a layout.
const std::vector<keptLayout>& keptLayouts() {
  static const std::vector<keptLayout> layouts = [] {
    std::vector<keptLayout> l = {
        {"comments above and beside", "# about a1\na1_note: kept   # beside it\n", ""},
        {"quoting", "a2_double: \"07\"\na2_single: 'it''s'\n", ""},
        {"block scalars with indicators", "a3_text: |-   # why\n  line one\n  line two\na3_wrap: >+\n  folded\n\n", ""},
        {"flow and block styles", "a4_flow: {k: v, n: [1, 2]}\na4_list:\n- x\n- 'y'\n", ""},
        {"tags", "a5_custom: !mine value\na5_str: !!str 07\n", ""},
        // The alias sorts before its anchor: the anchor moves up to it.
        {"anchor after its alias", "a6_mirror: &m \"https://mirror.example/x\"   # quoted\na6_backup: *m\n",
         "a6_backup: &m \"https://mirror.example/x\"\na6_mirror: *m   # quoted\n"},
        {"map of another tool", "a7_tool:\n  # for another tool\n  level: '07'\n  deep: {x: 1}\n", ""},
    };
    // This has to precede the joining below, or the combined text after the rewrite would lack
    // each layout that stays the same.
    for (auto& x : l)
      if (x.after.empty()) x.after = x.before;
    keptLayout all{"all together", "", ""};
    for (const auto& x : l) all.before += x.before, all.after += x.after;
    // Added after the loop, since growing the vector inside it would invalidate the reference to
    // the current element.
    l.push_back(all);
    return l;
  }();
  return layouts;
}

// Text moved in to a level of the file.
std::string keptIndented(const std::string& text, int by) {
  std::string out;
  std::size_t start = 0;
  // Each layout ends with a newline, and the loop depends on that to get past the last line. Moved
  // in by 4, "a4_list:\n- x\n" becomes "    a4_list:\n    - x\n".
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    // Empty lines stay empty, so the blank line in the folded scalar gains no trailing spaces.
    if (!line.empty()) out += std::string(static_cast<std::size_t>(by), ' ');
    out += line + "\n";
    start = end + 1;
  }
  return out;
}

// Fills the levels of a file's template: {top}, {instance}, {account} and
// {url}, each level given the layout's text (before or after) or nothing.
std::string keptFilled(std::string tmpl, const std::string& url, const std::string& level, const std::string& text) {
  // Replaces each occurrence, as {account} stands under both alice and bob. The search starts over
  // after each replacement, so a value must never contain its own mark.
  auto put = [&](const std::string& mark, const std::string& value) {
    for (auto at = tmpl.find(mark); at != std::string::npos; at = tmpl.find(mark)) tmpl.replace(at, mark.size(), value);
  };
  put("{url}", url);
  // The level marks are replaced together with their newline: the text brings its own, and an
  // unused mark leaves no blank line behind.
  put("{top}\n", level == "top" ? text : "");
  // The depths are those of the hosts template: 4 spaces for the keys of an instance, such as
  // user, and 8 for those of an account, such as auth_method.
  put("{instance}\n", level == "instance" ? keptIndented(text, 4) : "");
  put("{account}\n", level == "account" ? keptIndented(text, 8) : "");
  return tmpl;
}

// The library reads the same node at each key of the level, before and after.
bool sameForLibrary(const YAML::Node& a, const YAML::Node& b) {
  // yaml-cpp gives quoted and plain scalars different tags, so "07" turning into 07 is noticed
  // here even though the text is the same. Equal sizes also mean that the walk over a below is
  // enough: b can hold no further key.
  if (a.Type() != b.Type() || a.Tag() != b.Tag() || a.size() != b.size()) return false;
  if (a.IsScalar()) return a.Scalar() == b.Scalar();
  if (a.IsMap() || a.IsSequence())
    if (a.Style() != b.Style()) return false;
  // Keys are looked up by name, so their order does not count.
  if (a.IsMap()) {
    for (const auto& kv : a)
      if (!b[kv.first.Scalar()] || !sameForLibrary(kv.second, b[kv.first.Scalar()])) return false;
  }
  if (a.IsSequence())
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!sameForLibrary(a[i], b[i])) return false;
  return true;
}

// Checks the rewritten file a second way, through the parser instead of the text. The level
// selects which pairs of nodes are compared, and accounts lists only those that exist on both
// sides. An alias reads as the value of its anchor, so the layout whose anchor moves passes as
// well.
void expectLibraryKeeps(const std::string& before, const std::string& after, const std::string& level,
                        const std::string& url, const std::vector<std::string>& accounts) {
  const YAML::Node a = YAML::Load(before), b = YAML::Load(after);
  std::vector<std::pair<YAML::Node, YAML::Node>> levels;
  if (level == "top") levels.emplace_back(a, b);
  if (level == "instance") levels.emplace_back(a["hosts"][url], b["hosts"][url]);
  if (level == "account")
    for (const auto& name : accounts)
      levels.emplace_back(a["hosts"][url]["users"][name], b["hosts"][url]["users"][name]);
  for (const auto& [x, y] : levels)
    for (const auto& kv : x) {
      const std::string key = kv.first.Scalar();
      // Skips the settings of vn, which the command may change. a1_note has its underscore at
      // index 2 and is compared; auth_method has it at 4 and aliases has none.
      if (key.rfind('a', 0) != 0 || key.find('_') != 2) continue;
      // The key is tested first, because yaml-cpp throws when a missing node is inspected. A lost
      // key thus fails the expectation by name.
      EXPECT_TRUE(y[key] && sameForLibrary(kv.second, y[key])) << key;
    }
}

// The template with its first from replaced by to.
std::string replacedIn(std::string tmpl, const std::string& from, const std::string& to) {
  // from must occur in the template: otherwise find returns npos and replace throws
  // std::out_of_range. This exposes a row that no longer fits its template.
  tmpl.replace(tmpl.find(from), from.size(), to);
  return tmpl;
}

struct rewriteRow {
  const char* name;
  // An argument that is exactly {url} is replaced by the forge's address in the account test.
  std::vector<std::string> args;
  std::string before;  // a template of the file
  std::string after;
  // Given to the command as its input; the login row passes its token this way.
  std::string input = "";
  // In place of a command line: a command's own step that rewrites the file.
  std::function<void(Harness&, const std::string& url)> step = nullptr;
};

// Runs 4 commands with 8 layouts each, 32 rewrites in all. The files must match to the byte, so a
// comment beside a changed value, such as the one after editor: vim, has to survive the change.
TEST(SettingsRewrite, ConfigAndAliasCommandsKeepWhatAPersonWrote) {
  const std::string config =
      "# my settings\n"
      "version: \"1\"\n"
      "# the one I know\n"
      "editor: vim   # for now\n"
      "aliases:   # mine\n"
      "  co: pr checkout\n"
      "  iv: issue view\n"
      "{top}\n";
  auto with = [&](const std::string& from, const std::string& to) { return replacedIn(config, from, to); };
  // Both templates of a row keep their {top} mark, so one row serves each layout. The unknown key
  // zz.later sorts after the a keys and is expected at the end, with its value quoted, since a
  // plain on is a boolean in YAML 1.1.
  const std::vector<rewriteRow> rows = {
      {"config set", {"config", "set", "editor", "nano"}, config, with("editor: vim", "editor: nano")},
      {"alias set",
       {"alias", "set", "pv", "pr view"},
       config,
       with("  iv: issue view\n", "  iv: issue view\n  pv: pr view\n")},
      {"alias delete", {"alias", "delete", "iv"}, config, with("  iv: issue view\n", "")},
      {"config set of an unknown key", {"config", "set", "zz.later", "on"}, config, config + "zz.later: \"on\"\n"},
  };
  for (const auto& row : rows) {
    for (const auto& layout : keptLayouts()) {
      SCOPED_TRACE(std::string(row.name) + ", " + layout.name);
      // A new harness for each pair, so that no rewrite sees the result of an earlier one.
      Harness h;
      const std::string before = keptFilled(row.before, "", "top", layout.before);
      h.config(before);
      auto o = h.run(row.args);
      ASSERT_EQ(o.code, 0) << o.err;
      const std::string after = h.dir.Read("config/config.yml").value_or("");
      std::string expected = keptFilled(row.after, "", "top", layout.after);
      EXPECT_EQ(after, expected);
      expectLibraryKeeps(before, after, "top", "", {});
    }
  }
}

// Places each layout at the top, under the instance or under the accounts of hosts.yml and runs
// each way of changing that file: 5 rows, 3 levels and 8 layouts make 120 rewrites.
TEST(SettingsRewrite, AccountCommandsKeepWhatAPersonWrote) {
  const std::string hosts =
      "version: \"1\"\n"
      "hosts:\n"
      "  {url}:\n"
      "    user: alice   # active\n"
      "    users:\n"
      "      alice:\n"
      "        auth_method: token\n"
      "        credential_store: file\n"
      "{account}\n"
      "      bob:\n"
      "        auth_method: token\n"
      "        credential_store: file\n"
      "{account}\n"
      "{instance}\n"
      "{top}\n";
  auto with = [&](const std::string& from, const std::string& to) { return replacedIn(hosts, from, to); };
  // Includes the {account} mark, so logging bob out is expected to take along what was written
  // under him, while the same text under alice stays.
  const std::string bob = "      bob:\n        auth_method: token\n        credential_store: file\n{account}\n";
  const std::vector<rewriteRow> rows = {
      {"auth switch", {"auth", "switch", "bob"}, hosts, with("user: alice", "user: bob")},
      {"auth logout", {"auth", "logout", "bob", "--yes"}, hosts, with(bob, "")},
      {"clone remembering the SSH host",
       {},
       hosts,
       with("    users:\n", "    ssh_host: ssh.vorna.example.com:2222\n    users:\n"),
       "",
       [](Harness& h, const std::string& url) {
         // Calls the step by itself, with only the host of the target set, so the row needs
         // neither a repository on the forge nor a run of git clone.
         directRun run(h.deps(), {"repo", "clone"});
         auto env = run.env();
         target t;
         t.Host = url;
         rememberSSHHost(env, "ssh.vorna.example.com:2222", t);
       }},
      {"config set ssh_host",
       {"config", "set", "ssh_host", "ssh.vorna.example.com:2222", "--host", "{url}"},
       hosts,
       with("    users:\n", "    ssh_host: ssh.vorna.example.com:2222\n    users:\n")},
      {"auth login",
       {"auth", "login", "--host", "{url}", "--with-token", "--credential-store", "file"},
       hosts,
       [&] {
         // Login makes carol the active user and adds her after bob. Replacing zero characters at
         // {instance} inserts her block there, at the end of users, and leaves the mark in place
         // for the layout.
         std::string t = with("user: alice", "user: carol");
         t.replace(t.find("{instance}"), 0,
                   "      carol:\n        auth_method: token\n        credential_store: file\n");
         return t;
       }(),
       "good\n"},
  };
  vn::testing::FakeForge forge;
  // Only the token good is accepted, and it belongs to carol. The login row therefore learns the
  // account name from this answer, not from its arguments.
  forge.Route("GET", "/api/v1/user", [](const vn::testing::RecordedRequest& r) {
    if (r.Header("Authorization") == "token good") return vn::testing::Reply::Json(200, R"({"login":"carol"})");
    return vn::testing::Reply::Json(401, R"({"message":"token is required"})");
  });
  const std::string url = forge.URL();
  for (const auto& row : rows) {
    for (const std::string level : {"top", "instance", "account"}) {
      for (const auto& layout : keptLayouts()) {
        SCOPED_TRACE(std::string(row.name) + ", " + layout.name + " at the " + level);
        Harness h;
        auth::Store creds;
        creds.Dir = h.dir.Join("config");
        // The template says that both accounts keep their credentials in a file, so the store is
        // filled to agree with it.
        for (const char* name : {"alice", "bob"}) {
          auth::Credential c;
          c.AccessToken = std::string("tok-") + name;
          ASSERT_FALSE(creds.Save(url, name, "file", c));
        }
        h.adjust = [&](Dependencies& d) { d.Credentials = std::make_shared<auth::Store>(creds); };
        const std::string before = keptFilled(row.before, url, level, layout.before);
        h.dir.Write("config/hosts.yml", before);
        h.input = row.input;
        std::vector<std::string> args = row.args;
        // Works on the copy: row.args keeps its mark.
        for (auto& a : args)
          if (a == "{url}") a = url;
        if (row.step) {
          row.step(h, url);
        } else {
          auto o = h.run(args);
          ASSERT_EQ(o.code, 0) << o.err;
        }
        const std::string after = h.dir.Read("config/hosts.yml").value_or("");
        EXPECT_EQ(after, keptFilled(row.after, url, level, layout.after));
        // bob is left out because the logout row removes him; alice is present after each row.
        expectLibraryKeeps(before, after, level, url, {"alice"});
      }
    }
  }
}

}  // namespace
}  // namespace vn::app
