#include "internal/git/runner.h"

#include <unistd.h>

#include <thread>

#include "internal/git/outside_config.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/safe_writer.h"

extern char** environ;

namespace vn::git {

namespace {

std::vector<std::string> processEnv() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

Error commandError(int code) { return Error::Make<CommandError>(code); }

// The last value of `name` in `env`, or "".
std::string envValue(const std::vector<std::string>& env, std::string_view name) {
  std::string prefix = std::string(name) + "=";
  std::string value;
  for (const auto& e : env) {
    if (e.starts_with(prefix)) value = e.substr(prefix.size());
  }
  return value;
}

class discardWriter : public terminal::Writer {
 public:
  vn::Error Write(std::string_view) override { return {}; }
};

bool discards(const terminal::WriterPtr& w) { return !w || w == Discard(); }

// The child's side of one of our writers.
process::Stream errStream(const terminal::WriterPtr& w) {
  if (discards(w)) return process::Stream::Null();
  if (w->Fd() >= 0) return process::Stream::Fd(w->Fd());
  return process::Stream::Writer([w](std::string_view s) { (void)w->Write(s); });
}

// The child's side of one of our readers.
process::Stream inStream(const terminal::ReaderPtr& r) {
  if (!r) return process::Stream::Null();
  if (r->Fd() >= 0) return process::Stream::Fd(r->Fd());
  auto all = terminal::ReadAll(*r);
  return process::Stream::Text(all ? *all : std::string());
}

}  // namespace

const terminal::WriterPtr& Discard() {
  static const terminal::WriterPtr w = std::make_shared<discardWriter>();
  return w;
}

std::optional<int> ExitCodeOf(const Error& err) {
  if (auto* c = errors::As<CommandError>(err)) return c->ExitCode;
  return std::nullopt;
}

// Read cache ----------------------------------------------------------------

namespace {

// Moves a pending read ahead out of use without waiting for it.
void retire(std::optional<EarlySSH>& pending, std::vector<EarlySSH>& retired) {
  if (!pending) return;
  retired.push_back(std::move(*pending));
  pending.reset();
}

}  // namespace

void ReadCache::clear() {
  std::lock_guard lock(mu_);
  ++generation_;
  results_.clear();
  configs_.clear();
  retire(ssh_, retired_);
}

void ReadCache::keepSSH(const std::string& dir, const std::vector<std::string>& env,
                        const std::function<EarlySSH()>& start) {
  std::lock_guard lock(mu_);
  if (ssh_ && ssh_->dir == dir && ssh_->env == env) return;
  retire(ssh_, retired_);
  ssh_ = start();
}

std::optional<EarlySSH> ReadCache::earlySSH() {
  std::lock_guard lock(mu_);
  return ssh_;
}

Result<std::string> ReadCache::read(const Context& ctx, const std::string& dir, const Args& args, const RunFunc& run) {
  if (args.size() == 3 && args[0] == "config" && args[1] == "--get") {
    auto cfg = config(ctx, dir, run);
    auto key = configKey(args[2]);
    if (cfg && key) {
      auto it = cfg->find(*key);
      if (it == cfg->end()) return Fail(commandError(1));  // as git reports a missing key
      return it->second;
    }
  }
  Key key{dir, text::Join(args, std::string_view("\0", 1))};
  std::uint64_t gen;
  {
    std::lock_guard lock(mu_);
    auto it = results_.find(key);
    if (it != results_.end()) {
      if (it->second.err) return Fail(it->second.err);
      return it->second.output;
    }
    gen = generation_;
  }
  auto r = run(args);
  if (!ctx.Done()) {
    std::lock_guard lock(mu_);
    if (gen == generation_) results_[key] = r ? Answer{*r, {}} : Answer{{}, r.error()};
  }
  return r;
}

std::optional<ReadCache::ConfigMap> ReadCache::config(const Context& ctx, const std::string& dir, const RunFunc& run) {
  std::uint64_t gen;
  {
    std::lock_guard lock(mu_);
    auto it = configs_.find(dir);
    if (it != configs_.end()) return it->second;
    gen = generation_;
  }
  auto r = run({"config", "--list", "-z"});
  if (ctx.Done()) return std::nullopt;
  std::optional<ConfigMap> parsed;
  if (r) parsed = parseConfigList(*r);
  std::lock_guard lock(mu_);
  if (gen == generation_) configs_[dir] = parsed;
  return parsed;
}

ReadCache::ConfigMap parseConfigList(std::string_view text) {
  ReadCache::ConfigMap out;
  for (const auto& piece : text::Split(text, std::string_view("\0", 1))) {
    if (piece.empty()) continue;
    auto nl = piece.find('\n');
    if (nl == std::string::npos) {
      out[piece] = "";
    } else {
      out[piece.substr(0, nl)] = std::string(text::TrimSpace(std::string_view(piece).substr(nl + 1)));
    }
  }
  return out;
}

std::optional<std::string> configKey(std::string_view key) {
  auto first = key.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  auto last = key.rfind('.');
  if (first == last) return text::ToLower(key);
  return text::ToLower(key.substr(0, first)) + std::string(key.substr(first, last - first)) +
         text::ToLower(key.substr(last));
}

// Argument and environment rules --------------------------------------------

bool cacheableRead(const Args& a) {
  if (a.size() == 1) return a[0] == "remote";
  if (a.size() != 3) return false;
  return (a[0] == "symbolic-ref" && a[1] == "--quiet" && a[2] == "HEAD") || (a[0] == "remote" && a[1] == "get-url") ||
         (a[0] == "config" && a[1] == "--get");
}

namespace {

// The subcommand of a git command line; empty when there is none.
std::string_view gitSubcommand(const Args& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const auto& a = args[i];
    if (a == "-c" || a == "-C") {
      ++i;
      continue;
    }
    if (a.starts_with("-")) continue;
    return a;
  }
  return {};
}

}  // namespace

