/*
 * Lists, reads, creates, edits and deletes a repository's releases and their assets. Most methods
 * pass a lambda to repoCall or repoDo, which supply the API client, owner and name, and then
 * convert the answer with releaseFrom or releaseAssetFrom. Failures are mostly reworded to name
 * the thing that was missing, be it the repository, the release, the tag or the target. A listing
 * in the server's order reads one page, while a sorted one first reads them all through the same
 * ListPage.
 */
#include "internal/services/releases.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>

#include "internal/platform/data/time.h"
#include "internal/platform/text/text.h"
#include "internal/services/attachments.h"
#include "internal/services/errors.h"
#include "internal/services/lookups.h"
#include "internal/services/patterns.h"
#include "internal/services/sdk.h"

namespace vn::services {

// A draft falls back to its creation time even if it has a publication time. With neither time the
// result is empty, which whenTime turns into the zero time, so such a release sorts first in
// ascending order.
std::string Release::When() const {
  if (PublishedAt && !Draft) return *PublishedAt;
  if (CreatedAt) return *CreatedAt;
  return "";
}

ReleaseAsset releaseAssetFrom(const sdk::Attachment& a) {
  // Shares the attachment conversion and then moves the strings out of the local copy.
  IssueAttachment i = assetFrom(a);
  return ReleaseAsset{i.ID, std::move(i.Name), i.Size, std::move(i.URL), std::move(i.CreatedAt), i.DownloadCount};
}

Release releaseFrom(const sdk::Release& r) {
  Release out;
  out.ID = r.ID;
  out.Tag = r.TagName;
  out.Target = r.Target;
  out.Title = r.Title;
  out.Body = r.Note;
  out.URL = r.HTMLURL;
  out.Draft = r.IsDraft;
  out.Prerelease = r.IsPrerelease;
  // The publisher may be null; the author is then left empty.
  if (r.Publisher) out.Author = r.Publisher->UserName;
  for (const auto& a : r.Attachments) {
    out.Assets.push_back(releaseAssetFrom(a));
  }
  out.CreatedAt = timestamp(r.CreatedAt);
  out.PublishedAt = timestamp(r.PublishedAt);
  return out;
}

namespace {

// An unreadable time is the zero time, before every other.
data::Time whenTime(const Release& r) { return data::ParseTime(r.When()); }

}  // namespace

Result<Page<Release>> Releases::ListPage(const Ctx& ctx, std::int64_t limit, std::int64_t page,
                                         const ReleaseListOptions& opt) const {
  // listSorted calls back into this method with the order cleared, so this test is also what ends
  // the recursion.
  if (!opt.Order.empty()) return listSorted(ctx, limit, page, opt);
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  auto got = callPage<sdk::Release>(ctx, Client, limit, page,
                                    [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& lo) {
                                      sdk::ListReleasesOptions ro;
                                      ro.List = lo;
                                      // Set only to exclude. Left unset, the filter lets drafts
                                      // and finished releases through alike, whereas false asks
                                      // for those that aren't drafts.
                                      if (opt.ExcludeDrafts) ro.IsDraft = false;
                                      if (opt.ExcludePrereleases) ro.IsPreRelease = false;
                                      return api.Releases.ListReleases(c, owner, name, ro);
                                    });
  if (!got) return Fail(Classify(got.error(), "repository", Repository, ""));
  Page<Release> out;
  // The paging facts come from the answer as they are, since converting the items neither adds nor
  // drops any.
  out.More = got->More;
  out.Total = got->Total;
  out.Counted = got->Counted;
  out.Nulls = got->Nulls;
  out.Items.reserve(got->Items.size());
  for (const auto& r : got->Items) {
    out.Items.push_back(releaseFrom(r));
  }
  return out;
}

Result<Page<Release>> Releases::listSorted(const Ctx& ctx, std::int64_t limit, std::int64_t page,
                                           const ReleaseListOptions& opt) const {
  // Checked before the first request, because the page is cut only after every release has been
  // read.
  if (limit < 1 || page < 1) return Fail(nonPositivePage());
  ReleaseListOptions plain = opt;
  // Without this, ListPage would come straight back here and never end. The draft and prerelease
  // filters stay in the copy.
  plain.Order.clear();
  // Any release may belong on the first sorted page, so all of them are read, 100 at a time.
  auto all = listEvery<Release>(ctx.ctx(), 100,
                                [&](std::int64_t size, std::int64_t p) { return ListPage(ctx, size, p, plain); });
  if (!all) return Fail(all.error());
  // Sorts pairs of time and index, so each time is parsed once and no release is moved during the
  // sort.
  std::vector<std::pair<data::Time, std::size_t>> keys;
  keys.reserve(all->size());
  for (std::size_t i = 0; i < all->size(); ++i) keys.emplace_back(whenTime((*all)[i]), i);
  // Equal times are ordered by ID, which makes the order the same on every call and keeps pages
  // from overlapping. Releases 4 and 9 with the same time come as 4, 9, and after the reversal as
  // 9, 4.
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (!a.first.Equal(b.first)) return a.first.Before(b.first);
    return (*all)[a.second].ID < (*all)[b.second].ID;
  });
  // Any other order that isn't empty sorts ascending.
  if (opt.Order == "desc") std::reverse(keys.begin(), keys.end());
  std::vector<Release> sorted;
  sorted.reserve(keys.size());
  // Each index occurs once in keys, so no release is moved from twice; the entries of all are
  // spent after this loop.
  for (const auto& k : keys) sorted.push_back(std::move((*all)[k.second]));
  return PageOf(sorted, limit, page);
}

