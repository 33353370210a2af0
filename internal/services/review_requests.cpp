/*
 * Checks a set of reviewer changes and sends it to the forge as at most two requests.
 * ChangeRequests is the outer step: it applies the changes through changeRequests and then reads
 * the pull request again. Names are validated locally first, then teams and users are looked up,
 * so that most mistakes surface before anything is changed. The two requests are not atomic, which
 * is why the error texts say how far the update got. Lookups refused for lack of permission do not
 * block the change; the server then decides.
 */
#include "internal/services/review_requests.h"

#include <fmt/format.h>

#include <set>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/lookups.h"
#include "internal/services/pulls.h"
#include "internal/services/reviews.h"
#include "internal/services/sdk.h"
#include "internal/services/teams.h"
#include "internal/transport/api_error.h"

namespace vn::services {

Error ReviewRequestChanges::Validate() const {
  if (empty()) return errors::New("supply at least one reviewer or team");
  // The lists of Add and Remove are grouped by kind and share one set, which is how a name on both
  // sides is caught. The set is new for each kind, so a user and a team may have the same name.
  const std::pair<const char*, std::vector<const std::vector<std::string>*>> kinds[] = {
      {"reviewer", {&Add.Users, &Remove.Users}}, {"team", {&Add.Teams, &Remove.Teams}}};
  for (const auto& [kind, lists] : kinds) {
    std::set<std::string> seen;
    for (const auto* list : lists) {
      for (const auto& name : *list) {
        const auto trimmed = text::TrimSpace(name);
        if (trimmed.empty() || trimmed != name) {
          return errors::Format("{} names cannot be empty or have surrounding whitespace", kind);
        }
        // Compared in lower case but reported as typed: "bob" to add and "Bob" to remove gives a
        // message naming "Bob".
        if (!seen.insert(text::ToLower(name)).second) {
          return errors::Format("{} {} is duplicated or present in both add and remove", kind, text::Quote(name));
        }
      }
    }
  }
  return {};
}

// Looks up every name in first, but from second only those without "@", since an e-mail address is
// not a user name that can be read. Returns an empty error when no name is known to be wrong.
Error Pulls::CheckUsers(const Ctx& ctx, const std::vector<std::string>& first,
                        const std::vector<std::string>& second) const {
  std::vector<std::string> names = first;
  for (const auto& n : second) {
    if (n.find('@') == std::string::npos) names.push_back(n);
  }
  std::set<std::string> seen;
  for (const auto& name : names) {
    // A name already checked in another spelling costs no second request.
    if (!seen.insert(text::ToLower(name)).second) continue;
    Error err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.GetUserInfo(c, name); });
    if (!err) continue;
    const auto* api = apiError(err);
    if (api != nullptr && api->Status == 404) return Error::Make<NotFoundError>("user", text::Quote(name), "", err);
    // A refused read says nothing about whether the user exists, so the next name is tried; any
    // other failure ends the check.
    if (api != nullptr && api->Status == 403) continue;
    return err;
  }
  return {};
}

Error Reviews::requestError(const Ctx& ctx, std::int64_t number, const Error& err) const {
  const auto* api = apiError(err);
  if (api == nullptr) return err;
  const std::string& msg = api->ServerMessage;
  if (msg.starts_with("user doesn't exist: ")) {
    // The prefix is 20 characters long, so "user doesn't exist: bob" leaves "bob". The team prefix
    // below has the same length; changing either text means changing its number.
    return Error::Make<NotFoundError>("user", text::Quote(msg.substr(20)), "", err);
  }
  if (msg.starts_with("team doesn't exist: ")) {
    return Error::Make<NotFoundError>("team", text::Quote(msg.substr(20)), Repository.substr(0, Repository.find('/')),
                                      err);
  }
  // These texts point at the pull request or its repository, so the read mapping of Pulls works
  // out which one is gone.
  if (api->Status == 404 && (msg == "not found" || msg.starts_with("pull request does not exist"))) {
    return Pulls{Client, Repository}.pullReadError(ctx, err, number);
  }
  return err;
}

