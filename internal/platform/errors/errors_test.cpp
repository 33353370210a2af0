/*
 * Tests error chains from the outside: wraps and joins are built from small errors, then searched
 * by identity and by type and read as text. A node type local to the tests carries a code, which
 * shows which node a search by type found. The last test also has several threads ask for one
 * sentinel at once.
 */
#include "internal/platform/errors/errors.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vn {
namespace {

// Takes its text from its cause and adds nothing to it, so it can sit inside a chain without
// showing in the message. The cause must not be empty if the text is to say anything.
class codedError : public ErrorNode {
 public:
  codedError(int code, Error cause) : code(code), cause_(std::move(cause)) {}
  std::string Message() const override { return cause_.Message(); }
  std::vector<Error> Causes() const override { return {cause_}; }
  int code;

 private:
  Error cause_;
};

TEST(Errors, ChainsAnswerIsAndAs) {
  const auto sentinel = errors::New("not found");
  const auto other = errors::New("not found");
  // From the outside in, the chain is the "request" wrap, the node with code 4, the "reading" wrap
  // and the sentinel. Is therefore has to pass through a typed node to reach the end.
  auto wrapped = errors::Wrap(Error::Make<codedError>(4, errors::Wrap(sentinel, "reading")), "request");
  // The empty second member is dropped, which is why the expected text below has three lines and
  // not four.
  auto joined = errors::Join({errors::New("first"), Error(), Error::Make<codedError>(2, other), wrapped});

  EXPECT_EQ(wrapped.Message(), "request: reading: not found");
  EXPECT_EQ(joined.Message(), "first\nnot found\nrequest: reading: not found");
  // Identity, not text, decides Is.
  EXPECT_TRUE(errors::Is(wrapped, sentinel));
  EXPECT_FALSE(errors::Is(wrapped, other));
  EXPECT_TRUE(errors::Is(joined, sentinel));
  EXPECT_TRUE(errors::Is(Error(), Error()));
  EXPECT_FALSE(errors::Is(sentinel, Error()));
  // As finds the first typed node depth first, joined members in order.
  ASSERT_NE(errors::As<codedError>(joined), nullptr);
  // The node with code 2 is a direct member ahead of `wrapped`, so it is met before the one with
  // code 4.
  EXPECT_EQ(errors::As<codedError>(joined)->code, 2);
  EXPECT_EQ(errors::AsShared<codedError>(wrapped)->code, 4);
  EXPECT_EQ(errors::As<codedError>(sentinel), nullptr);
}

TEST(Errors, EmptyStaysEmpty) {
  EXPECT_FALSE(errors::Wrap(Error(), "reading"));
  EXPECT_FALSE(errors::Wrapf(Error(), "reading {}", "x"));
  EXPECT_FALSE(errors::Join({Error(), Error()}));
  EXPECT_FALSE(errors::Join({}));
  // A text with no cause is still an error.
  auto plain = errors::WithCause("lock failed", Error());
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain.node()->Causes().empty());
  EXPECT_EQ(Error().Message(), "");
}

TEST(Errors, FormattedTexts) {
  auto cause = errors::New("permission denied");
  auto err = errors::Wrapf(cause, "read {} at line {}", "notes.md", 3);
  EXPECT_EQ(err.Message(), "read notes.md at line 3: permission denied");
  EXPECT_TRUE(errors::Is(err, cause));

  auto a = errors::Format("no tag {}", "v1");
  auto b = errors::Format("no tag {}", "v1");
  EXPECT_EQ(a.Message(), "no tag v1");
  EXPECT_FALSE(a == b);  // each one a new identity, as New gives
}

TEST(Errors, PartialKeepsTheValueBesideTheError) {
  auto resolve = [](bool fail) -> Partial<std::string> {
    if (fail) return {"vorna.example", errors::New("no repository")};
    return {"vorna.example", Error()};
  };
  auto [host, err] = resolve(true);
  EXPECT_EQ(host, "vorna.example");
  EXPECT_EQ(err.Message(), "no repository");
  EXPECT_FALSE(resolve(false).Err);
}

// With constinit, a constructor that could not run at compile time would not compile, so no error
// is built at start-up.
constinit const errors::Sentinel plainSentinel("not on a branch");
// The lambda captures nothing and so converts to the plain function pointer the constructor takes.
constinit const errors::Sentinel madeSentinel([] { return Error::Make<codedError>(3, errors::New("refused")); });
constinit const errors::Sentinel racedSentinel("raced");

TEST(Errors, SentinelsKeepOneIdentity) {
  struct {
    const errors::Sentinel& sentinel;
    std::string text;
  } cases[] = {{plainSentinel, "not on a branch"}, {madeSentinel, "refused"}};
  for (const auto& c : cases) {
    const Error& first = c.sentinel;
    EXPECT_EQ(c.sentinel.Message(), c.text);
    EXPECT_EQ(first, c.sentinel.get());
    EXPECT_TRUE(errors::Is(errors::Wrap(c.sentinel, "reading"), c.sentinel)) << c.text;
    // An equal text in a new error is a different identity and must not match.
    EXPECT_FALSE(errors::Is(errors::New(c.text), c.sentinel)) << c.text;
  }
  ASSERT_NE(errors::As<codedError>(madeSentinel), nullptr);
  EXPECT_EQ(errors::As<codedError>(madeSentinel)->code, 3);

  // Threads that meet a sentinel first at the same time still share one error.
  std::vector<const ErrorNode*> seen(8);
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&s] { s = racedSentinel.get().node(); });
  for (auto& t : threads) t.join();
  for (const auto* s : seen) EXPECT_EQ(s, seen.front());
}

}  // namespace
}  // namespace vn
