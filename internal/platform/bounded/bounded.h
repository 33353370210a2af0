// Whole reads with a limit. Every file or stream vn reads whole (a body
// file, standard input, a key, its own settings) is read here, with the
// limit of its kind, so that an endless input (/dev/zero, a pipe that never
// closes) ends in an error that names it instead of growing without end.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"

namespace vn::bounded {

// The most a whole read holds, and what the message says it is for.
struct Limit {
  std::size_t bytes = 0;
  std::string_view of;  // "a text"; empty for vn's own files, whose messages name no kind
};

// Bodies, comments, notes, descriptions, wiki pages: as much as an editor's
// draft may hold.
inline constexpr Limit Text{std::size_t{16} << 20, "a text"};
// Files of records (labels, dotenv values, inline review comments) and the
// values of API fields.
inline constexpr Limit Data{std::size_t{16} << 20, "a data file"};
// The value of one Actions secret or variable, checked for its own limit
// once read.
inline constexpr Limit Value{std::size_t{1} << 20, "a value"};
// Passwords, tokens and signing secrets.
inline constexpr Limit Secret{std::size_t{64} << 10, "a secret"};
// Keys, certificates and signatures.
inline constexpr Limit Key{std::size_t{1} << 20, "a key"};
// vn's own files (settings, credentials, state, manifests).
inline constexpr Limit Own{std::size_t{1} << 20, ""};

// Past the limit; errors::As finds it.
class TooLargeError : public ErrorNode {
 public:
  // size: the size a regular file reported, or -1 when the read ran past.
  TooLargeError(std::string name, Limit limit, long long size) : name_(std::move(name)), limit_(limit), size_(size) {}
  std::string Message() const override;
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  Limit limit_;
  long long size_;
};

// A failed open, stat or read: "open PATH: no such file or directory".
class SystemError : public ErrorNode {
 public:
  SystemError(std::string op, std::string name, int errnum)
      : op_(std::move(op)), name_(std::move(name)), errnum_(errnum) {}
  std::string Message() const override;
  int Errno() const { return errnum_; }

 private:
  std::string op_, name_;
  int errnum_;
};

// Reads up to buf.size() bytes into buf; 0 at the end of the stream.
using ReadSome = std::function<Result<std::size_t>(std::span<char> buf)>;

// The whole stream called `name` in messages. `fd`, when it is one (else
// -1), is waited on between reads so that the end of ctx stops a read that
// would wait for ever.
Result<std::string> ReadStream(std::string_view name, int fd, const ReadSome& read, Limit limit,
                               const Context& ctx = Context::Background());

// The whole of an open descriptor (not closed here), named `name`. A regular
// file larger than the limit is refused before it is read.
Result<std::string> ReadFd(int fd, std::string_view name, Limit limit, const Context& ctx = Context::Background());

// The whole file at path: a regular file, a device or a pipe.
Result<std::string> ReadFile(const std::string& path, Limit limit, const Context& ctx = Context::Background());

// The whole regular file at path, opened without blocking, so that a pipe
// or a device there is refused at once ("PATH is not a regular file"); with
// st, its status as it was read.
Result<std::string> ReadRegularFile(const std::string& path, Limit limit, struct stat* st = nullptr);

}  // namespace vn::bounded
