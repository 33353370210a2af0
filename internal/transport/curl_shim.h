// libcurl and the parts of OpenSSL the transport needs, loaded on first use.
//
// Offline commands must start fast, and linking libcurl pulls in dozens of
// shared objects; so the libraries are opened by their SONAME when the first
// request is made and only the few functions used are resolved.
#pragma once

#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include "internal/platform/errors/errors.h"

// Opaque OpenSSL types; the headers are not needed for these few calls.
typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct bio_st BIO;
typedef struct asn1_string_st ASN1_TIME;
typedef struct evp_md_ctx_st EVP_MD_CTX;
typedef struct evp_md_st EVP_MD;
typedef struct engine_st ENGINE;

namespace vn::transport::shim {

struct Curl {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_pause)(CURL*, int);
  const char* (*easy_strerror)(CURLcode);
  CURLM* (*multi_init)();
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, struct curl_waitfd[], unsigned int, int, int*);
  CURLMcode (*multi_wakeup)(CURLM*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  struct curl_slist* (*slist_append)(struct curl_slist*, const char*);
  void (*slist_free_all)(struct curl_slist*);
};

struct SSLLib {
  void (*SSL_CTX_set_client_cert_cb)(SSL_CTX*, int (*)(SSL*, X509**, EVP_PKEY**));
  long (*SSL_ctrl)(SSL*, int, long, void*);
  BIO* (*BIO_new_mem_buf)(const void*, int);
  int (*BIO_free)(BIO*);
  X509* (*PEM_read_bio_X509)(BIO*, X509**, void*, void*);
  EVP_PKEY* (*PEM_read_bio_PrivateKey)(BIO*, EVP_PKEY**, void*, void*);
  void (*X509_free)(X509*);
  int (*X509_up_ref)(X509*);
  void (*EVP_PKEY_free)(EVP_PKEY*);
  int (*EVP_PKEY_up_ref)(EVP_PKEY*);
  int (*X509_check_private_key)(const X509*, const EVP_PKEY*);
  const ASN1_TIME* (*X509_get0_notAfter)(const X509*);
  int (*ASN1_TIME_to_tm)(const ASN1_TIME*, struct tm*);
  void (*ERR_clear_error)();
  EVP_MD_CTX* (*EVP_MD_CTX_new)();
  void (*EVP_MD_CTX_free)(EVP_MD_CTX*);
  const EVP_MD* (*EVP_sha512)();
  int (*EVP_DigestInit_ex)(EVP_MD_CTX*, const EVP_MD*, ENGINE*);
  int (*EVP_DigestUpdate)(EVP_MD_CTX*, const void*, size_t);
  int (*EVP_DigestFinal_ex)(EVP_MD_CTX*, unsigned char*, unsigned int*);
};

// libcurl, initialised once; an error names the Debian package to install.
Result<const Curl*> LoadCurl();
// OpenSSL's libssl and libcrypto (the ones libcurl uses).
Result<const SSLLib*> LoadSSL();

}  // namespace vn::transport::shim
