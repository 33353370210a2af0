// Rewrites of the settings files keep what a person wrote there.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "internal/platform/yaml/yaml.h"
#include "internal/settings/settings.h"
#include "internal/settings/snapshot.h"
#include "internal/settings/yaml.h"

namespace vn::settings {
namespace {

namespace fs = std::filesystem;

// What the YAML library reads from text, as one line a node: map keys
// sorted, each scalar with the type its tag or its plain text gives it, but
// for the declared keys, which vn reads as text whatever their type.
// An entry of a declared key that holds what a missing key reads as: a
// person may keep it, vn never writes it afresh.
bool holdsDefault(const std::string& key, const YAML::Node& v, bool top, const std::set<std::string>& declared) {
  // The config.yml defaults that are not empty text. version has one too but is not listed, so a
  // written version always takes part in the comparison.
  static const std::map<std::string, std::string> preferences = {
      {"git_protocol", "https"}, {"prompt", "enabled"},  {"color", "auto"},        {"hyperlinks", "auto"},
      {"markdown", "auto"},      {"http_timeout", "2m"}, {"extensions", "enabled"}};
  static const std::set<std::string> collections = {"aliases", "extension_hosts", "extension_owners", "headers"};
  // Null or empty is all it takes here, as in headers: {} or a bare aliases key. The test comes
  // before the one on declared, which lacks these four keys and would answer false for them.
  if (collections.count(key)) return v.IsNull() || v.size() == 0;
  if (!declared.count(key)) return false;
  if (v.IsNull()) return key != "version";
  if (!v.IsScalar()) return false;
  // Only the root map has these defaults. git_protocol: https at the root of config.yml is dropped
  // from the reading; under an instance it falls through to the last line, is not empty, and is
  // compared.
  if (top && preferences.count(key) && preferences.at(key) == v.Scalar()) return true;
  if (key == "insecure" || key == "ssh_agent") return v.Scalar() == "false";
  // An empty auth_method stays in the comparison, while an empty pager counts as missing.
  return v.Scalar().empty() && key != "auth_method";
}

// yaml-cpp resolves aliases while loading, so an alias and the text it stands for read the same
// here, and moving an anchor does not change the result. The recursion leaves top false, and sets
// asText only for the direct value of a declared key.
std::string libraryReading(const YAML::Node& n, bool asText = false, bool top = false) {
  static const std::set<std::string> declared = {"version",
                                                 "default_host",
                                                 "git_protocol",
                                                 "editor",
                                                 "prompt",
                                                 "pager",
                                                 "browser",
                                                 "color",
                                                 "hyperlinks",
                                                 "markdown",
                                                 "remote",
                                                 "http_timeout",
                                                 "extensions",
                                                 "user",
                                                 "ssh_host",
                                                 "insecure",
                                                 "oauth_client_id",
                                                 "client_cert",
                                                 "client_key",
                                                 "auth_method",
                                                 "credential_store",
                                                 "ssh_key",
                                                 "ssh_agent",
                                                 "ssh_certificate_principal",
                                                 "ssh_key_fingerprint"};
  switch (n.Type()) {
    case YAML::NodeType::Map: {
      // Sorted entries make two files that differ only in key order read alike.
      std::map<std::string, std::string> entries;
      for (const auto& kv : n) {
        const std::string& key = kv.first.Scalar();
        if (holdsDefault(key, kv.second, top, declared)) continue;
        entries[key] = libraryReading(kv.second, declared.count(key) > 0);
      }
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
      // This is what makes version: 1 and version: "1" equal, though one is a number to YAML.
      if (asText) return n.Scalar();
      std::string kind = n.Tag();
      // yaml-cpp tags an untagged plain scalar ? and a quoted one !. The plain one gets its kind
      // from its text, so 42 and "42" may differ, while !!str 07 and '07' both come out as strings
      // with the text 07.
      if (kind == "?") kind = std::to_string(static_cast<int>(yaml::PlainKind(n.Scalar())));
      else if (kind == "!" || kind == "tag:yaml.org,2002:str") kind = std::to_string(static_cast<int>(yaml::Kind::Str));
      return kind + " " + n.Scalar();
    }
    default: return "null";
  }
}

std::string libraryReading(const std::string& text) { return libraryReading(YAML::Load(text), false, true); }

class corpusFile;

// Each test gets its own directory, which holds hosts.yml and config.yml and is also the one the
// Store works in. write and read go straight to the disk, past the Store, so the checks see the
// exact bytes.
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
    // Replaces the whole file, so a test may call this several times and each call starts from its
    // own before text.
    write(t, before);
    Store store(dir_.string());
    Error err = store.Update(t, [&](Snapshot& s) {
      change(s);
      return Error();
    });
    // ASSERT_FALSE would not compile here, since it returns without a value; after a failure the
    // text on disk is still returned and compared.
    EXPECT_FALSE(err) << err.Message();
    return read(t);
  }

