// Git's smart HTTP protocol for the fake forge: bare repositories below a
// directory, served by git http-backend, pushes included.
#pragma once

#include <string>

#include "internal/testing/fake_forge.h"

namespace vn::testing {

// Answers /OWNER/REPO.git/... from the bare repository ROOT/OWNER/REPO.git;
// any other request gets the forge's 404. For FakeForge::Fallback.
Handler GitHTTPBackend(std::string root);

}  // namespace vn::testing
