/*
 * Gives writing commands a --dry-run flag and prints the write requests that a run collected.
 * addDryRun walks the command tree from the given command down, and markDryRun reads each
 * command's traits, so these must be declared before the walk. After a run, reportDryRun turns the
 * collected requests into text lines or one JSON object.
 */
#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/command.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/output/output.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

cli::Command* application::dryRunnable(cli::Command* cmd) {
  cmd->Flags().BoolVar(&opts.dryRun, "dry-run", "", false,
                       "Show the write requests vn would send, without sending them");
  return cmd;
}

void application::markDryRun(cli::Command& cmd) {
  // The lookup keeps a second walk over the same tree from defining the flag twice.
  if (traitsOf(cmd).writes && !cmd.Flags().Lookup("dry-run")) dryRunnable(&cmd);
}

void application::addDryRun(cli::Command& root) {
  markDryRun(root);
  for (auto* child : root.Commands()) addDryRun(*child);
}

Error application::reportDryRun(const std::vector<transport::DryRunRequest>& requests) {
  auto& out = *deps.Streams.Out;
  if (opts.dryRunJSON) {
    data::Array list;
    for (const auto& r : requests) {
      data::Object item;
      item.push_back({"method", data::Value(r.Method)});
      item.push_back({"url", data::Value(r.URL)});
      if (!r.Body.empty()) {
        // A body that does not parse as JSON is left out, while its method and URL are still
        // listed.
        auto body = data::ParseJSON(r.Body);
        if (body) item.push_back({"body", std::move(*body)});
      }
      list.push_back(data::Value(std::move(item)));
    }
    data::Object report;
    report.push_back({"dry_run", data::Value(true)});
    report.push_back({"requests", data::Value(std::move(list))});
    auto writer = jsonWriter("", opts.jq, {});
    return writer.WriteValue(out, data::Value(std::move(report)));
  }
  for (const auto& r : requests) {
    auto line = fmt::format("Dry run: would send {} {}", r.Method, r.URL);
    if (!r.Body.empty()) line += " " + r.Body;
    if (auto err = out.Write(terminal::SafeLine(line) + "\n")) return err;
  }
  return Error();
}

}  // namespace vn::app
