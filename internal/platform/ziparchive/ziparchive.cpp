/*
 * Loads libzip at run time and uses it to list the entries of an archive and read their data.
 * Opening an archive obtains the shared function table, opens the file read-only and collects
 * every entry's name, size, type and mode before the caller sees it. An entry is then opened by
 * its index, and its reader holds the data to the declared size in both directions. The table is
 * filled once per process and, if loading failed, carries the error that later calls report.
 */
#include "internal/platform/ziparchive/ziparchive.h"

#include <dlfcn.h>
#include <zip.h>

#include <mutex>

namespace vn::platform::ziparchive {

namespace {

// The few libzip functions used, resolved from libzip.so.4 on first use so
// that commands that never read an archive do not load it.
struct Lib {
  // decltype takes the signatures from zip.h without calling the functions, so the binary needs
  // the header but no link against the library.
  decltype(&::zip_open) open = nullptr;
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_get_num_entries) numEntries = nullptr;
  decltype(&::zip_stat_index) statIndex = nullptr;
  decltype(&::zip_stat_init) statInit = nullptr;
  decltype(&::zip_file_get_external_attributes) attributes = nullptr;
  decltype(&::zip_fopen_index) fopenIndex = nullptr;
  decltype(&::zip_fread) fread = nullptr;
  decltype(&::zip_fclose) fclose = nullptr;
  decltype(&::zip_strerror) strerror = nullptr;
  decltype(&::zip_file_strerror) fileStrerror = nullptr;
  decltype(&::zip_error_init_with_code) errorInit = nullptr;
  decltype(&::zip_error_strerror) errorText = nullptr;
  decltype(&::zip_error_fini) errorFini = nullptr;
  Error err;
};

template <class F>
bool resolve(void* lib, const char* name, F& fn, std::string& missing) {
  // dlsym returns an untyped pointer; F is deduced from the table field, so the field's type
  // decides the cast.
  fn = reinterpret_cast<F>(dlsym(lib, name));
  if (fn == nullptr) missing = name;
  return fn != nullptr;
}

// call_once makes concurrent first calls wait for a single load. A failure is kept as well: the
// load is not tried again in this process, and callers must check err before using any pointer.
const Lib& lib() {
  static Lib l;
  static std::once_flag once;
  std::call_once(once, [] {
    // The handle stays open for the life of the process, because the table's pointers lead into
    // the library.
    void* h = dlopen("libzip.so.4", RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
      l.err = errors::New("cannot load libzip.so.4 (install the Debian package libzip4): " + std::string(dlerror()));
      return;
    }
    std::string missing;
    // The chain stops at the first symbol not found, so missing names exactly that one and the
    // fields after it stay null.
    const bool ok = resolve(h, "zip_open", l.open, missing) && resolve(h, "zip_discard", l.discard, missing) &&
                    resolve(h, "zip_get_num_entries", l.numEntries, missing) &&
                    resolve(h, "zip_stat_index", l.statIndex, missing) &&
                    resolve(h, "zip_stat_init", l.statInit, missing) &&
                    resolve(h, "zip_file_get_external_attributes", l.attributes, missing) &&
                    resolve(h, "zip_fopen_index", l.fopenIndex, missing) && resolve(h, "zip_fread", l.fread, missing) &&
                    resolve(h, "zip_fclose", l.fclose, missing) && resolve(h, "zip_strerror", l.strerror, missing) &&
                    resolve(h, "zip_file_strerror", l.fileStrerror, missing) &&
                    resolve(h, "zip_error_init_with_code", l.errorInit, missing) &&
                    resolve(h, "zip_error_strerror", l.errorText, missing) &&
                    resolve(h, "zip_error_fini", l.errorFini, missing);
    if (!ok) l.err = errors::New("libzip.so.4 lacks " + missing + " (install a newer libzip4)");
  });
  return l;
}

std::string openErrorText(const Lib& z, int code) {
  zip_error_t e;
  z.errorInit(&e, code);
  // The text belongs to the error object, so it is copied before errorFini releases it.
  std::string text = z.errorText(&e);
  z.errorFini(&e);
  return text;
}

// Owns the open libzip file and counts down the bytes still owed. With a declared size of 5 and a
// 4-byte buffer, Read returns 4, then 1, then 0.
class entryReader : public EntryReader {
 public:
  entryReader(const Lib& z, zip_file_t* f, const Entry& e) : z_(z), f_(f), name_(e.name), left_(e.size) {}
  ~entryReader() override { (void)Close(); }

  Result<std::size_t> Read(char* buf, std::size_t n) override {
    if (f_ == nullptr) return Fail(errors::New("read of a closed archive entry"));
    if (left_ == 0) {
      // The declared size is reached: anything more is damage.
      char extra = 0;
      // One byte past the declared end is requested as a probe. Without it, surplus data would go
      // unnoticed and the entry would look complete.
      const zip_int64_t got = z_.fread(f_, &extra, 1);
      if (got < 0) return Fail(fileError());
      if (got > 0) return Fail(errors::New("damaged archive: " + name_ + " holds more data than it declares"));
      return std::size_t{0};
    }
    // Capping at left_ keeps surplus bytes out of the caller's buffer. While data remains, n must
    // be above zero, since a read of zero bytes is taken for a short entry.
    const std::uint64_t want = std::min<std::uint64_t>(n, left_);
    const zip_int64_t got = z_.fread(f_, buf, want);
    if (got < 0) return Fail(fileError());
    if (got == 0) return Fail(errors::New("damaged archive: " + name_ + " holds less data than it declares"));
    left_ -= static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
  }

