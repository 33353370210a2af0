// What a command sees of the frame without its whole definition: the
// application by name, the values of the global flags and the clock's time.
// Command files include this (through command.h) rather than app.h, so that
// a change of the frame recompiles the frame, not every command.
#pragma once

#include <chrono>
#include <string>

#include "internal/platform/cli/cli.h"

namespace vn::app {

namespace cli = vn::platform::cli;

class application;
struct Dependencies;

using SystemTime = std::chrono::system_clock::time_point;

// The values of the global flags and a few per-run switches.
struct options {
  std::string host;
  std::string user;
  std::string repo;
  std::string cwd;
  std::string remote;
  std::string sudo;
  std::string json;
  std::string jq;
  std::string csv;
  std::string tmpl;  // --template
  bool noInput = false;
  bool interactive = false;
  bool yes = false;
  bool debug = false;
  bool dryRun = false;
  bool dryRunJSON = false;
  bool editor = false;
  bool repoArgument = false;
  bool ignoresRemote = false;
};

}  // namespace vn::app
