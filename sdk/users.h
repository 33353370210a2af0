// Accounts: the User record and the identity endpoints of the user area.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "sdk/core.h"

namespace vn::sdk {

class Client;
// Key and token records (sdk/keys.h, sdk/oauth2.h) of the user endpoints.
struct PublicKey;
struct GPGKey;
struct CreateKeyOption;
struct ListPublicKeysOptions;
struct ListGPGKeysOptions;
struct CreateGPGKeyOption;
struct VerifyGPGKeyOption;
struct AccessToken;
struct CurrentAccessToken;
struct CreateAccessTokenOption;
struct ListAccessTokensOptions;

// The account's visibility as the server names it.
using VisibleType = std::string;

struct User {
  std::int64_t ID = 0;
  std::string UserName;
  std::string LoginName;
  std::int64_t SourceID = 0;
  std::string FullName;
  std::string Email;
  std::string AvatarURL;
  std::string HTMLURL;
  std::string Language;
  bool IsAdmin = false;
  Time LastLogin;
  Time Created;
  bool Restricted = false;
  bool IsActive = false;
  bool ProhibitLogin = false;
  std::string Location;
  std::string Website;
  std::string Description;
  VisibleType Visibility;
  std::int64_t FollowerCount = 0;
  std::int64_t FollowingCount = 0;
  std::int64_t StarredRepoCount = 0;
};
VN_RECORD(User, VN_FIELD(ID, "id"), VN_FIELD(UserName, "login"), VN_FIELD(LoginName, "login_name"),
          VN_FIELD(SourceID, "source_id"), VN_FIELD(FullName, "full_name"), VN_FIELD(Email, "email"),
          VN_FIELD(AvatarURL, "avatar_url"), VN_FIELD(HTMLURL, "html_url"), VN_FIELD(Language, "language"),
          VN_FIELD(IsAdmin, "is_admin"), VN_FIELD(LastLogin, "last_login"), VN_FIELD(Created, "created"),
          VN_FIELD(Restricted, "restricted"), VN_FIELD(IsActive, "active"), VN_FIELD(ProhibitLogin, "prohibit_login"),
          VN_FIELD(Location, "location"), VN_FIELD(Website, "website"), VN_FIELD(Description, "description"),
          VN_FIELD(Visibility, "visibility"), VN_FIELD(FollowerCount, "followers_count"),
          VN_FIELD(FollowingCount, "following_count"), VN_FIELD(StarredRepoCount, "starred_repos_count"));

struct UserSettings {
  std::string FullName;
  std::string Website;
  std::string Description;
  std::string Location;
  std::string Language;
  std::string Theme;
  std::string DiffViewStyle;
  bool HideEmail = false;
  bool HideActivity = false;
};
VN_RECORD(UserSettings, VN_FIELD(FullName, "full_name"), VN_FIELD(Website, "website"),
          VN_FIELD(Description, "description"), VN_FIELD(Location, "location"), VN_FIELD(Language, "language"),
          VN_FIELD(Theme, "theme"), VN_FIELD(DiffViewStyle, "diff_view_style"), VN_FIELD(HideEmail, "hide_email"),
          VN_FIELD(HideActivity, "hide_activity"));

// Absent fields leave the setting unchanged and are left out of the body.
struct UserSettingsOptions {
  std::optional<std::string> FullName;
  std::optional<std::string> Website;
  std::optional<std::string> Description;
  std::optional<std::string> Location;
  std::optional<std::string> Language;
  std::optional<std::string> Theme;
  std::optional<std::string> DiffViewStyle;
  std::optional<bool> HideEmail;
  std::optional<bool> HideActivity;
};
VN_RECORD(UserSettingsOptions, VN_FIELD(FullName, "full_name,omitempty"), VN_FIELD(Website, "website,omitempty"),
          VN_FIELD(Description, "description,omitempty"), VN_FIELD(Location, "location,omitempty"),
          VN_FIELD(Language, "language,omitempty"), VN_FIELD(Theme, "theme,omitempty"),
          VN_FIELD(DiffViewStyle, "diff_view_style,omitempty"), VN_FIELD(HideEmail, "hide_email,omitempty"),
          VN_FIELD(HideActivity, "hide_activity,omitempty"));

struct SearchUsersOption {
  ListOptions List;
  std::string KeyWord;
  std::int64_t UID = 0;
  std::string QueryEncode() const;
};

struct UpdateUserAvatarOption {
  std::string Image;
};
VN_RECORD(UpdateUserAvatarOption, VN_FIELD(Image, "image"));

// One e-mail address of an account.
struct Email {
  std::string Email;
  bool Verified = false;
  bool Primary = false;
  std::int64_t UserID = 0;
  std::string Username;
};
VN_RECORD(Email, VN_FIELD(Email, "email"), VN_FIELD(Verified, "verified"), VN_FIELD(Primary, "primary"),
          VN_FIELD(UserID, "user_id,omitempty"), VN_FIELD(Username, "username,omitempty"));

struct ListEmailsOptions {
  ListOptions List;
};
// Absent lists are sent as null.
struct CreateEmailOption {
  std::optional<std::vector<std::string>> Emails;
};
VN_RECORD(CreateEmailOption, VN_FIELD(Emails, "emails"));
struct DeleteEmailOption {
  std::optional<std::vector<std::string>> Emails;
};
VN_RECORD(DeleteEmailOption, VN_FIELD(Emails, "emails"));

struct ListUserBlocksOptions {
  ListOptions List;
};

struct ListFollowersOptions {
  ListOptions List;
};
struct ListFollowingOptions {
  ListOptions List;
};

class UsersService {
 public:
  explicit UsersService(Client* c) : client(c) {}
  Client* client;

