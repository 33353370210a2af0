/*
 * Reads, lists, writes and deletes the pages of a repository's wiki, with contents carried as
 * base64 in both directions. Titles are not sent as typed: wikiPath turns one into the name used
 * in requests, and lookup adds a second try for titles whose dashes stand for blanks. Reading goes
 * from View or Find through checked and lookup to read, and Edit starts on the same path. On a
 * not-found answer, disabled is asked first, so that a wiki that is turned off is not reported as
 * a missing page.
 */
#include "internal/services/wiki.h"

#include <algorithm>

#include "internal/platform/sshsign/sshsign.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/repositories.h"
#include "internal/services/sdk.h"

namespace vn::services {
namespace {

// The page size requested when listing. It is independent of the limit the caller gives to
// ListPage.
constexpr std::int64_t wikiListSize = 50;
// Never sent: Revisions uses it to work out how many revisions came before a page, so it has to
// equal the number the server puts on one.
constexpr std::int64_t wikiRevisionSize = 50;

std::string trimmed(const std::string& s) { return std::string(text::TrimSpace(s)); }

std::string dashesAsBlanks(std::string s) {
  std::replace(s.begin(), s.end(), '-', ' ');
  return s;
}

bool endsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

sdk::CreateWikiPageOptions wikiOptions(const std::string& title, const std::string& content,
                                       const std::string& message) {
  sdk::CreateWikiPageOptions o;
  o.Title = title;
  o.ContentBase64 = platform::sshsign::Base64(content, true);
  o.Message = message;
  return o;
}

}  // namespace

// Without a last commit, or without its author, the matching fields keep their defaults.
WikiPage wikiPageFrom(const std::string& title, const std::string& url, const std::optional<sdk::WikiCommit>& last) {
  WikiPage p;
  p.Title = title;
  p.URL = url;
  if (last) {
    p.SHA = last->ID;
    if (last->Author) {
      p.Author = last->Author->Identity.Name;
      p.UpdatedAt = parsedTimestamp(last->Author->Date);
    }
  }
  return p;
}

// Decodes all three parts before judging, so a single error reports each part that failed. A page
// is built only when none did.
Result<WikiPage> wikiContentFrom(const sdk::WikiPage& p) {
  std::vector<Error> failures;
  auto decode = [&](const std::string& b64) -> std::string {
    auto r = platform::sshsign::DecodeBase64(b64);
    if (!r) {
      failures.push_back(r.error());
      return {};
    }
    return *r;
  };
  std::string body = decode(p.ContentBase64), sidebar = decode(p.Sidebar), footer = decode(p.Footer);
  if (!failures.empty()) {
    Error joined = errors::Join(failures);
    return Fail(errors::WithCause("decode wiki content: " + joined.Message(), joined));
  }
  WikiPage out = wikiPageFrom(p.Title, p.HTMLURL, p.LastCommit);
  out.Body = std::move(body);
  out.Sidebar = std::move(sidebar);
  out.Footer = std::move(footer);
  out.CommitCount = p.CommitCount;
  return out;
}

WikiRevision wikiRevisionFrom(const sdk::WikiCommit& c) {
  WikiRevision r;
  r.SHA = c.ID;
  r.Message = c.Message;
  if (c.Author) {
    r.Author = c.Author->Identity.Name;
    r.CreatedAt = parsedTimestamp(c.Author->Date);
  }
  return r;
}

// A title with a dash or ending in ".md" gets the suffix ".-": "a-b" is asked for as "a-b.-",
// while "Home" stays "Home". Without it, a dash can be taken for a blank, which is the case lookup
// tests for.
std::string wikiPath(const std::string& title) {
  if (title.find('-') == std::string::npos && !endsWith(title, ".md")) return title;
  return title + ".-";
}

Error Wiki::pageError(const Error& err, const std::string& title) const {
  return Classify(err, "wiki page", text::Quote(trimmed(title)), Repository);
}

// An empty Error means that the wiki is not the cause, and the caller then words its own error.
// The repository is read only after a not-found answer, and if that read fails its error takes the
// place of the original.
Error Wiki::disabled(const Ctx& ctx, const Error& err) const {
  if (!IsNotFound(err)) return {};
  auto repo = Repositories{Client}.get(ctx, Repository);
  if (!repo) return repo.error();
  if (repo->HasWiki) return {};
  return errors::Format("the wiki of {} is disabled; turn it on with: vn repo edit --enable-wiki -R {}", Repository,
                        Repository);
}

// Takes a name already passed through wikiPath, or a raw title on purpose, and returns errors
// unworded.
Result<WikiPage> Wiki::read(const Ctx& ctx, const std::string& name) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& repo) {
                      return api.Wiki.GetPage(c, owner, repo, name);
                    });
  if (!r) return Fail(r.error());
  return wikiContentFrom(*r);
}

