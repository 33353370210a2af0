/*
 * Reads repositories and their contents over the forge's API and turns the answers into the
 * service's own records, with failures returned inside the Result. Requests about one repository
 * go through repoCall, account lookups through call, and listings through callPage. ListPage first
 * picks one endpoint, wraps it in a page function that converts the items, and then either runs it
 * once or hands it to filteredPage together with the filter test. Search instead sends its filters
 * to the server. Both resolve an owner's name with ownerID before they list anything.
 */
#include "internal/services/repositories.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/lookups.h"
#include "internal/services/name_or_id.h"
#include "internal/services/records/repository.h"
#include "internal/services/sdk.h"
#include "internal/settings/addresses.h"

namespace vn::services {

namespace {

// Keeps the order and yields one record per item, so the page counters that ListPage and Search
// copy beside the result still fit it.
std::vector<Repository> converted(const std::vector<sdk::Repository>& list) {
  std::vector<Repository> out;
  out.reserve(list.size());
  for (const auto& r : list) {
    out.push_back(repositoryFrom(r));
  }
  return out;
}

using ListSource =
    std::function<sdk::Answer<std::vector<sdk::Repository>>(const Ctx&, sdk::Client&, const sdk::ListOptions&)>;

}  // namespace

// A lower rank is preferred. Case is folded first, so "ReadMe.MD" ranks 0. The exact names must be
// tested before the prefix, because "readme.md" also starts with "readme." and would otherwise
// rank 4. The prefix includes the dot: "readme.rst" ranks 4, while "readme-old.md" gets -1.
int readmeRank(std::string_view name) {
  const std::string n = text::ToLower(name);
  if (n == "readme.md") return 0;
  if (n == "readme.markdown") return 1;
  if (n == "readme.txt") return 2;
  if (n == "readme") return 3;
  if (n.starts_with("readme.")) return 4;
  return -1;
}

Repository repositoryFrom(const sdk::Repository& r) {
  Repository out;
  out.ActionsEnabled = r.HasActions;
  out.Website = r.Website;
  out.ID = r.ID;
  out.Name = r.Name;
  out.FullName = r.FullName;
  out.Description = r.Description;
  out.URL = r.HTMLURL;
  out.Private = r.Private;
  out.Internal = r.Internal;
  out.DefaultBranch = r.DefaultBranch;
  out.CloneURL = r.CloneURL;
  out.SSHURL = r.SSHURL;
  out.Archived = r.Archived;
  out.Template = r.Template;
  out.Fork = r.Fork;
  out.Mirror = r.Mirror;
  out.Empty = r.Empty;
  out.Stars = r.Stars;
  out.Forks = r.Forks;
  out.OpenIssues = r.OpenIssues;
  out.OpenPulls = r.OpenPulls;
  // A list without items is an empty list, never null.
  out.Topics = r.Topics;
  out.Language = r.Language;
  out.UpdatedAt = timestamp(r.Updated);
  // The parent is converted by the same function, so a chain of parents is followed until a
  // repository has none.
  if (r.Parent) out.Parent = std::make_shared<Repository>(repositoryFrom(*r.Parent));
  out.OriginalURL = r.OriginalURL;
  // Source stays unset when nothing is left of the URL, so a reader can tell "no source" from a
  // value. OriginalURL keeps the server's text unchanged.
  if (std::string source = settings::WithoutCredentials(r.OriginalURL); !source.empty()) out.Source = source;
  if (!r.MirrorInterval.empty()) out.MirrorInterval = r.MirrorInterval;
  return out;
}

Result<Repository> Repositories::View(const Ctx& ctx, const std::string& repository) const {
  auto r = get(ctx, repository);
  if (!r) return Fail(r.error());
  return repositoryFrom(*r);
}

// Lists the root, looks for the best candidate directory by directory, then fetches that one file.
// Finding none is a success with an empty Path, so callers must check Path and not just the error.
Result<ReadmeFile> Repositories::Readme(const Ctx& ctx, const std::string& repository, const std::string& ref) const {
  auto list = [&](const std::string& dir) {
    return repoCall(ctx, Client, repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Repositories.ListContents(c, owner, name, ref, dir);
                    });
  };
  auto root = list("");
  if (!root) {
    const Error& err = root.error();
    // With a ref given, a 404 is reported as a missing branch, so this test has to come before the
    // next one, which turns a 404 into "no README". A 403 gives the empty result with or without a
    // ref.
    if (hasStatus(err, 404) && !ref.empty()) return Fail(notFound("branch", text::Quote(ref), repository, err));
    if (hasStatus(err, 404) || hasStatus(err, 403)) return ReadmeFile{};
    return Fail(err);
  }
  // Only entries of type "file" count, so a directory called "readme" is passed over. The strict
  // comparison keeps the first of equals: of "readme.rst" and "readme.adoc", both rank 4, the one
  // listed earlier wins. The pointer refers into `entries`, which must outlive it.
  auto best = [](const std::vector<sdk::ContentsResponse>& entries) -> const sdk::ContentsResponse* {
    const sdk::ContentsResponse* found = nullptr;
    int rank = -1;
    for (const auto& e : entries) {
      if (e.Type != "file") continue;
      int r = readmeRank(e.Name);
      if (r >= 0 && (found == nullptr || r < rank)) {
        found = &e;
        rank = r;
      }
    }
    return found;
  };
  // The directory outweighs the rank, as the search stops at the first one with a hit:
  // ".github/readme.txt" is chosen over "README.md" in the root, which is the empty entry.
  static constexpr std::array<std::string_view, 4> dirs{".vorna", ".github", "", "docs"};
  std::string path;
  for (std::string_view dir : dirs) {
    const sdk::ContentsResponse* hit = nullptr;
    // Declared outside the branch because `hit` may point into it until the path is built.
    Result<std::vector<sdk::ContentsResponse>> sub = std::vector<sdk::ContentsResponse>{};
    if (dir.empty()) {
      hit = best(*root);
    } else {
      // The root listing already shows which directories exist, so an absent one costs no request.
      // The comparison is case-sensitive: "Docs" does not match "docs".
      bool present = std::any_of(root->begin(), root->end(),
                                 [&](const sdk::ContentsResponse& e) { return e.Type == "dir" && e.Name == dir; });
      if (!present) continue;
      sub = list(std::string(dir));
      // A listing that fails ends the whole search; the remaining directories are not tried.
      if (!sub) return Fail(sub.error());
      hit = best(*sub);
    }
    if (hit != nullptr) {
      path = dir.empty() ? hit->Name : std::string(dir) + "/" + hit->Name;
      break;
    }
  }
  if (path.empty()) return ReadmeFile{};
  auto text = repoCall(ctx, Client, repository,
                       [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                         return api.Repositories.GetFile(c, owner, name, ref, path);
                       });
  if (!text) return Fail(text.error());
  return ReadmeFile{path, std::move(*text)};
}

