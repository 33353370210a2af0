// What a remote command acts on: the instance, the account and the
// repository with where each came from, the instance's settings and its
// ready client; and what a command asks of a resolution.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/auth/credentials.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/settings/addresses.h"
#include "internal/settings/hosts.h"
#include "internal/transport/client.h"

namespace vn::settings {
struct Snapshot;
}

namespace vn::app {

// A client shared by every target of one instance and token.
using ClientRef = std::shared_ptr<transport::Client>;

struct target {
  std::string Host;
  std::string User;
  std::string Repo;
  std::string HostSource;
  std::string UserSource;
  std::string RepoSource;
  ClientRef client;
  settings::Host host;
  std::string gitProtocol;
  // Why the environment token's account is unknown (it lacks the scope).
  Error identityErr;

  std::pair<std::string, std::string> ownerName() const;
  std::string owner() const;
  bool repoFromClone() const;
  bool explicitUser() const;
  // Why the named account, or no account, cannot act on the instance.
  Error accountError(const std::string& name) const;

  // The login requests act as: the --sudo user, else User.
  Result<std::string> login() const;
  // "@me" (surrounding blanks allowed) becomes the acting login.
  Result<std::string> expandMe(const std::string& value) const;
  Error expandMeAll(std::initializer_list<std::vector<std::string>*> lists) const;

  // The target's instance alone, to map remote URLs against.
  settings::Instances hosts() const;
  // The remote URL points at this target's repository on its instance.
  bool ownsRemote(const std::string& url) const;
};

struct targetRequest {
  bool needsRepo = false;
  bool withClient = false;
  std::string repo;
  std::string repoSource;
  bool quiet = false;
  bool refresh = false;
  bool explicitRepoOnly = false;
};

class application;

// Pieces of a resolution that other operations repeat on their own: the
// clone's repository text, the instances repository texts are matched
// against, whether the clone's remotes on an instance may be used, and
// whether a repository text names its instance.
Result<std::string> discoverRepository(application& app, const Context& ctx, const settings::Snapshot& snap);
Result<settings::Instances> repositoryHosts(application& app, const settings::Snapshot& snap);
bool canActOn(application& app, const std::string& instance, const settings::Snapshot& snap);
bool namesInstance(application& app, const std::string& text);

// The wording of a source word in messages.
std::string describeSource(std::string_view source);

// The account layer's operations that resolution calls. Each may be empty
// where the layer is not available; resolution then says so.
struct accountServices {
  // The login the client authenticates as; the service layer's lookup when
  // empty.
  std::function<Result<std::string>(const Context&, const transport::Client&)> currentAccount;
  // The stored OAuth credential, refreshed when it expires within five
  // minutes (the account manager's Refresh, not forced).
  std::function<Result<auth::Credential>(const Context&, const std::string& instance, const std::string& account,
                                         std::shared_ptr<transport::HTTPClient> http,
                                         std::chrono::system_clock::time_point now)>
      refresh;
  // The request signer of an "ssh" or "httpsign" account; passphrase may be
  // empty (a protected key then fails). A failure goes through
  // signerFailure.
  std::function<Result<std::shared_ptr<transport::RequestSigner>>(std::function<Result<std::string>()> passphrase,
                                                                  const settings::Account& account)>
      signer;
  // The server refused for a missing token scope; the service layer's test
  // when empty.
  std::function<bool(const Error&)> isMissingScope;
  // The minimum-server-version check of the running command.
  std::function<Error(const Context&, const target&)> checkVornaVersion;
};

// A signer that could not be made fails as an authentication failure,
// unless the person left its passphrase question (Esc, Ctrl-C): the command
// then ends as it does at every other question.
Error signerFailure(const Error& err);

// The service layer's identity lookups, as resolution and the account
// commands call them.
Result<std::string> currentAccountOf(const Context& ctx, const transport::Client& client);
bool isMissingScope(const Error& err);
bool matchAccount(std::string_view name, std::string_view login);
// The key of a stored account for a name: exact first, then ignoring letter case.
std::optional<std::string> findAccountKey(const std::map<std::string, settings::Account>& accounts,
                                          const std::string& name);

// "VORNA_TOKEN does not belong to the selected account; ..." (exit code 4).
extern const errors::Sentinel errTokenAccount;

// Header values that name an environment variable: "$NAME" or "${NAME}".
std::pair<std::string, bool> headerVariable(std::string_view value);
Error checkHeaderValue(std::string_view name, std::string_view value);

}  // namespace vn::app