  // The YAML library reads the file as vn does: to the values that vn
  // would write afresh.
  void expectLibraryAgrees(Target t) const {
    Store store(dir_.string());
    auto [snap, err] = store.Load();
    ASSERT_FALSE(err) << err.Message();
    // fresh is encoded from the values alone, without the text on disk. stored() blanks
    // preferences equal to their defaults, which is why holdsDefault must drop the same entries
    // from the reading of the file: prompt: enabled kept by hand has no counterpart in fresh.
    auto fresh = t == TargetHosts ? encode(snap.Hosts) : encode(snap.Preferences.stored());
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(libraryReading(read(t)), libraryReading(*fresh));
  }

  void overCorpus(bool writtenOrder, const std::function<std::string(Target, const corpusFile&)>& check);

  fs::path dir_;
};

TEST_F(RewriteTest, ChangingOneKeyKeepsEverythingElseAsWritten) {
  // There is no version line and the unknown keys stand unsorted. So changing editor also brings
  // in version near the top and sorts backup, mirror, my_tool and team_notes below the known keys,
  // each with its comments.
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
  // YAML wants an anchor before its aliases, so when the anchor's line is changed, removed or
  // sorted lower, the first alias in the new order takes over both anchor and value. In the first
  // row editor: &e vim becomes nano, and pager: *e, now the first use, turns into &e vim.
  const std::vector<row> rows = {
      {"anchor on a changed known value", "editor: &e vim\npager: *e\n",
       [](Snapshot& s) { s.Preferences.Editor = "nano"; }, "editor: nano\npager: &e vim\n"},
      {"anchor on a removed unknown value", "mirror: &m \"https://mirror.example/x\"\nzz_list: [*m, two]\n",
       [](Snapshot& s) { s.Preferences.Unknown = s.Preferences.Unknown.With("mirror", ""); },
       "zz_list: [&m https://mirror.example/x, two]\n"},
      {"anchor on a map ordered after its alias", "zz_base: &b\n  level: 1\naa_copy: *b\n",
       [](Snapshot& s) { s.Preferences.Editor = "vi"; }, "editor: vi\naa_copy: &b\n  level: 1\nzz_base: *b\n"},
      {"a plain anchor written out in a flow list, its second alias kept", "zz: &p plain words\naa: [*p, *p]\n",
       [](Snapshot& s) { s.Preferences.Editor = "vi"; }, "editor: vi\naa: [&p plain words, *p]\nzz: &p plain words\n"},
      {"a flow list anchored after its alias moves up to it", "zz: &l [1, {k: v}]   # c\naa: *l\nab: [*l]\n",
       [](Snapshot& s) { s.Preferences.Editor = "vi"; }, "editor: vi\naa: &l [1, {k: v}]\nab: [*l]\nzz: *l   # c\n"},
      {"a removed block map written out below its alias", "zz_base: &b !mine   # c\n  level: 1\naa_copy: *b   # d\n",
       [](Snapshot& s) { s.Preferences.Unknown = s.Preferences.Unknown.With("zz_base", ""); },
       "aa_copy: &b !mine   # d\n    level: 1\n"},
      {"alias after its anchor is left alone", "aa: &q 'x'\nzz: *q\n", [](Snapshot& s) { s.Preferences.Editor = "vi"; },
       "editor: vi\naa: &q 'x'\nzz: *q\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string after = rewrite(TargetConfig, "version: \"1\"\n" + r.before, r.change);
    EXPECT_EQ(after, "version: \"1\"\n" + r.after);
    // yaml-cpp throws on an alias with no anchor before it, and the comparison with a fresh
    // encoding shows whether each alias still resolves to the value vn reads.
    expectLibraryAgrees(TargetConfig);
  }
}

