/*
 * Turns the YAML of extensions into records and back, and finds installed extensions on disk.
 * Metadata and manifests are read through one table-driven decoder, record, which pairs each key
 * with a function that fills a field. Lookup checks a name, decodes the manifest in the directory
 * of that name and requires the two to agree. List runs Lookup over the store directory and keeps
 * good entries beside the errors; Names builds on List. The store keeps no cache, so its answers
 * reflect the disk at the time of the call.
 */
#include "internal/extensions/extensions.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include <fmt/format.h>
#include <re2/re2.h>
#include <yaml-cpp/yaml.h>

#include "internal/aliases/aliases.h"
#include "internal/platform/errors/errno_text.h"
#include "internal/platform/text/text.h"
#include "internal/platform/yaml/yaml.h"
#include "internal/settings/files.h"

namespace vn::extensions {

// Constant initialization makes this usable from other static initializers, whatever their order.
// List recognizes it with errors::Is, so Lookup must keep it in the chain.
constinit const errors::Sentinel ErrNotInstalled("extension is not installed");

namespace {

// Metadata files are small; a longer one is refused rather than cut.
constexpr std::size_t maxMetadataBytes = settings::MaxFileBytes;

bool nameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

Error osError(std::string_view op, const std::string& path, int err) {
  return errors::Format("{} {}: {}", op, path, errors::ErrnoText(err));
}

Error typeError(const yaml::Node& n, std::string_view want) {
  auto line = n.Mark().IsNull() ? 0 : n.Mark().line + 1;
  return errors::Format("yaml: line {}: cannot read {} as {}", line, n.IsScalar() ? n.Scalar() : "a node", want);
}

Error text(const yaml::Node& n, std::string& out) {
  // A null value, as in a key with nothing after the colon, clears the field instead of failing;
  // the other readers treat null alike.
  if (n.IsNull()) return out.clear(), Error();
  if (!n.IsScalar()) return typeError(n, "string");
  out = n.Scalar();
  return {};
}

Error boolean(const yaml::Node& n, bool& out) {
  if (n.IsNull()) return out = false, Error();
  if (n.IsScalar()) {
    const auto& s = n.Scalar();
    if (s == "true" || s == "True" || s == "TRUE") return out = true, Error();
    if (s == "false" || s == "False" || s == "FALSE") return out = false, Error();
  }
  return typeError(n, "bool");
}

Error integer(const yaml::Node& n, std::int64_t& out) {
  if (n.IsNull()) return out = 0, Error();
  if (n.IsScalar()) {
    try {
      // A new yaml-cpp node is made just for its conversion; text that is no number or does not
      // fit 64 bits throws and ends in the type error below.
      out = YAML::Node(n.Scalar()).as<std::int64_t>();
      return {};
    } catch (const YAML::Exception&) {
    }
  }
  return typeError(n, "int64");
}

Error textList(const yaml::Node& n, std::vector<std::string>& out) {
  out.clear();
  if (n.IsNull()) return {};
  if (!n.IsSequence()) return typeError(n, "[]string");
  for (const auto& item : n.Items()) {
    std::string v;
    if (auto err = text(item, v)) return err;
    out.push_back(std::move(v));
  }
  return {};
}

Error textMap(const yaml::Node& n, std::map<std::string, std::string>& out) {
  out.clear();
  if (n.IsNull()) return {};
  if (!n.IsMap()) return typeError(n, "map[string]string");
  for (const auto& kv : n.Entries()) {
    std::string k, v;
    if (auto err = text(kv.first, k)) return err;
    if (auto err = text(kv.second, v)) return err;
    out[k] = v;
  }
  return {};
}

using fieldDecoder = std::function<Error(const yaml::Node&)>;

// Hands each value of the mapping to the decoder listed under its key. Keys absent from the YAML
// leave their fields untouched, so callers start from a fresh record. A null node counts as an
// empty mapping, and the first failing decoder stops the walk. Unknown keys are errors when strict
// is set and are skipped otherwise.
Error record(const yaml::Node& n, std::string_view type,
             const std::vector<std::pair<std::string_view, fieldDecoder>>& fields, bool strict) {
  if (n.IsNull()) return {};
  if (!n.IsMap()) return typeError(n, type);
  for (const auto& kv : n.Entries()) {
    std::string key;
    if (auto err = text(kv.first, key)) return err;
    auto it = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == key; });
    if (it != fields.end()) {
      if (auto err = it->second(kv.second)) return err;
    } else if (strict) {
      auto line = kv.first.Mark().IsNull() ? 0 : kv.first.Mark().line + 1;
      return errors::Format("yaml: line {}: field {} not found in type {}", line, key, type);
    }
  }
  return {};
}

