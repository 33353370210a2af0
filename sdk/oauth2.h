// OAuth2 applications of the signed-in account, and access tokens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/core.h"
#include "sdk/users.h"

namespace vn::sdk {

class Client;

struct OAuth2Application {
  std::int64_t ID = 0;
  std::string Name;
  std::string ClientID;
  std::string ClientSecret;  // a credential: handed to the caller only
  std::vector<std::string> RedirectURIs;
  bool ConfidentialClient = false;
  Time Created;
};
VN_RECORD(OAuth2Application, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(ClientID, "client_id"),
          VN_FIELD(ClientSecret, "client_secret"), VN_FIELD(RedirectURIs, "redirect_uris"),
          VN_FIELD(ConfidentialClient, "confidential_client"), VN_FIELD(Created, "created"));

// Body of creating and changing an application; absent addresses go as null.
struct CreateApplicationOption {
  std::string Name;
  bool ConfidentialClient = false;
  std::optional<std::vector<std::string>> RedirectURIs;
};
VN_RECORD(CreateApplicationOption, VN_FIELD(Name, "name"), VN_FIELD(ConfidentialClient, "confidential_client"),
          VN_FIELD(RedirectURIs, "redirect_uris"));

struct ListApplicationsOptions {
  ListOptions List;
};

// One scope of a token, as "access:area" ("read:user", "write:issue").
using AccessTokenScope = std::string;

struct AccessToken {
  std::int64_t ID = 0;
  std::string Name;
  std::string Token;  // the token text when the server returns it: a credential
  std::string TokenLastEight;
  std::vector<AccessTokenScope> Scopes;
  Time Created;
  Time Updated;
};
VN_RECORD(AccessToken, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Token, "sha1"),
          VN_FIELD(TokenLastEight, "token_last_eight"), VN_FIELD(Scopes, "scopes"), VN_FIELD(Created, "created_at"),
          VN_FIELD(Updated, "last_used_at"));

// The token the request is authenticated with.
struct CurrentAccessToken {
  std::int64_t ID = 0;
  std::string Name;
  std::vector<AccessTokenScope> Scopes;
  std::optional<::vn::sdk::User> User;
  Time Created;
  std::optional<Time> LastUsed;  // absent when never used
};
VN_RECORD(CurrentAccessToken, VN_FIELD(ID, "id"), VN_FIELD(Name, "name"), VN_FIELD(Scopes, "scopes"),
          VN_FIELD(User, "user"), VN_FIELD(Created, "created_at"), VN_FIELD(LastUsed, "last_used_at"));

// Absent scopes go as null.
struct CreateAccessTokenOption {
  std::string Name;
  std::optional<std::vector<AccessTokenScope>> Scopes;
};
VN_RECORD(CreateAccessTokenOption, VN_FIELD(Name, "name"), VN_FIELD(Scopes, "scopes"));

struct ListAccessTokensOptions {
  ListOptions List;
};

class OAuth2Service {
 public:
  explicit OAuth2Service(Client* c) : client(c) {}
  Client* client;

  Answer<OAuth2Application> CreateApplication(const Context& ctx, const CreateApplicationOption& opt);
  Answer<OAuth2Application> UpdateApplication(const Context& ctx, std::int64_t id, const CreateApplicationOption& opt);
  Answer<OAuth2Application> GetApplication(const Context& ctx, std::int64_t id);
  Answer<std::vector<OAuth2Application>> ListApplications(const Context& ctx, ListApplicationsOptions opt);
  Answer<> DeleteApplication(const Context& ctx, std::int64_t id);
};

}  // namespace vn::sdk