// For "Getting-Started" it asks for "Getting-Started.-" first and then for the plain name. The
// second answer counts only if its title is "Getting Started". It is then returned if
// acceptFallback is set, and otherwise only suggested in the error, which keeps the not-found
// error as its cause.
Result<WikiPage> Wiki::lookup(const Ctx& ctx, const std::string& title, bool acceptFallback) const {
  const std::string t = trimmed(title);
  const std::string name = wikiPath(t);
  auto first = read(ctx, name);
  if (first) return first;
  Error err = pageError(first.error(), t);
  // When the name equals the title, a second read would only repeat the first.
  if (IsNotFound(err) && name != t) {
    auto second = read(ctx, t);
    if (second && second->Title == dashesAsBlanks(t)) {
      if (acceptFallback) return second;
      return Fail(errors::WithCause(err.Message() + "; did you mean " + text::Quote(second->Title) + "?", err));
    }
  }
  return Fail(err);
}

Result<WikiPage> Wiki::checked(const Ctx& ctx, const std::string& title, bool acceptFallback) const {
  auto r = lookup(ctx, title, acceptFallback);
  if (r) return r;
  if (Error off = disabled(ctx, r.error())) return Fail(off);
  return r;
}

// Viewing changes nothing, so a page whose title differs only in dashes and blanks is accepted.
Result<WikiPage> Wiki::View(const Ctx& ctx, const std::string& title) const { return checked(ctx, title, true); }

// Strict, unlike View: such a near match is an error that suggests the other title.
Result<WikiPage> Wiki::Find(const Ctx& ctx, const std::string& title) const { return checked(ctx, title, false); }

Result<Page<WikiPage>> Wiki::ListPage(const Ctx& ctx, std::int64_t limit, std::int64_t page) const {
  if (limit < 1 || page < 1) return Fail(nonPositivePage());
  // One more than the pages up to this one need, to learn whether anything follows. With limit 30
  // and page 2 it is 61. Each call collects again from the server's first page, because the
  // caller's limit need not match wikiListSize.
  const std::int64_t want = limit * page + 1;
  std::vector<WikiPage> all;
  bool next = false;
  for (std::int64_t p = 1;; ++p) {
    if (p > maxListPages) return Fail(listingExceeded());
    auto parts = splitRepository(Repository);
    if (!parts) return Fail(parts.error());
    auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
      sdk::ListWikiPagesOptions o;
      o.List = listOptions(wikiListSize, p);
      return api.Wiki.ListPages(c, parts->first, parts->second, o);
    });
    if (a.Err) {
      // Only on the first page can not-found stand for a wiki without pages, and only once
      // disabled has found the wiki turned on. Later it is a real failure, as part of the list was
      // already read.
      if (p > 1 || !IsNotFound(a.Err)) return Fail(a.Err);
      if (Error off = disabled(ctx, a.Err)) return Fail(off);
      Page<WikiPage> empty;
      empty.Counted = true;
      return empty;
    }
    for (const auto& m : a.Value) {
      all.push_back(wikiPageFrom(m.Title, m.HTMLURL, m.LastCommit));
    }
    const transport::Header* header = a.Resp && a.Resp->HTTP ? &a.Resp->HTTP->header : nullptr;
    next = pageHints(header).more;
    if (!next || static_cast<std::int64_t>(all.size()) >= want) break;
  }
  Page<WikiPage> out;
  // Past the end of the list start exceeds end, and the loop adds nothing.
  const auto start = static_cast<std::size_t>(limit * (page - 1));
  const auto end = std::min(all.size(), static_cast<std::size_t>(limit * page));
  for (std::size_t i = start; i < end; ++i) out.Items.push_back(std::move(all[i]));
  // If the server has more, the total is unknown and is not reported. Otherwise all pages were
  // read: with 70 of them, limit 30 and page 2, items 30 to 59 are returned, More is true and
  // Total is 70.
  if (next) {
    out.More = true;
  } else {
    out.More = static_cast<std::int64_t>(all.size()) > limit * page;
    out.Total = static_cast<std::int64_t>(all.size());
    out.Counted = true;
  }
  return out;
}

