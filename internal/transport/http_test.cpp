/*
 * Tests how headers name and share their entries and how bodies hand out their bytes. The header
 * cases set names in mixed case and look them up again, then change two copies in turn. The body
 * cases run the same checks over an in-memory body, a prefixed body and one that gives a byte per
 * read, so that the bulk paths must agree with plain reads. Each combination builds a new body,
 * because reading uses it up.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/transport/http.h"

namespace vn::transport {
namespace {

// Keeps the order of iteration, so comparing the result with a list checks the sorting by name as
// well as the spelling.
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
  // From here both objects may hold the same list, so each change below must leave the other copy
  // as it was: b gets C=4 and loses B, while a keeps B and gets C=5.
  Header b = a;
  b.Set("C", "4");
  b.Del("B");
  a.Add("c", "5");
  EXPECT_EQ(names(a), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(names(b), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(*a.Values("A"), (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(a.Get("C"), "5");
  EXPECT_EQ(b.Get("C"), "4");
  // Deleting an absent name changes nothing, and looking it up gives a null pointer, not an empty
  // list.
  b.Del("missing");
  EXPECT_EQ(b.Values("missing"), nullptr);
}

// Yields its text a byte at a time, then fails if told to.
class tricklingBody : public Body {
 public:
  tricklingBody(std::string text, bool fail) : text_(std::move(text)), fail_(fail) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    // The end is tested before the size of the buffer, so a failing body reports its error at the
    // end even to a read of zero bytes.
    if (at_ == text_.size()) {
      if (fail_) return Fail(errors::New("connection reset"));
      return std::size_t{0};
    }
    // Without this check a zero-length read would write past the buffer and lose a byte.
    if (n == 0) return std::size_t{0};
    buf[0] = text_[at_++];
    return std::size_t{1};
  }

 private:
  std::string text_;
  bool fail_;
  std::size_t at_ = 0;
};

TEST(Body, RestIsAppendedUpToTheLimitAndTheRestStaysToRead) {
  const std::string text = "abcdef";
  const std::vector<std::function<BodyPtr()>> bodies = {
      [&] { return BytesBody(text); },
      [&] { return PrefixBody("ab", BytesBody("cdef")); },
      [&] { return BodyPtr(std::make_shared<tricklingBody>(text, false)); },
  };
  for (std::size_t b = 0; b < bodies.size(); ++b) {
    for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{6},
                              static_cast<std::size_t>(-1)}) {
      SCOPED_TRACE("body " + std::to_string(b) + ", limit " + std::to_string(limit));
      BodyPtr body = bodies[b]();
      // The leading "x" shows that the bytes are appended and what was there is kept: limit 2
      // gives "xab" and leaves "cdef" to read.
      std::string out = "x";
      ASSERT_FALSE(body->AppendRest(out, limit));
      EXPECT_EQ(out, "x" + text.substr(0, limit));
      auto rest = ReadAll(*body);
      ASSERT_TRUE(rest.has_value());
      // substr throws when its start lies beyond the end, which the largest limit would cause, so
      // that case expects an empty rest.
      EXPECT_EQ(*rest, limit < text.size() ? text.substr(limit) : "");
    }
  }
  auto failing = std::make_shared<tricklingBody>(text, true);
  auto all = ReadAll(*failing);
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error().Message(), "connection reset");
}

TEST(Body, RestIsHandedOverInPiecesFromWhereReadsLeftIt) {
  const std::string text = "abcdef";
  const std::vector<std::function<BodyPtr()>> bodies = {
      [&] { return BytesBody(text); },
      [&] { return PrefixBody("abc", BytesBody("def")); },
      [&] { return BodyPtr(std::make_shared<tricklingBody>(text, false)); },
  };
  for (std::size_t b = 0; b < bodies.size(); ++b) {
    // For the prefixed body, 3 stops exactly where the prefix ends and 4 stops inside the body
    // after it; 6 leaves nothing to hand over.
    for (std::size_t first : {0, 1, 3, 4, 6}) {
      SCOPED_TRACE("body " + std::to_string(b) + ", first read " + std::to_string(first));
      BodyPtr body = bodies[b]();
      std::string out(first, '\0');
      // A read may return fewer bytes than asked for, as the trickling body does, so this repeats
      // until the first bytes are all in.
      for (std::size_t at = 0; at < first;) {
        auto n = body->Read(out.data() + at, first - at);
        ASSERT_TRUE(n.has_value());
        at += *n;
      }
      auto n = body->WriteTo([&](std::string_view p) {
        EXPECT_FALSE(p.empty());
        out.append(p);
        return Error();
      });
      ASSERT_TRUE(n.has_value());
      // The count covers only what the sink received: after a first read of 4 it is 2.
      EXPECT_EQ(*n, static_cast<std::int64_t>(text.size() - first));
      EXPECT_EQ(out, text);
    }
    auto refused = bodies[b]()->WriteTo([](std::string_view) { return errors::New("disk full"); });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().Message(), "disk full");
  }
  auto failing = std::make_shared<tricklingBody>(text, true);
  // The sink accepts every piece, so the error can only come from the source.
  auto cut = failing->WriteTo([](std::string_view) { return Error(); });
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().Message(), "connection reset");
}

}  // namespace
}  // namespace vn::transport