TEST_F(RewriteTest, ChangedValuesKeepTheCommentsOfTheirKeys) {
  struct row {
    const char* name;
    Target target;
    std::string before;
    std::function<void(Snapshot&)> change;
    std::string after;
  };
  // A comment belongs to its key: it stays when the value changes, even when the value shrinks
  // from several lines to one, and goes when the key goes. Setting git_protocol from ssh to https
  // removes the line, since https is the default, while a default that was already written and not
  // touched stays.
  const std::vector<row> rows = {
      {"an unknown key set by config set", TargetConfig, "version: \"1\"\n# about it\nlater: 12   # beside\nzz: 1\n",
       [](Snapshot& s) { s.Preferences.Unknown = s.Preferences.Unknown.With("later", "13"); },
       "version: \"1\"\n# about it\nlater: \"13\"   # beside\nzz: 1\n"},
      {"a value over lines", TargetConfig,
       "version: \"1\"\n# the editor\neditor: >-   # folded\n  vim\n  -f\n\npager: less\n",
       [](Snapshot& s) { s.Preferences.Editor = "nano"; },
       "version: \"1\"\n# the editor\neditor: nano   # folded\n\npager: less\n"},
      {"a removed key takes its comments along", TargetConfig,
       "version: \"1\"\n# the editor\neditor: vim   # mine\npager: less\n",
       [](Snapshot& s) { s.Preferences.Editor.clear(); }, "version: \"1\"\npager: less\n"},
      {"a map in flow style is written anew with its key's comments", TargetConfig,
       "version: \"1\"\n# mine\naliases: {iv: issue view}   # short\n",
       [](Snapshot& s) { s.Preferences.Aliases["co"] = "pr checkout"; },
       "version: \"1\"\n# mine\naliases:   # short\n    co: pr checkout\n    iv: issue view\n"},
      {"defaults a person wrote stay when another key changes", TargetConfig,
       "version: \"1\"\ngit_protocol: https   # set by hand on day one\nprompt: enabled   # explicit\n",
       [](Snapshot& s) { s.Preferences.Pager = "less -R"; },
       "version: \"1\"\ngit_protocol: https   # set by hand on day one\nprompt: enabled   # explicit\n"
       "pager: less -R\n"},
      {"a key set to its default goes with its comments", TargetConfig,
       "version: \"1\"\n# for now\ngit_protocol: ssh   # mine\npager: less\n",
       [](Snapshot& s) { s.Preferences.GitProtocol = "https"; }, "version: \"1\"\npager: less\n"},
      {"an instance's default stays when another of its keys changes", TargetHosts,
       "version: \"1\"\nhosts:\n  https://h.example:\n    insecure: false   # explicit default\n    users: {}\n",
       [](Snapshot& s) { s.Hosts.Hosts["https://h.example"].GitProtocol = "ssh"; },
       "version: \"1\"\nhosts:\n  https://h.example:\n    insecure: false   # explicit default\n"
       "    git_protocol: ssh\n    users: {}\n"},
      {"an instance's header added below its comment", TargetHosts,
       "version: \"1\"\nhosts:\n  https://h.example:\n    # the proxy wants these\n    headers:\n      X-A: \"1\"\n"
       "    users: {}\n",
       [](Snapshot& s) {
         // h is a reference into the snapshot, so assigning the result back is what changes the
         // instance. WithHeaders adds to the headers there: X-A stays and X-B follows it.
         auto& h = s.Hosts.Hosts["https://h.example"];
         h = h.WithHeaders({{"X-B", "2"}});
       },
       "version: \"1\"\nhosts:\n  https://h.example:\n    # the proxy wants these\n    headers:\n      X-A: \"1\"\n"
       "      X-B: \"2\"\n    users: {}\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(rewrite(r.target, r.before, r.change), r.after);
    expectLibraryAgrees(r.target);
  }
}

// ---- a generated corpus ----------------------------------------------------------

// Settings files as a person might keep them: unknown keys at every level with
// comments above and beside them, every scalar and collection style, tags,
// anchors and aliases; the known keys in the written order.
class corpusFile {
 public:
  // rng_ is declared before step_ and so is seeded before step_ draws from it. Each later draw
  // depends on the ones before, so adding or moving a pick gives other files for the same seeds.
  corpusFile(unsigned seed, bool hosts, bool writtenOrder)
      : rng_(seed), hosts_(hosts), written_(writtenOrder), step_(rng_() % 2 ? 2 : 4) {
    text_ = pick(3) == 0 ? "# kept at the head\n\n" : "";
    text_ += pick(2) ? "version: \"1\"\n" : "version: 1\n";
    if (hosts_) {
      text_ += "hosts:\n";
      const std::string at(step_, ' '), in(2 * step_, ' '), acct(3 * step_, ' '), deep(4 * step_, ' ');
      text_ += at + "https://vorna.example.com:" + beside() + "\n";
      text_ += above(2 * step_);
      // known_ and besideKnown_ record the one line that changed() edits: the text before the
      // value and the comment after it.
      known_ = in + "user: ";
      text_ += known_ + "alice" + (besideKnown_ = beside()) + "\n";
      // These lists follow the order vn writes known keys in; a line out of place would be moved
      // on rewrite and break the byte-for-byte test.
      text_ += defaults(2 * step_, {"ssh_host: \"\"", "insecure: false", "git_protocol:", "headers: {}"});
      text_ += in + "users:\n";
      // bob is there as well as alice because changed() and the rewrite test make him the
      // instance's user.
      for (const char* name : {"alice", "bob"}) {
        text_ += above(3 * step_) + acct + name + ":\n";
        text_ += deep + "auth_method: token\n" + deep + "credential_store: file\n";
        text_ += defaults(4 * step_, {"ssh_key: ''", "ssh_agent: false", "ssh_key_fingerprint: ~"});
        text_ += unknowns(4 * step_, 2);
      }
      text_ += unknowns(2 * step_, 2);
    } else {
      text_ += defaults(0, {"default_host: \"\"", "git_protocol: https"});
      text_ += above(0);
      known_ = "editor: ";
      text_ += known_ + (pick(2) ? "vim" : "'vim'") + (besideKnown_ = beside()) + "\n";
      text_ += defaults(0, {"prompt: \"enabled\""});
      if (pick(2)) text_ += "pager: less\n";
      text_ += defaults(0, {"browser:", "color: auto", "hyperlinks: 'auto'", "markdown: auto", "http_timeout: 2m"});
      if (pick(2)) {
        const std::string in(step_, ' ');
        text_ += "aliases:" + beside() + "\n" + above(step_) + in + "co: pr checkout\n" + in + "iv: issue view\n";
      } else {
        text_ += defaults(0, {"aliases: {}"});
      }
      text_ += defaults(0, {"extensions: enabled", "extension_hosts: []", "extension_owners:"});
    }
    text_ += unknowns(0, 3);
    if (pick(3) == 0) text_ += "# kept at the end\n";
  }

  const std::string& text() const { return text_; }
  // The text with the known key changed (to bob or nano), its comment kept.
  std::string changed() const {
    // The search text begins with a newline so that it matches at the start of a line only, and
    // the version line above guarantees there is one; adding 1 steps past it. In config.yml the
    // line editor: 'vim'   # note 2 becomes editor: nano   # note 2.
    const auto at = text_.find("\n" + known_) + 1;
    const auto end = text_.find('\n', at);
    return text_.substr(0, at) + known_ + (hosts_ ? "bob" : "nano") + besideKnown_ + text_.substr(end);
  }
  // Every comment of the file, each written once.
  const std::vector<std::string>& comments() const { return comments_; }

 private:
  std::mt19937 rng_;
  bool hosts_, written_;
  int step_;
  std::string text_, known_, besideKnown_;
  std::vector<std::string> comments_;
  std::vector<std::string> anchors_;
  int serial_ = 0;

  unsigned pick(unsigned n) { return rng_() % n; }

  std::string comment() {
    // serial_ also numbers the z anchors in unknowns, so note numbers may skip but do not repeat.
    comments_.push_back("# note " + std::to_string(++serial_));
    return comments_.back();
  }
  std::string beside() { return pick(3) == 0 ? "   " + comment() : ""; }
  // Some of the lines, each holding what vn would not write, at indent with
  // comments above and beside.
  std::string defaults(int indent, std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* line : lines)
      if (pick(2)) out += above(indent) + std::string(static_cast<std::size_t>(indent), ' ') + line + beside() + "\n";
    return out;
  }
  std::string above(int indent) {
    std::string out;
    if (pick(4) == 0) out += "\n";
    if (pick(3) == 0) out += std::string(static_cast<std::size_t>(indent), ' ') + comment() + "\n";
    return out;
  }

  // What follows "key:" at indent, up to and with the end of its last line.
  std::string value(int indent, int depth) {
    const std::string below(static_cast<std::size_t>(indent + step_), ' ');
    switch (pick(depth > 1 ? 16 : 18)) {
      case 0: return " plain words" + beside() + "\n";
      case 1: return " 'single ''quoted'''" + beside() + "\n";
      case 2: return " \"double \\\"quoted\\\" \\t\"" + beside() + "\n";
      case 3: return " 42" + beside() + "\n";
      case 4: return " !!str 07" + beside() + "\n";
      case 5: return " !mine tagged" + beside() + "\n";
      case 6: return " |" + beside() + "\n" + below + "line one\n" + below + "  line two\n";
      // The + keeps trailing newlines, so the blank line at the end belongs to the value and is
      // not spacing before the next key.
      case 7: return " >+" + beside() + "\n" + below + "folded\n\n" + below + "kept\n\n";
      // The line with # is text of the block scalar, so it is not recorded in comments_.
      case 8: return " |-\n" + below + "# not a comment\n" + below + "end\n";
      case 9: return " [a, 'b, c', 3, {d: e}]" + beside() + "\n";
      case 10: return " {k: v, n: 1}" + beside() + "\n";
      case 11: return beside() + "\n" + below + "- x\n" + below + "- 'y'\n";
      case 12: return anchored((pick(2) ? " \"anchored text\"" : " plain anchored") + beside() + "\n");
      case 13:
        // An anchor on a collection, named once its content is written.
        if (pick(2)) return anchored(" [1, two]" + beside() + "\n");
        return anchored(beside() + "\n" + unknowns(indent + step_, depth + 1));
      case 14:
      case 15:
        // Only anchors already written can be picked, so in the generated text an alias follows
        // its anchor; with none yet, the key is left null.
        if (anchors_.empty()) return beside() + "\n";
        return " *" + anchors_[pick(static_cast<unsigned>(anchors_.size()))] + beside() + "\n";
      default: return beside() + "\n" + unknowns(indent + step_, depth + 1);
    }
  }

  std::string anchored(const std::string& value) {
    // The value is built before this runs, so an anchored map cannot hold an alias to itself and
    // the anchors inside it have lower numbers: a1 inside, a2 outside.
    anchors_.push_back("a" + std::to_string(anchors_.size() + 1));
    return " &" + anchors_.back() + value;
  }

  // Unknown keys at indent, sorted when the file is in written order.
  std::string unknowns(int indent, int depth) {
    std::set<std::string> keys;
    const unsigned n = 1 + pick(depth > 1 ? 2 : 4);
    while (keys.size() < n)
      keys.insert("x_" + std::string(1, static_cast<char>('a' + pick(26))) + std::to_string(pick(9)));
    // The set's order is the written order of unknown keys; the shuffle undoes it for the files
    // that are to be reordered.
    std::vector<std::string> order(keys.begin(), keys.end());
    if (!written_) std::shuffle(order.begin(), order.end(), rng_);
    std::string out;
    const std::string at(static_cast<std::size_t>(indent), ' ');
    for (const auto& k : order) out += above(indent) + at + k + ":" + value(indent, depth);
    if (!written_ && pick(2)) {
      // An anchor whose aliases the written order puts before it.
      const std::string below(static_cast<std::size_t>(indent + step_), ' ');
      const std::string name = "z" + std::to_string(++serial_);
      const std::string values[] = {" 'quoted'", " plain", " [1, two]", " {k: v}",
                                    "\n" + below + "k: v\n" + below + "n: 1"};
      // The keys drawn above are x_, a letter and a digit, so x_00 and x_01 sort before them and
      // x_zz after. The rewrite must therefore carry the anchor from x_zz up to x_00, and x_01 may
      // stay an alias. The serial keeps the names unique, and the anchor is not in anchors_, so
      // only these keys use it.
      out += above(indent) + at + "x_zz" + std::to_string(serial_) + ": &" + name + values[pick(5)] + beside() + "\n";
      out += above(indent) + at + "x_00" + std::to_string(serial_) + ": *" + name + beside() + "\n";
      if (pick(2)) out += above(indent) + at + "x_01" + std::to_string(serial_) + ": [*" + name + ", x]\n";
    }
    return out;
  }
};

