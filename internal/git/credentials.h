// Git's side of vn's credentials: the helper entry that makes git ask vn for
// an instance's token, the TLS settings of the instance, the same settings as
// "-c" arguments for one git run, and asking git's helpers to forget a token.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "internal/git/runner.h"
#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/settings/settings.h"

namespace vn::git {

// "!VORNA_CLI_CONFIG_DIR=DIR EXE auth git-credential --host URL [--user NAME]",
// every word shell-quoted where it needs it.
Result<std::string> CredentialHelper(const std::string& instance, const std::string& executable,
                                     const std::string& account, const std::string& configDir);

// "-c credential.URL.helper=", "-c credential.URL.helper=LINE",
// "-c credential.URL.useHttpPath=true".
Result<std::vector<std::string>> CredentialArguments(const std::string& instance, const std::string& executable,
                                                     const std::string& account, const std::string& configDir);

// The http.URL.* settings of an instance: sslCert and sslKey with a client
// certificate, sslVerify=false when insecure.
Result<std::vector<std::pair<std::string, std::string>>> tlsSettings(const std::string& instance,
                                                                     const std::string& cert, const std::string& key,
                                                                     bool insecure);
Result<std::vector<std::string>> TLSArguments(const std::string& instance, const std::string& cert,
                                              const std::string& key, bool insecure);

// vn as git's credential helper: the executable and the absolute
// configuration directory that a helper line names.
struct Helper {
  std::string executable;
  std::string configDir;
};

// The extra git arguments for one network git run to a remote of instance
// (whose settings are host) as account user, without any lasting
// configuration: for an SSH remote the account's key arguments, for HTTPS
// the instance's TLS settings and vn as the only credential helper.
Result<std::vector<std::string>> TransportArguments(bool sshRemote, const std::string& instance,
                                                    const settings::Host& host, const std::string& user,
                                                    const Result<Helper>& helper);

// Lasting configuration, in the clone at dir (local) or the user's global
// file. Each step checks or replaces what is there, so a second run
// completes an interrupted first one.
Error SetupTLS(const Context& ctx, const Runner& runner, const std::string& dir, bool local,
               const std::string& instance, const std::string& cert, const std::string& key, bool insecure);
// Removes sslVerify values that are exactly "false".
Error UnsetInsecureTLS(const Context& ctx, const Runner& runner, const std::string& dir, bool local,
                       const std::string& instance);
// Removes the certificate settings vn recorded under vn.URL, and only those.
Error UnsetTLSCertificate(const Context& ctx, const Runner& runner, const std::string& dir, bool local,
                          const std::string& instance);
// Makes vn the instance's credential helper: alone (an empty value first
// resets the helpers configured before it), or after the other helpers when
// keepHelpers.
Error SetupCredentials(const Context& ctx, const Runner& runner, const std::string& dir, const std::string& instance,
                       const std::string& executable, const std::string& account, const std::string& configDir,
                       bool local, bool keepHelpers);

// "local" or "global" where vn's helper is configured for the instance, or
// empty.
std::string HelperScope(const Context& ctx, const Runner& runner, const std::string& dir, const std::string& instance);

// Asks git's credential helpers to forget the account's token on the
// instance. Nothing runs for a runner without standard input, an empty
// account or an empty token.
Error RejectCredentials(const Context& ctx, const Runner& runner, const std::string& dir, const std::string& instance,
                        const std::string& account, const std::string& token);

// Characters of a text escaped for git's value patterns (POSIX extended
// regular expressions).
std::string regexpQuote(std::string_view text);

}  // namespace vn::git
