// The extension store: one directory per installed extension under the data
// directory, each with the manifest that says where it came from, which
// digest its executable must have and what it was granted.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/errors/errors.h"

namespace vn::extensions {

// The one value of `completion` in vn-extension.yml.
inline constexpr std::string_view CompletionProtocol = "complete";

// vn-extension.yml: what an extension declares about itself.
struct Metadata {
  std::string Description;
  std::string MinVersion;
  std::vector<std::string> Platforms;
  bool Credentials = false;
  std::string Completion;
  std::map<std::string, std::string> Aliases;

  bool empty() const;
  // The words an alias stands for, or why it cannot be used.
  Result<std::vector<std::string>> Alias(const std::string& name) const;
  bool Supports(std::string_view os, std::string_view arch) const;
};

// Strict: unknown keys are refused; an empty file is the empty record.
Result<Metadata> ParseMetadata(std::string_view bytes);

// manifest.yml.
struct Manifest {
  std::string Name;
  std::string Prefix;
  std::string Kind;
  std::string Source;
  std::string Host;
  std::string Owner;
  std::string Repo;
  std::int64_t RepoID = 0;
  std::string Tag;
  std::string Commit;
  std::string Asset;
  std::string SHA256;
  std::string DigestSource;
  bool Pinned = false;
  bool Credentials = false;
  bool CompatGH = false;
  std::string Path;
  extensions::Metadata Metadata;

  std::string Executable() const { return Prefix + "-" + Name; }
  std::string Repository() const { return Owner.empty() ? std::string() : Owner + "/" + Repo; }
};

Result<Manifest> DecodeManifest(std::string_view bytes);
Result<std::string> EncodeManifest(const Manifest& m);

struct Extension : Manifest {
  std::string Dir;
  // The executable that runs.
  std::string Path() const;
};

extern const errors::Sentinel ErrNotInstalled;

bool ValidName(std::string_view name);

struct RepositoryName {
  std::string Prefix;
  std::string Name;
};
Result<RepositoryName> ParseRepositoryName(std::string_view repository);

// The store directory as a value; it holds no open files.
struct Store {
  std::string Dir;

  Result<Extension> Lookup(std::string_view name) const;
  // Every installed extension by name; the error joins the problems of single
  // extensions and comes beside the good ones.
  Partial<std::vector<Extension>> List() const;
  std::set<std::string> Names() const;

  // Runs fn under the store's lock (30 s timeout); its error is the result.
  Error locked(const std::function<Error()>& fn) const;
  // A new, empty private staging directory inside the store. The caller
  // removes it (RemoveAll) when it does not get published.
  Result<std::string> Stage() const;
  // Writes the manifest into staged and moves it into place as the
  // extension's directory; replace allows an existing one to be swapped out.
  Error Publish(const std::string& staged, bool replace, const Manifest& manifest) const;
  // Deletes an installed extension, even one with a broken manifest. Run it
  // inside locked.
  Error Remove(std::string_view name) const;
};

// Deletes a file or directory tree without following symbolic links; a
// missing path is no error.
Error RemoveAll(const std::string& path);

}  // namespace vn::extensions
