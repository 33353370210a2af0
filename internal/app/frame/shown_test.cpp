// No credential a run sends shows in any of its outputs, in any spelling a
// server may echo it in: a forge that answers with what it was sent, spelled
// each way, is met by every output path, and every output is read the ways a
// person or a terminal would read it.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>

#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/app_test_support.h"
#include "internal/platform/data/encode.h"
#include "internal/platform/data/value.h"
#include "internal/platform/sshsign/sshsign.h"
#include "internal/platform/text/text.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using vn::testing::RecordedRequest;
using vn::testing::Reply;

const std::string kPassword = "pw\"Zq7xKvW\"9\\9<&>";
const std::string kHookSecret = "hook-secret-4e1d9a77";
const std::string kHookAuthorization = "Bearer hook-auth-0b6c3f52";

// A Basic credential of the token, sent as a configured header.
const std::string kBasic = platform::sshsign::Base64(std::string("x:") + kFixtureToken, true);

std::string percent(std::string_view s, bool upper, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i < count)
      out += upper ? fmt::format("%{:02X}", static_cast<unsigned char>(s[i]))
                   : fmt::format("%{:02x}", static_cast<unsigned char>(s[i]));
    else out += s[i];
  }
  return out;
}

std::string everyByteAsJSONEscape(std::string_view s) {
  std::string out;
  for (char c : s) out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
  return out;
}

std::string split(std::string_view s, std::string_view by) {
  return std::string(s.substr(0, s.size() / 2)) + std::string(by) + std::string(s.substr(s.size() / 2));
}

// The test's own reading of an output, apart from the program's: escapes
// undone (three times over, for texts escaped again), then escape
// sequences, control characters, blanks, soft hyphens and zero-width
// spaces dropped.
std::string read(std::string s) {
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  for (int pass = 0; pass < 3; ++pass) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) && hex(s[i + 2])) {
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else if (s[i] == '\\' && i + 5 < s.size() && s[i + 1] == 'u' && hex(s[i + 2]) && hex(s[i + 3]) &&
                 hex(s[i + 4]) && hex(s[i + 5])) {
        const int cp = std::stoi(s.substr(i + 2, 4), nullptr, 16);
        if (cp < 0x80) out += static_cast<char>(cp);
        else if (cp < 0x800) out += {static_cast<char>(0xc0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3f))};
        else
          out += {static_cast<char>(0xe0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3f)),
                  static_cast<char>(0x80 | (cp & 0x3f))};
        i += 5;
      } else if (s[i] == '\\' && i + 1 < s.size() && std::string_view("\"\\/nrt").find(s[i + 1]) != std::string::npos) {
        const char e = s[++i];
        out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
      } else {
        out += s[i];
      }
    }
    s = std::move(out);
  }
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      for (i += 2; i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7e); ++i) {
      }
    } else if (s.compare(i, 2, "\xc2\xad") == 0) {
      ++i;
    } else if (s.compare(i, 3, "\xe2\x80\x8b") == 0) {
      i += 2;
    } else if (static_cast<unsigned char>(s[i]) > 0x20 && s[i] != 0x7f) {
      out += s[i];
    }
  }
  return out;
}

// Whether a reader finds `secret` in `output`.
bool shows(const std::string& output, const std::string& secret) {
  return read(output).find(read(secret)) != std::string::npos;
}

// How a server may spell a secret back. `header` when the spelling can
// stand in an answer header.
struct Spelling {
  const char* name;
  std::function<std::string(const std::string&)> spell;
  bool header = true;
};