Result<std::vector<Assignee>> Repositories::Assignees(const Ctx& ctx, const std::string& repository) const {
  auto r = repoCall(ctx, Client, repository,
                    [](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Repositories.GetAssignees(c, owner, name);
                    });
  if (!r) return Fail(r.error());
  std::vector<Assignee> out;
  for (const auto& u : *r) {
    out.push_back({u.UserName, u.FullName});
  }
  return out;
}

// The same request as Assignees, reduced to the usernames.
Result<std::vector<std::string>> Repositories::assignees(const Ctx& ctx, const std::string& repository) const {
  auto r = Assignees(ctx, repository);
  if (!r) return Fail(r.error());
  std::vector<std::string> out;
  out.reserve(r->size());
  for (auto& a : *r) out.push_back(std::move(a.Username));
  return out;
}

Result<std::vector<std::string>> Repositories::Tags(const Ctx& ctx, const std::string& repository, std::int64_t size,
                                                    std::int64_t page) const {
  auto r = repoCall(ctx, Client, repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      sdk::ListRepoTagsOptions opt;
                      opt.List = listOptions(size, page);
                      return api.Repositories.ListRepoTags(c, owner, name, opt);
                    });
  if (!r) return Fail(r.error());
  std::vector<std::string> out;
  for (auto& t : *r) {
    // Entries with neither name nor ID are dropped, so the result can be shorter than the page the
    // server sent.
    if (t.Name.empty() && t.ID.empty()) continue;
    out.push_back(std::move(t.Name));
  }
  return out;
}