Result<Release> Releases::View(const Ctx& ctx, const std::string& tag) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Releases.GetReleaseByTag(c, owner, name, tag);
                    });
  if (!r) return Fail(repositoryItemError(ctx, Client, Repository, r.error(), "release", tag));
  return releaseFrom(*r);
}

Result<Release> Releases::Latest(const Ctx& ctx) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Releases.GetLatestRelease(c, owner, name);
                    });
  if (!r) return Fail(repositoryItemError(ctx, Client, Repository, r.error(), "latest release", ""));
  return releaseFrom(*r);
}

Result<transport::BodyPtr> Releases::Archive(const Ctx& ctx, const std::string& ref, const std::string& format) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      // The format comes without its dot, so zip is requested as .zip.
                      return api.Repositories.GetArchiveReader(c, owner, name, ref, "." + format);
                    });
  if (!r) return Fail(Classify(r.error(), "ref", ref, Repository));
  // The body is handed over unread; reading and closing it is up to the caller.
  return *r;
}

Error Releases::refCheck(const Ctx& ctx, const std::string& ref) const {
  return requireRef(ctx, Client, Repository, ref, "target");
}

Result<Release> Releases::Create(const Ctx& ctx, const ReleaseOptions& opt) const {
  const std::string target = opt.Target.value_or("");
  // Only a draft has its target looked up beforehand. For a release published at once, the
  // server's own 404 about the target is recognised below.
  if (!target.empty() && opt.Draft.value_or(false)) {
    if (Error err = refCheck(ctx, target)) return Fail(err);
  }
  sdk::CreateReleaseOption body;
  body.TagName = opt.Tag.value_or("");
  body.Target = target;
  body.Title = opt.Title.value_or("");
  body.Note = opt.Body.value_or("");
  body.IsDraft = opt.Draft.value_or(false);
  body.IsPrerelease = opt.Prerelease.value_or(false);
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Releases.CreateRelease(c, owner, name, body);
                    });
  if (r) return releaseFrom(*r);
  const Error& err = r.error();
  if (const auto* a = apiError(err)) {
    // Has to come before the plain 404 further down, which would blame the repository for a
    // missing target.
    if (a->Status == 404 && a->RawMessage.find("target") != std::string::npos)
      return Fail(notFound("target", text::Quote(target), Repository, err));
    // Lower case first, so that the two wordings match however the server capitalises them.
    const std::string lower = text::ToLower(a->RawMessage);
    if (lower.find("repository is empty") != std::string::npos || lower.find("repo is empty") != std::string::npos)
      return Fail(Error(std::make_shared<RefusedError>(Repository + " is empty; push a commit first", err)));
    if (a->Status == 404) return Fail(Classify(err, "repository", Repository, ""));
  }
  // Whatever has no closer explanation is reported against the tag.
  return Fail(Classify(err, "release", body.TagName, Repository));
}

Result<bool> Releases::TagExists(const Ctx& ctx, const std::string& tag) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Repositories.GetTag(c, owner, name, tag);
                    });
  if (r) return true;
  // Only a 404 means the tag is absent. Other failures stay errors, so that a broken connection
  // isn't taken for a free tag name.
  if (const auto* a = apiError(r.error()); a && a->Status == 404) return false;
  return Fail(r.error());
}

Result<std::string> Releases::TagCommit(const Ctx& ctx, const std::string& tag) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Repositories.GetTag(c, owner, name, tag);
                    });
  if (!r) return Fail(Classify(r.error(), "tag", tag, Repository));
  // An answer without a commit or with an empty SHA counts as not found, so a success always
  // carries a SHA that isn't empty.
  if (!r->Commit || r->Commit->SHA.empty()) return Fail(notFound("commit of tag", tag, Repository));
  return r->Commit->SHA;
}

