#include "internal/app/frame/errors.h"

#include <fmt/format.h>

#include <algorithm>

#include "internal/app/frame/tables.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/data/encode.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/prompt/drafts.h"
#include "internal/terminal/prompt/editor.h"
#include "internal/transport/api_error.h"

namespace vn::app {

constinit const errors::Sentinel errReported("the command reported the outcome");

bool JSONErrors(const terminal::Getenv& getenv) {
  return getenv && text::TrimSpace(getenv("VORNA_CLI_ERROR_FORMAT")) == "json";
}

Error checkErrorFormat(const terminal::Getenv& getenv) {
  if (!getenv) return Error();
  // Held: the trimmed view must not outlive the value it looks into.
  const std::string value = getenv("VORNA_CLI_ERROR_FORMAT");
  auto v = text::TrimSpace(value);
  if (v.empty() || v == "text" || v == "json") return Error();
  return clierr::Usage("invalid VORNA_CLI_ERROR_FORMAT {}: the format must be text or json", text::Quote(v));
}

std::string errorJSON(std::string_view message, const Error& err) {
  int code = clierr::ExitCode(err);
  auto it = std::find_if(exitKinds.begin(), exitKinds.end(), [&](const auto& row) { return row.first == code; });
  std::string kind(it == exitKinds.end() ? "failure" : it->second);
  data::Object report;
  report.push_back({"code", data::Value(code)});
  report.push_back({"kind", data::Value(kind)});
  report.push_back({"message", data::Value(std::string(message))});
  if (const auto* api = errors::As<transport::APIError>(err); api && api->Status)
    report.push_back({"status", data::Value(api->Status)});
  // "draft" is the first kept file, as it always was; "drafts" all of them,
  // in the order the text report names them.
  if (auto drafts = terminal::DraftPaths(err); !drafts.empty()) {
    report.push_back({"draft", data::Value(drafts.front())});
    data::Array all(drafts.begin(), drafts.end());
    report.push_back({"drafts", data::Value(std::move(all))});
  }
  data::Object outer;
  outer.push_back({"error", data::Value(std::move(report))});
  std::string out;
  // A record of strings and integers always encodes.
  (void)data::AppendJSON(out, data::Value(std::move(outer)), false);
  return data::escapeJSONText(std::move(out));
}

Error WriteErrorJSON(terminal::Writer& w, std::string_view message, const Error& err) {
  return w.Write(errorJSON(message, err) + "\n");
}

}  // namespace vn::app
