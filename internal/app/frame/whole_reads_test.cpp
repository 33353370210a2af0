// Every file a command reads, found in the command tree, against inputs that
// never end: each stops at the limit of its kind with an error that names the
// file, and nothing is sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/app_test_support.h"
#include "internal/app/frame/file_flags.h"
#include "internal/auth/credentials.h"
#include "internal/platform/text/text.h"
#include "internal/testing/endless.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

using vn::testing::Reply;

// One way a command takes a file: a flag, or its <file> argument (flag "").
struct fileInput {
  std::string command;  // "issue create"
  std::string flag;
  bool takesStdin = false;  // "-" reads standard input, as its help says
  bool operator<(const fileInput& o) const { return std::tie(command, flag) < std::tie(o.command, o.flag); }
};

bool mentionsStdin(std::string_view text) {
  return text.find("stdin") != std::string_view::npos || text.find("standard input") != std::string_view::npos;
}

std::string pathOf(cli::Command& cmd) {
  std::string path = cmd.CommandPath();
  return path.substr(path.find(' ') + 1);
}

// The file flags each command defines itself, and the <file> arguments of
// the usage lines.
std::vector<fileInput> fileInputs(cli::Command& root) {
  std::vector<fileInput> out;
  std::function<void(cli::Command&)> visit = [&](cli::Command& cmd) {
    if (cmd.HasParent() && cmd.Runnable() && cmd.Name() != "help") {
      auto inherited = [&cmd](const cli::Flag& f) {
        for (auto* p = cmd.Parent(); p; p = p->Parent())
          if (p->PersistentFlags().Lookup(f.Name) == &f) return true;
        return false;
      };
      for (auto* own : {&cmd.Flags(), &cmd.PersistentFlags()})
        for (const auto& flag : own->All())
          if (namesFile(*flag) && !inherited(*flag))
            out.push_back({pathOf(cmd), flag->Name, mentionsStdin(flag->Usage)});
      if (cmd.Use.find("<file>") != std::string::npos)
        out.push_back({pathOf(cmd), "", mentionsStdin(cmd.Long) || mentionsStdin(cmd.Short)});
    }
    for (auto* sub : cmd.Commands()) visit(*sub);
  };
  visit(root);
  std::sort(out.begin(), out.end());
  return out;
}

// What else each command line needs ("COMMAND --FLAG" where one flag needs
// more than its command's row); the file comes last, after its flag. FORGE
// stands for the forge's address, KEY for a file holding a public key.
const std::map<std::string, std::vector<std::string>> commandLines = {
    {"admin user create", {"neo", "--email", "neo@example.com"}},
    {"admin user edit", {"neo"}},
    {"admin user key create", {"neo"}},
    {"auth login", {"--host", "FORGE", "--credential-store", "file", "--with-token"}},
    {"auth login --ssh-key", {"--host", "FORGE", "--credential-store", "file"}},
    {"gpg-key create", {}},
    {"gpg-key create --signature-file", {"KEY"}},
    {"gpg-key verify", {"KEYID"}},
    {"issue attachment upload", {"1"}},
    {"issue comment", {"1"}},
    {"issue comment --attachment", {"1", "--body", "b"}},
    {"issue comment attachment upload", {"7"}},
    {"issue comment create", {"1"}},
    {"issue comment create --attachment", {"1", "--body", "b"}},
    {"issue comment edit", {"7"}},
    {"issue create", {"--title", "t"}},
    {"issue edit", {"1"}},
    {"label import", {}},
    {"milestone create", {"m"}},
    {"milestone edit", {"m"}},
    {"package upload", {"p", "1.0"}},
    {"pr attachment upload", {"1"}},
    {"pr comment", {"1"}},
    {"pr comment --attachment", {"1", "--body", "b"}},
    {"pr comment attachment upload", {"7"}},
    {"pr comment create", {"1"}},
    {"pr comment create --attachment", {"1", "--body", "b"}},
    {"pr comment edit", {"7"}},
    {"pr create", {"--title", "t", "--head", "topic", "--base", "main"}},
    {"pr edit", {"1"}},
    {"pr merge", {"1"}},
    {"pr review", {"1", "--comment"}},
    {"pr review create", {"1", "--comment"}},
    {"pr review dismiss", {"1", "5"}},
    {"pr review reply", {"1", "7"}},
    {"pr review submit", {"1", "5", "--comment"}},
    {"release asset upload", {"v1"}},
    {"release create", {"v1"}},
    {"release edit", {"v1"}},
    {"release upload", {"v1"}},
    {"repo deploy-key add", {}},
    {"repo migrate", {"https://example.com/a/b.git"}},
    {"secret set", {"NAME"}},
    {"secret set --env-file", {}},
    {"ssh-key create", {}},
    {"variable set", {"NAME"}},
    {"variable set --env-file", {}},
    {"webhook create", {"https://hooks.example/"}},
    {"webhook edit", {"3"}},
    {"wiki create", {"Page"}},
    {"wiki edit", {"Page"}},
};

