// Matching a name or number the user typed against the records of one kind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"

namespace vn::services {

// Equality under Unicode simple case folding, rune by rune (invalid bytes
// compare as U+FFFD).
bool foldEqual(std::string_view a, std::string_view b);
// A trimmed key read as a signed decimal 64-bit number.
std::optional<std::int64_t> numericKey(std::string_view key);

template <class T>
struct Created {
  T Record{};
  bool Updated = false;
  Error Err;
};

template <class T>
struct NameOrID {
  std::string Kind;
  std::string Scope;
  std::function<std::int64_t(const T&)> ID;
  std::function<std::string(const T&)> Name;
  bool ByName = false;  // a key that reads as a number is still a name
  bool Exact = false;   // no case-insensitive pass

  Result<T> Find(const std::vector<T>& records, std::string_view key) const {
    const std::string trimmed(text::TrimSpace(key));
    const auto number = ByName ? std::nullopt : numericKey(trimmed);
    if (number) {
      for (const auto& r : records) {
        if (ID(r) == *number) return r;
      }
    }
    for (int pass = 0; pass < (Exact ? 1 : 2); ++pass) {
      std::vector<const T*> matches;
      for (const auto& r : records) {
        std::string name = Name(r);
        if (pass == 0 ? name == trimmed : foldEqual(name, trimmed)) matches.push_back(&r);
      }
      if (matches.size() == 1) return *matches.front();
      if (matches.size() > 1) {
        auto e = std::make_shared<AmbiguousError>();
        e->Kind = Kind;
        e->Key = text::Quote(trimmed);
        e->Scope = Scope;
        for (const T* m : matches) e->IDs.push_back(ID(*m));
        return Fail(Error(std::shared_ptr<const ErrorNode>(std::move(e))));
      }
    }
    return Fail(notFound(Kind, number ? trimmed : text::Quote(trimmed), Scope));
  }

  Result<std::vector<T>> FindAll(const std::vector<T>& records, const std::vector<std::string>& keys) const {
    std::vector<T> out;
    out.reserve(keys.size());
    for (const auto& key : keys) {
      auto r = Find(records, key);
      if (!r) return Fail(r.error());
      out.push_back(std::move(*r));
    }
    return out;
  }

  // Creates the record unless one of that name exists; with force updates
  // the existing one instead.
  Created<T> CreateUnique(const std::vector<T>& records, std::string_view name, bool force,
                          const std::function<Result<T>()>& create,
                          const std::function<Result<T>(const T&)>& update) const {
    NameOrID byName = *this;
    byName.ByName = true;
    auto found = byName.Find(records, name);
    Created<T> out;
    if (!found) {
      if (errors::As<NotFoundError>(found.error()) == nullptr) {
        out.Err = found.error();
        return out;
      }
      auto made = create();
      if (made) {
        out.Record = std::move(*made);
      } else {
        out.Err = made.error();
      }
      return out;
    }
    if (!force) {
      out.Err = exists(*found);
      return out;
    }
    out.Updated = true;
    auto changed = update(*found);
    if (changed) {
      out.Record = std::move(*changed);
    } else {
      out.Err = changed.error();
    }
    return out;
  }

  // Refuses a new name that another record carries in any letter case.
  Error RefuseRename(const std::vector<T>& records, const T& record, std::string_view newName) const {
    if (Name(record) == newName) return {};
    for (const auto& r : records) {
      if (ID(r) == ID(record)) continue;
      if (foldEqual(Name(r), newName)) return exists(r);
    }
    return {};
  }

  Error exists(const T& record) const { return conflict("exists", Kind, text::Quote(Name(record)), Scope); }
};

}  // namespace vn::services
