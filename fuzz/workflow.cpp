// The workflow-file reader on any bytes ends with inputs or an error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/services/actions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)vn::services::DispatchInputs(bytes);
  (void)vn::services::workflowFileName(bytes);
  return 0;
}
