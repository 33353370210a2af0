/*
 * Turns organisation operations into SDK calls, converts the replies into the service's own types
 * and classifies many of the errors by what was asked for. The larger part works out who is a
 * public member. Members hands over to publicMembers or withVisibility; these use the public list
 * where publicListExact vouches for it and otherwise probe each member through check. The methods
 * store nothing in the object, so each call asks the server afresh. Counts are read from response
 * headers of one-item listings.
 */
#include "internal/services/organizations.h"

#include <algorithm>
#include <limits>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/lookups.h"
#include "internal/services/sdk.h"

namespace vn::services {

namespace {

// One item is enough, because the total comes from the headers and the item itself is discarded.
sdk::ListOptions one() { return listOptions(1, 1); }

// The three one-item fetches of an organisation's counts.
TotalFetch membersFetch(std::string org) {
  // The organisation is captured by value, since the returned function outlives this parameter.
  return [org](const Ctx& c, sdk::Client& api) {
    return withoutValue(api.Organizations.ListOrgMembership(c, org, {one()}));
  };
}
TotalFetch teamsFetch(std::string org) {
  return
      [org](const Ctx& c, sdk::Client& api) { return withoutValue(api.Organizations.ListOrgTeams(c, org, {one()})); };
}
TotalFetch orgRepos(std::string org) {
  return [org](const Ctx& c, sdk::Client& api) { return withoutValue(api.Repositories.ListOrgRepos(c, org, {one()})); };
}

}  // namespace

Organization organizationFrom(const sdk::Organization& o) {
  Organization out;
  out.ID = o.ID;
  // An empty Name is replaced by the UserName, so the result has a name whenever either field is
  // set.
  out.Name = o.Name.empty() ? o.UserName : o.Name;
  out.FullName = o.FullName;
  out.Description = o.Description;
  out.Website = o.Website;
  out.Location = o.Location;
  out.Visibility = o.Visibility;
  out.RepoAdminChangeTeamAccess = o.RepoAdminChangeTeamAccess;
  return out;
}

// Reads a list's total from the response headers. A reply without a count is not an error: it
// gives a default ListTotal, which callers must tell apart from a known total of 0. The response
// and its HTTP part may each be null, in which case pageHints gets a null header.
Result<ListTotal> listTotal(const Ctx& ctx, const transport::Client& client, const TotalFetch& fetch) {
  auto a = call(ctx, client, fetch);
  if (a.Err) return Fail(a.Err);
  PageHints h = pageHints(a.Resp && a.Resp->HTTP ? &a.Resp->HTTP->header : nullptr);
  if (!h.counted) return ListTotal{};
  return ListTotal{h.total, true};
}

// Absent options become empty strings or false here, so a new organisation cannot tell "not given"
// from "given as empty". Edit passes the optionals on unchanged and keeps that difference.
sdk::CreateOrgOption createOrgOption(const OrganizationOptions& o) {
  sdk::CreateOrgOption body;
  body.Name = o.Name.value_or("");
  body.FullName = o.FullName.value_or("");
  body.Description = o.Description.value_or("");
  body.Website = o.Website.value_or("");
  body.Location = o.Location.value_or("");
  body.Visibility = o.Visibility.value_or("");
  body.RepoAdminChangeTeamAccess = o.RepoAdminChangeTeamAccess.value_or(false);
  return body;
}

Result<Page<Organization>> Organizations::List(const Ctx& ctx, bool mine, const std::string& user, std::int64_t size,
                                               std::int64_t page) const {
  auto p = callPage<sdk::Organization>(ctx, Client, size, page,
                                       [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& l) {
                                         // The order of the tests sets the precedence: mine wins
                                         // over a user name, and with neither all organisations
                                         // are listed.
                                         if (mine) return api.Organizations.ListMyOrgs(c, {l});
                                         if (!user.empty()) return api.Organizations.ListUserOrgs(c, user, {l});
                                         return api.Organizations.ListOrgs(c, {l});
                                       });
  if (!p) {
    // Only the listing that actually used the user name may blame the user. With mine set, a name
    // passed along played no part in the failure.
    if (!mine && !user.empty()) return Fail(Classify(p.error(), "user", text::Quote(user), ""));
    return Fail(p.error());
  }
  // The items change type, so the page is rebuilt and its paging details are copied across one by
  // one.
  Page<Organization> out;
  for (const auto& o : p->Items) {
    out.Items.push_back(organizationFrom(o));
  }
  out.More = p->More;
  out.Total = p->Total;
  out.Counted = p->Counted;
  out.Nulls = p->Nulls;
  return out;
}

Result<Organization> Organizations::View(const Ctx& ctx, const std::string& name) const {
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Organizations.GetOrg(c, name); });
  if (a.Err) return Fail(Classify(a.Err, "organization", text::Quote(name), ""));
  return organizationFrom(a.Value);
}

