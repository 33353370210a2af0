#include "internal/git/credentials.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/settings/settings.h"
#include "internal/settings/url.h"

namespace vn::git {

namespace {

bool hasLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\0\r\n", 3)) != s.npos; }

std::string scope(bool local) { return local ? "--local" : "--global"; }

Result<std::string> config(const Context& ctx, const Runner& runner, const std::string& dir, bool local, Args args) {
  Args full = {"config", scope(local)};
  full.insert(full.end(), args.begin(), args.end());
  return runner.Output(ctx, dir, false, full);
}

// Every value of a key; git's status 1 means none.
Result<std::vector<std::string>> allValues(const Context& ctx, const Runner& runner, const std::string& dir, bool local,
                                           const std::string& key) {
  auto out = config(ctx, runner, dir, local, {"--null", "--get-all", key});
  if (!out) {
    if (ExitCodeOf(out.error()) == 1) return std::vector<std::string>{};
    return Fail(out.error());
  }
  std::string_view s = *out;
  if (s.ends_with('\0')) s.remove_suffix(1);
  std::vector<std::string> values;
  std::size_t start = 0;
  while (true) {
    auto nul = s.find('\0', start);
    values.emplace_back(s.substr(start, nul == s.npos ? s.npos : nul - start));
    if (nul == s.npos) break;
    start = nul + 1;
  }
  return values;
}

constexpr std::string_view helperMark = " auth git-credential ";

}  // namespace

std::string regexpQuote(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(R"(\.+*?()|[]{}^$)").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

Result<std::string> CredentialHelper(const std::string& instance, const std::string& executable,
                                     const std::string& account, const std::string& configDir) {
  auto url = settings::NormalizeHost(instance);
  if (!url) return Fail(url.error());
  if (executable.empty() || executable[0] != '/' || hasLineBreakOrNul(executable) || hasLineBreakOrNul(account) ||
      hasLineBreakOrNul(configDir)) {
    return Fail(errors::New("credential helper requires a valid absolute executable path"));
  }
  std::vector<std::string> words = {shellQuote(executable), "auth", "git-credential", "--host", shellQuote(*url)};
  if (!account.empty()) {
    words.push_back("--user");
    words.push_back(shellQuote(account));
  }
  std::string line = text::Join(words, " ");
  if (!configDir.empty()) {
    if (configDir[0] != '/') return Fail(errors::New("credential helper configuration directory must be absolute"));
    line = "VORNA_CLI_CONFIG_DIR=" + shellQuote(configDir) + " " + line;
  }
  return "!" + line;
}

Result<std::vector<std::string>> CredentialArguments(const std::string& instance, const std::string& executable,
                                                     const std::string& account, const std::string& configDir) {
  auto helper = CredentialHelper(instance, executable, account, configDir);
  if (!helper) return Fail(helper.error());
  auto url = settings::NormalizeHost(instance);
  if (!url) return Fail(url.error());
  const std::string prefix = "credential." + *url + ".";
  return std::vector<std::string>{"-c", prefix + "helper=",         "-c", prefix + "helper=" + *helper,
                                  "-c", prefix + "useHttpPath=true"};
}

Result<std::vector<std::pair<std::string, std::string>>> tlsSettings(const std::string& instance,
                                                                     const std::string& cert, const std::string& key,
                                                                     bool insecure) {
  auto url = settings::NormalizeHost(instance);
  if (!url) return Fail(url.error());
  if (hasLineBreakOrNul(cert) || hasLineBreakOrNul(key)) {
    return Fail(errors::New("client certificate paths cannot contain NUL or line breaks"));
  }
  const std::string prefix = "http." + *url + ".";
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!cert.empty()) {
    pairs.emplace_back(prefix + "sslCert", cert);
    pairs.emplace_back(prefix + "sslKey", key.empty() ? cert : key);
  }
  if (insecure) pairs.emplace_back(prefix + "sslVerify", "false");
  return pairs;
}

Result<std::vector<std::string>> TLSArguments(const std::string& instance, const std::string& cert,
                                              const std::string& key, bool insecure) {
  auto pairs = tlsSettings(instance, cert, key, insecure);
  if (!pairs) return Fail(pairs.error());
  std::vector<std::string> args;
  for (const auto& [k, v] : *pairs) {
    args.push_back("-c");
    args.push_back(k + "=" + v);
  }
  return args;
}

Error SetupTLS(const Context& ctx, const Runner& runner, const std::string& dir, bool local,
               const std::string& instance, const std::string& cert, const std::string& key, bool insecure) {
  auto pairs = tlsSettings(instance, cert, key, insecure);
  if (!pairs) return pairs.error();
  for (const auto& [k, v] : *pairs) {
    if (auto r = config(ctx, runner, dir, local, {"--replace-all", k, v}); !r) return r.error();
    if (k.starts_with("http.") && !k.ends_with(".sslVerify")) {
      // The marker says which value vn wrote, so a later run removes only it.
      if (auto r = config(ctx, runner, dir, local, {"--replace-all", "vn." + k.substr(5), v}); !r) return r.error();
    }
  }
  return Error();
}

Error UnsetInsecureTLS(const Context& ctx, const Runner& runner, const std::string& dir, bool local,
                       const std::string& instance) {
  auto url = settings::NormalizeHost(instance);
  if (!url) return url.error();
  auto r = config(ctx, runner, dir, local, {"--unset-all", "http." + *url + ".sslVerify", "^false$"});
  if (!r && ExitCodeOf(r.error()) != 5) return r.error();
  return Error();
}

Error UnsetTLSCertificate(const Context& ctx, const Runner& runner, const std::string& dir, bool local,
                          const std::string& instance) {
  auto url = settings::NormalizeHost(instance);
  if (!url) return url.error();
  bool marked = false;
  for (const char* name : {"sslCert", "sslKey"}) {
    auto recorded = config(ctx, runner, dir, local, {"--get", "vn." + *url + "." + name});
    if (!recorded) {
      if (ExitCodeOf(recorded.error()) == 1) continue;
      return recorded.error();
    }
    marked = true;
    auto r = config(ctx, runner, dir, local,
                    {"--unset-all", "http." + *url + "." + name, "^" + regexpQuote(*recorded) + "$"});
    if (!r && ExitCodeOf(r.error()) != 5) return r.error();
  }
  if (!marked) return Error();
  if (auto r = config(ctx, runner, dir, local, {"--remove-section", "vn." + *url}); !r) return r.error();
  return Error();
}

Error SetupCredentials(const Context& ctx, const Runner& runner, const std::string& dir, const std::string& instance,
                       const std::string& executable, const std::string& account, const std::string& configDir,
                       bool local, bool keepHelpers) {
  auto url = settings::NormalizeHost(instance);
  if (!url) return url.error();
  auto line = CredentialHelper(*url, executable, account, configDir);
  if (!line) return line.error();
  const std::string prefix = "credential." + *url + ".";
  auto helpers = allValues(ctx, runner, dir, local, prefix + "helper");
  if (!helpers) return helpers.error();
  auto paths = allValues(ctx, runner, dir, local, prefix + "useHttpPath");
  if (!paths) return paths.error();
  if (*paths != std::vector<std::string>{"true"}) {
    if (auto r = config(ctx, runner, dir, local, {"--replace-all", prefix + "useHttpPath", "true"}); !r)
      return r.error();
  }
  if (!keepHelpers) {
    if (*helpers == std::vector<std::string>{"", *line}) return Error();
    if (auto r = config(ctx, runner, dir, local, {"--replace-all", prefix + "helper", ""}); !r) return r.error();
  } else {
    bool otherOwn = false, present = false;
    for (const auto& h : *helpers) {
      if (h == *line) present = true;
      else if (h.find(helperMark) != std::string::npos) otherOwn = true;
    }
    if (!otherOwn && present) return Error();
    if (otherOwn) {
      auto r = config(ctx, runner, dir, local, {"--unset-all", prefix + "helper", std::string(helperMark)});
      if (!r) return r.error();
    }
  }
  if (auto r = config(ctx, runner, dir, local, {"--add", prefix + "helper", *line}); !r) return r.error();
  return Error();
}

std::string HelperScope(const Context& ctx, const Runner& runner, const std::string& dir, const std::string& instance) {
  auto url = settings::NormalizeHost(instance);
  if (!url) return "";
  for (const char* word : {"local", "global"}) {
    auto out = runner.Output(ctx, dir, false,
                             {"config", std::string("--") + word, "--get-all", "credential." + *url + ".helper"});
    if (out && out->find(helperMark) != std::string::npos) return word;
  }
  return "";
}

Error RejectCredentials(const Context& ctx, const Runner& runner, const std::string& dir, const std::string& instance,
                        const std::string& account, const std::string& token) {
  const auto* input = dynamic_cast<const InputRunner*>(&runner);
  if (!input || account.empty() || token.empty()) return Error();
  auto u = settings::url::Parse(instance);
  if (!u || u->host.empty()) return errors::Format("invalid instance URL {}", text::Quote(instance));
  if (hasLineBreakOrNul(account) || hasLineBreakOrNul(token)) {
    return errors::New("invalid account name or token");
  }
  // The path is left out: the token is forgotten for the whole origin.
  std::string request = "protocol=" + u->scheme + "\nhost=" + u->host + "\nusername=" + account +
                        "\npassword=" + token + "\n\n";
  auto r = input->Input(ctx, dir, request, {"credential", "reject"});
  if (!r) return r.error();
  return Error();
}

Result<std::vector<std::string>> TransportArguments(bool sshRemote, const std::string& instance,
                                                    const settings::Host& host, const std::string& user,
                                                    const Result<Helper>& helper) {
  if (sshRemote) {
    settings::Account account;
    if (auto it = host.Users.find(user); it != host.Users.end()) account = it->second;
    return SSHArguments(account.SSHKey, account.SSHAgent);
  }
  if (!helper) return Fail(helper.error());
  auto cred = CredentialArguments(instance, helper->executable, user, helper->configDir);
  if (!cred) return Fail(cred.error());
  auto tls = TLSArguments(instance, host.ClientCert, host.ClientKey, host.Insecure);
  if (!tls) return Fail(tls.error());
  std::vector<std::string> args = *tls;
  args.insert(args.end(), cred->begin(), cred->end());
  return args;
}

}  // namespace vn::git
