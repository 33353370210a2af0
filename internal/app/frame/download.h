// Files written for the user: where a download goes, refusing to replace a
// file unless asked, keeping binary data off the terminal, and publishing
// through a temporary file so that no half-written file takes the name.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "internal/app/frame/frame.h"
#include "internal/platform/cli/cli.h"
#include "internal/platform/errors/errors.h"
#include "internal/terminal/io.h"
#include "internal/services/stream.h"

namespace vn::app {

// The four flags of every downloading command.
struct downloadFlags {
  std::string output{};  // --output/-O: a file, a directory, or "-"
  std::string dir{};     // --dir/-D
  bool clobber = false;
  bool skipExisting = false;

  void registerFlags(cli::Command& cmd);
  // The flag combinations that make no sense together.
  Error validate() const;
  // The path for a download named `name` ("-" for standard output), and
  // whether an existing file is to be kept (--skip-existing).
  Result<std::pair<std::string, bool>> destination(std::string_view name) const;
};

// A service stream read as a terminal stream.
class bodyReader : public terminal::Reader {
 public:
  explicit bodyReader(services::Stream& b) : body_(b) {}
  Result<std::size_t> Read(std::span<char> buf) override { return body_.Read(buf.data(), buf.size()); }
  // The pieces go to `dst` as the transfer hands them over.
  Result<std::int64_t> WriteTo(terminal::Writer& dst) override {
    return body_.WriteTo([&dst](std::string_view p) { return dst.Write(p); });
  }

 private:
  services::Stream& body_;
};

// A failed operation on a path: "open PATH: permission denied".
Error pathFailure(std::string op, std::string path, int err);

// A name from outside that is safe as one file name in a directory: the
// rule for outside names, and nothing a terminal would act on.
bool isFileName(std::string_view name);
// An existing directory (links followed), or a path ending in "/".
bool isDirectory(const std::string& path);
// Whether the first bytes of a stream are binary data: a zero byte or an
// invalid UTF-8 sequence.
bool binary(std::string_view bytes);

// Copies the reader to the writer; on a terminal, binary data is refused and
// control characters are removed.
Error writeTerminalSafe(terminal::Writer& w, bool terminal, terminal::Reader& r);

// An open file descriptor that is closed when dropped.
struct openFile {
  int fd = -1;
  std::string path;
  openFile() = default;
  openFile(int f, std::string p) : fd(f), path(std::move(p)) {}
  openFile(openFile&& o) noexcept : fd(o.fd), path(std::move(o.path)) { o.fd = -1; }
  openFile& operator=(openFile&& o) noexcept;
  openFile(const openFile&) = delete;
  openFile& operator=(const openFile&) = delete;
  ~openFile();
  // Closes the descriptor; the close error, if any.
  Error close();
};

using writeFunc = std::function<Error(terminal::Writer&)>;

// Writes `target` through a temporary file in its directory; with clobber a
// rename replaces an existing file in one step, without it a hard link never
// replaces anything.
Error publish(cli::Command& cmd, const std::string& target, bool privateFile, bool clobber, const writeFunc& write);

// The command's own output to a file (private, never replacing one), or to
// standard output for "" and "-".
Error writeOutput(cli::Command& cmd, const std::string& path, const writeFunc& write);

// The checks of an output-file value, before any request.
Error validateDownloadDestination(const std::string& path);

}  // namespace vn::app