// Fetches the three counts at the same time. Fetch i writes only slot i, so the tasks need no
// lock, and the order of the fetches must match the order of the fields returned at the end.
Result<OrganizationSize> Organizations::Size(const Ctx& ctx, const std::string& name) const {
  const std::vector<TotalFetch> fetches{membersFetch(name), teamsFetch(name), orgRepos(name)};
  std::vector<std::optional<std::int64_t>> slots(fetches.size());
  // A count that cannot be read stays absent; only the context's end fails.
  (void)concurrently(ctx.ctx(), static_cast<std::int64_t>(fetches.size()), [&](std::int64_t i) -> Error {
    auto t = listTotal(ctx, Client, fetches[static_cast<std::size_t>(i)]);
    if (t && t->Known) slots[static_cast<std::size_t>(i)] = t->Total;
    return {};
  });
  // The tasks report no errors, so without this check a cancelled context would look like three
  // unreadable counts.
  if (ctx.ctx().Done()) return Fail(ctx.ctx().Err());
  return OrganizationSize{slots[0], slots[1], slots[2]};
}

// A count that cannot be read comes back as a default ListTotal, not as a failure. The context is
// checked first because its end also makes the fetch fail and would be hidden by that rule.
Result<ListTotal> Organizations::RepositoryCount(const Ctx& ctx, const std::string& name) const {
  auto t = listTotal(ctx, Client, orgRepos(name));
  if (ctx.ctx().Done()) return Fail(ctx.ctx().Err());
  if (!t) return ListTotal{};
  return *t;
}

Result<Organization> Organizations::Create(const Ctx& ctx, const OrganizationOptions& options) const {
  const sdk::CreateOrgOption body = createOrgOption(options);
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Organizations.CreateOrg(c, body); });
  // The organisation does not exist yet, so the error is tied to the requested name.
  if (a.Err) return Fail(Classify(a.Err, "name", text::Quote(options.Name.value_or("")), ""));
  return organizationFrom(a.Value);
}

Result<Organization> Organizations::Edit(const Ctx& ctx, const std::string& name,
                                         const OrganizationOptions& options) const {
  sdk::UpdateOrgOption body;
  body.FullName = options.FullName;
  body.Description = options.Description;
  body.Website = options.Website;
  body.Location = options.Location;
  body.Visibility = options.Visibility;
  body.RepoAdminChangeTeamAccess = options.RepoAdminChangeTeamAccess;
  auto a = call(ctx, Client,
                [&](const Ctx& c, sdk::Client& api) { return api.Organizations.UpdateOrg(c, name, body); });
  if (a.Err) return Fail(Classify(a.Err, "organization", text::Quote(name), ""));
  return organizationFrom(a.Value);
}

Error Organizations::Delete(const Ctx& ctx, const std::string& name) const {
  Error err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Organizations.DeleteOrg(c, name); });
  if (!err) return {};
  return Classify(err, "organization", text::Quote(name), "");
}

// Members -------------------------------------------------------------------

