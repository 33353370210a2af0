// The system keyring through libsecret, opened with dlopen on first use so
// that commands which never touch credentials do not pay for loading it and
// its dependencies at start-up.
#include <dlfcn.h>

#include <libsecret/secret.h>

#include <mutex>

#include <fmt/format.h>

#include "internal/auth/credentials.h"

namespace vn::auth {
namespace {

// Table of the library functions in use. decltype takes each type from the headers without
// creating a link-time reference to the function. The pointers may be called only while loadError
// is empty, since a failed load can leave some of them null.
struct SecretLib {
  Error loadError;

  // libsecret
  decltype(&::secret_service_get_sync) service_get_sync = nullptr;
  decltype(&::secret_service_store_sync) service_store_sync = nullptr;
  decltype(&::secret_service_lookup_sync) service_lookup_sync = nullptr;
  decltype(&::secret_service_clear_sync) service_clear_sync = nullptr;
  decltype(&::secret_value_new) value_new = nullptr;
  decltype(&::secret_value_get) value_get = nullptr;
  decltype(&::secret_value_unref) value_unref = nullptr;
  // glib and gobject
  decltype(&::g_hash_table_new) hash_table_new = nullptr;
  decltype(&::g_hash_table_insert) hash_table_insert = nullptr;
  decltype(&::g_hash_table_unref) hash_table_unref = nullptr;
  decltype(&::g_str_hash) str_hash = nullptr;
  decltype(&::g_str_equal) str_equal = nullptr;
  decltype(&::g_error_free) error_free = nullptr;
  decltype(&::g_object_unref) object_unref = nullptr;
};

// F is deduced from the table's field, so the looked-up address gets the exact signature from the
// header.
template <class F>
bool resolve(void* handle, const char* name, F& fn) {
  fn = reinterpret_cast<F>(::dlsym(handle, name));
  return fn != nullptr;
}

const SecretLib& lib() {
  static SecretLib l;
  static std::once_flag once;
  // Runs once per process, and concurrent first callers wait until the table is filled. A failure
  // is kept as well: later calls see the same loadError and do not try again.
  std::call_once(once, [] {
    auto open = [](const char* soname, const char* package) -> void* {
      // RTLD_LOCAL keeps the symbols out of the global scope, so each function is looked up
      // through the handle of its own library. The handles stay open because the table points into
      // them.
      void* h = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
      if (!h) {
        // dlerror reports the latest failure and clears it, so it is read right after dlopen.
        const char* why = ::dlerror();
        l.loadError = errors::Format("cannot load {} (install the Debian package {}): {}", soname, package,
                                     why ? why : "not found");
      }
      return h;
    };
    void* secret = open("libsecret-1.so.0", "libsecret-1-0");
    if (!secret) return;
    void* glib = open("libglib-2.0.so.0", "libglib2.0-0");
    if (!glib) return;
    void* gobject = open("libgobject-2.0.so.0", "libglib2.0-0");
    if (!gobject) return;
    // The chain stops at the first missing name and leaves the later pointers null, which is why a
    // single miss makes the whole table unusable.
    const bool ok = resolve(secret, "secret_service_get_sync", l.service_get_sync) &&
                    resolve(secret, "secret_service_store_sync", l.service_store_sync) &&
                    resolve(secret, "secret_service_lookup_sync", l.service_lookup_sync) &&
                    resolve(secret, "secret_service_clear_sync", l.service_clear_sync) &&
                    resolve(secret, "secret_value_new", l.value_new) &&
                    resolve(secret, "secret_value_get", l.value_get) &&
                    resolve(secret, "secret_value_unref", l.value_unref) &&
                    resolve(glib, "g_hash_table_new", l.hash_table_new) &&
                    resolve(glib, "g_hash_table_insert", l.hash_table_insert) &&
                    resolve(glib, "g_hash_table_unref", l.hash_table_unref) &&
                    resolve(glib, "g_str_hash", l.str_hash) && resolve(glib, "g_str_equal", l.str_equal) &&
                    resolve(glib, "g_error_free", l.error_free) && resolve(gobject, "g_object_unref", l.object_unref);
    if (!ok) l.loadError = errors::New("libsecret-1.so.0 lacks a function the keyring needs");
  });
  return l;
}

// Items are matched by these two attributes alone, whichever program wrote
// them.
const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema v{};
    v.name = "org.freedesktop.Secret.Generic";
    // Leaves the schema name out of matching, so an entry stored under another name is still found
    // by its attributes.
    v.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    v.attributes[0] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    v.attributes[1] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // A null name ends the attribute list.
    v.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return v;
  }();
  return &s;
}

