/*
 * Lists, shows, adds, deletes and verifies the GPG keys of the current account. Requests go
 * through the shared call helpers, and the SDK keys that come back are turned into service records
 * by gpgKeyFrom. Errors about a single key pass through Classify so that they can name it, while
 * those from listing and from Token are handed on as they are. A signature for Create is made over
 * the text that Token fetches, so Token comes first when one is needed.
 */
#include "internal/services/gpg_keys.h"

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/sdk.h"
#include "sdk/users.h"

namespace vn::services {

namespace {

// Shared by List, which fetches one page, and Verify, which goes through the whole listing.
EndpointFetch<sdk::GPGKey> myKeys() {
  return [](const Ctx& c, sdk::Client& api, const sdk::ListOptions& o) {
    sdk::ListGPGKeysOptions opt;
    opt.List = o;
    return api.Users.ListMyGPGKeys(c, opt);
  };
}

}  // namespace

GPGKey gpgKeyFrom(const sdk::GPGKey& k) {
  GPGKey out;
  out.ID = k.ID;
  out.KeyID = k.KeyID;
  out.PrimaryKeyID = k.PrimaryKeyID;
  out.PublicKey = k.PublicKey;
  for (const auto& e : k.Emails) {
    // Entries can be null, here and among the subkeys, and are skipped before the pointer is read.
    if (e) out.Emails.push_back({e->Email, e->Verified});
  }
  for (const auto& s : k.SubsKey) {
    if (s) out.Subkeys.push_back(s->KeyID);
  }
  out.CanSign = k.CanSign;
  out.CanEncryptComms = k.CanEncryptComms;
  out.CanEncryptStorage = k.CanEncryptStorage;
  out.CanCertify = k.CanCertify;
  out.Verified = k.Verified;
  out.CreatedAt = timestamp(k.Created);
  out.ExpiresAt = timestamp(k.Expires);
  return out;
}

Result<Page<GPGKey>> GPGKeys::List(const Ctx& ctx, std::int64_t size, std::int64_t page) const {
  auto got = callPage<sdk::GPGKey>(ctx, Client, size, page, myKeys());
  if (!got) return Fail(got.error());
  // The two Page types differ in their items, so the paging facts are copied one by one; a field
  // forgotten here would keep its default unnoticed.
  Page<GPGKey> out;
  out.More = got->More;
  out.Total = got->Total;
  out.Counted = got->Counted;
  out.Nulls = got->Nulls;
  for (const auto& k : got->Items) {
    out.Items.push_back(gpgKeyFrom(k));
  }
  return out;
}

Result<GPGKey> GPGKeys::View(const Ctx& ctx, std::int64_t id) const {
  const std::string key = std::to_string(id);
  auto got = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Users.GetGPGKey(c, id); });
  if (got.Err) return Fail(Classify(got.Err, "GPG key", key, ""));
  // An answer without an error can still carry no key, which is reported as not found.
  if (!got.Value) return Fail(notFound("GPG key", key));
  return gpgKeyFrom(*got.Value);
}

Result<GPGKey> GPGKeys::Create(const Ctx& ctx, const std::string& armoredKey, const std::string& signature) const {
  sdk::CreateGPGKeyOption opt{armoredKey, signature};
  auto got = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Users.CreateGPGKey(c, opt); });
  if (!got.Err) return gpgKeyFrom(got.Value);
  const auto* a = apiError(got.Err);
  constexpr std::string_view noSignature = "valid signature for the token";
  // Tested before Classify, because this 404 speaks of the signature and not of a missing key. The
  // original error stays attached as the cause.
  if (a && a->Status == 404 && a->RawMessage.find(noSignature) != std::string::npos) {
    return Fail(
        errors::WithCause("the key names no activated email address of your account; add it with "
                          "--signature-file and a signature of what vn gpg-key token prints",
                          got.Err));
  }
  return Fail(Classify(got.Err, "GPG key", "", ""));
}

Error GPGKeys::Delete(const Ctx& ctx, std::int64_t id) const {
  Error err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Users.DeleteGPGKey(c, id); });
  return err ? Classify(err, "GPG key", std::to_string(id), "") : err;
}

Result<std::string> GPGKeys::Token(const Ctx& ctx) const {
  auto got = call(ctx, Client, [](const Ctx& c, sdk::Client& api) { return api.Users.GetGPGKeyVerificationToken(c); });
  if (got.Err) return Fail(got.Err);
  return got.Value;
}

Result<GPGKey> GPGKeys::Verify(const Ctx& ctx, const std::string& key, const std::string& signature) const {
  auto all = callAll<sdk::GPGKey>(ctx, Client, 50, myKeys());
  if (!all) return Fail(all.error());
  const sdk::GPGKey* found = nullptr;
  for (const auto& k : *all) {
    // Accepts the decimal ID or the key ID in any letter case; the first match in listing order
    // wins. The lookup is needed even for a decimal ID, since the request below sends the KeyID.
    if (std::to_string(k.ID) == key || text::EqualFold(k.KeyID, key)) {
      // Points into `all`, which therefore has to outlive the remaining uses of `found`.
      found = &k;
      break;
    }
  }
  if (!found) return Fail(notFound("GPG key", key));
  sdk::VerifyGPGKeyOption opt{found->KeyID, signature};
  auto got = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Users.VerifyGPGKey(c, opt); });
  if (got.Err) return Fail(Classify(got.Err, "GPG key", found->KeyID, ""));
  return gpgKeyFrom(got.Value);
}

}  // namespace vn::services