Error decodeMetadata(const yaml::Node& n, Metadata& m, bool strict) {
  return record(n, "extensions.Metadata",
                {
                    {"description", [&](const yaml::Node& v) { return text(v, m.Description); }},
                    {"min_vn_version", [&](const yaml::Node& v) { return text(v, m.MinVersion); }},
                    {"platforms", [&](const yaml::Node& v) { return textList(v, m.Platforms); }},
                    {"credentials", [&](const yaml::Node& v) { return boolean(v, m.Credentials); }},
                    {"completion", [&](const yaml::Node& v) { return text(v, m.Completion); }},
                    {"aliases", [&](const yaml::Node& v) { return textMap(v, m.Aliases); }},
                },
                strict);
}

// The first document of bytes; a null node when there is none.
Result<yaml::Node> firstDocument(std::string_view bytes) {
  auto doc = yaml::Read(bytes);
  if (!doc) return Fail(doc.error());
  return doc->root;
}

// Fields at their default are left out, and decoding leaves a missing key at that same default, so
// the short form loses nothing. A new field needs an entry both here and in decodeMetadata.
yaml::Out metadataOut(const Metadata& m) {
  yaml::Out o = yaml::Out::Map();
  if (!m.Description.empty()) o.add("description", yaml::Out::Text(m.Description));
  if (!m.MinVersion.empty()) o.add("min_vn_version", yaml::Out::Text(m.MinVersion));
  if (!m.Platforms.empty()) {
    yaml::Out list = yaml::Out::Seq();
    for (const auto& p : m.Platforms) list.items.push_back(yaml::Out::Text(p));
    o.add("platforms", std::move(list));
  }
  if (m.Credentials) o.add("credentials", yaml::Out::Bool(true));
  if (!m.Completion.empty()) o.add("completion", yaml::Out::Text(m.Completion));
  if (!m.Aliases.empty()) {
    yaml::Out aliases = yaml::Out::Map();
    for (const auto& [k, v] : m.Aliases) aliases.add(k, yaml::Out::Text(v));
    o.add("aliases", std::move(aliases));
  }
  return o;
}

// Name, prefix and kind are written even when empty, the rest only when set: a missing repo_id
// reads back as 0. The fixed order of keys lets EncodeManifest compare two results as text.
Result<std::string> writeManifest(const Manifest& m) {
  yaml::Out o = yaml::Out::Map();
  o.add("name", yaml::Out::Text(m.Name));
  o.add("prefix", yaml::Out::Text(m.Prefix));
  o.add("kind", yaml::Out::Text(m.Kind));
  auto str = [&](const char* key, const std::string& v) {
    if (!v.empty()) o.add(key, yaml::Out::Text(v));
  };
  auto flag = [&](const char* key, bool v) {
    if (v) o.add(key, yaml::Out::Bool(true));
  };
  str("source", m.Source);
  str("host", m.Host);
  str("owner", m.Owner);
  str("repo", m.Repo);
  if (m.RepoID != 0) o.add("repo_id", yaml::Out::Int(m.RepoID));
  str("tag", m.Tag);
  str("commit", m.Commit);
  str("asset", m.Asset);
  str("sha256", m.SHA256);
  str("digest_source", m.DigestSource);
  flag("pinned", m.Pinned);
  flag("credentials", m.Credentials);
  flag("compat_gh", m.CompatGH);
  str("path", m.Path);
  if (!m.Metadata.empty()) o.add("metadata", metadataOut(m.Metadata));
  return yaml::Write(o);
}

}  // namespace

// Decides whether writeManifest emits metadata at all, so a new field must be tested here, or a
// record with just that field set would lose it.
bool Metadata::empty() const {
  return Description.empty() && MinVersion.empty() && Platforms.empty() && !Credentials && Completion.empty() &&
         Aliases.empty();
}

Result<std::vector<std::string>> Metadata::Alias(const std::string& name) const {
  // Compiled once, on the first call. Unlike ValidName it wants a letter first, so 2fa is refused.
  static const RE2 aliasName("^[a-z][a-z0-9-]*$");
  if (!RE2::FullMatch(name, aliasName))
    return Fail(errors::New("its name must use lowercase letters, digits and hyphens"));
  auto it = Aliases.find(name);
  // An unknown name is treated like an alias with empty text: both split into no words and get the
  // error about missing arguments below.
  auto words = aliases::SplitWords(it == Aliases.end() ? std::string_view() : std::string_view(it->second));
  if (!words) return Fail(errors::Wrap(words.error(), "its arguments cannot be parsed"));
  if (words->empty()) return Fail(errors::New("it needs arguments for the extension, such as " + name));
  return *words;
}

