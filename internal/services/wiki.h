// The pages of one repository's wiki: listing, reading, revisions and
// changes, with the page content decoded from the forge's Base64.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "sdk/wiki.h"

namespace vn::services {

struct WikiPage {
  std::string Title;
  std::optional<std::string> Body;
  std::string URL;
  std::string SHA;
  std::string Author;
  std::optional<std::string> UpdatedAt;
  std::optional<std::int64_t> CommitCount;
  std::optional<std::string> Sidebar;
  std::optional<std::string> Footer;
};
VN_RECORD(WikiPage, VN_FIELD(Title, "title"), VN_FIELD(Body, "body"), VN_FIELD(URL, "url"), VN_FIELD(SHA, "sha"),
          VN_FIELD(Author, "author"), VN_FIELD(UpdatedAt, "updated_at,date-time"),
          VN_FIELD(CommitCount, "commit_count"), VN_FIELD(Sidebar, "sidebar"), VN_FIELD(Footer, "footer"));

struct WikiRevision {
  std::string SHA;
  std::string Message;
  std::string Author;
  std::optional<std::string> CreatedAt;
};
VN_RECORD(WikiRevision, VN_FIELD(SHA, "sha"), VN_FIELD(Message, "message"), VN_FIELD(Author, "author"),
          VN_FIELD(CreatedAt, "created_at,date-time"));

// A list entry: no content, no counts.
WikiPage wikiPageFrom(const std::string& title, const std::string& url, const std::optional<sdk::WikiCommit>& last);
// One page with its content; fails when the content is not Base64.
Result<WikiPage> wikiContentFrom(const sdk::WikiPage& p);
WikiRevision wikiRevisionFrom(const sdk::WikiCommit& c);
// The page name the forge's page routes expect for a title: titles with a
// "-" or ending in ".md" get ".-" appended, or the forge would read the
// dashes as blanks or strip the extension.
std::string wikiPath(const std::string& title);

struct Wiki {
  transport::Client Client;
  std::string Repository;  // "owner/name"

  Result<Page<WikiPage>> ListPage(const Ctx& ctx, std::int64_t limit, std::int64_t page) const;
  // The page, or the page whose title is this one with dashes as blanks.
  Result<WikiPage> View(const Ctx& ctx, const std::string& title) const;
  // The page of exactly this title; a dashes-as-blanks match is only named.
  Result<WikiPage> Find(const Ctx& ctx, const std::string& title) const;
  Result<WikiPage> Create(const Ctx& ctx, const std::string& title, const std::string& content,
                          const std::string& message) const;
  struct Edited {
    bool Renamed = false;
    WikiPage Page;
  };
  Result<Edited> Edit(const Ctx& ctx, const std::string& title, const std::string& newTitle, const std::string& content,
                      const std::string& message) const;
  Error Delete(const Ctx& ctx, const std::string& title) const;
  Result<Page<WikiRevision>> Revisions(const Ctx& ctx, const std::string& title, std::int64_t page) const;

 private:
  Result<WikiPage> lookup(const Ctx& ctx, const std::string& title, bool acceptFallback) const;
  Result<WikiPage> checked(const Ctx& ctx, const std::string& title, bool acceptFallback) const;
  Error disabled(const Ctx& ctx, const Error& err) const;
  Result<WikiPage> read(const Ctx& ctx, const std::string& name) const;
  Error pageError(const Error& err, const std::string& title) const;
};

}  // namespace vn::services
