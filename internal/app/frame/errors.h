// The failure report: error kinds, the JSON report and the error-format check.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/errors/errors.h"
#include "internal/terminal/io.h"
#include "internal/terminal/streams.h"

namespace vn::app {

// A command that already printed its whole outcome returns this wrapped with
// its exit code; nothing more is printed for it.
extern const errors::Sentinel errReported;

// Whether the failure report is configured as JSON.
bool JSONErrors(const terminal::Getenv& getenv);

// The pre-run check of VORNA_CLI_ERROR_FORMAT.
Error checkErrorFormat(const terminal::Getenv& getenv);

// Writes the one-line JSON report of `err` with `message`.
Error WriteErrorJSON(terminal::Writer& w, std::string_view message, const Error& err);

// The report line without its final newline, for callers that compose.
std::string errorJSON(std::string_view message, const Error& err);

}  // namespace vn::app
