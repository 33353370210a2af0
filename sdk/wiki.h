// Wiki pages of a repository and their revisions. Page content travels as
// base64, passed through unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/commits.h"
#include "sdk/core.h"

namespace vn::sdk {

class Client;

struct WikiCommit {
  std::string ID;
  std::string Message;
  std::optional<CommitUser> Author;
  std::optional<CommitUser> Commiter;
};
VN_RECORD(WikiCommit, VN_FIELD(ID, "sha"), VN_FIELD(Message, "message"), VN_FIELD(Author, "author,omitempty"),
          VN_FIELD(Commiter, "commiter,omitempty"));

struct WikiPage {
  std::string Title;
  std::string ContentBase64;
  std::int64_t CommitCount = 0;
  std::string Sidebar;
  std::string Footer;
  std::string HTMLURL;
  std::string SubURL;
  std::optional<WikiCommit> LastCommit;
};
VN_RECORD(WikiPage, VN_FIELD(Title, "title"), VN_FIELD(ContentBase64, "content_base64"),
          VN_FIELD(CommitCount, "commit_count"), VN_FIELD(Sidebar, "sidebar"), VN_FIELD(Footer, "footer"),
          VN_FIELD(HTMLURL, "html_url"), VN_FIELD(SubURL, "sub_url"), VN_FIELD(LastCommit, "last_commit,omitempty"));

struct WikiPageMetaData {
  std::string Title;
  std::string HTMLURL;
  std::string SubURL;
  std::optional<WikiCommit> LastCommit;
};
VN_RECORD(WikiPageMetaData, VN_FIELD(Title, "title"), VN_FIELD(HTMLURL, "html_url"), VN_FIELD(SubURL, "sub_url"),
          VN_FIELD(LastCommit, "last_commit,omitempty"));

struct WikiCommitList {
  data::Listed<WikiCommit> WikiCommits;
  std::int64_t Count = 0;
};
VN_RECORD(WikiCommitList, VN_FIELD(WikiCommits, "commits"), VN_FIELD(Count, "count"));

// Body of a new page and of an edit; empty values are left out.
struct CreateWikiPageOptions {
  std::string Title;
  std::string ContentBase64;
  std::string Message;
};
VN_RECORD(CreateWikiPageOptions, VN_FIELD(Title, "title,omitempty"),
          VN_FIELD(ContentBase64, "content_base64,omitempty"), VN_FIELD(Message, "message,omitempty"));

struct ListWikiPagesOptions {
  ListOptions List;
};

// "page" is sent only when above 0.
struct ListWikiPageRevisionsOptions {
  std::int64_t Page = 0;
};

// Escapes owner, repository and page name in place as single path segments
// ("+" in the name too, so the server does not read it as a blank); an
// empty one fails.
Error escapeValidateWikiPath(std::string& owner, std::string& repo, std::string& page);

class WikiService {
 public:
  explicit WikiService(Client* c) : client(c) {}
  Client* client;

  Answer<WikiPage> CreatePage(const Context& ctx, std::string owner, std::string repo,
                              const CreateWikiPageOptions& opt);
  Answer<WikiPage> GetPage(const Context& ctx, std::string owner, std::string repo, std::string page);
  Answer<WikiPage> EditPage(const Context& ctx, std::string owner, std::string repo, std::string page,
                            const CreateWikiPageOptions& opt);
  // Only 204 is success.
  Answer<> DeletePage(const Context& ctx, std::string owner, std::string repo, std::string page);
  Answer<std::vector<WikiPageMetaData>> ListPages(const Context& ctx, std::string owner, std::string repo,
                                                  ListWikiPagesOptions opt);
  Answer<WikiCommitList> GetPageRevisions(const Context& ctx, std::string owner, std::string repo, std::string page,
                                          const ListWikiPageRevisionsOptions& opt);
};

}  // namespace vn::sdk
