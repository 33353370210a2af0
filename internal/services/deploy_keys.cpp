/*
 * Lists, shows, adds and removes the deploy keys of a repository through the API client. The calls
 * follow one path: the owner/name text is split, the API is called with the two parts, and the
 * answer is converted into the output record. Failures are then put into words that name either
 * the repository or the key, depending on which of them the call could have missed.
 */
#include "internal/services/deploy_keys.h"

#include "internal/services/errors.h"
#include "internal/services/lookups.h"
#include "internal/services/sdk.h"

namespace vn::services {

DeployKey deployKeyFrom(const sdk::DeployKey& k) {
  DeployKey out;
  out.ID = k.ID;
  out.Title = k.Title;
  out.Key = k.Key;
  out.Fingerprint = k.Fingerprint;
  out.ReadOnly = k.ReadOnly;
  out.CreatedAt = timestamp(k.Created);
  return out;
}

Result<Page<DeployKey>> DeployKeys::List(const Ctx& ctx, const std::string& repository, std::int64_t size,
                                         std::int64_t page) const {
  // A malformed name fails here, before a request is made.
  auto parts = splitRepository(repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  auto got = callPage<sdk::DeployKey>(ctx, Client, size, page,
                                      [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& opt) {
                                        sdk::ListDeployKeysOptions o;
                                        // The paging comes from callPage and has to be passed on,
                                        // or the size and page asked for would have no effect on
                                        // the request.
                                        o.List = opt;
                                        return api.Repositories.ListDeployKeys(c, owner, name, o);
                                      });
  // The list has no item to miss, so a 404 is put down to the repository and reads "repository o/r
  // not found".
  if (!got) return Fail(Classify(got.error(), "repository", repository, ""));
  Page<DeployKey> out;
  // Only the items change type; the facts about the page are carried over as they came.
  out.More = got->More;
  out.Total = got->Total;
  out.Counted = got->Counted;
  out.Nulls = got->Nulls;
  for (const auto& k : got->Items) {
    out.Items.push_back(deployKeyFrom(k));
  }
  return out;
}

Result<DeployKey> DeployKeys::View(const Ctx& ctx, const std::string& repository, std::int64_t id) const {
  auto r = repoConvert(
      ctx, Client, repository,
      [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
        return api.Repositories.GetDeployKey(c, owner, name, id);
      },
      deployKeyFrom);
  // A 404 may mean the repository or the key, so the helper is given both.
  if (!r) return Fail(repositoryItemError(ctx, Client, repository, r.error(), "deploy key", std::to_string(id)));
  return r;
}

Result<DeployKey> DeployKeys::Create(const Ctx& ctx, const std::string& repository, const std::string& title,
                                     const std::string& key, bool readOnly) const {
  // Filled by position: the order must stay that of the fields in sdk::CreateKeyOption.
  sdk::CreateKeyOption body{title, key, readOnly};
  auto r = repoConvert(
      ctx, Client, repository,
      [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
        return api.Repositories.CreateDeployKey(c, owner, name, body);
      },
      deployKeyFrom);
  if (r) return r;
  // The key does not exist yet, so a 404 can only be about the repository.
  if (IsNotFound(r.error())) return Fail(Classify(r.error(), "repository", repository, ""));
  // The repository is now the scope. A 422 saying "key title has been used" becomes "deploy key
  // already exists in o/r".
  return Fail(Classify(r.error(), "deploy key", "", repository));
}

Error DeployKeys::Delete(const Ctx& ctx, const std::string& repository, std::int64_t id) const {
  Error err = repoDo(ctx, Client, repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                       return api.Repositories.DeleteDeployKey(c, owner, name, id);
                     });
  // An empty error is success and is returned as it is.
  if (!err) return err;
  return repositoryItemError(ctx, Client, repository, err, "deploy key", std::to_string(id));
}

}  // namespace vn::services