// An empty error here means "no objection", not "confirmed": it is also returned when permissions
// hide the organization or its teams.
Error Reviews::CheckRequestTeams(const Ctx& ctx, const std::vector<std::string>& teams) const {
  const std::string owner = Repository.substr(0, Repository.find('/'));
  // Gives 0 for errors that did not come from the API, such as a broken connection, so they never
  // match 403 or 404 and are returned.
  auto status = [](const Error& e) {
    const auto* api = apiError(e);
    return api == nullptr ? 0 : api->Status;
  };
  auto org = organization(ctx, Client, owner);
  if (!org) return status(org.error()) == 403 ? Error() : org.error();
  if (org->Found) {
    auto byName = Teams{Client}.ByName(ctx, owner);
    if (!byName) {
      const int s = status(byName.error());
      return s == 403 || s == 404 ? Error() : byName.error();
    }
    for (const auto& team : teams) {
      // The keys of the map are lower-case names, so the team must be lowered as well before it is
      // searched.
      if (!byName->contains(text::ToLower(team))) {
        return errors::Format("team {} is unavailable in organization {}", text::Quote(team), owner);
      }
    }
    return {};
  }
  // The owner is no organization. If it can be read as a user, teams cannot apply and the last
  // line says so; a 404 or 403 leaves the question open and passes.
  Error user = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.GetUserInfo(c, owner); });
  if (user) {
    const int s = status(user);
    return s == 404 || s == 403 ? Error() : user;
  }
  return errors::New("team reviews require an organization repository");
}

Error Reviews::changeRequests(const Ctx& ctx, std::int64_t number, const ReviewRequestChanges& changes) const {
  if (Error err = changes.Validate()) return err;
  if (!changes.Add.Teams.empty() || !changes.Remove.Teams.empty()) {
    std::vector<std::string> teams = changes.Add.Teams;
    teams.insert(teams.end(), changes.Remove.Teams.begin(), changes.Remove.Teams.end());
    if (Error err = CheckRequestTeams(ctx, teams)) return err;
  }
  std::vector<std::string> users = changes.Add.Users;
  users.insert(users.end(), changes.Remove.Users.begin(), changes.Remove.Users.end());
  // Passed as second so that e-mail addresses are skipped.
  if (Error err = Pulls{Client, Repository}.CheckUsers(ctx, {}, users)) return err;
  bool sent = false;
  // false comes first, so removals are sent before additions. The wording of the partial failure
  // below depends on this order.
  for (bool add : {false, true}) {
    const ReviewRequestInput& side = add ? changes.Add : changes.Remove;
    if (side.Users.empty() && side.Teams.empty()) continue;
    sdk::PullReviewRequestOptions o;
    o.Reviewers = side.Users;
    o.TeamReviewers = side.Teams;
    Error err = repoDo(ctx, Client, Repository,
                       [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                         return add ? api.CreateReviewRequests(c, owner, name, number, o)
                                    : api.DeleteReviewRequests(c, owner, name, number, o);
                       });
    if (!err) {
      sent = true;
      continue;
    }
    Error mapped = requestError(ctx, number, err);
    // sent is set only by a removal that succeeded, so a failure seen here must come from the
    // additions.
    if (sent) return errors::Wrap(mapped, "reviewer removals succeeded, but adding reviewers failed");
    if (errors::As<NotFoundError>(mapped) != nullptr) return mapped;
    return errors::Wrap(mapped, "review request update failed; Vorna may have applied some requests");
  }
  return {};
}

Result<Pull> Reviews::ChangeRequests(const Ctx& ctx, std::int64_t number, const ReviewRequestChanges& changes) const {
  // The two steps keep separate errors: once the change is applied, a failed read is worded so
  // that the caller does not take it for a failed update.
  if (Error err = changeRequests(ctx, number, changes)) return Fail(err);
  auto read = Pulls{Client, Repository}.View(ctx, number);
  if (!read)
    return Fail(errors::Wrap(read.error(), "review requests were updated, but reading the pull request failed"));
  return read;
}

}  // namespace vn::services
