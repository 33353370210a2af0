// An account's SSH and GPG keys, e-mail addresses and blocks.
#include <gtest/gtest.h>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::out;
using testing::Reply;

using test::yesNo;

TEST(UserKeys, Endpoints) {
  // clang-format off
  test::runCases({
      {"a user's keys", [](Client& c, const Context& x) { auto a = c.ListPublicKeys(x, "a b", ListPublicKeysOptions{{0, 10}});
         return out(a, a.Value.empty() ? "" : a.Value[0].Title + " " + a.Value[0].Owner->UserName + " " + (a.Value[0].Updated.IsZero() ? "zero" : "set")); },
       "GET /api/v1/users/a%20b/keys?limit=10&page=1", "",
       Reply::Json(200, R"([{"id":1,"key":"ssh-ed25519 A","title":"laptop","user":{"login":"ann"},"last_used_at":"2024-03-01T00:00:00Z"}])"),
       {"laptop ann set", "", 200}},
      {"a user's keys, no name", [](Client& c, const Context& x) { return out(c.ListPublicKeys(x, "", ListPublicKeysOptions{})); }, "", "", {}, {"", "path segment [0] is empty", 0}},
      {"my keys", [](Client& c, const Context& x) { return out(c.ListMyPublicKeys(x, ListPublicKeysOptions{{-1, 10}})); },
       "GET /api/v1/user/keys?limit=0&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"one key, null", [](Client& c, const Context& x) { auto a = c.GetPublicKey(x, 4); return out(a, a.Value ? "key" : "none"); },
       "GET /api/v1/user/keys/4", "", Reply::Json(200, "null"), {"none", "", 200}},
      {"one key", [](Client& c, const Context& x) { auto a = c.GetPublicKey(x, 4); return out(a, a.Value ? a.Value->Fingerprint : "none"); },
       "GET /api/v1/user/keys/4", "", Reply::Json(200, R"({"id":4,"fingerprint":"SHA256:f"})"), {"SHA256:f", "", 200}},
      {"create, answered null", [](Client& c, const Context& x) { auto a = c.CreatePublicKey(x, CreateKeyOption{"t", "ssh-ed25519 A", false});
         return out(a, std::to_string(a.Value.ID) + "[" + a.Value.Key + "]"); },
       "POST /api/v1/user/keys", R"({"title":"t","key":"ssh-ed25519 A","read_only":false})", Reply::Json(201, "null"), {"0[]", "", 201}},
      {"create, refused", [](Client& c, const Context& x) { return out(c.CreatePublicKey(x, CreateKeyOption{"t", "bad", true})); },
       "POST /api/v1/user/keys", R"({"title":"t","key":"bad","read_only":true})", Reply::Json(422, R"({"message":"invalid key"})"), {"", "invalid key", 422}},
      {"delete", [](Client& c, const Context& x) { return out(c.DeletePublicKey(x, 4)); }, "DELETE /api/v1/user/keys/4", "", Reply::Text(204, ""), {"", "", 204}},
      {"a user's gpg keys", [](Client& c, const Context& x) { auto a = c.ListGPGKeys(x, "ann", ListGPGKeysOptions{{2, 3}});
         const auto& k = a.Value.at(0);
         return out(a, k.KeyID + " " + k.Emails.at(0)->Email + " " + k.SubsKey.at(0)->KeyID + (k.SubsKey.at(1) ? "" : " null")); },
       "GET /api/v1/users/ann/gpg_keys?limit=3&page=2", "",
       Reply::Json(200, R"([{"key_id":"AB","emails":[{"email":"a@x","verified":true}],"subkeys":[{"key_id":"CD","subkeys":null},null]}])"),
       {"AB a@x CD null", "", 200}},
      {"gpg key, null", [](Client& c, const Context& x) { auto a = c.GetGPGKey(x, 2); return out(a, a.Value ? "key" : "none"); },
       "GET /api/v1/user/gpg_keys/2", "", Reply::Json(200, "null"), {"none", "", 200}},
      {"create gpg key, no signature", [](Client& c, const Context& x) { return out(c.CreateGPGKey(x, CreateGPGKeyOption{"-----BEGIN", ""})); },
       "POST /api/v1/user/gpg_keys", R"({"armored_public_key":"-----BEGIN"})", Reply::Json(201, "{}"), {"", "", 201}},
      {"create gpg key, signed", [](Client& c, const Context& x) { return out(c.CreateGPGKey(x, CreateGPGKeyOption{"k", "s"})); },
       "POST /api/v1/user/gpg_keys", R"({"armored_public_key":"k","armored_signature":"s"})", Reply::Json(201, "{}"), {"", "", 201}},
      {"delete gpg key", [](Client& c, const Context& x) { return out(c.DeleteGPGKey(x, 2)); }, "DELETE /api/v1/user/gpg_keys/2", "", Reply::Text(204, ""), {"", "", 204}},
      {"verification token kept byte for byte", [](Client& c, const Context& x) { auto a = c.GetGPGKeyVerificationToken(x); return out(a, a.Value); },
       "GET /api/v1/user/gpg_key_token", "", Reply::Text(200, " abc123\n"), {" abc123\n", "", 200}},
      {"verification token, error body", [](Client& c, const Context& x) { auto a = c.GetGPGKeyVerificationToken(x); return out(a, a.Value); },
       "GET /api/v1/user/gpg_key_token", "", Reply::Json(404, R"({"message":"nope"})"), {R"({"message":"nope"})", "nope", 404}},
      {"verify", [](Client& c, const Context& x) { auto a = c.VerifyGPGKey(x, VerifyGPGKeyOption{"AB", ""}); return out(a, a.Value.Verified ? "verified" : "not"); },
       "POST /api/v1/user/gpg_key_verify", R"({"key_id":"AB","armored_signature":""})", Reply::Json(200, R"({"verified":true})"), {"verified", "", 200}},
  });
  // clang-format on
}