std::vector<Spelling> spellings() {
  return {
      {"glued", [](const std::string& s) { return "x" + s + "y"; }},
      {"doubled", [](const std::string& s) { return s + s; }},
      {"split by a line feed", [](const std::string& s) { return split(s, "\n"); }, false},
      {"split by CR LF", [](const std::string& s) { return split(s, "\r\n"); }, false},
      {"split by a tab", [](const std::string& s) { return split(s, "\t"); }, false},
      {"split by a soft hyphen", [](const std::string& s) { return split(s, "\xc2\xad"); }},
      {"split by a zero-width space", [](const std::string& s) { return split(s, "\xe2\x80\x8b"); }},
      {"split by an escape sequence", [](const std::string& s) { return split(s, "\x1b[0m"); }, false},
      {"one byte percent-encoded, lower hex", [](const std::string& s) { return percent(s, false, 1); }},
      {"one byte percent-encoded, upper hex", [](const std::string& s) { return percent(s, true, 1); }},
      {"percent-encoded, lower hex", [](const std::string& s) { return percent(s, false, s.size()); }},
      {"percent-encoded, upper hex", [](const std::string& s) { return percent(s, true, s.size()); }},
      {"JSON-escaped",
       [](const std::string& s) {
         std::string q;
         data::AppendJSONString(q, s);
         return q;
       }},
      {"every byte a JSON escape", [](const std::string& s) { return everyByteAsJSONEscape(s); }},
  };
}

// What the forge takes from a request and echoes: a credential it was sent.
struct Sent {
  const char* name;
  std::function<std::string(const RecordedRequest&)> take;
};

bool holdsString(const data::Value& v, const std::string& s) {
  switch (v.kind()) {
    case data::Value::Kind::String: return v.GetString() == s;
    case data::Value::Kind::Array:
      for (const auto& item : v.GetArray())
        if (holdsString(item, s)) return true;
      return false;
    case data::Value::Kind::Object:
      for (const auto& [name, m] : v.GetObject())
        if (holdsString(m, s)) return true;
      return false;
    default: return false;
  }
}

std::string afterScheme(const std::string& v) { return v.substr(v.find(' ') + 1); }

// A configured header of two words, each long enough to be a secret.
const std::string kTwoWords = "alpha-long-1 beta-long-22";

// The text of the first number under a credential key of a JSON value.
std::string numberUnderCredential(const data::Value& v) {
  if (v.IsArray())
    for (const auto& item : v.GetArray())
      if (auto n = numberUnderCredential(item); !n.empty()) return n;
  if (!v.IsObject()) return "";
  for (const auto& [name, m] : v.GetObject()) {
    std::string text;
    if ((name == "token" || name == "password") && m.IsNumber() && !data::AppendJSONAsRead(text, m)) return text;
    if (auto n = numberUnderCredential(m); !n.empty()) return n;
  }
  return "";
}