Result<Page<OrganizationMember>> Organizations::memberPage(const Ctx& ctx, const std::string& org, std::int64_t size,
                                                           std::int64_t page, bool onlyPublic) const {
  // Serves both the full and the public listing. Visibility stays unset here; callers that know it
  // or look it up fill it in.
  auto p = callPage<sdk::User>(ctx, Client, size, page, [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& l) {
    if (onlyPublic) return api.Organizations.ListPublicOrgMembership(c, org, {l});
    return api.Organizations.ListOrgMembership(c, org, {l});
  });
  if (!p) return Fail(Classify(p.error(), "organization", text::Quote(org), ""));
  Page<OrganizationMember> out;
  for (const auto& u : p->Items) {
    out.Items.push_back({u.ID, u.UserName, u.FullName, std::nullopt});
  }
  out.More = p->More;
  out.Total = p->Total;
  out.Counted = p->Counted;
  out.Nulls = p->Nulls;
  return out;
}

// Tells whether the public list holds public members only. Without a token or signer the answer is
// yes, with no request. For an administrator it is no, as the list then includes concealed
// members. If the account cannot be read the answer is also no, which leads to the slower but
// exact probes.
bool Organizations::publicListExact(const Ctx& ctx) const {
  if (Client.Token.empty() && !Client.Signer) return true;
  auto me = call(ctx, Client, [](const Ctx& c, sdk::Client& api) { return api.Users.GetMyUserInfo(c); });
  if (me.Err) return false;
  return !me.Value.IsAdmin;
}

// Collects the public members' IDs as long as that takes no more pages than probing count members
// one by one, and at most 100 pages. A result that is not Usable tells the caller to probe. A
// failing page is an error, not a reason to fall back.
Result<PublicIDs> Organizations::publicIDs(const Ctx& ctx, const std::string& org, std::int64_t count) const {
  if (count <= 0 || !publicListExact(ctx)) return PublicIDs{};
  PublicIDs out;
  const std::int64_t last = std::min<std::int64_t>(count, 100);
  for (std::int64_t page = 1; page <= last; ++page) {
    auto p = memberPage(ctx, org, 50, page, true);
    if (!p) return Fail(p.error());
    for (const auto& m : p->Items) out.IDs.insert(m.ID);
    // Only a list read to its end is usable, because a missing ID is later taken to mean
    // concealed.
    if (!p->More) {
      out.Usable = true;
      return out;
    }
    // A total too large to count pages of is no total.
    constexpr std::int64_t maxCountable = std::numeric_limits<std::int64_t>::max() - 49;
    // The division rounds up to pages of 50. With 30 members to check and a total of 2000, (2000 +
    // 49) / 50 is 40 pages, more than 30 probes, so the list is given up after its first page. The
    // bound on Total keeps the addition of 49 from overflowing.
    if (p->Counted && p->Total <= maxCountable && (p->Total + 49) / 50 > count) return PublicIDs{};
  }
  // The page limit was reached with more to come, so the partial set is dropped.
  return PublicIDs{};
}

// Returns the members in their given order, with Public[i] belonging to Members[i]. An empty input
// needs no request, as publicIDs stops at a count of zero.
Result<Visibilities> Organizations::withVisibility(const Ctx& ctx, const std::string& org,
                                                   const std::vector<OrganizationMember>& members) const {
  auto ids = publicIDs(ctx, org, static_cast<std::int64_t>(members.size()));
  if (!ids) return Fail(ids.error());
  Visibilities out;
  out.Members = members;
  out.Public.assign(members.size(), false);
  if (ids->Usable) {
    for (std::size_t i = 0; i < members.size(); ++i) out.Public[i] = ids->IDs.contains(members[i].ID);
  } else {
    // The tasks write their flags concurrently. Elements of a vector<char> are separate objects,
    // whereas a vector<bool> may pack neighbours into one word, and writing those at the same time
    // would be a data race.
    std::vector<char> flags(members.size(), 0);
    Error err = concurrently(ctx.ctx(), static_cast<std::int64_t>(members.size()), [&](std::int64_t i) -> Error {
      auto yes = IsPublicMember(ctx, org, members[static_cast<std::size_t>(i)].Username);
      // One failed probe fails the whole call, since guessing a visibility could present a
      // concealed member wrongly.
      if (!yes) return yes.error();
      flags[static_cast<std::size_t>(i)] = *yes ? 1 : 0;
      return {};
    });
    if (err) return Fail(err);
    for (std::size_t i = 0; i < members.size(); ++i) out.Public[i] = flags[i] != 0;
  }
  for (std::size_t i = 0; i < members.size(); ++i) out.Members[i].Visibility = out.Public[i] ? "public" : "concealed";
  return out;
}