// Takes ownership of err and frees it, so the message is copied out first and the caller must not
// use err afterwards. A null err gives the fallback text.
Error takeError(const SecretLib& l, GError* err, std::string_view fallback) {
  if (!err) return errors::New(std::string(fallback));
  Error out = errors::New(err->message ? err->message : std::string(fallback));
  l.error_free(err);
  return out;
}

// One call against the service with the entry's attributes.
class Session {
 public:
  Session(const std::string& service, const std::string& user) : l_(lib()) {
    // Stops before any library pointer is called. Users of a Session have to check err() first,
    // because service() and attrs() are null after a failure.
    if (l_.loadError) {
      err_ = l_.loadError;
      return;
    }
    GError* gerr = nullptr;
    service_ = l_.service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &gerr);
    if (!service_) {
      err_ = takeError(l_, gerr, "cannot reach the Secret Service");
      return;
    }
    // The table is made without free functions and stores the strings' own pointers. Both
    // arguments must therefore outlive the Session, as the parameters of Get, Set and Delete do.
    attrs_ = l_.hash_table_new(l_.str_hash, l_.str_equal);
    l_.hash_table_insert(attrs_, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    l_.hash_table_insert(attrs_, const_cast<char*>("username"), const_cast<char*>(user.c_str()));
  }
  ~Session() {
    // The checks cover a constructor that stopped early; they also avoid calling a function
    // pointer that was never resolved.
    if (attrs_) l_.hash_table_unref(attrs_);
    if (service_) l_.object_unref(service_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const Error& err() const { return err_; }
  const SecretLib& l() const { return l_; }
  SecretService* service() const { return service_; }
  GHashTable* attrs() const { return attrs_; }

 private:
  const SecretLib& l_;
  Error err_;
  SecretService* service_ = nullptr;
  GHashTable* attrs_ = nullptr;
};

}  // namespace

Result<std::string> SystemKeyring::Get(const std::string& service, const std::string& user) {
  Session s(service, user);
  if (s.err()) return Fail(s.err());
  GError* gerr = nullptr;
  SecretValue* value = s.l().service_lookup_sync(s.service(), schema(), s.attrs(), nullptr, &gerr);
  // The error is tested before the value: a null value without an error means that no entry
  // matched, which callers get as KeyringNotFoundError.
  if (gerr) return Fail(takeError(s.l(), gerr, "keyring lookup failed"));
  if (!value) return Fail(Error::Make<KeyringNotFoundError>());
  gsize len = 0;
  const gchar* data = s.l().value_get(value, &len);
  // Copied by length, so a zero byte inside the secret does not cut it short. The copy must come
  // before the unref, which may free the data.
  std::string secret(data ? data : "", data ? len : 0);
  s.l().value_unref(value);
  return secret;
}

Error SystemKeyring::Set(const std::string& service, const std::string& user, const std::string& secret) {
  Session s(service, user);
  if (s.err()) return s.err();
  const std::string label = fmt::format("Password for '{}' on '{}'", user, service);
  SecretValue* value = s.l().value_new(secret.c_str(), static_cast<gssize>(secret.size()), "text/plain; charset=utf8");
  GError* gerr = nullptr;
  // The null collection selects the default one. An entry with the same attributes is replaced.
  const gboolean ok = s.l().service_store_sync(s.service(), schema(), s.attrs(), nullptr, label.c_str(), value, nullptr,
                                               &gerr);
  // Released before the result is looked at, so success and failure both drop the reference.
  s.l().value_unref(value);
  if (!ok || gerr) return takeError(s.l(), gerr, "keyring refused to store the secret");
  return {};
}

Error SystemKeyring::Delete(const std::string& service, const std::string& user) {
  Session s(service, user);
  if (s.err()) return s.err();
  GError* gerr = nullptr;
  const gboolean removed = s.l().service_clear_sync(s.service(), schema(), s.attrs(), nullptr, &gerr);
  // A false result alone means that nothing was removed, so real errors have to be sorted out
  // first.
  if (gerr) return takeError(s.l(), gerr, "keyring delete failed");
  if (!removed) return Error::Make<KeyringNotFoundError>();
  return {};
}

}  // namespace vn::auth
