// Paging human output.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/terminal/command_line.h"
#include "internal/terminal/io.h"
#include "internal/terminal/streams.h"

namespace vn::terminal {

// Anything that pages a text.
class Pager {
 public:
  virtual ~Pager() = default;
  virtual vn::Error Page(const Context& ctx, std::string_view pager, Reader& text, const Streams& streams) = 0;
};
using PagerPtr = std::shared_ptr<Pager>;

// The real pager: the configured program as a child process reading the text
// on its standard input, with LESS=FRX added when LESS is unset or empty. A
// pager that quits before reading everything is no failure.
class SystemPager : public Pager {
 public:
  vn::Error Page(const Context& ctx, std::string_view pager, Reader& text, const Streams& streams) override;
};

// A failure of the pager: "pager failed: " and the cause's text; the cause
// is in the chain.
class PagerError : public ErrorNode {
 public:
  explicit PagerError(vn::Error err) : Err(std::move(err)) {}
  std::string Message() const override { return "pager failed: " + Err.Message(); }
  std::vector<vn::Error> Causes() const override { return {Err}; }

  vn::Error Err;
};

// Whether a text goes to the pager: standard output is a terminal, the pager
// is set and is not "cat", and the text has two or more lines.
bool shouldPage(std::string_view pager, std::string_view text, const Streams& streams);

// One complete human output: paged when shouldPage says so (through `pager`,
// or a SystemPager when it is null), otherwise written to standard output in
// one write.
vn::Error WriteHuman(const Context& ctx, std::string_view pagerCommand, Pager* pager, std::string_view text,
                     const Streams& streams);
// The same for a text read as it comes: paged or written piece by piece, so
// that its start shows before its end was read. A failure to read is
// returned as it is.
vn::Error WriteHumanStream(const Context& ctx, std::string_view pagerCommand, Pager* pager, Reader& text,
                           const Streams& streams);

}  // namespace vn::terminal
