/*
 * Runs git as a child process and answers repeated quiet reads from memory. Calls come in through
 * System::Output: a command not known to be a read empties the cache and goes to System::run,
 * while a quiet read goes through ReadCache::read, which calls back into run on a miss. Copies of
 * a System share one cache, so a write through one copy also drops what the others would have been
 * given. The cache's lock is released before git starts; a generation number then tells whether
 * the answer is still current when it arrives.
 */
#include "internal/git/runner.h"

#include <unistd.h>

#include <csignal>
#include <thread>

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

class discardWriter : public terminal::Writer {
 public:
  vn::Error Write(std::string_view) override { return {}; }
};

// Identity decides here: a null pointer or the one object Discard() returns counts. Another writer
// that happens to drop its text does not, and reads with it stay out of the cache.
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
  // A reader without a descriptor is read to its end before git starts. If that fails, git gets
  // empty input.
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

void ReadCache::clear() {
  std::lock_guard lock(mu_);
  ++generation_;
  results_.clear();
  configs_.clear();
}

Result<std::string> ReadCache::read(const Context& ctx, const std::string& dir, const Args& args, const RunFunc& run) {
  // One listing answers the later single-key lookups in the directory. If the listing failed, or
  // the key has no dot, the lookup falls through to its own git run below.
  if (args.size() == 3 && args[0] == "config" && args[1] == "--get") {
    auto cfg = config(ctx, dir, run);
    auto key = configKey(args[2]);
    if (cfg && key) {
      auto it = cfg->find(*key);
      if (it == cfg->end()) return Fail(commandError(1));  // as git reports a missing key
      return it->second;
    }
  }
  // NUL cannot occur in a process argument, so {"a b"} and {"a", "b"} get different keys. The
  // length must be given, since the literal alone would convert to an empty view.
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
  // Failures are kept as well as output. A cancelled run is not, because its failure says nothing
  // about the repository.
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
    // A stored nullopt is a hit too: a listing that failed is not tried again until clear.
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
    // Under -z an entry is the key, a newline and the value. Only the first newline splits, since
    // a value may hold more; an entry without one is a key written with no "=".
    auto nl = piece.find('\n');
    if (nl == std::string::npos) {
      out[piece] = "";
    } else {
      // A later entry replaces an earlier one, as with "config --get": user.name set to Ann and
      // then to Bob gives Bob. Trimming matches what System::run does to a direct answer.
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
  // Git ignores case in the section and the variable name but not in the subsection between them:
  // "Remote.My.Fork.URL" becomes "remote.My.Fork.url".
  return text::ToLower(key.substr(0, first)) + std::string(key.substr(first, last - first)) +
         text::ToLower(key.substr(last));
}

// Argument and environment rules --------------------------------------------

bool cacheableRead(const Args& a) {
  // Only these exact shapes count as reads. Anything else is taken for a possible write, so even
  // the rev-parse of InsideClone empties the cache in Output.
  if (a.size() == 1) return a[0] == "remote";
  if (a.size() != 3) return false;
  return (a[0] == "symbolic-ref" && a[1] == "--quiet" && a[2] == "HEAD") || (a[0] == "remote" && a[1] == "get-url") ||
         (a[0] == "config" && a[1] == "--get");
}

std::vector<std::string> setEnv(std::vector<std::string> env, std::string_view key, std::string_view value) {
  // The "=" keeps longer names apart: setting GIT_SSH leaves GIT_SSH_COMMAND in place.
  std::string prefix = std::string(key) + "=";
  std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefix); });
  env.push_back(prefix + std::string(value));
  return env;
}

// System --------------------------------------------------------------------

std::vector<std::string> System::quietEnv() const {
  auto env = Env ? *Env : processEnv();
  env = setEnv(std::move(env), "GIT_TERMINAL_PROMPT", "0");
  // Empty differs from absent: without GIT_ASKPASS git would go on to core.askPass.
  env = setEnv(std::move(env), "GIT_ASKPASS", "");
  env = setEnv(std::move(env), "SSH_ASKPASS", "");
  return setEnv(std::move(env), "SSH_ASKPASS_REQUIRE", "never");
}

