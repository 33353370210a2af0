/*
 * Loads libcrypto at run time and fills one process-wide table of function pointers, which callers
 * get from Load and pass to LastError for message text.
 */
#include "internal/platform/sshsign/crypto.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace vn::platform::sshsign::crypto {

Result<const Lib*> Load() {
  static Lib lib;
  static Error failure;
  static std::once_flag once;
  // Runs once even with concurrent callers. A failure is kept too: later calls return the same
  // error without trying again. The handle is never closed, so the pointers stay valid.
  std::call_once(once, [] {
    void* h = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      failure = errors::New("cannot load libcrypto.so.3 (install the Debian package libssl3)");
      return;
    }
#define VN_CRYPTO_RESOLVE(name)                                                                   \
  lib.name = reinterpret_cast<decltype(lib.name)>(::dlsym(h, #name));                             \
  if (!lib.name) {                                                                                \
    failure = errors::New("libcrypto.so.3 lacks " #name " (install the Debian package libssl3)"); \
    return;                                                                                       \
  }
    VN_CRYPTO_FUNCS(VN_CRYPTO_RESOLVE)
#undef VN_CRYPTO_RESOLVE
  });
  if (failure) return Fail(failure);
  return &lib;
}

std::string LastError(const Lib& c) {
  unsigned long code = c.ERR_get_error();
  // Drops whatever else is queued on this thread, so it can't turn up in a later message.
  c.ERR_clear_error();
  if (code == 0) return "unknown error";
  char buf[256];
  c.ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

}  // namespace vn::platform::sshsign::crypto
