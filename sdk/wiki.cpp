// Wiki pages and their revisions.
#include "sdk/wiki.h"

#include <fmt/format.h>

#include "sdk/client.h"

namespace vn::sdk {
// Turns wiki calls into requests under /repos/{owner}/{repo}/wiki and decodes the JSON replies.
// Every call escapes its path parts first and returns through noSend if one is rejected, so a bad
// name never reaches the client. Calls with a body then encode it, with the same early exit,
// before parsed sends the request. The strings are taken by value because escaping rewrites them
// in place; the caller's copies stay as they were.
Error escapeValidateWikiPath(std::string& owner, std::string& repo, std::string& page) {
  if (auto err = escapeValidatePathSegments({&owner, &repo, &page})) return err;
  std::string out;
  for (char c : page) {
    // Runs after the general escaping, since a "%2B" put in earlier would have its own percent
    // sign escaped. "A+B plus" is "A+B%20plus" here and ends as "A%2BB%20plus".
    if (c == '+') out += "%2B";
    else out += c;
  }
  page = std::move(out);
  return {};
}

Answer<WikiPage> WikiService::CreatePage(const Context& ctx, std::string owner, std::string repo,
                                         const CreateWikiPageOptions& opt) {
  // No page name goes into this path; the title travels in the body, so it is not checked here.
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<WikiPage>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<WikiPage>(body.error());
  return parsed<WikiPage>(*client, ctx, "POST", fmt::format("/repos/{}/{}/wiki/new", owner, repo), &jsonHeader(),
                          *body);
}

Answer<WikiPage> WikiService::GetPage(const Context& ctx, std::string owner, std::string repo, std::string page) {
  if (auto err = escapeValidateWikiPath(owner, repo, page)) return noSend<WikiPage>(err);
  return parsed<WikiPage>(*client, ctx, "GET", fmt::format("/repos/{}/{}/wiki/page/{}", owner, repo, page),
                          &jsonHeader());
}

Answer<WikiPage> WikiService::EditPage(const Context& ctx, std::string owner, std::string repo, std::string page,
                                       const CreateWikiPageOptions& opt) {
  if (auto err = escapeValidateWikiPath(owner, repo, page)) return noSend<WikiPage>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<WikiPage>(body.error());
  return parsed<WikiPage>(*client, ctx, "PATCH", fmt::format("/repos/{}/{}/wiki/page/{}", owner, repo, page),
                          &jsonHeader(), *body);
}

Answer<> WikiService::DeletePage(const Context& ctx, std::string owner, std::string repo, std::string page) {
  if (auto err = escapeValidateWikiPath(owner, repo, page)) return noSend<None>(err);
  // Only the status decides the outcome; an error reply's message is not passed on, so a 404 reads
  // "unexpected status: 404".
  return expectStatus(client->getStatusCode(ctx, "DELETE", fmt::format("/repos/{}/{}/wiki/page/{}", owner, repo, page),
                                            &jsonHeader(), nullptr));
}

Answer<std::vector<WikiPageMetaData>> WikiService::ListPages(const Context& ctx, std::string owner, std::string repo,
                                                             ListWikiPagesOptions opt) {
  using Out = std::vector<WikiPageMetaData>;
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Out>(err);
  // Must come before the query and the capacity are worked out, as both read the adjusted values.
  // Page 0 with size 10 is sent as limit=10&page=1.
  opt.List.setDefaults();
  return parsed<Out>(*client, ctx, "GET",
                     fmt::format("/repos/{}/{}/wiki/pages?{}", owner, repo, encodeQuery(opt.List.getURLQuery())),
                     &jsonHeader(), nullptr, listCapacity(opt.List.PageSize));
}

Answer<WikiCommitList> WikiService::GetPageRevisions(const Context& ctx, std::string owner, std::string repo,
                                                     std::string page, const ListWikiPageRevisionsOptions& opt) {
  if (auto err = escapeValidateWikiPath(owner, repo, page)) return noSend<WikiCommitList>(err);
  std::string path = fmt::format("/repos/{}/{}/wiki/revisions/{}", owner, repo, page);
  // Zero and negative pages leave the path without a query.
  if (opt.Page > 0) path += fmt::format("?page={}", opt.Page);
  return parsed<WikiCommitList>(*client, ctx, "GET", path, &jsonHeader());
}

}  // namespace vn::sdk