Result<std::string> Repositories::Commit(const Ctx& ctx, const std::string& repository, const std::string& ref) const {
  auto r = repoCall(ctx, Client, repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Repositories.GetSingleCommit(c, owner, name, ref);
                    });
  if (!r) {
    // A repository name that does not split into its parts keeps the error as it came; for the
    // others repositoryItemError words it around the ref.
    if (!splitRepository(repository)) return Fail(r.error());
    return Fail(repositoryItemError(ctx, Client, repository, r.error(), "ref", text::Quote(ref)));
  }
  // An answer without a SHA counts as malformed, so a successful result is never an empty string.
  if (r->Meta.SHA.empty()) return Fail(ErrInvalidJSON);
  return r->Meta.SHA;
}

// Listing and search --------------------------------------------------------

Result<OwnerKind> Repositories::ownerID(const Ctx& ctx, const std::string& name) const {
  // Organisations are tried first. Only a lookup that succeeds without finding one goes on to the
  // user request; a failed lookup is returned at once.
  auto org = organization(ctx, Client, name);
  if (!org) return Fail(org.error());
  if (org->Found) return OwnerKind{org->ID, true};
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Users.GetUserInfo(c, name); });
  if (a.Err) return Fail(Classify(a.Err, "user", text::Quote(name), ""));
  return OwnerKind{a.Value.ID, false};
}

// Must name every field that keeps() tests: ListPage calls keeps() only when this is true, so a
// filter left out here would be ignored when set alone. Archived counts even when it holds false.
bool RepositoryListOptions::filtered() const {
  return !Kind.empty() || !Visibility.empty() || Archived.has_value() || !Topics.empty() || !Language.empty();
}

// All the filters that are set must pass. A Kind or Visibility outside the values tested here
// excludes nothing.
bool RepositoryListOptions::keeps(const Repository& r) const {
  if (Kind == "fork" && !r.Fork) return false;
  if (Kind == "mirror" && !r.Mirror) return false;
  if (Kind == "source" && (r.Fork || r.Mirror)) return false;
  if (Visibility == "public" && (r.Private || r.Internal)) return false;
  if (Visibility == "internal" && !r.Internal) return false;
  if (Visibility == "private" && !r.Private) return false;
  if (Archived && r.Archived != *Archived) return false;
  if (!Language.empty() && !foldEqual(r.Language, Language)) return false;
  for (const auto& want : Topics) {
    // Missing topics count as an empty list, so any wanted topic then fails. Each wanted topic
    // must be present, ignoring case: wanting "cli" and "Go" rejects a repository that has only
    // "go".
    const auto& have = r.Topics ? *r.Topics : std::vector<std::string>{};
    if (std::none_of(have.begin(), have.end(), [&](const std::string& t) { return foldEqual(t, want); })) {
      return false;
    }
  }
  return true;
}

// Takes the same filters and paging as ListPage, but drops the page's counters and its More flag.
Result<std::vector<std::pair<std::string, std::string>>> Repositories::Names(
    const Ctx& ctx, const RepositoryListOptions& options) const {
  auto page = ListPage(ctx, options);
  if (!page) return Fail(page.error());
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(page->Items.size());
  for (auto& r : page->Items) out.emplace_back(std::move(r.FullName), std::move(r.Description));
  return out;
}

