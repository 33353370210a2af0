// The records of hosts.yml: the instances with their accounts.
#pragma once

#include <map>
#include <string>

#include "internal/settings/unknown.h"

namespace vn::settings {

// One account of an instance.
struct Account {
  std::string AuthMethod;       // "token", "oauth", "ssh" or "httpsign"
  std::string CredentialStore;  // "keyring" or "file"; empty for signing accounts
  std::string SSHKey;
  bool SSHAgent = false;
  std::string SSHCertPrincipal;
  std::string SSHKeyFingerprint;
  settings::Unknown Unknown;

  // The account signs its requests and has no stored token.
  bool Tokenless() const;
};

// One instance with its accounts.
struct Host {
  std::string User;  // the active account, a key of Users
  std::string SSHHost;
  bool Insecure = false;
  std::string GitProtocol;
  std::string OAuthClientID;
  std::map<std::string, std::string> Headers;
  std::string ClientCert;
  std::string ClientKey;
  std::map<std::string, Account> Users;
  settings::Unknown Unknown;

  // A copy with each change applied: a value sets the header, an empty value
  // removes it. Names are used as given (callers pass canonical names).
  Host WithHeaders(const std::map<std::string, std::string>& changes) const;
  // Whether the instance carries settings beyond its accounts.
  bool HasSettings() const;
};

// The record of hosts.yml.
struct Hosts {
  std::string Version = "1";
  std::map<std::string, Host> Hosts;  // keyed by canonical instance URL
  settings::Unknown Unknown;
};

// The configured instances by canonical instance URL.
using Instances = std::map<std::string, Host>;

}  // namespace vn::settings
