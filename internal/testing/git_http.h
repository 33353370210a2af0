// Git's smart HTTP protocol for the fake forge: bare repositories below a
// directory, served by git http-backend, pushes included.
#pragma once

#include <string>

#include "internal/testing/fake_forge.h"
#include "internal/testing/process.h"

namespace vn::testing {

// Answers /OWNER/REPO.git/... from the bare repository ROOT/OWNER/REPO.git;
// any other request gets the forge's 404. For FakeForge::Fallback. `extra`
// joins git's environment (settings given as GIT_CONFIG_COUNT and its keys).
Handler GitHTTPBackend(std::string root, EnvMap extra = {});

}  // namespace vn::testing