Result<Page<OrganizationMember>> Organizations::Members(const Ctx& ctx, const std::string& org, bool onlyPublic,
                                                        bool visibility, std::int64_t size, std::int64_t page) const {
  if (onlyPublic) return publicMembers(ctx, org, size, page);
  auto p = memberPage(ctx, org, size, page, false);
  // This returns both a failed page and a page for which no visibility was wanted. The lookup can
  // cost one request per member, so it runs only on demand.
  if (!p || !visibility) return p;
  auto v = withVisibility(ctx, org, p->Items);
  if (!v) return Fail(v.error());
  // Only the items are replaced; the same members come back in the same order, so the paging
  // details still fit.
  p->Items = std::move(v->Members);
  return p;
}

Result<Page<OrganizationMember>> Organizations::publicMembers(const Ctx& ctx, const std::string& org, std::int64_t size,
                                                              std::int64_t page) const {
  // On an exact list the server's own paging can be used directly, and each entry is public by
  // definition.
  if (publicListExact(ctx)) {
    auto p = memberPage(ctx, org, size, page, true);
    if (!p) return p;
    for (auto& m : p->Items) m.Visibility = "public";
    return p;
  }
  // The list holds every membership: keep those a probe finds public.
  const std::int64_t start = size * (page - 1), enough = size * page;
  std::vector<OrganizationMember> collected;
  bool lastMore = false;
  // Public members can only be counted by filtering from the start. For size 10 and page 2, start
  // is 10 and enough is 20, so collecting goes on until there are more than 20: the 21st proves
  // that another page exists. Twenty pages of 50 bound the work to 1000 memberships.
  for (std::int64_t p = 1; p <= 20 && static_cast<std::int64_t>(collected.size()) <= enough; ++p) {
    auto listed = memberPage(ctx, org, 50, p, true);
    if (!listed) return Fail(listed.error());
    auto v = withVisibility(ctx, org, listed->Items);
    if (!v) return Fail(v.error());
    for (std::size_t i = 0; i < v->Members.size(); ++i) {
      if (v->Public[i]) collected.push_back(std::move(v->Members[i]));
    }
    lastMore = listed->More;
    if (!lastMore) break;
  }
  const std::int64_t n = static_cast<std::int64_t>(collected.size());
  // Both ends are clamped to what was collected. With 14 found and size 10, page 2 covers 10 to
  // 14, and page 3 starts at 20, is clamped to 14 and comes out empty.
  const std::int64_t lo = std::min(start, n), hi = std::min(n, lo + size);
  Page<OrganizationMember> out;
  out.Items.assign(collected.begin() + lo, collected.begin() + hi);
  // More also holds when the listing itself had further pages at the point where collecting
  // stopped. Total and Counted keep their defaults, as the server's total would include concealed
  // members.
  out.More = lastMore || n > enough;
  return out;
}