  Error Close() override {
    if (f_ == nullptr) return {};
    const int rc = z_.fclose(f_);
    // Cleared before the result is checked, so the destructor or a second Close does not free the
    // file again. The destructor drops the error; a caller who wants it must call Close.
    f_ = nullptr;
    if (rc != 0) return errors::New(name_ + ": " + openErrorText(z_, rc));
    return {};
  }

 private:
  // Needs f_ to be open, as the message is read from the file's own error state.
  Error fileError() const { return errors::New(name_ + ": " + z_.fileStrerror(f_)); }

  const Lib& z_;
  zip_file_t* f_;
  std::string name_;
  std::uint64_t left_;
};

class archive : public Archive {
 public:
  archive(const Lib& z, zip_t* a) : z_(z), a_(a) {}
  // Releases the handle without writing anything back.
  ~archive() override { z_.discard(a_); }
  archive(const archive&) = delete;
  archive& operator=(const archive&) = delete;

  // Must succeed before the archive is handed out. On an error the entries read so far remain in
  // the vector, but Open then destroys the whole object.
  Error load() {
    const zip_int64_t n = z_.numEntries(a_, 0);
    if (n < 0) return errors::New(z_.strerror(a_));
    for (zip_int64_t i = 0; i < n; ++i) {
      const auto idx = static_cast<zip_uint64_t>(i);
      zip_stat_t st;
      z_.statInit(&st);
      if (z_.statIndex(a_, idx, 0, &st) != 0) return errors::New(z_.strerror(a_));
      // libzip sets a bit in valid for each field it filled in. Name and size are required,
      // because the reader enforces the size.
      if ((st.valid & ZIP_STAT_NAME) == 0 || (st.valid & ZIP_STAT_SIZE) == 0) {
        return errors::New("entry " + std::to_string(i) + " has no name or size");
      }
      zip_uint8_t system = 0;
      zip_uint32_t attrs = 0;
      if (z_.attributes(a_, idx, 0, &system, &attrs) != 0) return errors::New(z_.strerror(a_));
      Entry e;
      e.index = idx;
      e.name = st.name;
      e.size = st.size;
      std::tie(e.type, e.mode) = entryType(system, attrs, e.name);
      entries_.push_back(std::move(e));
    }
    return {};
  }

  const std::vector<Entry>& Entries() const override { return entries_; }

  Result<std::unique_ptr<EntryReader>> OpenEntry(const Entry& e) override {
    // Opening by index rather than name lets two entries with the same name each yield their own
    // data.
    zip_file_t* f = z_.fopenIndex(a_, e.index, 0);
    if (f == nullptr) return Fail(errors::New(e.name + ": " + z_.strerror(a_)));
    return std::unique_ptr<EntryReader>(std::make_unique<entryReader>(z_, f, e));
  }

 private:
  const Lib& z_;
  zip_t* a_;
  std::vector<Entry> entries_;
};

}  // namespace

// For system 3 and attributes 0x41ED0000 the upper half is 0x41ED: its top four bits 0x4000 mean a
// directory, and its low nine bits give mode 0755. From a system not handled here the attributes
// are ignored, leaving a file with mode 0.
std::pair<EntryType, unsigned> entryType(std::uint8_t system, std::uint32_t attributes, const std::string& name) {
  EntryType type = EntryType::file;
  unsigned mode = 0;
  if (system == 3 || system == 19) {  // Unix, OS X: a Unix mode in the upper half
    const unsigned unixMode = attributes >> 16;
    switch (unixMode & 0xF000U) {
      case 0x4000U: type = EntryType::directory; break;
      case 0xA000U:  // symbolic link
      case 0x1000U:  // named pipe
      case 0xC000U:  // socket
      case 0x6000U:  // block device
      case 0x2000U:  // character device
        type = EntryType::other;
        break;
      default: break;
    }
    // Keeps the nine permission bits only, so set-user-ID, set-group-ID and sticky bits are
    // dropped: 04755 becomes 0755.
    mode = unixMode & 0777U;
  } else if (system == 0 || system == 11 || system == 14) {  // MS-DOS, NTFS, VFAT
    if ((attributes & 0x10U) != 0) {
      type = EntryType::directory;
      mode = 0777U;
    } else {
      mode = 0666U;
    }
    // The read-only attribute removes every write bit: 0666 becomes 0444 and 0777 becomes 0555.
    if ((attributes & 0x01U) != 0) mode &= ~0222U;
  }
  // Applied last, so a trailing slash overrides whatever type the attributes gave; the mode is
  // kept.
  if (!name.empty() && name.back() == '/') type = EntryType::directory;
  return {type, mode};
}

Error Available() { return lib().err; }

Result<std::unique_ptr<Archive>> Archive::Open(const std::string& path) {
  const Lib& z = lib();
  if (z.err) return Fail(z.err);
  int code = 0;
  // code is filled only on failure, when there is no handle to ask for an error text.
  zip_t* a = z.open(path.c_str(), ZIP_RDONLY, &code);
  if (a == nullptr) return Fail(errors::New(openErrorText(z, code)));
  auto out = std::make_unique<archive>(z, a);
  // Returning here destroys out, which discards the libzip handle.
  if (Error err = out->load()) return Fail(err);
  return std::unique_ptr<Archive>(std::move(out));
}

}  // namespace vn::platform::ziparchive
