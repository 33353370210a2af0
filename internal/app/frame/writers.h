// The writer onto a command's streams and the table of a list command: what
// the command shape needs of human output, without the frame.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/cli/cli.h"
#include "internal/platform/errors/errors.h"
#include "internal/terminal/io.h"
#include "internal/terminal/table.h"

namespace vn::app {

namespace cli = vn::platform::cli;

// A Writer onto one of a command's streams (its output or error stream),
// so the held buffer of a dry run is honoured.
class commandWriter : public terminal::Writer {
 public:
  explicit commandWriter(cli::WriteFunc w) : w_(std::move(w)) {}
  Error Write(std::string_view data) override { return w_ ? w_(data) : Error(); }

 private:
  cli::WriteFunc w_;
};

// How a list command's records become a table.
template <class T>
struct listSpec {
  std::vector<terminal::Column> Columns{};
  std::function<std::vector<terminal::Cell>(const T&)> Row{};
  // Printed for an empty list on a terminal; empty for none.
  std::string Empty{};
  // The noun phrase of the "Showing" header; empty for no header.
  std::string Context{};
  // The keys of T that Row reads; empty: it may read any.
  std::vector<std::string> Reads{};
  // Those Row reads only for the links of the first column, which a table
  // shows on a terminal with links on; read only there.
  std::vector<std::string> LinkReads{};
  // Optional: the same row written into `cells`, the row before with its
  // cells emptied, so that a long piped listing makes no new cells.
  std::function<void(const T&, std::vector<terminal::Cell>&)> Fill{};
};

// The Row of a list whose rows are written by a Fill.
template <class T>
std::function<std::vector<terminal::Cell>(const T&)> rowOf(
    std::function<void(const T&, std::vector<terminal::Cell>&)> fill) {
  return [fill = std::move(fill)](const T& item) {
    std::vector<terminal::Cell> row;
    fill(item, row);
    return row;
  };
}

}  // namespace vn::app
