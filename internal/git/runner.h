// The one way git runs: a Runner, its real implementation System with a
// controlled environment and a read cache, and the SSH key arguments.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/platform/process/process.h"
#include "internal/terminal/io.h"

namespace vn::git {

namespace process = platform::process;
using Args = std::vector<std::string>;

// The writer that drops everything. A System whose ErrOut is this writer (or
// empty) keeps git silent, which makes its reads eligible for the cache.
const terminal::WriterPtr& Discard();

// The text of every failed git run; git's own words went to its error stream.
inline constexpr std::string_view kFailedText = "Git operation failed; check repository, remote, and credentials";

// Git ran and exited unsuccessfully.
class CommandError : public ErrorNode {
 public:
  explicit CommandError(int code) : ExitCode(code) {}
  std::string Message() const override { return std::string(kFailedText); }
  // Git's exit status; -1 when a signal ended it. For "config --get", 1 means
  // the key is not set.
  int ExitCode;
};

// The exit status of a CommandError in the chain, or nullopt.
std::optional<int> ExitCodeOf(const Error& err);

class Runner {
 public:
  virtual ~Runner() = default;
  // Runs git with `args` in `dir` (empty: the current directory) and returns
  // its standard output trimmed of surrounding white space.
  virtual Result<std::string> Output(const Context& ctx, const std::string& dir, bool interactive,
                                     const Args& args) const = 0;
};

class InputRunner {
 public:
  virtual ~InputRunner() = default;
  // Runs git with `input` on its standard input.
  virtual Result<std::string> Input(const Context& ctx, const std::string& dir, const std::string& input,
                                    const Args& args) const = 0;
};

// Answers of quiet reads for the life of the process, forgotten as soon as
// any other git command runs.
class ReadCache {
 public:
  using RunFunc = std::function<Result<std::string>(const Args&)>;
  using ConfigMap = std::map<std::string, std::string>;

  // Drops every answer.
  void clear();
  // The answer to `args` in `dir`, running `run` on a miss.
  Result<std::string> read(const Context& ctx, const std::string& dir, const Args& args, const RunFunc& run);
  // The whole configuration of `dir` from one "config --list -z"; nullopt
  // when that listing failed.
  std::optional<ConfigMap> config(const Context& ctx, const std::string& dir, const RunFunc& run);

 private:
  struct Key {
    std::string dir, args;
    auto operator<=>(const Key&) const = default;
  };
  struct Answer {
    std::string output;
    Error err;
  };
  std::mutex mu_;
  // Moved by clear: an answer obtained across a clear is not kept, because a
  // write may have run meanwhile and made it stale.
  std::uint64_t generation_ = 0;
  std::map<Key, Answer> results_;
  std::map<std::string, std::optional<ConfigMap>> configs_;
};

// The real runner: the git executable on the search path.
class System final : public Runner, public InputRunner {
 public:
  // "NAME=value" entries git starts with; absent: this process's environment.
  std::optional<std::vector<std::string>> Env;
  // Standard input of interactive calls; empty: the null device.
  terminal::ReaderPtr In;
  // Where git's standard error goes. A writer on a descriptor hands git the
  // descriptor itself, so git still sees a terminal there.
  terminal::WriterPtr ErrOut;
  // The read cache; shared by copies. Absent: nothing is cached.
  std::shared_ptr<ReadCache> Reads;

  Result<std::string> Output(const Context& ctx, const std::string& dir, bool interactive,
                             const Args& args) const override;
  Result<std::string> Input(const Context& ctx, const std::string& dir, const std::string& input,
                            const Args& args) const override;
  // Pre-reads what repository discovery reads first, three reads at once.
  void Warm(const Context& ctx, const std::string& dir) const;

 private:
  // The environment of a call that may not ask anything.
  std::vector<std::string> quietEnv() const;
  Result<std::string> run(const Context& ctx, const std::string& dir, bool interactive, const Args& args) const;
};

// The runner for quiet reads: a copy of a System that discards git's error
// output (its reads use the cache); any other runner unchanged.
std::shared_ptr<const Runner> Probe(std::shared_ptr<const Runner> runner);

// A runner whose complaints are held back, and a flush that copies what it
// held to the runner's own error stream, through the safe-text filter when
// `errIsTerminal` (colour sequences not allowed). Only for a System with an
// error stream; otherwise the runner itself and a flush that does nothing.
struct Held {
  std::shared_ptr<const Runner> runner;
  std::function<void()> flush;
};
Held HoldErrors(std::shared_ptr<const Runner> runner, bool errIsTerminal);

// Whether `dir` is inside a git work tree (false on any failure, and inside
// the .git directory).
bool InsideClone(const Context& ctx, const Runner& probe, const std::string& dir);

// The arguments that make git's SSH use exactly one key file: none for an
// agent account or an empty path.
Result<std::vector<std::string>> SSHArguments(std::string_view keyPath, bool agent);

// Pieces of the runner, exposed for tests.
ReadCache::ConfigMap parseConfigList(std::string_view text);
std::optional<std::string> configKey(std::string_view key);
bool cacheableRead(const Args& args);
std::vector<std::string> setEnv(std::vector<std::string> env, std::string_view key, std::string_view value);
// A word quoted for a POSIX shell when it needs it.
std::string shellQuote(std::string_view word);

}  // namespace vn::git
