/*
 * Builds the paths of the follow and block endpoints and turns what comes back into lists,
 * yes-or-no answers or plain success. Names are escaped before they enter a path, and a refused
 * name returns early with a null Resp and nothing sent. Follow checks read a "no" out of a failed
 * request, whereas block calls fetch the bare status code and judge it themselves.
 */
#include <fmt/format.h>

#include "sdk/client.h"
#include "sdk/users.h"

namespace vn::sdk {
namespace {

// The path must arrive with its names escaped and without a query, because "?" and the paging are
// appended here.
Answer<std::vector<User>> listUsers(Client& c, const Context& ctx, const std::string& path, ListOptions list) {
  // Has to precede both uses of list: a negative Page resets PageSize to 0, which changes the
  // query and the capacity alike.
  list.setDefaults();
  return parsed<std::vector<User>>(c, ctx, "GET", path + "?" + encodeQuery(list.getURLQuery()), nullptr, nullptr,
                                   listCapacity(list.PageSize));
}

// A request without error means yes. A 404 means no, and its error is dropped; anything else, such
// as a 403, keeps its error beside the false. Resp is null when no answer came, hence the test
// before its status is read.
Answer<bool> following(Client& c, const Context& ctx, const std::string& path) {
  auto a = c.doRequestWithStatusHandleAuth(ctx, "GET", path, nullptr, nullptr);
  if (!a.Err) return {true, a.Resp, {}};
  if (a.Resp && a.Resp->StatusCode() == 404) return {false, a.Resp, {}};
  return {false, a.Resp, a.Err};
}

}  // namespace

Answer<std::vector<User>> UsersService::ListMyFollowers(const Context& ctx, ListFollowersOptions opt) {
  return listUsers(*client, ctx, "/user/followers", opt.List);
}

Answer<std::vector<User>> UsersService::ListFollowers(const Context& ctx, std::string user, ListFollowersOptions opt) {
  if (auto err = escapeValidatePathSegments({&user})) return {{}, nullptr, err};
  return listUsers(*client, ctx, fmt::format("/users/{}/followers", user), opt.List);
}

Answer<std::vector<User>> UsersService::ListMyFollowing(const Context& ctx, ListFollowingOptions opt) {
  return listUsers(*client, ctx, "/user/following", opt.List);
}

Answer<std::vector<User>> UsersService::ListFollowing(const Context& ctx, std::string user, ListFollowingOptions opt) {
  if (auto err = escapeValidatePathSegments({&user})) return {{}, nullptr, err};
  return listUsers(*client, ctx, fmt::format("/users/{}/following", user), opt.List);
}

// A name that cannot be a path segment counts as "not followed" without an error, unlike in Follow
// or ListFollowing. The null Resp is the one sign that nothing was sent.
Answer<bool> UsersService::IsFollowing(const Context& ctx, std::string target) {
  if (escapeValidatePathSegments({&target})) return {false, nullptr, {}};
  return following(*client, ctx, fmt::format("/user/following/{}", target));
}

Answer<bool> UsersService::IsUserFollowing(const Context& ctx, std::string user, std::string target) {
  if (escapeValidatePathSegments({&user, &target})) return {false, nullptr, {}};
  return following(*client, ctx, fmt::format("/users/{}/following/{}", user, target));
}

Answer<> UsersService::Follow(const Context& ctx, std::string target) {
  if (auto err = escapeValidatePathSegments({&target})) return {{}, nullptr, err};
  return client->doRequestWithStatusHandleAuth(ctx, "PUT", fmt::format("/user/following/{}", target), nullptr, nullptr);
}

Answer<> UsersService::Unfollow(const Context& ctx, std::string target) {
  if (auto err = escapeValidatePathSegments({&target})) return {{}, nullptr, err};
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/user/following/{}", target), nullptr,
                                               nullptr);
}

// Blocks: the status alone decides; the answer's text is never read.

Answer<std::vector<User>> UsersService::ListMyBlocks(const Context& ctx, ListUserBlocksOptions opt) {
  opt.List.setDefaults();
  return parsed<std::vector<User>>(*client, ctx, "GET", "/user/blocks?" + encodeQuery(opt.List.getURLQuery()),
                                   &jsonHeader(), nullptr, listCapacity(opt.List.PageSize));
}

// A refused name is reported as an error here, where IsFollowing would answer a plain false.
Answer<bool> UsersService::CheckUserBlock(const Context& ctx, std::string user) {
  if (auto err = escapeValidatePathSegments({&user})) return {false, nullptr, err};
  auto a = client->getStatusCode(ctx, "GET", fmt::format("/user/blocks/{}", user), &jsonHeader(), nullptr);
  if (a.Err) return {false, a.Resp, a.Err};
  return {a.Value == 204, a.Resp, {}};
}

namespace {
// Takes user by value because escaping rewrites it in place. expectStatus is left at its default
// of 204, so a status of 200 gives the error "unexpected status: 200".
Answer<> blockAction(Client& c, const Context& ctx, std::string_view method, std::string user) {
  if (auto err = escapeValidatePathSegments({&user})) return {{}, nullptr, err};
  return expectStatus(c.getStatusCode(ctx, method, fmt::format("/user/blocks/{}", user), &jsonHeader(), nullptr));
}
}  // namespace

Answer<> UsersService::BlockUser(const Context& ctx, std::string user) {
  return blockAction(*client, ctx, "PUT", std::move(user));
}

Answer<> UsersService::UnblockUser(const Context& ctx, std::string user) {
  return blockAction(*client, ctx, "DELETE", std::move(user));
}

}  // namespace vn::sdk