bool Metadata::Supports(std::string_view os, std::string_view arch) const {
  if (Platforms.empty()) return true;
  const std::string both = std::string(os) + "/" + std::string(arch);
  // An entry is a bare system or a system/architecture pair: linux covers linux on arm64 and
  // amd64, while linux/amd64 matches that pair alone.
  for (const auto& p : Platforms)
    if (p == both || p == os) return true;
  return false;
}

Result<Metadata> ParseMetadata(std::string_view bytes) {
  if (bytes.size() > maxMetadataBytes) return Fail(errors::New("vn-extension.yml is larger than 1 MiB"));
  auto wrap = [](const Error& err) { return errors::WithCause("parse vn-extension.yml: " + err.Message(), err); };
  auto doc = firstDocument(bytes);
  if (!doc) return Fail(wrap(doc.error()));
  Metadata m;
  if (auto err = decodeMetadata(*doc, m, true)) return Fail(wrap(err));
  if (!m.Completion.empty() && m.Completion != CompletionProtocol)
    return Fail(errors::Format("parse vn-extension.yml: completion must be {}", CompletionProtocol));
  return m;
}

// Missing keys leave defaults, so name and prefix may come back empty; Lookup is where they are
// checked.
Result<Manifest> DecodeManifest(std::string_view bytes) {
  auto doc = firstDocument(bytes);
  if (!doc) return Fail(doc.error());
  Manifest m;
  auto err = record(*doc, "extensions.Manifest",
                    {
                        {"name", [&](const yaml::Node& v) { return text(v, m.Name); }},
                        {"prefix", [&](const yaml::Node& v) { return text(v, m.Prefix); }},
                        {"kind", [&](const yaml::Node& v) { return text(v, m.Kind); }},
                        {"source", [&](const yaml::Node& v) { return text(v, m.Source); }},
                        {"host", [&](const yaml::Node& v) { return text(v, m.Host); }},
                        {"owner", [&](const yaml::Node& v) { return text(v, m.Owner); }},
                        {"repo", [&](const yaml::Node& v) { return text(v, m.Repo); }},
                        {"repo_id", [&](const yaml::Node& v) { return integer(v, m.RepoID); }},
                        {"tag", [&](const yaml::Node& v) { return text(v, m.Tag); }},
                        {"commit", [&](const yaml::Node& v) { return text(v, m.Commit); }},
                        {"asset", [&](const yaml::Node& v) { return text(v, m.Asset); }},
                        {"sha256", [&](const yaml::Node& v) { return text(v, m.SHA256); }},
                        {"digest_source", [&](const yaml::Node& v) { return text(v, m.DigestSource); }},
                        {"pinned", [&](const yaml::Node& v) { return boolean(v, m.Pinned); }},
                        {"credentials", [&](const yaml::Node& v) { return boolean(v, m.Credentials); }},
                        {"compat_gh", [&](const yaml::Node& v) { return boolean(v, m.CompatGH); }},
                        {"path", [&](const yaml::Node& v) { return text(v, m.Path); }},
                        {"metadata", [&](const yaml::Node& v) { return decodeMetadata(v, m.Metadata, false); }},
                    },
                    false);
  if (err) return Fail(err);
  return m;
}

// What is written is read back first: a manifest the reader refuses would
// break every later command until the extension is removed.
Result<std::string> EncodeManifest(const Manifest& m) {
  auto text = writeManifest(m);
  Error err = text ? Error() : text.error();
  if (!err) {
    // Comparing the second writing as text covers each field that writeManifest knows. If a set
    // field is written but not listed in DecodeManifest, the lenient reader drops it, the second
    // text lacks it and encoding fails. A field left out of writeManifest goes unnoticed here.
    auto back = DecodeManifest(*text);
    if (!back) {
      err = back.error();
    } else if (auto again = writeManifest(*back); !again || *again != *text) {
      err = errors::New("the values read back differ from the values written");
    }
  }
  if (err) return Fail(errors::Wrap(err, "encode manifest"));
  return text;
}

