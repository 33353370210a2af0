// What create commands do once the new resource exists: upload the files
// they were given, and report the steps that failed without undoing any.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/files.h"
#include "internal/services/stream.h"

namespace vn::app {

// One file given to a create command, opened before the resource was made.
struct openedFile {
  std::string path;
  std::FILE* file = nullptr;
};

// The files of one command, closed when it ends.
struct openFiles {
  std::vector<openedFile> files;
  ~openFiles() {
    for (auto& f : files)
      if (f.file) std::fclose(f.file);
  }
};

template <class R>
using uploadFunc = std::function<Result<R>(const Context& ctx, std::int64_t number, const std::string& name,
                                           services::StreamPtr reader)>;

// Uploads each file in order under its base name; every failure is kept as
// "attachment NAME: cause" and the next file is still tried.
template <class R>
std::vector<Error> uploadAttachments(const Context& ctx, const std::vector<openedFile>& files, std::int64_t number,
                                     const uploadFunc<R>& upload,
                                     const std::function<void(const R&)>& uploaded = nullptr) {
  std::vector<Error> failed;
  for (const auto& f : files) {
    const std::string name = std::filesystem::path(f.path).filename().string();
    // The upload closes its reader; the command closes the file it opened.
    int fd = ::dup(::fileno(f.file));
    Result<R> got = fd < 0 ? Result<R>(Fail(errors::Format("read {}: cannot duplicate the file", f.path)))
                           : upload(ctx, number, name, std::make_shared<services::File>(fd));
    if (!got) {
      failed.push_back(errors::Wrapf(got.error(), "attachment {}", name));
      continue;
    }
    if (uploaded) uploaded(*got);
  }
  return failed;
}

// "SUBJECT was VERB, but follow-up steps failed: " and the failures, one a
// line; none for none.
Error followUpError(const std::string& subject, const std::string& verb, std::vector<Error> failures);

}  // namespace vn::app