Result<WikiPage> Wiki::Create(const Ctx& ctx, const std::string& title, const std::string& content,
                              const std::string& message) const {
  auto body = wikiOptions(title, content, message);
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& repo) {
                      return api.Wiki.CreatePage(c, owner, repo, body);
                    });
  if (!r) {
    if (Error off = disabled(ctx, r.error())) return Fail(off);
    return Fail(pageError(r.error(), title));
  }
  return wikiContentFrom(*r);
}

Result<Wiki::Edited> Wiki::Edit(const Ctx& ctx, const std::string& title, const std::string& newTitle,
                                const std::string& content, const std::string& message) const {
  const std::string t = trimmed(title);
  std::string to = trimmed(newTitle);
  // No fallback here, so an edit cannot land on a page with a title other than the one given.
  auto current = checked(ctx, t, false);
  if (!current) return Fail(current.error());
  Edited out;
  out.Renamed = !to.empty() && to != current->Title;
  // An empty new title keeps the current one. It must be filled in after Renamed is worked out,
  // and before the request is built.
  if (to.empty()) to = current->Title;
  if (out.Renamed) {
    auto other = lookup(ctx, to, false);
    // Finding the page itself under the new title is no conflict. A not-found answer leaves the
    // new title free, and another error stops the edit before anything is written.
    if (other && other->Title != current->Title) {
      return Fail(conflict("exists", "wiki page", text::Quote(to), Repository));
    }
    if (!other && !IsNotFound(other.error())) return Fail(other.error());
  }
  auto body = wikiOptions(to, content, message);
  // The page is addressed by its current title, while the new one travels in the body.
  const std::string name = wikiPath(current->Title);
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& repo) {
                      return api.Wiki.EditPage(c, owner, repo, name, body);
                    });
  if (!r) return Fail(pageError(r.error(), t));
  auto page = wikiContentFrom(*r);
  if (!page) return Fail(page.error());
  out.Page = std::move(*page);
  return out;
}

Error Wiki::Delete(const Ctx& ctx, const std::string& title) const {
  const std::string t = trimmed(title);
  const std::string name = wikiPath(t);
  Error err = repoDo(ctx, Client, Repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& repo) {
                       return api.Wiki.DeletePage(c, owner, repo, name);
                     });
  if (!err) return err;
  if (Error off = disabled(ctx, err)) return off;
  // Some forges answer a delete of a missing page with a server error.
  if (const auto* a = apiError(err); a != nullptr && a->Status >= 500) {
    // The lookup settles which it was: if the page is missing, that is reported, and otherwise the
    // server's error stands.
    auto found = lookup(ctx, t, false);
    if (!found && IsNotFound(found.error())) return found.error();
  }
  return pageError(err, t);
}

Result<Page<WikiRevision>> Wiki::Revisions(const Ctx& ctx, const std::string& title, std::int64_t page) const {
  const std::string t = trimmed(title);
  // Shared by the first request and the retry, which differ only in the name.
  auto revisions = [&](const std::string& name) {
    return repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& repo) {
                      sdk::ListWikiPageRevisionsOptions o;
                      o.Page = page;
                      return api.Wiki.GetPageRevisions(c, owner, repo, name, o);
                    });
  };
  auto r = revisions(wikiPath(t));
  if (!r && IsNotFound(r.error()) && wikiPath(t) != t) {
    auto found = lookup(ctx, t, true);
    // Retried only under a different title, since the same one would give the name that just
    // failed. If the lookup finds nothing, the first error is kept.
    if (found && found->Title != t) r = revisions(wikiPath(found->Title));
  }
  if (!r) {
    if (Error off = disabled(ctx, r.error())) return Fail(off);
    return Fail(pageError(r.error(), t));
  }
  Page<WikiRevision> out;
  for (const auto& c : r->WikiCommits) {
    out.Items.push_back(wikiRevisionFrom(c));
  }
  // Null entries take up room on the server's page, so they count towards the position.
  const auto n = static_cast<std::int64_t>(r->WikiCommits.size() + r->WikiCommits.Nulls.size());
  // Compares the revisions up to the end of this page with the total. For page 2 with 20 entries
  // that is 100 + 20 - 50 = 70, so a Count of 70 means there are no more.
  out.More = page * wikiRevisionSize + n - wikiRevisionSize < r->Count;
  out.Nulls = static_cast<std::int64_t>(r->WikiCommits.Nulls.size());
  out.Total = r->Count;
  out.Counted = true;
  return out;
}

}  // namespace vn::services