// Files that are not read whole, and why.
const std::map<std::string, std::string> notReadWhole = {
    {"output", "written, not read"},
    {"output-file", "written, not read"},
    {"api --input", "streamed as the request body, never held whole"},
    {"auth login --client-cert", "read at the TLS handshake of an https instance; the transport's tests hold it"},
    {"auth login --client-key", "read at the TLS handshake of an https instance; the transport's tests hold it"},
    {"webhook edit --secret-file", "refused before it is read: the forge keeps a hook's secret as it was made"},
};

bool excluded(const fileInput& in) {
  return notReadWhole.contains(in.flag) || notReadWhole.contains(in.command + " --" + in.flag);
}

// Whole reads no file flag shows: standard input without a file argument,
// and the @FILE values of vn api's fields. FILE, where it stands, is a file's
// place; every line also runs with standard input that never ends.
const std::map<std::string, std::vector<std::string>> otherReaders = {
    {"admin user key create", {"neo"}},
    {"api", {"-X", "POST", "x", "-F", "a=@FILE"}},
    {"auth login", {"--host", "FORGE", "--credential-store", "file", "--with-token"}},
    {"gpg-key create", {}},
    {"gpg-key verify", {"KEYID"}},
    {"secret set", {"NAME"}},
    {"ssh-key create", {}},
    {"variable set", {"NAME"}},
};

const std::vector<std::string>* rowOf(const fileInput& in) {
  for (const auto& key : {in.command + " --" + in.flag, in.command})
    if (auto it = commandLines.find(key); it != commandLines.end()) return &it->second;
  return nullptr;
}

// The words of a command line: the command and its row, with `file` in the
// row's FILE, or else after the input's flag when `appended`.
std::vector<std::string> lineFor(const fileInput& in, const std::vector<std::string>& row, const std::string& file,
                                 bool appended, const std::map<std::string, std::string>& placeholders) {
  std::vector<std::string> args = text::Fields(in.command);
  for (auto arg : row) {
    if (auto at = arg.find("FILE"); at != std::string::npos) arg.replace(at, 4, file);
    auto it = placeholders.find(arg);
    args.push_back(it == placeholders.end() ? arg : it->second);
  }
  if (!appended) return args;
  if (!in.flag.empty()) args.push_back("--" + in.flag);
  args.push_back(file);
  return args;
}

struct WholeReads : ::testing::Test {
  Harness h;
  std::string key;
  void SetUp() override {
    key = h.dir.Write("key.asc",
                      "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmQENBF\n-----END PGP PUBLIC KEY BLOCK-----\n");
    serveRepository(h.forge(), h);
    h.env["VORNA_CLI_REPO"] = "o/r";
    h.env["TMPDIR"] = h.dir.path();
    h.input = "tok-canary-login\n";
    h.customize = [this](Dependencies& d) {
      auth::Store store;
      store.Dir = h.dir.Join("config");
      d.Credentials = std::make_shared<auth::Store>(store);
    };
    // Any read a command makes before it reads its file finds something.
    h.forge().Fallback([](const vn::testing::RecordedRequest& r) {
      if (r.method == "GET") return Reply::Json(200, "{}");
      return Reply::Json(500, R"({"message":"nothing may be sent"})");
    });
  }

