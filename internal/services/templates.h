// The licence texts and .gitignore templates an instance offers for new
// repositories.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/platform/text/text.h"
#include "internal/services/context.h"
#include "internal/services/errors.h"
#include "internal/services/name_or_id.h"

namespace vn::services {

struct LicenseEntry {
  std::string Key;
  std::string Name;
  std::string URL;
};
VN_RECORD(LicenseEntry, VN_FIELD(Key, "key"), VN_FIELD(Name, "name"), VN_FIELD(URL, "url"));

struct License {
  std::string Key;
  std::string Name;
  std::string URL;
  std::string Body;
  std::string Implementation;
};
VN_RECORD(License, VN_FIELD(Key, "key"), VN_FIELD(Name, "name"), VN_FIELD(URL, "url"), VN_FIELD(Body, "body"),
          VN_FIELD(Implementation, "implementation"));

struct GitignoreEntry {
  std::string Name;
};
VN_RECORD(GitignoreEntry, VN_FIELD(Name, "name"));

struct Gitignore {
  std::string Name;
  std::string Source;
};
VN_RECORD(Gitignore, VN_FIELD(Name, "name"), VN_FIELD(Source, "source"));

// The template service over one instance client; it keeps no state.
struct Templates {
  transport::Client Client;

  Result<std::vector<LicenseEntry>> Licenses(const Ctx& ctx) const;
  // By key, in any letter case.
  Result<services::License> License(const Ctx& ctx, const std::string& key) const;
  Result<std::vector<GitignoreEntry>> Gitignores(const Ctx& ctx) const;
  // By name, in any letter case.
  Result<services::Gitignore> Gitignore(const Ctx& ctx, const std::string& name) const;
};

// The record `fetch` reads for the name as typed; when that is a 404, the
// one for the first listed name equal to it in another letter case. A name
// found nowhere is a NotFoundError of `kind` keyed by the typed name.
template <class T, class Fetch, class List>
Result<T> fetchIgnoringCase(const std::string& kind, const std::string& name, Fetch&& fetch, List&& list) {
  Result<T> got = fetch(name);
  if (got) return got;
  if (const auto* a = apiError(got.error()); a != nullptr && a->Status == 404) {
    Result<std::vector<std::string>> names = list();
    if (names) {
      for (const auto& other : *names) {
        if (other != name && foldEqual(other, name)) return fetch(other);
      }
    }
  }
  return Fail(Classify(got.error(), kind, text::Quote(name), ""));
}

}  // namespace vn::services
