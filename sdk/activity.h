// Activity feeds of accounts, organisations, teams and repositories, the
// contribution heatmap, and the ActivityPub actor and inbox of an account.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sdk/comments.h"
#include "sdk/core.h"
#include "sdk/repository.h"
#include "sdk/users.h"

namespace vn::sdk {

class Client;

// One entry of a feed.
struct Activity {
  std::int64_t ID = 0;
  std::int64_t ActUserID = 0;
  std::optional<User> ActUser;
  std::string OpType;   // "create_repo", "commit_repo", ...
  std::string Content;  // its form depends on OpType
  std::int64_t RepoID = 0;
  std::optional<Repository> Repo;
  std::int64_t CommentID = 0;
  std::optional<::vn::sdk::Comment> Comment;
  std::string RefName;
  bool IsPrivate = false;
  std::int64_t UserID = 0;
  Time Created;
};
VN_RECORD(Activity, VN_FIELD(ID, "id"), VN_FIELD(ActUserID, "act_user_id"), VN_FIELD(ActUser, "act_user"),
          VN_FIELD(OpType, "op_type"), VN_FIELD(Content, "content"), VN_FIELD(RepoID, "repo_id"),
          VN_FIELD(Repo, "repo"), VN_FIELD(CommentID, "comment_id"), VN_FIELD(Comment, "comment"),
          VN_FIELD(RefName, "ref_name"), VN_FIELD(IsPrivate, "is_private"), VN_FIELD(UserID, "user_id"),
          VN_FIELD(Created, "created"));

// One point of a contribution heatmap.
struct UserHeatmapData {
  std::int64_t Timestamp = 0;
  std::int64_t Contributions = 0;
};
VN_RECORD(UserHeatmapData, VN_FIELD(Timestamp, "timestamp"), VN_FIELD(Contributions, "contributions"));

// An ActivityPub object, kept as its members.
using ActivityPub = std::map<std::string, data::Value>;

// Feed filters (query only); Date is a day, YYYY-MM-DD.
struct ListUserActivityFeedsOptions {
  ListOptions List;
  bool OnlyPerformedBy = false;
  std::string Date;
};
struct ListRepoActivityFeedsOptions {
  ListOptions List;
  std::string Date;
};
struct ListOrgActivityFeedsOptions {
  ListOptions List;
  std::string Date;
};
struct ListTeamActivityFeedsOptions {
  ListOptions List;
  std::string Date;
};

class ActivityService {
 public:
  explicit ActivityService(Client* c) : client(c) {}
  Client* client;

  Answer<std::vector<UserHeatmapData>> GetUserHeatmap(const Context& ctx, std::string user);
  Answer<std::vector<Activity>> ListUserFeeds(const Context& ctx, std::string user, ListUserActivityFeedsOptions opt);
  Answer<std::vector<Activity>> ListRepoFeeds(const Context& ctx, std::string owner, std::string repo,
                                              ListRepoActivityFeedsOptions opt);
  Answer<std::vector<Activity>> ListOrgFeeds(const Context& ctx, std::string org, ListOrgActivityFeedsOptions opt);
  // `id` is the ID of an organisation's team.
  Answer<std::vector<Activity>> ListTeamFeeds(const Context& ctx, std::int64_t id, ListTeamActivityFeedsOptions opt);
};

// `id` is the account's ID.
class ActivityPubService {
 public:
  explicit ActivityPubService(Client* c) : client(c) {}
  Client* client;

  Answer<ActivityPub> GetPerson(const Context& ctx, std::int64_t id);
  // The answer's bytes (an error answer's body beside its error).
  Answer<std::string> GetPersonResponse(const Context& ctx, std::int64_t id);
  // 204 is the only success.
  Answer<> SendInbox(const Context& ctx, std::int64_t id, const ActivityPub& activity);
};

}  // namespace vn::sdk