bool networkSubcommand(const Args& args) {
  const std::string_view a = gitSubcommand(args);
  return a == "pull" || a == "push" || a == "fetch" || a == "clone" || a == "ls-remote";
}

std::vector<std::string> setEnv(std::vector<std::string> env, std::string_view key, std::string_view value) {
  std::string prefix = std::string(key) + "=";
  std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefix); });
  env.push_back(prefix + std::string(value));
  return env;
}

bool plink(std::string_view variant, std::string_view command) {
  std::string v = text::ToLower(variant);
  if (v.empty() || v == "auto") {
    std::string_view prog = command;
    if (!prog.empty() && (prog[0] == '"' || prog[0] == '\'')) {
      char q = prog[0];
      prog.remove_prefix(1);
      prog = prog.substr(0, prog.find(q));
    } else {
      prog = prog.substr(0, prog.find(' '));
    }
    auto slash = prog.find_last_of("/\\");
    if (slash != std::string_view::npos) prog.remove_prefix(slash + 1);
    v = text::ToLower(prog);
    if (v.ends_with(".exe")) v.resize(v.size() - 4);
  }
  return v == "plink" || v == "putty" || v == "tortoiseplink";
}

SSHConfig readSSHConfig(const Context& ctx, const std::string& dir, const std::vector<std::string>& env,
                        const Args& config) {
  // Git itself, outside the runner and its cache, asked once for both keys.
  process::Command c;
  c.Path = "git";
  c.Args = config;
  c.Args.insert(c.Args.end(), {"config", "-z", "--get-regexp", "^(core\\.sshcommand|ssh\\.variant)$"});
  c.Env = env;
  c.Dir = dir;
  c.Stdout = process::Stream::Capture();
  auto r = process::Run(ctx, std::move(c));
  SSHConfig out;
  // Each entry is "key\nvalue\0"; as with --get, the last value of a key wins.
  if (r && r->Success()) {
    for (auto entry : text::Split(r->Out, std::string_view("\0", 1))) {
      auto nl = entry.find('\n');
      if (nl == std::string::npos) continue;
      auto value = std::string(text::TrimSpace(entry.substr(nl + 1)));
      if (entry.substr(0, nl) == "core.sshcommand") out.command = value;
      if (entry.substr(0, nl) == "ssh.variant") out.variant = value;
    }
  }
  return out;
}

