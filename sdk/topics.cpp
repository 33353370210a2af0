// Topics, stars and watches of the repository area.
#include <fmt/format.h>

#include "sdk/client.h"
#include "sdk/repositories.h"

namespace vn::sdk {
namespace {

// Body of SetRepoTopics, which fills the optional even from an empty vector, so "no topics" stays
// distinct from an unset list.
struct topicsList {
  std::optional<std::vector<std::string>> Topics;
};
VN_RECORD(topicsList, VN_FIELD(Topics, "topics"));

// The answer's list as written: empty text when the key is missing, "null"
// (how many servers write an empty list) when it is null.
struct topicsAnswer {
  // Kept undecoded so that ListRepoTopics can look at the text first and decode it in a second
  // step.
  data::RawJSON Topics;
};
VN_RECORD(topicsAnswer, VN_FIELD(Topics, "topics"));

// Stars judge the status alone; the server's message is dropped.
Answer<> starStatus(Answer<> a, int want, bool* result = nullptr) {
  // With no response there is no status to judge, so the call's own error goes back. This must
  // come before StatusCode() is called on the pointer. Once a response exists, a.Err is not looked
  // at again.
  if (!a.Resp) return {{}, nullptr, a.Err};
  int code = a.Resp->StatusCode();
  if (code == want) {
    if (result) *result = true;
    return {{}, a.Resp, {}};
  }
  // A caller that passes result is asking a yes/no question, and 404 is its "no": result stays as
  // it was and no error is set. Without result, as in UnStarRepo, the same 404 becomes "unexpected
  // status code '404'".
  if (result && code == 404) return {{}, a.Resp, {}};
  return {{}, a.Resp, errors::Format("unexpected status code '{}'", code)};
}

// Counterpart of starStatus for calls that deliver the status code as their value. Here the call's
// own error wins over the code, so a.Value is read only when Err is empty.
Answer<> watchStatus(Answer<int> a, int want, bool* result = nullptr) {
  if (a.Err) return {{}, a.Resp, a.Err};
  if (a.Value == want) {
    if (result) *result = true;
    return {{}, a.Resp, {}};
  }
  // CheckRepoWatch passes result, so 404 means "not watching" there; for WatchRepo and UnWatchRepo
  // it gives "unexpected Status: 404".
  if (result && a.Value == 404) return {{}, a.Resp, {}};
  return {{}, a.Resp, errors::Format("unexpected Status: {}", a.Value)};
}

}  // namespace

Answer<std::vector<User>> RepositoriesService::ListRepoStargazers(const Context& ctx, std::string owner,
                                                                  std::string repo, ListStargazersOptions opt) {
  // Must precede the formatting below, as it replaces owner and repo with their escaped form.
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  // Settles the paging on the local copy before the query and the capacity are both taken from it.
  opt.List.setDefaults();
  return parsed<std::vector<User>>(
      *client, ctx, "GET", fmt::format("/repos/{}/{}/stargazers?{}", owner, repo, encodeQuery(opt.List.getURLQuery())),
      nullptr, nullptr, listCapacity(opt.List.PageSize));
}

// Sends no paging. The fixed 10 stands where the paged lists pass listCapacity.
Answer<std::vector<Repository>> RepositoriesService::GetStarredRepos(const Context& ctx, std::string user) {
  if (auto err = escapeValidatePathSegments({&user})) return {{}, nullptr, err};
  return parsed<std::vector<Repository>>(*client, ctx, "GET", fmt::format("/users/{}/starred", user), &jsonHeader(),
                                         nullptr, 10);
}

Answer<std::vector<Repository>> RepositoriesService::GetMyStarredRepos(const Context& ctx) {
  return parsed<std::vector<Repository>>(*client, ctx, "GET", "/user/starred", &jsonHeader(), nullptr, 10);
}

// Same endpoint as GetMyStarredRepos, but with paging in the query. No name goes into the path, so
// there is nothing to escape.
Answer<std::vector<Repository>> RepositoriesService::ListMyStarredRepos(const Context& ctx, ListOptions opt) {
  opt.setDefaults();
  return parsed<std::vector<Repository>>(*client, ctx, "GET", "/user/starred?" + encodeQuery(opt.getURLQuery()),
                                         &jsonHeader(), nullptr, listCapacity(opt.PageSize));
}

// 204 gives true and 404 gives false without an error. Any other status is an error, even a 200.
Answer<bool> RepositoriesService::IsRepoStarring(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {false, nullptr, err};
  bool starred = false;
  auto a = starStatus(client->doRequestWithStatusHandleAuth(ctx, "GET", fmt::format("/user/starred/{}/{}", owner, repo),
                                                            &jsonHeader(), nullptr),
                      204, &starred);
  // False can mean "not starred" or "could not tell", so callers have to look at Err before
  // trusting the value.
  return {starred && !a.Err, a.Resp, a.Err};
}

Answer<> RepositoriesService::StarRepo(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  return starStatus(client->doRequestWithStatusHandleAuth(ctx, "PUT", fmt::format("/user/starred/{}/{}", owner, repo),
                                                          &jsonHeader(), nullptr),
                    204);
}

// Differs from StarRepo only in the HTTP method. No result pointer is passed, so anything but 204
// is an error.
Answer<> RepositoriesService::UnStarRepo(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  return starStatus(client->doRequestWithStatusHandleAuth(
                        ctx, "DELETE", fmt::format("/user/starred/{}/{}", owner, repo), &jsonHeader(), nullptr),
                    204);
}

// Reads the answer in two steps: first the raw text under "topics", then the strings inside it.
// That lets a missing key fail while a null can still stand for an empty list.
Answer<std::vector<std::string>> RepositoriesService::ListRepoTopics(const Context& ctx, std::string owner,
                                                                     std::string repo, ListRepoTopicsOptions opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  opt.List.setDefaults();
  auto a = parsed<topicsAnswer>(
      *client, ctx, "GET", fmt::format("/repos/{}/{}/topics?{}", owner, repo, encodeQuery(opt.List.getURLQuery())));
  if (a.Err) return {{}, a.Resp, a.Err};
  // Editing writes back what it read, so a missing list must not read as
  // "no topics".
  if (a.Value.Topics.text.empty()) return {{}, a.Resp, errors::New("the answer holds no topics list")};
  std::vector<std::string> topics;
  // Decodes the kept text using the Nulls of the same response. This relies on Resp being set
  // whenever the first parse reported no error.
  if (auto err = data::FromJSON(a.Value.Topics.text, topics, a.Resp->Nulls)) return {{}, a.Resp, err};
  return {std::move(topics), a.Resp, {}};
}

// Sends the complete list in one PUT, so a caller changing a single topic must include those it
// wants to keep, or use AddRepoTopic or DeleteRepoTopic.
Answer<> RepositoriesService::SetRepoTopics(const Context& ctx, std::string owner, std::string repo,
                                            const std::vector<std::string>& topics) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  // Wraps the strings in an object under the key "topics", the same key ListRepoTopics reads.
  auto body = jsonBody(topicsList{topics});
  if (!body) return {{}, nullptr, body.error()};
  return client->doRequestWithStatusHandleAuth(ctx, "PUT", fmt::format("/repos/{}/{}/topics", owner, repo),
                                               &jsonHeader(), *body);
}