// Turns a probe's status into an answer: success is true, a 404 is normally false, a 303 is a
// refusal and anything else stays an error.
Result<bool> Organizations::check(const Ctx& ctx, const std::string& org, const std::string& username,
                                  const MembershipProbe& probe) const {
  // Redirects are switched off so that a 303 arrives here as a status instead of being followed to
  // another endpoint, whose answer would be mistaken for the probe's.
  Error err = doCall(transport::WithoutRedirects(ctx), Client, probe);
  if (!err) return true;
  const transport::APIError* a = apiError(err);
  if (a != nullptr && a->Status == 303) {
    const std::string x = org.empty() ? "the organization" : org;
    // The refusal is built as a new 403 error with the details of the 303 copied over, so callers
    // that look at the status see a denied request. The original error is left as it was.
    auto refused = std::make_shared<transport::APIError>();
    refused->Status = 403;
    refused->Method = a->Method;
    refused->Endpoint = a->Endpoint;
    refused->ServerMessage = a->ServerMessage;
    refused->Instance = a->Instance;
    return Fail(Error::Make<RefusedError>("checking memberships of " + x + " requires membership of " + x,
                                          transport::AsError(std::move(refused))));
  }
  // A null pointer means that the error is no API reply, such as a failed connection; it must not
  // be read as "not a member".
  if (a == nullptr || a->Status != 404) return Fail(err);
  Error classified = Classify(err, "", "", "");
  // A 404 that names the user as missing is an error, because "no" would suggest that the account
  // exists.
  if (auto* nf = errors::As<NotFoundError>(classified); nf != nullptr && nf->Kind == "user") return Fail(classified);
  // IsMember and IsPublicMember pass an empty name and get a plain false here, without a further
  // lookup.
  if (username.empty()) return false;
  if (Error missing = userExists(ctx, Client, username)) return Fail(missing);
  return false;
}

// A false from check may hide a missing organisation or user. Only then are both looked up, the
// organisation first, so it is the one reported when neither exists. A true or an error is
// returned without these extra requests.
Result<bool> Organizations::IsMember(const Ctx& ctx, const std::string& org, const std::string& username) const {
  auto yes = check(ctx, org, "", [&](const Ctx& c, sdk::Client& api) {
    return withoutValue(api.Organizations.CheckOrgMembership(c, org, username));
  });
  if (!yes || *yes) return yes;
  if (auto v = View(ctx, org); !v) return Fail(v.error());
  if (Error missing = userExists(ctx, Client, username)) return Fail(missing);
  return false;
}

// Leaves out the lookups that IsMember makes, as withVisibility calls this once per listed member.
// A false can therefore also stand for an organisation that was not found.
Result<bool> Organizations::IsPublicMember(const Ctx& ctx, const std::string& org, const std::string& username) const {
  return check(ctx, org, "", [&](const Ctx& c, sdk::Client& api) {
    return withoutValue(api.Organizations.CheckPublicOrgMembership(c, org, username));
  });
}

Error Organizations::SetMemberPublic(const Ctx& ctx, const std::string& org, const std::string& username,
                                     bool makePublic) const {
  // The error is returned as doCall gave it, without Classify; a 404 here could concern the
  // organisation or the user.
  return doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return api.Organizations.SetPublicOrgMembership(c, org, username, makePublic);
  });
}

Error Organizations::RemoveMember(const Ctx& ctx, const std::string& org, const std::string& username) const {
  return doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return api.Organizations.DeleteOrgMembership(c, org, username);
  });
}

// Goes from the broadest right to the narrowest and stops at the first answer: administrators and
// owners may grant access outright. Others need both the organisation's RepoAdminChangeTeamAccess
// setting and membership of the team.
Result<bool> Organizations::CanGrantTeamAccess(const Ctx& ctx, const std::string& org, std::int64_t teamID) const {
  auto me = call(ctx, Client, [](const Ctx& c, sdk::Client& api) { return api.Users.GetMyUserInfo(c); });
  if (me.Err) return Fail(me.Err);
  if (me.Value.IsAdmin) return true;
  const std::string login = me.Value.UserName;
  auto perms = call(ctx, Client,
                    [&](const Ctx& c, sdk::Client& api) { return api.Organizations.GetOrgPermissions(c, org, login); });
  if (perms.Err) return Fail(Classify(perms.Err, "organization", text::Quote(org), ""));
  if (perms.Value.IsOwner) return true;
  auto o = View(ctx, org);
  if (!o) return Fail(o.error());
  // With the setting off, team membership cannot change the answer, so that request is saved.
  if (!o->RepoAdminChangeTeamAccess) return false;
  Error err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
    return withoutValue(api.Organizations.GetTeamMember(c, teamID, login));
  });
  if (!err) return true;
  // Not being in the team (404) and not being allowed to look (403) both count as no. Other
  // failures leave the question open and are returned as errors.
  if (hasStatus(err, 404) || hasStatus(err, 403)) return false;
  return Fail(err);
}

}  // namespace vn::services
