// Reading one SSH public key that a command uploads, from a file or standard
// input: private keys refused, the OpenSSH line or the RFC 4716 block form,
// and the key's title.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/app/frame/command.h"

namespace vn::app {

struct publicKeyText {
  std::string wire;     // the key in SSH wire form, for comparing keys
  std::string comment;  // the key's own comment; the title after readPublicKey
  std::string text;     // what goes to the server
};

// The key of `source` (a file, or "-" for standard input) with its title:
// --title when given, else the key's comment, else `fallback`. `hint` is the
// command line to run with the public key instead of a private one.
Result<publicKeyText> readPublicKey(commandEnv& env, const std::string& source, const std::string& hint,
                                    bool titleGiven, const std::string& title, const std::string& fallback);
Result<publicKeyText> publicKey(std::string_view bytes, const std::string& source, const std::string& hint);
// An RFC 4716 ("SSH2") public key block: the key in wire form and its
// Comment header.
std::optional<std::pair<std::string, std::string>> parseSSH2PublicKey(std::string_view bytes);
Result<std::string> keyTitle(bool titleGiven, const std::string& title, const std::string& comment,
                             const std::string& fallback);
// The server's refusal of a title already used, with the remedy; any other
// error unchanged.
Error titleTaken(const Error& err, std::string_view kind, const std::string& title);

}  // namespace vn::app
