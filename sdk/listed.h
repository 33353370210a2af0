// Lists read straight into the caller's records: a table of the answer's
// keys over the caller's type reads each item, where the caller keeps no
// record of the answer's own shape.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/data/read_as.h"
#include "sdk/client.h"

namespace vn::sdk {

// The path of a page of a repository's issues, with the defaults of its
// paging set in `opt`.
Error repoIssuesPath(std::string owner, std::string repo, ListIssueOption& opt, std::string& path);

// A list answer of `path`, each item read by `as`, a table over T's members;
// `keys` are keys of `as`.
template <class T>
Answer<std::vector<T>> parsedListAs(Client& c, const Context& ctx, std::string_view path, std::size_t capacity,
                                    const std::vector<std::string>& keys, const data::RecordType& as) {
  std::vector<T> out;
  out.reserve(capacity);
  auto a = c.getResponseWithAuth(ctx, "GET", path, &jsonHeader(), nullptr);
  if (a.Err) return {std::move(out), a.Resp, a.Err};
  data::NullEntries nulls;
  Error err = decodeFailure(a.Resp ? data::FromJSONAs(a.Value, out, a.Resp->Nulls, as, keys)
                                   : data::FromJSONAs(a.Value, out, nulls, as));
  return {std::move(out), a.Resp, err};
}

// ListRepoIssues read through `as` into records of T.
template <class T>
Answer<std::vector<T>> ListRepoIssuesAs(Client& c, const Context& ctx, std::string owner, std::string repo,
                                        ListIssueOption opt, const data::RecordType& as) {
  std::string path;
  if (auto err = repoIssuesPath(std::move(owner), std::move(repo), opt, path)) return noSend<std::vector<T>>(err);
  return parsedListAs<T>(c, ctx, path, listCapacity(opt.List.PageSize), opt.Keys, as);
}

}  // namespace vn::sdk