// Each level's unknown nodes, to compare two readings.
std::vector<std::pair<std::string, const Unknown*>> unknownLevels(const Snapshot& s) {
  // The pointers lead into s, which must outlive the result. The order is fixed by the walk, so
  // two snapshots with the same instances and accounts pair up index by index.
  std::vector<std::pair<std::string, const Unknown*>> out = {{"config", &s.Preferences.Unknown},
                                                             {"hosts", &s.Hosts.Unknown}};
  for (const auto& [url, h] : s.Hosts.Hosts) {
    out.emplace_back(url, &h.Unknown);
    for (const auto& [name, a] : h.Users) out.emplace_back(url + " " + name, &a.Unknown);
  }
  return out;
}

void expectSameUnknowns(const Snapshot& before, const Snapshot& after) {
  const auto a = unknownLevels(before), b = unknownLevels(after);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(a[i].first);
    const auto& x = a[i].second->Nodes();
    const auto& y = b[i].second->Nodes();
    ASSERT_EQ(x.size(), y.size());
    for (const auto& [key, node] : x) {
      ASSERT_EQ(y.count(key), 1u) << key;
      EXPECT_TRUE(yaml::Same(node, y.at(key))) << key;
    }
  }
}

// Runs check over the corpus, both files, with what Load read before; it
// returns the file's text after its rewrites, which must keep every unknown
// node as it was and read by the library as vn reads it.
void RewriteTest::overCorpus(bool writtenOrder, const std::function<std::string(Target, const corpusFile&)>& check) {
  // Eighty seeds for each of the two files make 160 texts; the seeds are fixed, so a failure comes
  // back on the next run.
  for (unsigned seed = 1; seed <= 80; ++seed) {
    for (const bool hosts : {false, true}) {
      const Target t = hosts ? TargetHosts : TargetConfig;
      const corpusFile file(seed, hosts, writtenOrder);
      SCOPED_TRACE(file.text());
      Store store(dir_.string());
      write(t, file.text());
      // Load reads both files, so a config.yml left by the step before is part of before and
      // reread alike. This has to run ahead of check, which rewrites the file.
      auto [before, err] = store.Load();
      ASSERT_FALSE(err) << err.Message();
      const std::string after = check(t, file);
      SCOPED_TRACE(after);
      auto [reread, err2] = store.Load();
      ASSERT_FALSE(err2) << err2.Message();
      expectSameUnknowns(before, reread);
      expectLibraryAgrees(t);
      // A failed ASSERT inside a helper only leaves that helper, so this is what stops the loop,
      // with one failing file in the log.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST_F(RewriteTest, GeneratedFilesKeepTheirTextThroughRewrites) {
  overCorpus(true, [&](Target t, const corpusFile& file) {
    // Unchanged, the file stays byte for byte.
    EXPECT_EQ(rewrite(t, file.text(), [](Snapshot&) {}), file.text());
    // Changing one known key changes its line only.
    const std::string after = rewrite(t, file.text(), [&](Snapshot& s) {
      if (t == TargetHosts) s.Hosts.Hosts["https://vorna.example.com"].User = "bob";
      else s.Preferences.Editor = "nano";
    });
    // The expected text is cut together by corpusFile from the original, without the code under
    // test, so a line moved or restyled anywhere else shows up.
    EXPECT_EQ(after, file.changed());
    return after;
  });
}

TEST_F(RewriteTest, GeneratedFilesOutOfOrderKeepValuesAndComments) {
  overCorpus(false, [&](Target t, const corpusFile& file) {
    // The snapshot is untouched, yet the rewrite sorts the unknown keys and moves anchors.
    const std::string after = rewrite(t, file.text(), [](Snapshot&) {});
    // Every comment moves with its key, none is lost or doubled.
    for (const auto& c : file.comments()) {
      // The newline keeps # note 1 from matching inside # note 12. The second search, from one
      // past the first hit, finds a doubled comment.
      const auto at = after.find(c + "\n");
      EXPECT_NE(at, std::string::npos) << c << "\n" << after;
      EXPECT_EQ(after.find(c + "\n", at + 1), std::string::npos) << c << "\n" << after;
    }
    // Now in the written order, it stays as it is.
    EXPECT_EQ(rewrite(t, after, [](Snapshot&) {}), after);
    // overCorpus loads the file from disk next, so the text returned has to be the one the last
    // rewrite left there.
    return after;
  });
}

}  // namespace
}  // namespace vn::settings
