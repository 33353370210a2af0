/*
 * Pins which exit code wins when codes, cancellations and timeouts meet in one error chain, and
 * checks that wrapping keeps text and cause.
 */
#include "internal/clierr/clierr.h"

#include <gtest/gtest.h>

#include "internal/platform/context/context.h"

namespace vn::clierr {
namespace {

// Stands in for the transport's response timeout: it matches the deadline
// sentinel but carries the request-timeout mark.
class fakeResponseTimeout : public ErrorNode, public RequestTimeoutMark {
 public:
  std::string Message() const override { return context::DeadlineExceeded.Message(); }
  bool Matches(const ErrorNode* target) const override { return target == context::DeadlineExceeded.get().node(); }
};

// In Wrap(2, Wrap(130, plain)) the lookup stops at the outer error and nothing is a cancellation,
// so the result is 2.
TEST(ExitCode, Table) {
  auto plain = errors::New("boom");
  // ExitCode would count this as a deadline and give 3 but for its mark; with it, the bare error
  // gives 1 and the one wrapped in 4 gives 4.
  auto timeout = vn::Error::Make<fakeResponseTimeout>();
  struct Case {
    const char* name;
    vn::Error err;
    int want;
  } cases[] = {
      {"none", vn::Error(), 0},
      {"plain", plain, 1},
      {"wrap nothing", Wrap(5, vn::Error()), 0},
      {"usage", Wrap(2, plain), 2},
      {"usage around cancel", Wrap(2, errors::Wrap(context::Canceled, "waiting")), 3},
      {"interrupt outermost wins", Wrap(130, Wrap(2, context::Canceled)), 130},
      {"only the first coded error is asked for 130", Wrap(2, Wrap(130, plain)), 2},
      {"deadline", errors::Wrap(context::DeadlineExceeded, "waiting for run"), 3},
      {"response timeout", timeout, 1},
      {"response timeout with code", Wrap(4, timeout), 4},
      {"joined cancel", errors::Join({plain, context::Canceled}), 3},
      {"extension code", Wrap(7, plain), 7},
      {"pending", Wrap(8, plain), 8},
  };
  for (const auto& c : cases) EXPECT_EQ(ExitCode(c.err), c.want) << c.name;
}

TEST(Wrap, KeepsTextAndChain) {
  auto cause = errors::New("no such repository");
  // Two layers lie over the cause: the inner one adds the prefix, the outer one only a code.
  auto err = Wrap(2, errors::Wrap(cause, "reading"));
  EXPECT_EQ(err.Message(), "reading: no such repository");
  EXPECT_TRUE(errors::Is(err, cause));
  ASSERT_NE(errors::As<Error>(err), nullptr);
  EXPECT_EQ(errors::As<Error>(err)->Code, 2);
}

TEST(Usage, FormatsItsTextWithCodeTwo) {
  auto plain = Usage("choose --web or --json, not both");
  auto formatted = Usage("invalid value {} for --limit", "\"x\"");
  EXPECT_EQ(plain.Message(), "choose --web or --json, not both");
  EXPECT_EQ(formatted.Message(), "invalid value \"x\" for --limit");
  EXPECT_EQ(ExitCode(plain), Exit::Usage);
  EXPECT_EQ(ExitCode(formatted), 2);
  // The outer code decides: 8 hides the 2 that Usage put inside.
  EXPECT_EQ(ExitCode(Wrap(Exit::Pending, plain)), 8);
}

}  // namespace
}  // namespace vn::clierr
