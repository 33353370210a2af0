// The libcrypto functions key parsing and signing need, resolved on first use.
#pragma once

// Must come before the OpenSSL headers, which read it to leave out deprecation warnings.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "internal/platform/errors/errors.h"

namespace vn::platform::sshsign::crypto {

// The single list behind both the fields of Lib and the lookups in Load. Adding a name here
// declares its pointer and resolves it; the headers above must declare the function, and Load
// fails as a whole if the library lacks even one.
#define VN_CRYPTO_FUNCS(X)           \
  X(EVP_PKEY_new_raw_private_key)    \
  X(EVP_PKEY_get_raw_public_key)     \
  X(EVP_PKEY_get_base_id)            \
  X(EVP_PKEY_get_bn_param)           \
  X(EVP_PKEY_get_octet_string_param) \
  X(EVP_PKEY_get_utf8_string_param)  \
  X(EVP_PKEY_free)                   \
  X(EVP_MD_CTX_new)                  \
  X(EVP_MD_CTX_free)                 \
  X(EVP_DigestSignInit)              \
  X(EVP_DigestSign)                  \
  X(EVP_Digest)                      \
  X(EVP_sha1)                        \
  X(EVP_sha256)                      \
  X(EVP_sha384)                      \
  X(EVP_sha512)                      \
  X(EVP_aes_256_ctr)                 \
  X(EVP_aes_256_cbc)                 \
  X(EVP_CIPHER_CTX_new)              \
  X(EVP_CIPHER_CTX_free)             \
  X(EVP_CIPHER_CTX_set_padding)      \
  X(EVP_DecryptInit_ex)              \
  X(EVP_DecryptUpdate)               \
  X(EVP_DecryptFinal_ex)             \
  X(BIO_new_mem_buf)                 \
  X(BIO_free)                        \
  X(PEM_read_bio_PrivateKey)         \
  X(d2i_PrivateKey)                  \
  X(BN_bin2bn)                       \
  X(BN_bn2bin)                       \
  X(BN_num_bits)                     \
  X(BN_new)                          \
  X(BN_free)                         \
  X(BN_CTX_new)                      \
  X(BN_CTX_free)                     \
  X(BN_sub)                          \
  X(BN_value_one)                    \
  X(BN_div)                          \
  X(ERR_get_error)                   \
  X(ERR_error_string_n)              \
  X(ERR_clear_error)

// Every pointer is set once Load has succeeded; after a failed Load some may still be null, which
// is why Load then hands out no table.
struct Lib {
// Takes the pointer type from the header's declaration, so signatures can't drift apart. decltype
// doesn't evaluate its operand, so this creates no link-time need for libcrypto, and the leading
// :: names the global function, not the field.
#define VN_CRYPTO_FIELD(name) decltype(&::name) name;
  VN_CRYPTO_FUNCS(VN_CRYPTO_FIELD)
#undef VN_CRYPTO_FIELD
};

// The loaded library, or the reason it could not be loaded.
Result<const Lib*> Load();

// The library's latest error as text, for messages.
std::string LastError(const Lib& c);

}  // namespace vn::platform::sshsign::crypto
