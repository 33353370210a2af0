// Runs command lines in-process against captured streams and a temporary
// configuration directory.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/app/app.h"
#include "internal/testing/process.h"

namespace vn::testing {
class FakeForge;
}

namespace vn::app {

struct Outcome {
  int code = 0;
  std::string out;
  std::string err;
};

class Harness;

// Points the harness at a fake forge as the account alice with a token, and
// answers the account and the repository o/r.
void serveRepository(vn::testing::FakeForge& forge, Harness& h);
// A whole file, or "" when it cannot be read.
std::string readFile(const std::string& path);

class Harness {
 public:
  Harness();
  std::map<std::string, std::string> env;
  bool outTTY = false, errTTY = false, inTTY = false;
  // Standard input of each run.
  std::string input;
  // Changes the dependencies of each run (prompter, editor, ...).
  std::function<void(Dependencies&)> adjust;
  vn::testing::TempDir dir;
  // Changes the dependencies of each run (a stand-in prompter or form).
  std::function<void(Dependencies&)> customize;

  Dependencies deps();
  // The whole road of the process entry: Execute, then the report and the
  // exit code.
  Outcome run(std::vector<std::string> args);

 private:
  std::shared_ptr<terminal::Buffer> out_, err_;
};

}  // namespace vn::app