  Answer<User> GetUserInfo(const Context& ctx, std::string user);
  Answer<User> GetMyUserInfo(const Context& ctx);
  Answer<User> GetUserByID(const Context& ctx, std::int64_t id);
  Answer<std::vector<User>> SearchUsers(const Context& ctx, const SearchUsersOption& opt);
  Answer<> UpdateUserAvatar(const Context& ctx, const UpdateUserAvatarOption& opt);
  Answer<> DeleteUserAvatar(const Context& ctx);
  Answer<UserSettings> GetUserSettings(const Context& ctx);
  Answer<UserSettings> UpdateUserSettings(const Context& ctx, const UserSettingsOptions& opt);

  Answer<std::vector<User>> searchUsers(const Context& ctx, const std::string& query);

  // Follows of the signed-in account and of others.
  Answer<std::vector<User>> ListMyFollowers(const Context& ctx, ListFollowersOptions opt);
  Answer<std::vector<User>> ListFollowers(const Context& ctx, std::string user, ListFollowersOptions opt);
  Answer<std::vector<User>> ListMyFollowing(const Context& ctx, ListFollowingOptions opt);
  Answer<std::vector<User>> ListFollowing(const Context& ctx, std::string user, ListFollowingOptions opt);
  // True for a 2xx answer, false for 404 or an empty name (nothing sent);
  // any other status or a lost connection is an error, not a "no".
  Answer<bool> IsFollowing(const Context& ctx, std::string target);
  Answer<bool> IsUserFollowing(const Context& ctx, std::string user, std::string target);
  Answer<> Follow(const Context& ctx, std::string target);
  Answer<> Unfollow(const Context& ctx, std::string target);

  // Blocks of the signed-in account (the status alone decides).
  Answer<std::vector<User>> ListMyBlocks(const Context& ctx, ListUserBlocksOptions opt);
  // True for 204; any other status is a plain false.
  Answer<bool> CheckUserBlock(const Context& ctx, std::string user);
  Answer<> BlockUser(const Context& ctx, std::string user);
  Answer<> UnblockUser(const Context& ctx, std::string user);

  // SSH keys.
  Answer<std::vector<PublicKey>> ListPublicKeys(const Context& ctx, std::string user, ListPublicKeysOptions opt);
  Answer<std::vector<PublicKey>> ListMyPublicKeys(const Context& ctx, ListPublicKeysOptions opt);
  // No key and no error for an answer of null.
  Answer<std::optional<PublicKey>> GetPublicKey(const Context& ctx, std::int64_t id);
  Answer<PublicKey> CreatePublicKey(const Context& ctx, const CreateKeyOption& opt);
  Answer<> DeletePublicKey(const Context& ctx, std::int64_t id);

  // GPG keys.
  Answer<std::vector<GPGKey>> ListGPGKeys(const Context& ctx, std::string user, ListGPGKeysOptions opt);
  // Adjusts the caller's paging in place, as it is sent.
  Answer<std::vector<GPGKey>> ListMyGPGKeys(const Context& ctx, ListGPGKeysOptions& opt);
  Answer<std::optional<GPGKey>> GetGPGKey(const Context& ctx, std::int64_t id);
  Answer<GPGKey> CreateGPGKey(const Context& ctx, const CreateGPGKeyOption& opt);
  Answer<> DeleteGPGKey(const Context& ctx, std::int64_t id);
  // The body as it came, also beside an error.
  Answer<std::string> GetGPGKeyVerificationToken(const Context& ctx);
  Answer<GPGKey> VerifyGPGKey(const Context& ctx, const VerifyGPGKeyOption& opt);

  // E-mail addresses.
  Answer<std::vector<Email>> ListEmails(const Context& ctx, ListEmailsOptions opt);
  Answer<std::vector<Email>> AddEmail(const Context& ctx, const CreateEmailOption& opt);
  Answer<> DeleteEmail(const Context& ctx, const DeleteEmailOption& opt);

  // Token management of one account, with basic authentication: the sudo
  // user, else the client's own user name, else the account the client's
  // token belongs to. A client without user name and token cannot do it.
  Answer<std::vector<AccessToken>> ListAccessTokens(const Context& ctx, ListAccessTokensOptions opt);
  Answer<AccessToken> CreateAccessToken(const Context& ctx, const CreateAccessTokenOption& opt);
  // `token` is the token's ID (a signed integer) or its name (a text); any
  // other type is refused before anything is sent.
  template <class T>
  Answer<> DeleteAccessToken(const Context& ctx, const T& token) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_integral_v<U> && std::is_signed_v<U> && !std::is_same_v<U, char> &&
                  !std::is_same_v<U, wchar_t>)
      return deleteAccessToken(ctx, TokenRef(std::in_place_type<std::int64_t>, token));
    else if constexpr (std::is_convertible_v<const T&, std::string_view>)
      return deleteAccessToken(ctx, TokenRef(std::in_place_type<std::string>, std::string_view(token)));
    else return deleteAccessToken(ctx, TokenRef());
  }
  // The token the request is authenticated with.
  Answer<CurrentAccessToken> GetCurrentAccessToken(const Context& ctx);
  Answer<> DeleteCurrentAccessToken(const Context& ctx);

  Result<std::string> tokenManagementUsername(const Context& ctx);

 private:
  using TokenRef = std::variant<std::monostate, std::int64_t, std::string>;
  Answer<> deleteAccessToken(const Context& ctx, const TokenRef& token);
};

}  // namespace vn::sdk
