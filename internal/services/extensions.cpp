// What installing extensions reads from a forge repository.
#include <fmt/format.h>

#include "internal/services/errors.h"
#include "internal/services/lookups.h"
#include "internal/services/repositories.h"
#include "internal/services/sdk.h"

namespace vn::services {

namespace {
constexpr std::size_t maxFileBytes = 1u << 20;
}

Result<RepositoryFile> Repositories::File(const Ctx& ctx, const std::string& repository, const std::string& ref,
                                          const std::string& path) const {
  auto body = repoCall(ctx, Client, repository,
                       [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                         return api.GetFileReader(c, owner, name, ref, path);
                       });
  if (!body) {
    if (!hasStatus(body.error(), 404)) return Fail(body.error());
    if (Error gone = missingRepository(ctx, Client, repository)) return Fail(gone);
    return RepositoryFile{};
  }
  // One byte past the limit tells a file that is too large from one that fits.
  auto read = transport::ReadAll(**body, maxFileBytes + 1);
  (void)(*body)->Close();
  if (!read) return Fail(read.error());
  if (read->size() > maxFileBytes) return Fail(errors::Format("{} is larger than 1 MiB", path));
  return RepositoryFile{std::move(*read), true};
}

}  // namespace vn::services