  std::vector<std::string> written() {
    std::vector<std::string> out;
    for (const auto& r : h.forge().Requests())
      if (r.method != "GET" && r.method != "HEAD") out.push_back(r.method + " " + r.path);
    return out;
  }

  // One run: refused with the file named, by its size or, for an upload, as
  // no regular file; nothing sent.
  void refused(const fileInput& in, const std::vector<std::string>& row, const std::string& file,
               const std::string& named, bool appended = true) {
    auto o = h.run(lineFor(in, row, file, appended, {{"FORGE", h.forge().URL()}, {"KEY", key}}));
    const bool overLimit = o.err.find(named + " is over the limit of ") != std::string::npos;
    const bool notRegular = o.err.find(named + " is not a regular file") != std::string::npos;
    EXPECT_TRUE(overLimit || notRegular) << o.err;
    EXPECT_EQ(o.code, overLimit ? 1 : 2) << o.err;
    EXPECT_EQ(written(), std::vector<std::string>{});
  }
};

TEST_F(WholeReads, EveryFileStopsAtItsLimit) {
  auto [root, app] = newRoot(h.deps());
  const auto inputs = fileInputs(*root);
  ASSERT_GT(inputs.size(), 40u);  // the walk found the tree's file flags
  vn::testing::EndlessFifo fifo(h.dir.Join("endless"));
  const int zeros = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zeros, 0);
  std::set<std::string> stdinReaders;
  for (const auto& in : inputs) {
    if (excluded(in)) continue;
    const std::string what = in.command + (in.flag.empty() ? " <file>" : " --" + in.flag);
    SCOPED_TRACE(what);
    if (!rowOf(in)) {
      ADD_FAILURE() << "no command line for " << what << ": give it a row of commandLines";
      continue;
    }
    refused(in, *rowOf(in), "/dev/zero", "/dev/zero");
    refused(in, *rowOf(in), fifo.path(), fifo.path());
    if (!in.takesStdin) continue;
    stdinReaders.insert(in.command);
    h.adjust = [zeros](Dependencies& d) { d.Streams.In = std::make_shared<terminal::FdReader>(zeros); };
    refused(in, *rowOf(in), "-", "standard input");
    h.adjust = nullptr;
  }
  for (const auto& [command, line] : otherReaders) {
    SCOPED_TRACE(command + " reading standard input");
    const fileInput in{command, "", true};
    const bool takesFile = std::any_of(line.begin(), line.end(),
                                       [](const std::string& a) { return a.find("FILE") != std::string::npos; });
    if (takesFile) {
      refused(in, line, "/dev/zero", "/dev/zero", false);
      refused(in, line, fifo.path(), fifo.path(), false);
    }
    h.adjust = [zeros](Dependencies& d) { d.Streams.In = std::make_shared<terminal::FdReader>(zeros); };
    refused(in, line, "-", "standard input", false);
    h.adjust = nullptr;
    stdinReaders.insert(command);
  }
  ::close(zeros);
  // Every command whose help says it reads standard input was tried so.
  std::function<void(cli::Command&)> visit = [&](cli::Command& cmd) {
    if (cmd.HasParent() && cmd.Runnable() && cmd.Name() != "help" && mentionsStdin(cmd.Long)) {
      EXPECT_TRUE(stdinReaders.contains(pathOf(cmd))) << pathOf(cmd) << " reads standard input, untried";
    }
    for (auto* sub : cmd.Commands()) visit(*sub);
  };
  visit(*root);
  EXPECT_GE(stdinReaders.size(), 20u);
}

}  // namespace
}  // namespace vn::app
