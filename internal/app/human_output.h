// What every command prints through: human text with its render settings,
// machine output, status lines, paging texts, and the list and view writers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/app/app.h"
#include "internal/app/output.h"
#include "internal/platform/cli/cli.h"
#include "internal/platform/errors/errors.h"
#include "internal/terminal/display.h"
#include "internal/terminal/io.h"
#include "internal/terminal/output/output.h"
#include "internal/terminal/safe_writer.h"
#include "internal/terminal/table.h"
#include "internal/terminal/view.h"

namespace vn::app {

// A Writer onto one of a command's streams (its output or error stream),
// so the held buffer of a dry run is honoured.
class commandWriter : public terminal::Writer {
 public:
  explicit commandWriter(cli::WriteFunc w) : w_(std::move(w)) {}
  Error Write(std::string_view data) override { return w_ ? w_(data) : Error(); }

 private:
  cli::WriteFunc w_;
};

// The settings of machine output for a command: its declared fields (none
// for CSV on a command whose fields are described in words), the selected
// fields and the jq query.
terminal::JSONOutput commandJSONOutput(application& app, cli::Command& cmd);

// The list header: "Showing 30 of 120 issues · next: --page 2".
std::string showing(int shown, int page, bool more, std::int64_t total, bool counted, std::string_view noun);
// "owner/repo#12 (title)" with the title made safe.
std::string refLabel(std::string_view repository, std::int64_t number, std::string_view title);
// The text with its first letter upper-cased, for a message that starts
// with a name.
std::string firstUpper(std::string s);
// The first 7 characters of a commit id, for terminals.
std::string shortSHA(std::string_view id);
// The first 12 characters of a commit id, for pipes.
std::string pipedSHA(std::string_view id);

template <class T>
Error application::writeJSON(cli::Command& cmd, const T& value) {
  auto settings = commandJSONOutput(*this, cmd);
  commandWriter out(cmd.OutOrStdout());
  return settings.Write(out, value);
}

template <class T>
Error application::jsonResult(cli::Command& cmd, const T& value) {
  if (opts.json.empty()) return Error();
  return writeJSON(cmd, value);
}

template <class T>
Error application::created(cli::Command& cmd, const T& value, std::string_view text) {
  if (!opts.json.empty()) return writeJSON(cmd, value);
  return cmd.WriteOut(terminal::SafeLine(text) + "\n");
}

// How a list command's records become a table.
template <class T>
struct listSpec {
  std::vector<terminal::Column> Columns{};
  std::function<std::vector<terminal::Cell>(const T&)> Row{};
  // Printed for an empty list on a terminal; empty for none.
  std::string Empty{};
  // The noun phrase of the "Showing" header; empty for no header.
  std::string Context{};
};

namespace detail {
// The empty-list message on a terminal, made safe: it may name outside text.
Error writeEmpty(cli::Command& cmd, std::string_view message);
}  // namespace detail

// One page of a list: machine output, or a table with its header, empty-list
// message and paging hint.
template <class T>
Error writeTable(application& app, cli::Command& cmd, const std::vector<T>& items, const listSpec<T>& spec,
                 int page, bool more, std::int64_t total, bool counted) {
  if (!app.opts.json.empty()) {
    if (auto err = app.writeJSON(cmd, items)) return err;
    return app.morePagesHint(cmd, more, page);
  }
  auto settings = app.display();
  if (items.empty()) {
    if (more) return app.morePagesHint(cmd, true, page);
    if (settings.TTY && !spec.Empty.empty()) return detail::writeEmpty(cmd, spec.Empty);
    return Error();
  }
  std::vector<std::vector<terminal::Cell>> rows;
  rows.reserve(items.size());
  for (const auto& item : items) rows.push_back(spec.Row(item));
  auto table = terminal::Table(spec.Columns, rows, settings);
  if (settings.TTY && !spec.Context.empty()) {
    auto header = showing(static_cast<int>(items.size()), page, more, total, counted, spec.Context);
    return app.writeHuman(cmd, header + "\n\n" + table);
  }
  if (auto err = app.writeHuman(cmd, table)) return err;
  return app.morePagesHint(cmd, more, page);
}

// One record: machine output of the record itself, or its rendered view.
template <class T, class F>
  requires std::is_invocable_r_v<terminal::View, F&, const T&>
Error writeView(application& app, cli::Command& cmd, const T& item, F&& view) {
  if (!app.opts.json.empty()) return app.writeJSON(cmd, item);
  terminal::View v = view(item);
  auto settings = app.display();
  return app.writeHuman(cmd, v.Render(settings));
}

}  // namespace vn::app
