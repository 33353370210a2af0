// The process entry: arms interrupt handling, runs the chosen entry and turns
// its outcome into the exit code and the one failure report.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cmd/vn/run.h"
#include "internal/app/frame/dependencies.h"
#include "internal/terminal/output/jq.h"

int main(int argc, char** argv) {
  // A reader that goes away must not kill the process in the middle of a
  // write: the write fails with EPIPE and the command ends quietly. A handler
  // (not SIG_IGN) so that child processes start with the default.
  struct sigaction pipeAction {};
  pipeAction.sa_handler = [](int) {};
  sigemptyset(&pipeAction.sa_mask);
  sigaction(SIGPIPE, &pipeAction, nullptr);
  // Likewise a file-size limit: the write that would pass it fails (EFBIG),
  // and the command removes its temporary file as after any failed write.
  sigaction(SIGXFSZ, &pipeAction, nullptr);

  auto [ctx, stop] = vn::NotifyContext(vn::Context::Background());
  // A --jq filter whose compile computes a huge constant does not hold up
  // the first Ctrl-C.
  vn::terminal::StopCompilesWith(ctx);
  auto deps = vn::app::System();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto entry = vn::entryFor(argc > 0 ? argv[0] : "vn");
  int code = vn::run(ctx, args, entry, deps);
  stop();
  deps.Streams.Restore();
  std::_Exit(code);
}