std::string Extension::Path() const {
  // Qualified because this method hides the manifest field of the same name.
  if (Kind == "local") return Manifest::Path;
  // With prefix gh and name hello, a script gives Dir/src/gh-hello and the remaining kinds
  // Dir/gh-hello.
  if (Kind == "script") return Dir + "/src/" + Executable();
  return Dir + "/" + Executable();
}

// The emptiness test comes first because name[0] and back() need a character. Without dots or
// slashes a valid name is one path component, which Lookup relies on.
bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 39 || name[0] == '-' || name.back() == '-') return false;
  return std::all_of(name.begin(), name.end(), nameChar);
}

Result<RepositoryName> ParseRepositoryName(std::string_view repository) {
  const std::string lower = text::ToLower(repository);
  for (std::string_view prefix : {"vn", "gh"}) {
    const std::string start = std::string(prefix) + "-";
    if (lower.rfind(start, 0) != 0) continue;
    std::string rest = lower.substr(start.size());
    // A matching prefix settles the matter: a bad name after it is an error, not a reason to try
    // the next prefix.
    if (!ValidName(rest))
      return Fail(
          errors::Format("invalid extension name {}: use lowercase letters, digits and hyphens", text::Quote(rest)));
    return RepositoryName{std::string(prefix), rest};
  }
  return Fail(errors::Format("extension repository {} must be named vn-NAME or gh-NAME", text::Quote(repository)));
}

Result<Extension> Store::Lookup(std::string_view name) const {
  // Must precede the path below: a name such as ../x would lead out of the store. To the caller it
  // is simply not installed.
  if (!ValidName(name)) return Fail(ErrNotInstalled);
  Extension e;
  e.Dir = Dir + "/" + std::string(name);
  const std::string file = e.Dir + "/manifest.yml";
  auto read = settings::readFile(file);
  if (!read) {
    const auto& failed = read.error();
    // ENOTDIR covers a plain file where the extension's directory would be.
    if (failed.errnum == ENOENT || failed.errnum == ENOTDIR) return Fail(ErrNotInstalled);
    if (!failed.tooLarge) return Fail(failed.err);
    return Fail(
        errors::WithCause(fmt::format("{}; reinstall extension {} with vn extension install --force, or remove it",
                                      failed.err.Message(), name),
                          failed.err));
  }
  auto m = DecodeManifest(*read);
  if (!m)
    return Fail(errors::WithCause(
        fmt::format("parse {}: {}; reinstall extension {} with vn extension install --force, or remove it", file,
                    m.error().Message(), name),
        m.error()));
  // The name is stated twice, by the directory and by the manifest, and Path builds on the
  // manifest's. A manifest for hello in the directory other is refused, as is one without a
  // prefix.
  if (m->Name != name || (m->Prefix != "vn" && m->Prefix != "gh"))
    return Fail(errors::Format("{} does not describe extension {}", file, name));
  // Assigns the base part alone, so the Dir set above stays.
  static_cast<Manifest&>(e) = std::move(*m);
  return e;
}

Partial<std::vector<Extension>> Store::List() const {
  Partial<std::vector<Extension>> out;
  DIR* d = ::opendir(Dir.c_str());
  if (!d) {
    // A store directory that does not exist yet is an empty list, not an error.
    if (errno != ENOENT) out.Err = osError("open", Dir, errno);
    return out;
  }
  std::vector<std::string> names;
  while (auto* ent = ::readdir(d)) {
    std::string n = ent->d_name;
    // Drops . and .. as well as staging directories with a leading dot.
    if (!ValidName(n)) continue;
    struct stat st {};
    if (::stat((Dir + "/" + n).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    names.push_back(std::move(n));
  }
  ::closedir(d);
  // readdir gives no fixed order; sorting makes the list and the joined problems repeatable.
  std::sort(names.begin(), names.end());
  std::vector<Error> problems;
  for (const auto& n : names) {
    auto e = Lookup(n);
    if (e) {
      out.Value.push_back(std::move(*e));
    } else if (!errors::Is(e.error(), ErrNotInstalled)) {
      // A directory without a manifest, or one removed since the scan, is passed over; other
      // failures are collected without stopping the loop.
      problems.push_back(e.error());
    }
  }
  out.Err = errors::Join(std::move(problems));
  return out;
}

std::set<std::string> Store::Names() const {
  std::set<std::string> out;
  // The joined error is dropped, so an extension with a broken manifest is missing from the set.
  for (const auto& e : List().Value) out.insert(e.Name);
  return out;
}

}  // namespace vn::extensions
