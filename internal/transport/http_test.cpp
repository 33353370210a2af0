#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/transport/http.h"

namespace vn::transport {
namespace {

std::vector<std::string> names(const Header& h) {
  std::vector<std::string> out;
  for (const auto& [k, v] : h) out.push_back(k);
  return out;
}

TEST(Header, NamesAreKeptAndFoundInCanonicalForm) {
  struct Case {
    const char* set;
    const char* key;
    std::vector<const char*> found;
    std::vector<const char*> missed;
  } cases[] = {
      {"content-type", "Content-Type", {"Content-Type", "CONTENT-TYPE", "content-type"}, {"ContentType"}},
      {"x-vorna-OTP", "X-Vorna-Otp", {"X-Vorna-Otp", "x-vorna-otp"}, {}},
      {"WWW-authenticate", "Www-Authenticate", {"www-authenticate"}, {}},
      {"a1-b2", "A1-B2", {"A1-B2", "a1-b2"}, {}},
      // A name with a character outside the token set is kept as written.
      {"bad name", "bad name", {"bad name"}, {"Bad Name"}},
  };
  for (const auto& c : cases) {
    Header h;
    h.Set(c.set, "v");
    EXPECT_EQ(names(h), std::vector<std::string>{c.key}) << c.set;
    EXPECT_EQ(CanonicalHeaderKey(c.set), c.key);
    for (const char* n : c.found) EXPECT_EQ(h.Get(n), "v") << c.set << " as " << n;
    for (const char* n : c.missed) EXPECT_FALSE(h.Has(n)) << c.set << " as " << n;
  }
}

TEST(Header, CopiesChangeApart) {
  Header a;
  a.Set("b", "1");
  a.Add("A", "2");
  a.Add("a", "3");
  Header b = a;
  b.Set("C", "4");
  b.Del("B");
  a.Add("c", "5");
  EXPECT_EQ(names(a), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(names(b), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(*a.Values("A"), (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(a.Get("C"), "5");
  EXPECT_EQ(b.Get("C"), "4");
  b.Del("missing");
  EXPECT_EQ(b.Values("missing"), nullptr);
}

}  // namespace
}  // namespace vn::transport
