/*
 * Sends requests by path through the transport client and decodes the answers itself, for data
 * that sdk::Issue doesn't carry. viewRaw does the reading, and two methods build on it, one
 * keeping the open projects and the other the pin state. rebaseBranch stands apart and reports
 * only success or an error.
 */
#include "internal/services/raw.h"

#include <fmt/format.h>

#include "internal/services/attachments.h"
#include "internal/services/convert.h"
#include "internal/services/issues.h"
#include "internal/services/lookups.h"
#include "internal/services/pulls.h"
#include "internal/services/sdk.h"

namespace vn::services {

Result<rawIssue> Issues::viewRaw(const Ctx& ctx, std::int64_t number) const {
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  auto resp = Client.Do(
      ctx, "GET",
      fmt::format("repos/{}/{}/issues/{}", transport::PathEscape(owner), transport::PathEscape(name), number));
  if (!resp) return Fail(issueError(ctx, Client, Repository, Pulls, resp.error(), number));
  auto& r = **resp;
  // Read to the end and closed before the result is checked, so a failed read leaves no open body.
  auto text = transport::ReadAll(*r.body);
  (void)r.body->Close();
  if (!text) return Fail(decodeError(ctx, &r, text.error(), {}));
  rawIssue out;
  rawIssueExtra extra;
  // The same text is decoded twice, once for the issue and once for the extra keys; either failure
  // fails the read.
  if (auto err = data::FromJSON(*text, out.Issue)) return Fail(decodeError(ctx, &r, {}, err));
  if (auto err = data::FromJSON(*text, extra)) return Fail(decodeError(ctx, &r, {}, err));
  out.PinOrder = extra.PinOrder;
  out.Projects = std::move(extra.Projects);
  return out;
}

Result<std::pair<std::vector<std::int64_t>, Issue>> Issues::viewOnProjects(const Ctx& ctx, std::int64_t number) const {
  auto raw = viewRaw(ctx, number);
  if (!raw) return Fail(raw.error());
  std::vector<std::int64_t> open;
  for (const auto& p : raw->Projects) {
    // An empty list can mean no projects or only closed ones.
    if (!p.IsClosed) open.push_back(p.ID);
  }
  return std::make_pair(std::move(open), discussionFrom(std::move(raw->Issue)));
}

Result<Issue> Issues::ViewPinned(const Ctx& ctx, std::int64_t number) const {
  auto raw = viewRaw(ctx, number);
  if (!raw) return Fail(raw.error());
  Issue out = discussionFrom(std::move(raw->Issue));
  // Position 0 means not pinned; 2 means pinned.
  out.Pinned = raw->PinOrder > 0;
  return out;
}

Error Pulls::rebaseBranch(const Ctx& ctx, std::int64_t number) const {
  auto parts = splitRepository(Repository);
  if (!parts) return parts.error();
  const auto& [owner, name] = *parts;
  auto resp = Client.Do(ctx, "POST",
                        fmt::format("repos/{}/{}/pulls/{}/update?style=rebase", transport::PathEscape(owner),
                                    transport::PathEscape(name), number));
  if (!resp) return resp.error();
  auto& r = **resp;
  // The content is dropped, but a body that breaks off midway still has to count as a failure.
  auto drained = transport::ReadAll(*r.body);
  (void)r.body->Close();
  if (!drained) return transport::ResponseError(ctx, &r, drained.error());
  return {};
}

}  // namespace vn::services