TEST(UserKeys, MyGPGKeysAdjustTheCallersPaging) {
  struct C {
    int page, size;
    std::string request;
    int wantPage, wantSize;
  };
  for (const auto& c : std::vector<C>{{0, 7, "limit=7&page=1", 1, 7}, {-1, 7, "limit=0&page=0", 0, 0}}) {
    testing::FakeForge forge;
    forge.Fallback([](const testing::RecordedRequest&) { return Reply::Json(200, "[]"); });
    auto client = test::newTestClient(forge);
    ListGPGKeysOptions opt{{c.page, c.size}};
    auto a = client->ListMyGPGKeys(Context(), opt);
    EXPECT_FALSE(a.Err);
    ASSERT_EQ(forge.Requests().size(), 1u);
    EXPECT_EQ(forge.Requests()[0].path + "?" + forge.Requests()[0].raw_query, "/api/v1/user/gpg_keys?" + c.request);
    EXPECT_EQ(opt.List.Page, c.wantPage);
    EXPECT_EQ(opt.List.PageSize, c.wantSize);
  }
}

TEST(UserEmails, Endpoints) {
  // clang-format off
  test::runCases({
      {"list", [](Client& c, const Context& x) { auto a = c.ListEmails(x, ListEmailsOptions{{0, 5}});
         return out(a, a.Value.at(0).Email + (a.Value.at(0).Primary ? " primary" : "")); },
       "GET /api/v1/user/emails?limit=5&page=1", "", Reply::Json(200, R"([{"email":"a@x","verified":true,"primary":true}])"), {"a@x primary", "", 200}},
      {"add", [](Client& c, const Context& x) { auto a = c.AddEmail(x, CreateEmailOption{std::vector<std::string>{"b@x", "c@x"}}); return out(a, std::to_string(a.Value.size())); },
       "POST /api/v1/user/emails", R"({"emails":["b@x","c@x"]})", Reply::Json(201, R"([{"email":"b@x"},{"email":"c@x"}])"), {"2", "", 201}},
      {"add, no list sends null", [](Client& c, const Context& x) { return out(c.AddEmail(x, CreateEmailOption{})); },
       "POST /api/v1/user/emails", R"({"emails":null})", Reply::Json(422, R"({"message":"no addresses"})"), {"", "no addresses", 422}},
      {"delete carries its list", [](Client& c, const Context& x) { return out(c.DeleteEmail(x, DeleteEmailOption{std::vector<std::string>{"b@x"}})); },
       "DELETE /api/v1/user/emails", R"({"emails":["b@x"]})", Reply::Text(204, ""), {"", "", 204}},
  });
  // clang-format on
}

