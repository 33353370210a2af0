// Waiting for a run to complete: the outcome as an exit code, the progress
// line and the phrases of a watch that timed out. `vn workflow run
// --follow` shares the outcome.
#pragma once

#include <string>

#include "internal/app/frame/command.h"
#include "internal/app/frame/frame.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/actions.h"

namespace vn::app {

// None for a run that completed with success; otherwise exit code 5 with
// "run N (workflow) completed with ...".
Error runFailure(const services::Run& run);
// Exit code 6: the run is for another commit than `expected`.
Error headMismatch(const std::string& expected, const services::Run& run);
// "run 34: in_progress (build: success, test: in_progress)".
std::string runProgress(const services::Run& run);
// What an unfinished run is still doing, for the time-out message.
std::string stillRunning(const services::Run& run);
// An --expect-head value: a full SHA, a revision of the local clone as its
// full commit, or an abbreviated SHA matched as a prefix; lower-cased.
Result<std::string> expectedHead(commandEnv& env, const std::string& text);

}  // namespace vn::app