Result<Release> Releases::Edit(const Ctx& ctx, const Release& current, const ReleaseOptions& opt) const {
  // A new target is checked before anything changes; an absent or empty one is passed over.
  if (opt.Target && !opt.Target->empty()) {
    if (Error err = refCheck(ctx, *opt.Target)) return Fail(err);
  }
  // Skipped when the tag stays the same, since the lookup would find this very release and report
  // a conflict with itself.
  if (opt.Tag && !opt.Tag->empty() && *opt.Tag != current.Tag) {
    auto other = repoCall(ctx, Client, Repository,
                          [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                            return api.Releases.GetReleaseByTag(c, owner, name, *opt.Tag);
                          });
    if (other) return Fail(conflict("exists", "release", *opt.Tag, Repository));
    const auto* a = apiError(other.error());
    // A 404 is the answer hoped for here, as it means the tag has no release yet. Any other
    // failure leaves that open and stops the edit.
    if (!a || a->Status != 404) return Fail(Classify(other.error(), "release", *opt.Tag, Repository));
  }
  sdk::EditReleaseOption body;
  // For the four texts, an absent option and an empty one are sent alike as empty. The two flags
  // below stay optional, so absent and false remain different.
  body.TagName = opt.Tag.value_or("");
  body.Target = opt.Target.value_or("");
  body.Title = opt.Title.value_or("");
  body.Note = opt.Body.value_or("");
  body.IsDraft = opt.Draft;
  body.IsPrerelease = opt.Prerelease;
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Releases.EditRelease(c, owner, name, current.ID, body);
                    });
  if (r) return releaseFrom(*r);
  const Error& err = r.error();
  const auto* a = apiError(err);
  std::string id;
  // The server's message names the object it couldn't find; the captured part goes into the error
  // in quotes.
  if (a && RE2::PartialMatch(a->ServerMessage, patterns().missingObject, &id))
    return Fail(notFound("target", text::Quote(id), Repository, err));
  // A draft whose target branch is gone fails to publish with a server error.
  if (a && a->Status >= 500 && current.Draft && opt.Draft && !*opt.Draft && !opt.Target && !current.Target.empty()) {
    // Reached only when an existing draft is being published without a new target, since a new one
    // was already checked at the start. The lookup runs after the failure, so an ordinary edit
    // costs no extra request.
    Error checked = refCheck(ctx, current.Target);
    // The server's error is replaced only if the lookup proves the target missing. If the lookup
    // itself fails in another way, the first error is returned below.
    if (const auto* nf = errors::As<NotFoundError>(checked); nf && nf->Kind == "target")
      return Fail(notFound("target", nf->Key, nf->Scope, err));
  }
  return Fail(err);
}

Error Releases::Delete(const Ctx& ctx, bool deleteTag, const Release& release) const {
  Error err = repoDo(ctx, Client, Repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                       return api.Releases.DeleteRelease(c, owner, name, release.ID);
                     });
  // The tag is touched only once the release is gone, so a failure here leaves both in place.
  if (err) return err;
  if (!deleteTag) return {};
  Error tagErr = repoDo(ctx, Client, Repository,
                        [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                          return api.Repositories.DeleteTag(c, owner, name, release.Tag);
                        });
  // The release can't be brought back at this point, so the message says that half of the work is
  // done and keeps the tag's error as its cause.
  if (tagErr) return errors::WithCause("release deleted, but tag deletion failed: " + tagErr.Message(), tagErr);
  return {};
}

Error Releases::DeleteAsset(const Ctx& ctx, std::int64_t release, std::int64_t asset) const {
  return repoDo(ctx, Client, Repository,
                [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                  return api.Releases.DeleteReleaseAttachment(c, owner, name, release, asset);
                });
}

Result<ReleaseAsset> Releases::RenameAsset(const Ctx& ctx, std::int64_t release, std::int64_t asset,
                                           const std::string& newName) const {
  sdk::EditAttachmentOptions opt;
  opt.Name = newName;
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Releases.EditReleaseAttachment(c, owner, name, release, asset, opt);
                    });
  // The error is passed on as it came, without naming the asset.
  if (!r) return Fail(r.error());
  return releaseAssetFrom(*r);
}

Result<ReleaseAsset> Releases::UploadAsset(const Ctx& ctx, std::int64_t release, const std::string& name,
                                           transport::BodyPtr reader, const uploadProgress& progress) const {
  auto parts = splitRepository(Repository);
  if (!parts) {
    // This method owns the reader. On this path the upload never receives it, so it is closed
    // here; a null reader is allowed for.
    if (reader) (void)reader->Close();
    return Fail(parts.error());
  }
  // Escaped like every other path, so the repository text cannot reshape it.
  const std::string path = fmt::format("repos/{}/{}/releases/{}/assets", transport::PathEscape(parts->first),
                                       transport::PathEscape(parts->second), release);
  // Ownership of the reader passes on with the move, so it must not be used after this call.
  auto got = uploadAttachment(ctx, Client, path, name, std::move(reader), progress);
  if (!got) return Fail(got.error());
  return ReleaseAsset{got->ID, got->Name, got->Size, got->URL, got->CreatedAt, got->DownloadCount};
}

Result<transport::BodyPtr> Releases::DownloadAsset(const Ctx& ctx, std::int64_t release, std::int64_t asset) const {
  // Takes two requests: the asset's record is read first, and the download then works from that
  // record.
  auto a = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.Releases.GetReleaseAttachment(c, owner, name, release, asset);
                    });
  if (!a) return Fail(a.error());
  return downloadAttachment(ctx, Client, *a);
}

}  // namespace vn::services
