// Browser login with the authorisation code grant, PKCE (S256) and a
// loopback redirect, and the refresh of an expiring access token.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/auth/credentials.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/transport/http.h"

namespace vn::auth {

extern const std::span<const std::string_view> defaultScopes;

inline constexpr std::string_view authorizePath = "/login/oauth/authorize";
inline constexpr std::string_view tokenPath = "/login/oauth/access_token";

// The server answered the token endpoint, but not in the OAuth way, or did
// not answer in time; the cause is the APIError or RequestFailure inside.
class outageError : public ErrorNode {
 public:
  outageError(std::string text, Error cause) : text(std::move(text)), cause(std::move(cause)) {}
  std::string Message() const override { return text; }
  std::vector<Error> Causes() const override { return {cause}; }
  std::string text;
  Error cause;
};

// Shows or opens the authorisation URL.
using URLHandler = std::function<Error(const Context& ctx, const std::string& url)>;

// One browser login. A zero wait means 2 minutes, empty scopes the default
// ones, an empty client identifier the built-in one, no HTTP client a plain
// client of the instance.
Result<Credential> OAuthLogin(const Context& ctx, const std::string& instance, std::string client_id,
                              std::shared_ptr<transport::HTTPClient> http, const URLHandler& open,
                              std::chrono::nanoseconds wait, std::vector<std::string> scopes);

// The refresh exchange: the stored credential with the new tokens.
Result<Credential> refreshExchange(const Context& ctx, const std::string& instance, std::string client_id,
                                   std::shared_ptr<transport::HTTPClient> http, const Credential& stored,
                                   std::chrono::system_clock::time_point now, std::chrono::nanoseconds timeout);

Error unanswered(const std::string& action, const std::string& instance, int status, const std::string& status_text);

// "2m", "1m30s", "1h2m3s".
std::string waitText(std::chrono::nanoseconds wait);

}  // namespace vn::auth