Result<Page<Repository>> Repositories::ListPage(const Ctx& ctx, const RepositoryListOptions& o) const {
  // A filtered listing needs a limit and a page of at least 1, and fails here before any request.
  // Without filters the values are passed on as given.
  if (o.filtered() && (o.Limit < 1 || o.Page < 1)) return Fail(nonPositivePage());
  ListSource source;
  if (!o.Owner.empty()) {
    auto owner = ownerID(ctx, o.Owner);
    if (!owner) return Fail(owner.error());
    // The lambdas below capture this copy by value, because `source` runs after the block has
    // ended and a reference to the local would dangle. Owner takes precedence over Starred, and
    // Starred over Watched.
    const std::string name = o.Owner;
    if (owner->Organization) {
      source = [name](const Ctx& c, sdk::Client& api, const sdk::ListOptions& l) {
        return api.Repositories.ListOrgRepos(c, name, {l});
      };
    } else {
      source = [name](const Ctx& c, sdk::Client& api, const sdk::ListOptions& l) {
        return api.Repositories.ListUserRepos(c, name, {l});
      };
    }
  } else if (o.Starred) {
    source = [](const Ctx& c, sdk::Client& api, const sdk::ListOptions& l) {
      return api.Repositories.ListMyStarredRepos(c, l);
    };
  } else if (o.Watched) {
    source = [](const Ctx& c, sdk::Client& api, const sdk::ListOptions& l) {
      return api.Repositories.ListMyWatchedRepos(c, l);
    };
  } else {
    source = [](const Ctx& c, sdk::Client& api, const sdk::ListOptions& l) {
      return api.Repositories.ListMyRepos(c, {l});
    };
  }
  // Size and page are parameters rather than o.Limit and o.Page, so that filteredPage can choose
  // which server pages it asks for. The captures are references, so this function must not outlive
  // the call.
  PageFunc<Repository> pages = [&](std::int64_t size, std::int64_t page) -> Result<Page<Repository>> {
    auto p = callPage<sdk::Repository>(ctx, Client, size, page, source);
    if (!p) return Fail(p.error());
    Page<Repository> out;
    out.Items = converted(p->Items);
    out.More = p->More;
    out.Total = p->Total;
    out.Counted = p->Counted;
    out.Nulls = p->Nulls;
    return out;
  };
  if (!o.filtered()) return pages(o.Limit, o.Page);
  return filteredPage<Repository>(o.Limit, o.Page, pages, [&](const Repository& r) { return o.keeps(r); });
}

Result<Page<Repository>> Repositories::Search(const Ctx& ctx, const RepositorySearchOptions& o) const {
  sdk::SearchRepoOptions opt;
  opt.KeywordInDescription = true;
  opt.Keyword = o.Query;
  opt.KeywordIsTopic = o.Topic;
  opt.IsPrivate = o.Private;
  opt.IsArchived = o.Archived;
  opt.Type = o.Kind;
  // Order is sent only along with a Sort; on its own it is dropped.
  if (!o.Sort.empty()) {
    opt.Sort = o.Sort;
    opt.Order = o.Order;
  }
  if (!o.Owner.empty()) {
    auto owner = ownerID(ctx, o.Owner);
    // An owner that cannot be resolved fails the search instead of widening it to all owners.
    if (!owner) return Fail(owner.error());
    opt.OwnerID = owner->ID;
  }
  // Without a chosen sort, the acting account's ID goes along as the owner to prioritise. If that
  // lookup fails, the search simply runs without it.
  if (o.Sort.empty()) {
    auto me = call(ctx, Client, [](const Ctx& c, sdk::Client& api) { return api.Users.GetMyUserInfo(c); });
    if (!me.Err) opt.PrioritizedByOwnerID = me.Value.ID;
  }
  auto p = callPage<sdk::Repository>(ctx, Client, o.Limit, o.Page,
                                     [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& l) {
                                       // Each request works on its own copy, so the paging set
                                       // here leaves the shared options untouched.
                                       sdk::SearchRepoOptions page = opt;
                                       page.List = l;
                                       return api.Repositories.SearchRepos(c, page);
                                     });
  if (!p) return Fail(p.error());
  Page<Repository> out;
  out.Items = converted(p->Items);
  out.More = p->More;
  out.Total = p->Total;
  out.Counted = p->Counted;
  out.Nulls = p->Nulls;
  return out;
}

}  // namespace vn::services
