// The artifacts of a run: listing and downloading their archives.
#include <fmt/format.h>

#include "internal/services/actions.h"
#include "internal/services/attachments.h"
#include "internal/services/lookups.h"
#include "internal/services/sdk.h"
#include "internal/transport/url.h"

namespace vn::services {

// The values are matched to the fields of Artifact by position, so their order here must follow
// the declaration there.
Artifact artifactFrom(const sdk::ActionsArtifact& a) {
  return Artifact{a.ID,
                  a.Name,
                  a.SizeInBytes,
                  a.URL,
                  a.Expired,
                  timestamp(a.CreatedAt),
                  timestamp(a.UpdatedAt),
                  timestamp(a.ExpiresAt)};
}

// Gets one page through instancePage, which is given the fetch below for the actual request.
// Errors from it are reworded to name the run.
Result<Page<Artifact>> Actions::Artifacts(const Ctx& ctx, std::int64_t run, std::int64_t size,
                                          std::int64_t page) const {
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  // Captures by reference, including owner and name, which point into parts; it is therefore
  // usable only while this call is running.
  PageFetch<Artifact> fetch = [&](std::int64_t s, std::int64_t p) -> Result<FetchedPage<Artifact>> {
    sdk::ListActionsArtifactsOptions opt;
    opt.List = listOptions(s, p);
    auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
      return api.Actions.ListRepoRunArtifacts(c, owner, name, run, opt);
    });
    if (a.Err) return Fail(a.Err);
    FetchedPage<Artifact> out;
    const auto& listed = a.Value.Artifacts;
    for (const auto& item : listed) out.Items.push_back(artifactFrom(item));
    out.Nulls = listed.Nulls;
    // The total stands in the answer's body, so the header is built from it. This comes last
    // because out.entries() needs the items and nulls already in place.
    out.Header = bodyCounted(a.Resp, a.Value.TotalCount, out.entries());
    return out;
  };
  auto got = instancePage<Artifact>(ctx, Client, size, page, fetch);
  if (!got) return Fail(repositoryItemError(ctx, Client, Repository, got.error(), "run", std::to_string(run)));
  // An empty page alone doesn't tell a run without artifacts from a run that can't be found.
  // Looking the run up settles it, and a failed lookup becomes the result.
  if (got->Items.empty()) {
    if (auto r = Run(ctx, run); !r) return Fail(r.error());
  }
  return got;
}

// Asks for 100 at a time through Artifacts, so the run lookup on an empty page applies here too.
Result<std::vector<Artifact>> Actions::AllArtifacts(const Ctx& ctx, std::int64_t run) const {
  return pagesInTurn<Artifact>([&](std::int64_t p) { return Artifacts(ctx, run, 100, p); });
}

// Hands back the archive as a body for the caller to read, not as bytes in memory.
Result<transport::BodyPtr> Actions::DownloadArtifact(const Ctx& ctx, std::int64_t artifact) const {
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  // Owner and name go into the path escaped, like every other path segment.
  const std::string path = fmt::format("repos/{}/{}/actions/artifacts/{}/zip", transport::PathEscape(owner),
                                       transport::PathEscape(name), artifact);
  auto body = downloadAPI(ctx, Client, path);
  if (!body)
    return Fail(repositoryItemError(ctx, Client, Repository, body.error(), "artifact", std::to_string(artifact)));
  return body;
}

}  // namespace vn::services