TEST(UserBlocks, Endpoints) {
  // clang-format off
  test::runCases({
      {"list", [](Client& c, const Context& x) { auto a = c.ListMyBlocks(x, ListUserBlocksOptions{{0, 10}}); return out(a, a.Value.at(0).UserName); },
       "GET /api/v1/user/blocks?limit=10&page=1", "", Reply::Json(200, R"([{"login":"spam"}])"), {"spam", "", 200}},
      {"check, 204", [](Client& c, const Context& x) { auto a = c.CheckUserBlock(x, "spam"); return out(a, yesNo(a)); },
       "GET /api/v1/user/blocks/spam", "", Reply::Text(204, ""), {"yes", "", 204}},
      {"check, 404", [](Client& c, const Context& x) { auto a = c.CheckUserBlock(x, "spam"); return out(a, yesNo(a)); },
       "GET /api/v1/user/blocks/spam", "", Reply::Json(404, R"({"message":"x"})"), {"no", "", 404}},
      {"check, 500 is a plain no", [](Client& c, const Context& x) { auto a = c.CheckUserBlock(x, "spam"); return out(a, yesNo(a)); },
       "GET /api/v1/user/blocks/spam", "", Reply::Json(500, R"({"message":"x"})"), {"no", "", 500}},
      {"check, no name", [](Client& c, const Context& x) { auto a = c.CheckUserBlock(x, ""); return out(a, yesNo(a)); }, "", "", {}, {"no", "path segment [0] is empty", 0}},
      {"block", [](Client& c, const Context& x) { return out(c.BlockUser(x, "a b")); }, "PUT /api/v1/user/blocks/a%20b", "", Reply::Text(204, ""), {"", "", 204}},
      {"block, 200", [](Client& c, const Context& x) { return out(c.BlockUser(x, "spam")); },
       "PUT /api/v1/user/blocks/spam", "", Reply::Json(200, "{}"), {"", "unexpected status: 200", 200}},
      {"unblock, 404 text not read", [](Client& c, const Context& x) { return out(c.UnblockUser(x, "spam")); },
       "DELETE /api/v1/user/blocks/spam", "", Reply::Json(404, R"({"message":"not blocked"})"), {"", "unexpected status: 404", 404}},
      {"unblock", [](Client& c, const Context& x) { return out(c.UnblockUser(x, "spam")); }, "DELETE /api/v1/user/blocks/spam", "", Reply::Text(204, ""), {"", "", 204}},
  });
  // clang-format on
}

// Blocks ask a question without an answer record; a lost connection is the
// one failure they report.
TEST(UserBlocks, LostConnection) {
  testing::FakeForge forge;
  forge.Fallback([](const testing::RecordedRequest&) { return Reply::WithFault(testing::Fault::kDrop); });
  auto c = test::newTestClient(forge);
  auto a = c->CheckUserBlock(Context(), "u");
  EXPECT_FALSE(a.Value);
  EXPECT_TRUE(a.Err);
}

// A written user carries every key, empty or not.
TEST(UserRecord, AllKeysWritten) {
  auto text = encodeJSON(User{});
  ASSERT_TRUE(text.has_value());
  auto v = data::ParseJSON(*text);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->GetObject().size(), 22u);
}

}  // namespace
}  // namespace vn::sdk
