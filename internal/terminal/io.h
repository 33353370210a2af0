// Byte streams that every command reads and writes through.
//
// Writer and Reader are small abstract interfaces held by shared handles, so a
// copied Streams record (or a git runner, a pager, a held dry-run buffer) keeps
// pointing at the same stream. FdWriter/FdReader wrap the process's descriptors;
// Buffer is an in-memory stream for tests and for output held back in a dry run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"

namespace vn::terminal {

// Returned by FdWriter when the reader of a pipe has gone away (EPIPE). The
// process ignores SIGPIPE, so such a write fails instead of killing it; the
// frame recognises this error with errors::Is and ends quietly.
extern const errors::Sentinel ErrClosedPipe;  // "write: broken pipe"

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of data, or fails; nothing is promised about how much of the
  // data reached the destination on failure.
  virtual vn::Error Write(std::string_view data) = 0;
  // The descriptor behind the writer, for terminal queries and child
  // processes; -1 when there is none.
  virtual int Fd() const { return -1; }
};

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to buf.size() bytes; 0 means the end of the stream.
  virtual vn::Result<std::size_t> Read(std::span<char> buf) = 0;
  virtual int Fd() const { return -1; }
  // Copies the rest of the stream to `dst` and returns the count of bytes
  // copied; a reader whose bytes already lie in memory may write them from
  // there instead of reading them into a buffer first.
  virtual vn::Result<std::int64_t> WriteTo(Writer& dst);
};

using WriterPtr = std::shared_ptr<Writer>;
using ReaderPtr = std::shared_ptr<Reader>;

// A writer on a file descriptor it does not own (never closed here). Partial
// writes and EINTR are retried until everything is written.
class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  vn::Error Write(std::string_view data) override;
  int Fd() const override { return fd_; }

 private:
  int fd_;
};

// A reader on a file descriptor it does not own.
class FdReader : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  vn::Result<std::size_t> Read(std::span<char> buf) override;
  int Fd() const override { return fd_; }

 private:
  int fd_;
};

// An in-memory byte stream: writes append, reads consume from the front. Safe
// for use from several tasks.
class Buffer : public Writer, public Reader {
 public:
  Buffer() = default;
  explicit Buffer(std::string initial) : data_(std::move(initial)) {}

  vn::Error Write(std::string_view data) override;
  vn::Result<std::size_t> Read(std::span<char> buf) override;
  // Writer and Reader both declare Fd; a buffer has none.
  int Fd() const override { return -1; }

  // The unread contents.
  std::string String() const;
  std::size_t Len() const;
  void Reset();
  // The unread contents, leaving the buffer empty.
  std::string Take();

 private:
  mutable std::mutex mu_;
  std::string data_;
  std::size_t off_ = 0;
};

// A reader over a fixed text.
class StringReader : public Reader {
 public:
  explicit StringReader(std::string text) : text_(std::move(text)) {}
  vn::Result<std::size_t> Read(std::span<char> buf) override;

 private:
  std::string text_;
  std::size_t off_ = 0;
};

// Copies the reader to the writer until the end of the stream; returns the
// number of bytes copied, or the first read or write error.
vn::Result<std::int64_t> Copy(Writer& dst, Reader& src);

// The whole rest of the stream.
vn::Result<std::string> ReadAll(Reader& src);

}  // namespace vn::terminal
