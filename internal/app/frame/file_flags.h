// Which flags name a file: the rule completion offers file names for, and
// by which the tests find every file a command reads.
#pragma once

#include "internal/platform/cli/cli.h"

namespace vn::app {

// A flag whose value is a file name: its name ends in "-file", is one of the
// file words (asset, attachment, client-cert, client-key, file, input, output,
// ssh-key), or it is marked as a file name.
bool namesFile(const cli::Flag& f);

}  // namespace vn::app