namespace {

// Whether a "-c" pair can change what readSSHConfig reads: the keys
// themselves, or an include that may set them.
bool touchesSSHConfig(std::string_view pair) {
  auto name = pair.substr(0, pair.find('='));
  auto key = configKey(name);
  if (!key) return false;
  if (*key == "core.sshcommand" || *key == "ssh.variant") return true;
  auto section = key->substr(0, key->find('.'));
  return section == "include" || section == "includeif";
}

}  // namespace

std::vector<std::string> batchSSHEnv(const Context& ctx, const std::string& dir, std::vector<std::string> env,
                                     const Args& args, const std::optional<EarlySSH>& early) {
  std::string command = envValue(env, "GIT_SSH_COMMAND");
  std::string variant = envValue(env, "GIT_SSH_VARIANT");
  SSHConfig config;
  if (command.empty() || variant.empty()) {
    // A "-c" on the caller's command line counts as configuration; one that
    // can change the answer read ahead without it means reading again.
    Args pairs;
    bool reread = false;
    for (size_t i = 0; i + 1 < args.size() && args[i] == "-c"; i += 2) {
      pairs.push_back(args[i]);
      pairs.push_back(args[i + 1]);
      reread = reread || touchesSSHConfig(args[i + 1]);
    }
    // A clone starts outside any repository: git's own files tell what it
    // reads, without running git once more.
    std::optional<SSHConfig> ahead;
    if (gitSubcommand(args) == "clone") ahead = outsideSSHConfig(env, pairs);
    if (!ahead && early && !reread && early->dir == dir && early->env == env) ahead = early->answer.get();
    config = ahead ? *ahead : readSSHConfig(ctx, dir, env, pairs);
  }

  if (command.empty()) command = config.command;
  if (command.empty()) {
    if (!envValue(env, "GIT_SSH").empty()) return env;  // a program whose command line we cannot extend
    command = "ssh";
  }
  if (variant.empty()) variant = config.variant;
  command += plink(variant, command) ? " -batch" : " -oBatchMode=yes";
  return setEnv(std::move(env), "GIT_SSH_COMMAND", command);
}

// System --------------------------------------------------------------------

std::vector<std::string> System::quietEnv() const {
  auto env = Env ? *Env : processEnv();
  env = setEnv(std::move(env), "GIT_TERMINAL_PROMPT", "0");
  env = setEnv(std::move(env), "GIT_ASKPASS", "");
  env = setEnv(std::move(env), "SSH_ASKPASS", "");
  return setEnv(std::move(env), "SSH_ASKPASS_REQUIRE", "never");
}

Result<std::string> System::run(const Context& ctx, const std::string& dir, bool interactive, const Args& args,
                                const std::optional<EarlySSH>& early) const {
  process::Command c;
  c.Path = "git";
  c.Args = args;
  c.Dir = dir;
  c.Stdout = process::Stream::Capture();
  c.Stderr = errStream(ErrOut);
  if (interactive) {
    c.Stdin = inStream(In);
    c.Env = Env;
  } else {
    auto env = quietEnv();
    if (networkSubcommand(args)) env = batchSSHEnv(ctx, dir, std::move(env), args, early);
    c.Stdin = process::Stream::Null();
    c.Env = std::move(env);
  }
  auto r = process::Run(ctx, std::move(c));
  if (ctx.Done()) return Fail(ctx.Err());
  if (!r) return Fail(errors::New(std::string(kFailedText)));
  if (r->Success()) return std::string(text::TrimSpace(r->Out));
  return Fail(commandError(r->Code));
}

Result<std::string> System::Output(const Context& ctx, const std::string& dir, bool interactive,
                                   const Args& args) const {
  if (!Reads) return run(ctx, dir, interactive, args);
  if (!cacheableRead(args)) {
    // Nothing has run since the SSH configuration was read ahead, so this
    // command may still use it; the next one may not.
    std::optional<EarlySSH> early;
    if (!interactive && networkSubcommand(args)) early = Reads->earlySSH();
    Reads->clear();
    return run(ctx, dir, interactive, args, early);
  }
  if (!interactive && discards(ErrOut)) {
    return Reads->read(ctx, dir, args, [&](const Args& a) { return run(ctx, dir, false, a); });
  }
  return run(ctx, dir, interactive, args);
}

