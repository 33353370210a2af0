// Shared helpers of the transport tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "internal/testing/fake_forge.h"
#include "internal/transport/client.h"

namespace vn::transport::test {

inline std::string readBody(const ResponsePtr& r) {
  auto b = ReadAll(*r->body);
  (void)r->body->Close();
  return b ? *b : "<read error: " + b.error().Message() + ">";
}

}  // namespace vn::transport::test
