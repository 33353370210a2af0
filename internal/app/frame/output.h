// Machine output as the frame sees it: declared fields and the checks that run
// before any request.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/cli/cli.h"
#include "internal/platform/errors/errors.h"

namespace vn::app {

namespace cli = vn::platform::cli;

struct options;

// Whether --json, --jq, --csv or --template asks for machine output.
bool machineOutput(const options& g);

// The command's declared JSON keys, or none.
std::optional<std::vector<std::string>> commandOutputFields(cli::Command& cmd);
// Whether the root's --template (not a command's own flag of that name) was given.
bool outputTemplate(cli::Command& cmd);
// `--json`/`--csv` directly followed by another flag get an empty value.
std::vector<std::string> emptyFieldList(const std::vector<std::string>& words);

// Parses an output template; "invalid --template: ..." when it does not parse.
Error validateTemplate(std::string_view text);
// Checks a field selection against the declared fields and compiles the jq
// expression.
Error validateOutput(std::string_view fields, std::string_view jq,
                     const std::optional<std::vector<std::string>>& allowed);

}  // namespace vn::app