Result<std::string> System::run(const Context& ctx, const std::string& dir, bool interactive, const Args& args) const {
  process::Command c;
  c.Path = "git";
  c.Args = args;
  c.Dir = dir;
  c.Stdout = process::Stream::Capture();
  c.Stderr = errStream(ErrOut);
  // An interrupt reaches git as the terminal's would, and git gets the time
  // to clean up (a clone removes the directory it made) before it is killed;
  // also when vn itself is killed.
  c.CancelSignal = SIGINT;
  c.WaitDelay = std::chrono::seconds(2);
  c.DieWithParent = true;
  if (interactive) {
    c.Stdin = inStream(In);
    c.Env = Env;
  } else {
    // Without a controlling terminal nothing git starts can ask, whatever
    // ssh command git's own configuration names.
    c.Stdin = process::Stream::Null();
    c.Env = quietEnv();
    c.NewSession = true;
  }
  auto r = process::Run(ctx, std::move(c));
  // Checked first, so that a cancelled call reports the context's error and not the exit status of
  // an interrupted git.
  if (ctx.Done()) return Fail(ctx.Err());
  if (!r) return Fail(errors::New(std::string(kFailedText)));
  if (r->Success()) return std::string(text::TrimSpace(r->Out));
  return Fail(commandError(r->Code));
}

Result<std::string> System::Output(const Context& ctx, const std::string& dir, bool interactive,
                                   const Args& args) const {
  if (!Reads) return run(ctx, dir, interactive, args);
  if (!cacheableRead(args)) {
    Reads->clear();
    return run(ctx, dir, interactive, args);
  }
  if (!interactive && discards(ErrOut)) {
    return Reads->read(ctx, dir, args, [&](const Args& a) { return run(ctx, dir, false, a); });
  }
  return run(ctx, dir, interactive, args);
}

Result<std::string> System::Input(const Context& ctx, const std::string& dir, const std::string& input,
                                  const Args& args) const {
  System copy = *this;
  // The call below counts as interactive so that run connects In, which also leaves git in the
  // caller's session; this variable still stops git's own prompts there.
  copy.Env = setEnv(Env ? *Env : processEnv(), "GIT_TERMINAL_PROMPT", "0");
  copy.In = std::make_shared<terminal::StringReader>(input);
  return copy.Output(ctx, dir, true, args);
}

void System::Warm(const Context& ctx, const std::string& dir) const {
  if (!Reads || !discards(ErrOut)) return;
  std::vector<std::jthread> tasks;
  for (Args a : {Args{"config", "--get", "vn.repository"}, Args{"remote"}, Args{"symbolic-ref", "--quiet", "HEAD"}}) {
    // The threads borrow ctx and dir, which outlive them because tasks joins them at the end of
    // this function. Warm therefore returns only when all three reads are done.
    tasks.emplace_back([this, &ctx, &dir, a] { (void)Output(ctx, dir, false, a); });
  }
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
  // The buffer is not Discard(), so reads through the held runner skip the cache.
  held->ErrOut = buf;
  auto out = terminal::SafeWriter(sys->ErrOut, errIsTerminal, false);
  auto flush = [buf, out] {
    auto text = buf->Take();
    if (!text.empty()) (void)out->Write(text);
  };
  return {std::move(held), std::move(flush)};
}

bool InsideClone(const Context& ctx, const Runner& probe, const std::string& dir) {
  // Inside .git the command succeeds but prints "false", so success alone is not enough.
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
      // A single quote cannot stand inside single quotes, so the quoted part is closed, an escaped
      // quote added and a new part opened: it's becomes 'it'\''s'.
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
  // Git hands core.sshCommand to a shell, so each word is quoted: the path "/k/my key" gives ssh
  // -i '/k/my key' -oIdentitiesOnly=yes -oIdentityAgent=none.
  std::vector<std::string> words{"ssh", "-i", std::string(keyPath), "-oIdentitiesOnly=yes", "-oIdentityAgent=none"};
  std::vector<std::string> quoted;
  for (const auto& w : words) quoted.push_back(shellQuote(w));
  return std::vector<std::string>{"-c", "core.sshCommand=" + text::Join(quoted, " ")};
}

}  // namespace vn::git
