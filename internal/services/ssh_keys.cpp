/*
 * Lists, reads, adds and deletes SSH public keys through the SDK client and turns its records into
 * SSHKey values. Listing goes through callPage, and single-key requests go through call or doCall,
 * whose errors pass through Classify. All repeats List page by page, while View also looks up the
 * acting account before it hands out a key. Nothing is kept between calls.
 */
#include "internal/services/ssh_keys.h"

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/identity.h"
#include "internal/services/sdk.h"
#include "sdk/users.h"

namespace vn::services {

SSHKey sshKeyFrom(const sdk::PublicKey& k) {
  SSHKey out;
  out.ID = k.ID;
  out.Title = k.Title;
  out.Key = k.Key;
  out.Fingerprint = k.Fingerprint;
  out.CreatedAt = timestamp(k.Created);
  out.ReadOnly = k.ReadOnly;
  return out;
}

Result<Page<SSHKey>> SSHKeys::List(const Ctx& ctx, std::int64_t size, std::int64_t page) const {
  auto got = callPage<sdk::PublicKey>(ctx, Client, size, page,
                                      [](const Ctx& c, sdk::Client& api, const sdk::ListOptions& o) {
                                        sdk::ListPublicKeysOptions opt;
                                        opt.List = o;
                                        return api.Users.ListMyPublicKeys(c, opt);
                                      });
  if (!got) return Fail(got.error());
  Page<SSHKey> out;
  // The paging facts are copied as they came: they describe the server's page and cannot be worked
  // out from the converted items.
  out.More = got->More;
  out.Total = got->Total;
  out.Counted = got->Counted;
  out.Nulls = got->Nulls;
  for (const auto& k : got->Items) {
    out.Items.push_back(sshKeyFrom(k));
  }
  return out;
}

Result<std::vector<SSHKey>> SSHKeys::All(const Ctx& ctx) const {
  return listEvery<SSHKey>(ctx.ctx(), 50, [&](std::int64_t size, std::int64_t page) { return List(ctx, size, page); });
}

Result<SSHKey> SSHKeys::View(const Ctx& ctx, std::int64_t id) const {
  const std::string key = std::to_string(id);
  auto got = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Users.GetPublicKey(c, id); });
  if (got.Err) return Fail(Classify(got.Err, "SSH key", key, ""));
  // A reply without an error may still hold no key, so this check has to come before the
  // dereferences below.
  if (!got.Value) return Fail(notFound("SSH key", key));
  auto me = CurrentAccount(ctx, Client);
  if (!me) return Fail(me.error());
  // A missing owner or an empty user name becomes a text that matches no account, so a key of
  // unknown ownership is refused.
  const std::string owner = got.Value->Owner && !got.Value->Owner->UserName.empty() ? got.Value->Owner->UserName
                                                                                    : "another account";
  // Case is ignored: a key of "Alice" is accepted for the account "alice".
  if (!text::EqualFold(owner, *me)) {
    return Fail(errors::Format("SSH key {} belongs to {}, not to {}", id, owner, *me));
  }
  return sshKeyFrom(*got.Value);
}

Result<SSHKey> SSHKeys::Create(const Ctx& ctx, const std::string& title, const std::string& key) const {
  sdk::CreateKeyOption opt{title, key, false};
  auto got = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Users.CreatePublicKey(c, opt); });
  // A key that was not created has no ID yet, hence the empty name.
  if (got.Err) return Fail(Classify(got.Err, "SSH key", "", ""));
  return sshKeyFrom(got.Value);
}

Error SSHKeys::Delete(const Ctx& ctx, std::int64_t id) const {
  Error err = doCall(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Users.DeletePublicKey(c, id); });
  return err ? Classify(err, "SSH key", std::to_string(id), "") : err;
}

}  // namespace vn::services