std::vector<Sent> sentCredentials() {
  return {
      {"token", [](const RecordedRequest& r) { return afterScheme(r.Header("Authorization")); }},
      {"configured header", [](const RecordedRequest& r) { return r.Header("X-Canary"); }},
      {"Basic credential", [](const RecordedRequest& r) { return afterScheme(r.Header("X-Gateway")); }},
      {"first word of a header", [](const RecordedRequest& r) { return r.Header("X-Api-Key").substr(0, 12); }},
      {"second word of a header", [](const RecordedRequest& r) { return afterScheme(r.Header("X-Api-Key")); }},
      {"numeric body credential",
       [](const RecordedRequest& r) {
         auto body = data::ParseJSON(r.body);
         return body ? numberUnderCredential(*body) : std::string();
       }},
      {"body credential",
       [](const RecordedRequest& r) {
         auto body = data::ParseJSON(r.body);
         for (const auto& value : {kPassword, kHookSecret, kHookAuthorization})
           if (body && holdsString(*body, value)) return value;
         return std::string();
       }},
  };
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// An output path: the command line and how the forge answers it.
struct Path {
  const char* name;
  std::vector<std::string> args;
  std::string method, route;
  bool inHeader = false;  // the echo goes into an answer header, the body is "{}"
  std::map<std::string, std::string> env = {};
  std::string input = {};
};

struct Shown : ::testing::Test {
  Harness h;
  std::string editor;

  void SetUp() override {
    serveRepository(h.forge(), h);
    h.forge().Route("GET", "/api/v1/settings/api",
                    Reply::Json(200, R"({"max_response_items":50,"default_paging_num":30})"));
    h.forge().Route("GET", "/api/v1/repos/o/r/labels", Reply::Json(200, "[]"));
    h.forge().Route("GET", "/api/v1/orgs/o", Reply::Json(404, R"({"message":"not found"})"));
    h.dir.Write("config/hosts.yml",
                fmt::format("hosts:\n  {}:\n    headers:\n      X-Canary: {}\n      X-Gateway: Basic {}\n"
                            "      X-Api-Key: \"{}\"\n",
                            h.forge().URL(), kFixtureHeader, kBasic, kTwoWords));
    h.secrets = {kPassword, kHookSecret, kHookAuthorization, afterScheme(kHookAuthorization), kBasic};
    editor = h.dir.Join("editor.sh");
    std::ofstream(editor) << "#!/bin/sh\nprintf 'Edited body' > \"$1\"\n";
    std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
    h.env["TMPDIR"] = h.dir.path();
    // The program's own clients, which log requests under --debug.
    h.adjust = [](Dependencies& d) { useProgramClients(d); };
  }
};

TEST_F(Shown, NoCredentialInAnyOutputInAnySpelling) {
  const std::vector<std::string> createUser = {"admin",           "user", "create", "neo", "--email", "neo@example.com",
                                               "--password-file", "-"};
  const std::string hookURL = "https://hooks.example/";
  const std::vector<Path> paths = {
      {"text error", createUser, "POST", "/api/v1/admin/users", false, {}, kPassword + "\n"},
      {"JSON error",
       createUser,
       "POST",
       "/api/v1/admin/users",
       false,
       {{"VORNA_CLI_ERROR_FORMAT", "json"}},
       kPassword + "\n"},
      {"--debug", with(createUser, {"--debug"}), "POST", "/api/v1/admin/users", false, {}, kPassword + "\n"},
      {"api --verbose",
       {"api", "-X", "POST", "admin/users", "-f", "password=" + kPassword, "-f", "login=neo", "--verbose"},
       "POST",
       "/api/v1/admin/users",
       true},
      {"api --include",
       {"api", "-X", "POST", "admin/users", "-f", "password=" + kPassword, "--include"},
       "POST",
       "/api/v1/admin/users",
       true},
      {"api, a number in a field",
       {"api", "-X", "POST", "repos/o/r/x", "-F", "token=12345678901", "--silent"},
       "POST",
       "/api/v1/repos/o/r/x"},
      {"api, a number in the input",
       {"api", "-X", "POST", "repos/o/r/x", "--input", "-", "--silent"},
       "POST",
       "/api/v1/repos/o/r/x",
       false,
       {{"VORNA_CLI_ERROR_FORMAT", "json"}},
       R"({"login":"neo","password":98765432109})"},
      {"webhook error",
       {"webhook", "create", hookURL, "-R", "o/r", "--secret", kHookSecret, "--authorization-header",
        kHookAuthorization},
       "POST",
       "/api/v1/repos/o/r/hooks"},
      {"drafts",
       {"issue", "create", "-R", "o/r", "--title", "T", "--editor"},
       "POST",
       "/api/v1/repos/o/r/issues",
       false,
       {{"VORNA_CLI_EDITOR", editor}}},
  };
  for (const auto& path : paths) {
    for (const auto& sent : sentCredentials()) {
      for (const auto& spelling : spellings()) {
        if (path.inHeader && !spelling.header) continue;
        SCOPED_TRACE(fmt::format("{}, {}, {}", path.name, sent.name, spelling.name));
        std::string taken;
        h.forge().Route(path.method, path.route, [&](const RecordedRequest& r) {
          taken = sent.take(r);
          const std::string echo = spelling.spell(taken);
          if (path.inHeader) return Reply::Json(200, "{}").Header("X-Echo", echo);
          std::string message;
          data::AppendJSONString(message, "failed: " + echo);
          return Reply::Json(422, R"({"message":)" + message + "}");
        });
        for (const auto& [k, v] : path.env) h.env[k] = v;
        h.input = path.input;
        auto o = h.run(path.args);
        for (const auto& [k, v] : path.env) h.env.erase(k);
        if (taken.empty()) continue;  // this path does not send that credential
        for (const auto& output : {o.out, o.err}) EXPECT_FALSE(shows(output, taken)) << output;
        if (path.inHeader) EXPECT_NE(o.err.find("X-Echo: "), std::string::npos) << o.err;
        else EXPECT_NE(o.code, 0);
      }
    }
  }
}

// An instance URL that carries a password or a token (often a CI secret
// whose log is kept) is refused before any request, or echoed by the forge
// after requests went out; no output shows what it carries, whichever
// source gave it and however it is spelled.
TEST_F(Shown, InstanceURLCredentialsInNoOutput) {
  const std::string password = "urlPASSsecret9", token = "qTOKENvalue99";
  h.secrets.push_back(password);
  h.secrets.push_back(token);
  const std::string at = h.forge().URL().substr(std::string_view("http://").size());
  struct Spelled {
    const char* name;
    std::string url;
    bool bare = false;  // a person's typing; in a forge's free text, no URL
  };
  const std::vector<Spelled> urls = {
      {"user and password", "http://ada:" + password + "@" + at + "/x"},
      {"password without a user", "https://:" + password + "@" + at},
      {"percent-escaped password", "http://ada:" + percent(password, true, password.size()) + "@" + at},
      {"access token", "http://" + at + "/m?access_token=" + token},
      {"private token beside a page", "http://" + at + "/?page=2&private_token=" + token},
      {"user and password without a scheme", "ada:" + password + "@" + at, true},
      {"access token without a scheme", at + "/m?access_token=" + token, true},
  };
  struct Door {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env = {};
    bool createOnly = false;  // a door of issue create alone
    bool editor = false;      // the body comes from the editor
  };
  const std::vector<Door> doors = {
      {"text error", {}},
      {"JSON error", {}, {{"VORNA_CLI_ERROR_FORMAT", "json"}}},
      {"--debug", {"--debug"}},
      {"dry run", {"--dry-run"}, {}, true},
      {"drafts", {"--editor"}, {{"VORNA_CLI_EDITOR", editor}}, true, true},
  };
  struct Source {
    const char* name;
    // The command line; issue create when none.
    std::function<std::vector<std::string>(const std::string& url)> command = nullptr;
    std::function<void(const std::string& url)> set = nullptr;
    std::function<void()> unset = nullptr;
    bool sends = false;  // the URL comes back from the forge after requests went out
  };
  const std::string hostsWere = readFile(h.dir.Join("config/hosts.yml"));
  const std::vector<Source> sources = {
      {"VORNA_INSTANCE_URL", nullptr,
       [&](const std::string& url) {
         h.env.erase("VORNA_CLI_HOST");
         h.env["VORNA_INSTANCE_URL"] = url;
       },
       [&] {
         h.env.erase("VORNA_INSTANCE_URL");
         h.env["VORNA_CLI_HOST"] = h.forge().URL();
       }},
      {"--host",
       [](const std::string& url) {
         return std::vector<std::string>{"issue", "list", "--host", url};
       }},
      {"hosts.yml", nullptr,
       [&](const std::string& url) { h.dir.Write("config/hosts.yml", "hosts:\n  " + url + ": {}\n"); },
       [&] { h.dir.Write("config/hosts.yml", hostsWere); }},
      {"auth login --host",
       [](const std::string& url) {
         return std::vector<std::string>{"auth", "login", "--host", url, "--with-token"};
       }},
      {"config set --host",
       [](const std::string& url) {
         return std::vector<std::string>{"config", "set", "git_protocol", "ssh", "--host", url};
       }},
      {"a forge's message", nullptr,
       [&](const std::string& url) {
         std::string message;
         data::AppendJSONString(message, "cannot mirror " + url);
         h.forge().Route("POST", "/api/v1/repos/o/r/issues", Reply::Json(422, R"({"message":)" + message + "}"));
       },
       nullptr, true},
  };
  for (const auto& source : sources) {
    for (const auto& [spelling, url, bare] : urls) {
      for (const auto& door : doors) {
        if (source.command && door.createOnly) continue;
        if (source.sends && bare) continue;
        if (source.sends && std::string_view(door.name) == "dry run") continue;  // the write is not sent
        SCOPED_TRACE(fmt::format("{}, {}, {}", source.name, spelling, door.name));
        std::vector<std::string> args = {"issue", "create", "-R", "o/r", "--title", "T"};
        if (source.command) args = source.command(url);
        else if (!door.editor) args = with(args, {"--body", "B"});
        args = with(args, door.args);
        if (source.set) source.set(url);
        for (const auto& [k, v] : door.env) h.env[k] = v;
        h.input = std::string(kFixtureToken) + "\n";
        auto o = h.run(args);
        for (const auto& [k, v] : door.env) h.env.erase(k);
        if (source.unset) source.unset();
        for (const auto& output : {o.out, o.err}) {
          EXPECT_FALSE(shows(output, password)) << output;
          EXPECT_FALSE(shows(output, token)) << output;
        }
        EXPECT_NE(o.code, 0) << o.err;
      }
    }
  }
}

// The placeholders a use line asks for ("<number>", "<path>..."), each as
// "1", so that a run gets past its arguments; optional ones in brackets are
// left out.
std::vector<std::string> requiredArguments(std::string_view use) {
  std::vector<std::string> out;
  int depth = 0;
  for (char c : use.substr(std::min(use.size(), use.find(' ')))) {
    if (c == '[') ++depth;
    else if (c == ']') --depth;
    else if (c == '<' && depth == 0) out.emplace_back("1");
  }
  return out;
}

// Every command of the tree, given by --host an instance URL that carries a
// password and a token, shows neither, whatever it writes and wherever.
TEST(ShownTree, NoCommandShowsTheCredentialsOfItsHost) {
  const std::string password = "urlPASSsecret9", token = "qTOKENvalue99";
  const std::string url = "http://ada:" + password + "@127.0.0.1:9/m?access_token=" + token;
  Harness h;
  h.secrets = {password, token};
  std::vector<std::vector<std::string>> commands;
  {
    auto [root, app] = newRoot(h.deps());
    std::function<void(cli::Command&, std::vector<std::string>)> visit = [&](cli::Command& cmd,
                                                                             std::vector<std::string> words) {
      if (cmd.HasParent()) words.emplace_back(cmd.Name());
      if (cmd.HasParent() && cmd.Runnable()) commands.push_back(with(words, requiredArguments(cmd.Use)));
      for (auto* sub : cmd.Commands()) visit(*sub, words);
    };
    visit(*root, {});
  }
  ASSERT_GT(commands.size(), 100u);
  // Commands that write where they run (extension create) write here.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(h.dir.path());
  for (const auto& command : commands) {
    SCOPED_TRACE("vn " + text::Join(command, " "));
    auto o = h.run(with(command, {"--host", url}));
    for (const auto& output : {o.out, o.err}) {
      EXPECT_FALSE(shows(output, password)) << output;
      EXPECT_FALSE(shows(output, token)) << output;
    }
  }
  std::filesystem::current_path(cwd);
}

// A dry run records every credential as "[REDACTED]", and the same
// credential spelled anywhere else in the request does not show either.
TEST_F(Shown, DryRunRecordsHideEverySpelling) {
  for (const auto& spelling : spellings()) {
    SCOPED_TRACE(spelling.name);
    auto o = h.run({"webhook", "create", "https://hooks.example/" + spelling.spell(kHookSecret), "-R", "o/r",
                    "--secret", kHookSecret, "--dry-run"});
    for (const auto& output : {o.out, o.err}) EXPECT_FALSE(shows(output, kHookSecret)) << output;
  }
}

}  // namespace
}  // namespace vn::app
