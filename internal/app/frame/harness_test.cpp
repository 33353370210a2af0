/*
 * Drives the program for the tests: Harness builds dependencies from its own env map, directory
 * and buffers, runs a command line through them and returns exit code and output. Around this it
 * enforces rules on the tests themselves. Each run checks its token and whether a reached forge
 * saw a canary, and the destructor searches the outputs for secrets and reports expected requests
 * that never came. formTerminal reroutes the same harness to a pseudo-terminal for prompts, and
 * free functions supply forge replies and read reports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmd/vn/run.h"
#include "internal/app/frame/app.h"
#include "internal/app/frame/app_test_support.h"
#include "internal/settings/settings.h"
#include "internal/settings/snapshot.h"
#include "internal/transport/api_error.h"
#include "internal/transport/client.h"
#include "internal/transport/shown.h"

namespace vn::app {

// A request without a page or for page 1 gets the body and later pages get an empty list, so a
// client that pages until nothing is left comes to an end.
vn::testing::Handler firstPage(std::string body) {
  return [body = std::move(body)](const vn::testing::RecordedRequest& r) {
    return vn::testing::Reply::Json(200, r.Param("page").empty() || r.Param("page") == "1" ? body : "[]");
  };
}

// The harness keeps the forge's address through watch, so the forge must outlive the runs.
void serveRepository(vn::testing::FakeForge& forge, Harness& h) {
  forge.Route("GET", "/api/v1/user", vn::testing::Reply::Json(200, R"({"id":1,"login":"alice"})"));
  forge.Route(
      "GET", "/api/v1/repos/o/r",
      vn::testing::Reply::Json(200, R"({"id":1,"full_name":"o/r","has_issues":true,"has_pull_requests":true})"));
  h.env["VORNA_TOKEN"] = kFixtureToken;
  h.env["VORNA_CLI_HOST"] = forge.URL();
  h.headerCanary(forge.URL());
  h.watch(forge);
}

// Leaves out the first letter so that both "Draft saved at" and "draft saved at" match.
std::vector<std::string> draftsNamedIn(const std::string& report) {
  std::vector<std::string> out;
  for (std::size_t at = 0; (at = report.find("raft saved at ", at)) != std::string::npos;) {
    // Skips the 14 characters of the search text. The path then runs to a semicolon or line end,
    // or to the end of the report when neither follows.
    at += 14;
    out.push_back(report.substr(at, report.find_first_of(";\r\n", at) - at));
  }
  return out;
}

std::vector<std::string> sentAfterLookups(const vn::testing::FakeForge& forge) {
  std::vector<std::string> out;
  for (const auto& r : forge.Requests()) {
    // Lookups are recognized by path alone, whatever their method, so a PATCH of the repository
    // would be left out as well.
    if (r.path == "/api/v1/user" || r.path == "/api/v1/repos/o/r") continue;
    out.push_back(r.method + " " + r.path + (r.raw_query.empty() ? "" : "?" + r.raw_query));
  }
  return out;
}

ClientRef forgeClient(const std::string& url, const std::string& token) {
  return std::make_shared<transport::Client>(transport::New(url, token, false));
}

Error answeredWith(int status) {
  auto e = std::make_shared<transport::APIError>();
  e->Status = status;
  return transport::AsError(std::move(e));
}

void useProgramClients(Dependencies& d) { d.Client = transport::New; }

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Harness::Harness() { env["VORNA_CLI_CONFIG_DIR"] = dir.Join("config"); }

Harness::~Harness() {
  // deps() appends standard output and then error output, so even indexes are standard output.
  // Buffers of every earlier run are still here, not just the last pair.
  for (std::size_t i = 0; i < streams_.size(); ++i)
    checkSecrets(streams_[i]->String(), i % 2 == 0 ? "standard output" : "error output");
  if (!forge_) return;
  for (const auto& request : forge_->Unmet()) ADD_FAILURE() << "expected request never came: " << request;
}

void Harness::checkSecrets(const std::string& output, const char* stream) const {
  // Setting showsSecrets turns the search off for the whole harness, because the destructor does
  // the searching.
  if (showsSecrets || output.empty()) return;
  std::vector<std::string> all = secrets;
  auto lookup = [this](std::string_view name) {
    auto it = env.find(std::string(name));
    return it == env.end() ? std::string() : it->second;
  };
  all.push_back(lookup("VORNA_TOKEN"));
  // The settings are read when the check happens, not when the run did. A load error does not end
  // the check: the token, the listed secrets and the fixture's constants are still searched for.
  auto [snap, err] = settings::Store(dir.Join("config")).Load();
  for (const auto& [name, host] : snap.Hosts.Hosts)
    for (const auto& [header, value] : host.Headers) {
      // A header value may name a variable instead of holding the secret; then the variable's
      // value is what must not appear.
      auto [variable, isVariable] = headerVariable(value);
      all.push_back(isVariable ? lookup(variable) : value);
    }
  all.push_back(kFixtureToken);
  all.push_back(kFixtureHeader);
  // The same secret often comes from two places, such as VORNA_TOKEN set to kFixtureToken by a
  // sign-in, and would otherwise be reported twice.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  for (const auto& secret : all)
    if (secret.size() >= transport::kLongSecret && transport::SpellsSecret(output, {secret}))
      ADD_FAILURE() << "the " << stream << " of a run shows the secret " << secret << ":\n" << output;
}

// checkSecrets skips values shorter than kLongSecret, so a short token would go unchecked
// unnoticed. No token at all is fine.
void Harness::checkToken() const {
  auto it = env.find("VORNA_TOKEN");
  if (it == env.end() || it->second.empty() || it->second.size() >= transport::kLongSecret ||
      !shortTokenBecause.empty())
    return;
  ADD_FAILURE() << "the runs' token " << it->second
                << " is too short for the outputs to be checked for it: use kFixtureToken, or say in "
                   "shortTokenBecause why the test needs a short one";
}

void Harness::watch(const vn::testing::FakeForge& other) { watched_ = &other; }

// A forge given to watch comes first, then the harness's own, then one found through the
// environment; null means there is nothing to check.
const vn::testing::FakeForge* Harness::checkedForge() const {
  if (watched_) return watched_;
  if (forge_) return forge_.get();
  // A forge of the fixture's own, found by the instance the runs address.
  for (const char* variable : {"VORNA_INSTANCE_URL", "VORNA_CLI_HOST"})
    if (auto it = env.find(variable); it != env.end())
      if (const auto* f = vn::testing::FakeForge::Serving(it->second)) return f;
  return nullptr;
}

// first is the number of requests the forge had before the run, so only those from that index on
// belong to it. One request with a canary is enough for the whole run.
void Harness::checkCanarySent(std::size_t first) const {
  const auto* forge = checkedForge();
  if (!forge || !sendsNoCanaryBecause.empty()) return;
  auto requests = forge->Requests();
  if (requests.size() <= first) return;
  auto it = env.find("VORNA_TOKEN");
  const std::string token = it == env.end() ? std::string() : it->second;
  for (std::size_t i = first; i < requests.size(); ++i) {
    const auto& r = requests[i];
    const std::string authorization = r.Header("Authorization");
    // The length test also rules out an empty token, which find would report as present in any
    // header.
    if (r.Header("X-Canary") == kFixtureHeader || authorization.find(kFixtureToken) != std::string::npos ||
        (token.size() >= transport::kLongSecret && authorization.find(token) != std::string::npos))
      return;
  }
  ADD_FAILURE() << "a run reached the forge (" << requests[first].method << " " << requests[first].path
                << ") without a canary: sign in with kFixtureToken or configure the header canary, or say in "
                   "sendsNoCanaryBecause why its requests carry neither";
}

// Created on first use; until then forge_ is null, and the destructor and checkedForge take that
// as no forge of the harness's own.
vn::testing::FakeForge& Harness::forge() {
  if (!forge_) forge_ = std::make_unique<vn::testing::FakeForge>();
  return *forge_;
}

void Harness::signIn(const std::string& login, const std::string& token) {
  env["VORNA_INSTANCE_URL"] = forge().URL();
  env["VORNA_TOKEN"] = token;
  forge().Route("GET", "/api/v1/user", vn::testing::Reply::Json(200, R"({"id":1,"login":")" + login + R"("})"));
  headerCanary(forge().URL());
}

void Harness::headerCanary(const std::string& url) {
  // An existing file is left alone, so a test that writes its own hosts.yml before the run keeps
  // it.
  if (std::filesystem::exists(dir.Join("config/hosts.yml"))) return;
  dir.Write("config/hosts.yml", "hosts:\n  " + url + ":\n    headers:\n      X-Canary: " + kFixtureHeader + "\n");
}

Dependencies Harness::deps() {
  // Each call makes fresh buffers, so out() and err() show only the latest dependencies, while
  // streams_ keeps the older ones for the final check.
  out_ = std::make_shared<terminal::Buffer>();
  err_ = std::make_shared<terminal::Buffer>();
  streams_.push_back(out_);
  streams_.push_back(err_);
  Dependencies d;
  d.Streams.In = std::make_shared<terminal::StringReader>(input);
  d.Streams.Out = out_;
  d.Streams.ErrOut = err_;
  d.Streams.OutTTY = outTTY;
  d.Streams.ErrTTY = errTTY;
  d.Streams.InTTY = inTTY;
  d.Streams.Width = 80;
  // Reads env through this at each lookup: later changes to the map are seen, and the harness must
  // outlive the dependencies.
  d.Getenv = [this](std::string_view name) {
    // Runs on a terminal would otherwise ask the public release instance.
    if (!updateNotices && name == "VORNA_CLI_NO_UPDATE_NOTIFIER") return std::string("1");
    auto it = env.find(std::string(name));
    return it == env.end() ? std::string() : it->second;
  };
  if (now) d.Now = [t = *now] { return t; };
  d.Settings = std::make_shared<settings::Store>(dir.Join("config"));
  d.DataDir = dir.Join("data");
  d.Secrets = std::make_shared<transport::SecretRecord>();
  // customize and adjust run last, over the finished defaults, and adjust has the final word.
  // formTerminal relies on DataDir being set by now.
  if (customize) customize(d);
  if (adjust) adjust(d);
  return d;
}

Outcome Harness::run(std::vector<std::string> args) {
  checkToken();
  // The instance the runs address gets the header canary too.
  for (const char* variable : {"VORNA_INSTANCE_URL", "VORNA_CLI_HOST"})
    if (auto it = env.find(variable); it != env.end() && it->second.starts_with("http://127.0.0.1:"))
      headerCanary(it->second);
  if (forge_) headerCanary(forge_->URL());
  // The count has to be taken before the run, or its own requests could not be told from earlier
  // ones.
  const auto* checked = checkedForge();
  const std::size_t first = checked ? checked->Requests().size() : 0;
  auto d = deps();
  Outcome o;
  o.code = vn::run(Context::Background(), args, Execute, d);
  checkCanarySent(first);
  // These are the harness's buffers; output that customize sent to another stream, as formTerminal
  // does with error output, is not in them.
  o.out = out_->String();
  o.err = err_->String();
  return o;
}

std::unique_ptr<application> Harness::app() { return std::make_unique<application>(completeDependencies(deps())); }

Harness::frame Harness::withCommand() {
  frame f;
  // app() comes first because it calls deps(), which creates the buffers shared with the command
  // below.
  f.app = app();
  f.out = out_;
  f.err = err_;
  f.cmd = std::make_unique<cli::Command>();
  f.cmd->Use = "list";
  f.cmd->SetOut(f.out);
  f.cmd->SetErr(f.err);
  return f;
}

void Harness::config(const std::string& yaml) { dir.Write("config/config.yml", yaml); }

// The hook set here captures this, and TMPDIR changes for the whole process, so the object must
// outlive the runs it serves. Standard output stays in the harness's buffer; input and error
// output go to the pseudo-terminal.
formTerminal::formTerminal(Harness& harness) : h(harness) {
  setenv("TMPDIR", drafts.path().c_str(), 1);
  setenv("TERM", "xterm", 1);
  h.inTTY = h.errTTY = true;
  h.customize = [this](Dependencies& d) {
    d.Streams.In = std::make_shared<terminal::FdReader>(pty.slave);
    d.Streams.ErrOut = std::make_shared<terminal::FdWriter>(pty.slave);
    d.Drafts = newDrafts(d.DataDir);
    // Built after the streams are replaced, so that the prompter gets the pseudo-terminal's ends.
    d.Prompter = std::make_shared<terminal::FormPrompter>(d.Streams, d.Drafts);
  };
}

formTerminal::~formTerminal() {
  // The harness's destructor sees only its buffers, so what the terminal showed is searched here.
  h.checkSecrets(pty.Output(), "terminal");
  unsetenv("TMPDIR");
}

std::future<Outcome> formTerminal::start(std::vector<std::string> args) {
  // The run gets its own thread so that the test can answer prompts meanwhile. A future from
  // std::async waits for the run when destroyed, so it should go before this object does.
  return std::async(std::launch::async, [this, args = std::move(args)] { return h.run(args); });
}

std::string formTerminal::draftShown() {
  if (!pty.WaitFor("Draft saved at ")) return "";
  std::string shown = pty.Output();
  // 15 is the length of "Draft saved at "; what follows up to the line end is the path. An empty
  // result means the text never appeared.
  shown = shown.substr(shown.find("Draft saved at ") + 15);
  return shown.substr(0, shown.find_first_of("\r\n"));
}

std::string Harness::out() const { return out_ ? out_->String() : std::string(); }
std::string Harness::err() const { return err_ ? err_->String() : std::string(); }

}  // namespace vn::app
