// The checks of armored GPG input shared by the vn gpg-key commands.
#pragma once

#include <string>
#include <string_view>

#include "internal/app/frame/command.h"
#include "internal/services/gpg_keys.h"

namespace vn::app {

// The key's addresses in the server's order, unverified ones marked.
std::string gpgKeyEmails(const services::GPGKey& k);
// The one armored block of `input` with LF line ends and one final LF;
// `source` names the input in messages ("-" is stdin).
Result<std::string> armoredBlock(std::string_view input, const std::string& source, std::string_view begin,
                                 std::string_view end, std::string_view what, std::string_view remedy);
// armoredBlock for a public key block; private keys refused first.
Result<std::string> armoredPublicKey(std::string_view input, const std::string& source);

}  // namespace vn::app