Result<std::string> System::Input(const Context& ctx, const std::string& dir, const std::string& input,
                                  const Args& args) const {
  System copy = *this;
  copy.Env = setEnv(Env ? *Env : processEnv(), "GIT_TERMINAL_PROMPT", "0");
  copy.In = std::make_shared<terminal::StringReader>(input);
  return copy.Output(ctx, dir, true, args);
}

void System::Warm(const Context& ctx, const std::string& dir) const {
  if (!Reads || !discards(ErrOut)) return;
  std::vector<std::jthread> tasks;
  for (Args a : {Args{"config", "--get", "vn.repository"}, Args{"remote"}, Args{"symbolic-ref", "--quiet", "HEAD"}}) {
    tasks.emplace_back([this, &ctx, &dir, a] { (void)Output(ctx, dir, false, a); });
  }
}

void System::WarmSSH(const Context& ctx, const std::string& dir) const {
  if (!Reads) return;
  auto env = quietEnv();
  if (!envValue(env, "GIT_SSH_COMMAND").empty() && !envValue(env, "GIT_SSH_VARIANT").empty()) return;
  Reads->keepSSH(dir, env, [&] {
    // The task holds copies only: it may outlive this call and the runner.
    auto read = [ctx, dir, env]() -> std::optional<SSHConfig> {
      auto config = readSSHConfig(ctx, dir, env, {});
      if (ctx.Done()) return std::nullopt;
      return config;
    };
    return EarlySSH{dir, env, std::async(std::launch::async, std::move(read)).share()};
  });
}

void System::WarmCloneSSH(const Context& ctx, const std::string& dir) const {
  if (!Reads || outsideSSHConfig(quietEnv(), {})) return;
  WarmSSH(ctx, dir);
}

// Helpers for the application -----------------------------------------------

std::shared_ptr<const Runner> Probe(std::shared_ptr<const Runner> runner) {
  if (auto sys = std::dynamic_pointer_cast<const System>(runner)) {
    auto quiet = std::make_shared<System>(*sys);
    quiet->ErrOut = Discard();
    return quiet;
  }
  return runner;
}

Held HoldErrors(std::shared_ptr<const Runner> runner, bool errIsTerminal) {
  auto sys = std::dynamic_pointer_cast<const System>(runner);
  if (!sys || discards(sys->ErrOut)) return {std::move(runner), [] {}};
  auto buf = std::make_shared<terminal::Buffer>();
  auto held = std::make_shared<System>(*sys);
  held->ErrOut = buf;
  auto out = terminal::SafeWriter(sys->ErrOut, errIsTerminal, false);
  auto flush = [buf, out] {
    auto text = buf->Take();
    if (!text.empty()) (void)out->Write(text);
  };
  return {std::move(held), std::move(flush)};
}

bool InsideClone(const Context& ctx, const Runner& probe, const std::string& dir) {
  auto r = probe.Output(ctx, dir, false, {"rev-parse", "--is-inside-work-tree"});
  return r && *r == "true";
}

// SSH -----------------------------------------------------------------------

std::string shellQuote(std::string_view word) {
  if (word.empty()) return "''";
  bool plain = true;
  for (unsigned char c : word) {
    if (!(std::isalnum(c) || std::string_view("_@%+=:,./-").find(static_cast<char>(c)) != std::string_view::npos)) {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(word);
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

Result<std::vector<std::string>> SSHArguments(std::string_view keyPath, bool agent) {
  if (keyPath.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
    return Fail(errors::New("SSH key path cannot contain NUL or line breaks"));
  }
  if (agent || keyPath.empty()) return std::vector<std::string>{};
  std::vector<std::string> words{"ssh", "-i", std::string(keyPath), "-oIdentitiesOnly=yes", "-oIdentityAgent=none"};
  std::vector<std::string> quoted;
  for (const auto& w : words) quoted.push_back(shellQuote(w));
  return std::vector<std::string>{"-c", "core.sshCommand=" + text::Join(quoted, " ")};
}

}  // namespace vn::git