Answer<> RepositoriesService::AddRepoTopic(const Context& ctx, std::string owner, std::string repo, std::string topic) {
  // The topic is a path segment too, so it is escaped with the names. An empty one is refused
  // here, before the path could end in a bare "topics/".
  if (auto err = escapeValidatePathSegments({&owner, &repo, &topic})) return {{}, nullptr, err};
  return client->doRequestWithStatusHandleAuth(ctx, "PUT", fmt::format("/repos/{}/{}/topics/{}", owner, repo, topic),
                                               nullptr, nullptr);
}

Answer<> RepositoriesService::DeleteRepoTopic(const Context& ctx, std::string owner, std::string repo,
                                              std::string topic) {
  // Checking the topic matters most here: an empty one must not turn the removal of one topic into
  // a DELETE on the path of the list.
  if (auto err = escapeValidatePathSegments({&owner, &repo, &topic})) return {{}, nullptr, err};
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/repos/{}/{}/topics/{}", owner, repo, topic),
                                               nullptr, nullptr);
}

Answer<std::optional<TopicSearchResult>> RepositoriesService::SearchTopics(const Context& ctx, TopicSearchOptions opt) {
  opt.List.setDefaults();
  auto q = opt.List.getURLQuery();
  // The search text travels in the query, where encodeQuery escapes it, so no segment check is
  // needed. An empty text leaves the key out.
  if (!opt.Query.empty()) q["q"] = {opt.Query};
  return parsed<std::optional<TopicSearchResult>>(*client, ctx, "GET", "/topics/search?" + encodeQuery(q),
                                                  &jsonHeader());
}

// The watch lists send no content type, whereas the lists of starred repositories pass the JSON
// header.
Answer<std::vector<Repository>> RepositoriesService::GetWatchedRepos(const Context& ctx, std::string user) {
  if (auto err = escapeValidatePathSegments({&user})) return {{}, nullptr, err};
  return parsed<std::vector<Repository>>(*client, ctx, "GET", fmt::format("/users/{}/subscriptions", user), nullptr,
                                         nullptr, 10);
}

Answer<std::vector<Repository>> RepositoriesService::GetMyWatchedRepos(const Context& ctx) {
  return parsed<std::vector<Repository>>(*client, ctx, "GET", "/user/subscriptions", nullptr, nullptr, 10);
}

Answer<std::vector<Repository>> RepositoriesService::ListMyWatchedRepos(const Context& ctx, ListOptions opt) {
  // Comes before the query and the capacity are taken, so both see the same page size; a negative
  // page goes out as limit=0&page=0.
  opt.setDefaults();
  return parsed<std::vector<Repository>>(*client, ctx, "GET", "/user/subscriptions?" + encodeQuery(opt.getURLQuery()),
                                         nullptr, nullptr, listCapacity(opt.PageSize));
}

// Expects 200 for "watching", where IsRepoStarring expects 204. A 404 gives false with no error,
// and other codes give false with one.
Answer<bool> RepositoriesService::CheckRepoWatch(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {false, nullptr, err};
  bool watching = false;
  auto a = watchStatus(
      client->getStatusCode(ctx, "GET", fmt::format("/repos/{}/{}/subscription", owner, repo), nullptr, nullptr), 200,
      &watching);
  return {watching && !a.Err, a.Resp, a.Err};
}

Answer<> RepositoriesService::WatchRepo(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  return watchStatus(
      client->getStatusCode(ctx, "PUT", fmt::format("/repos/{}/{}/subscription", owner, repo), nullptr, nullptr), 200);
}

// Same path as WatchRepo, but success is 204 here and 200 there. The expected code has to match
// the method, or a successful call would be reported as an error.
Answer<> RepositoriesService::UnWatchRepo(const Context& ctx, std::string owner, std::string repo) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return {{}, nullptr, err};
  return watchStatus(
      client->getStatusCode(ctx, "DELETE", fmt::format("/repos/{}/{}/subscription", owner, repo), nullptr, nullptr),
      204);
}

}  // namespace vn::sdk
