#include "internal/platform/context/context.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <thread>

namespace vn {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelReachesChildrenAndCallbacks) {
  auto [parent, cancel] = WithCancel(Context::Background());
  auto [child, childCancel] = WithTimeout(parent, 1h);
  std::atomic<int> calls{0};
  child.OnDone([&] { ++calls; });
  auto removed = child.OnDone([&] { calls += 100; });
  child.RemoveCallback(removed);
  EXPECT_FALSE(child.Done());
  cancel();
  EXPECT_TRUE(child.WaitFor(1s));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(errors::Is(child.Err(), context::Canceled));
  // A callback added after the end runs at once.
  child.OnDone([&] { ++calls; });
  EXPECT_EQ(calls.load(), 2);
  childCancel();
}

TEST(Context, DeadlineAndCause) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 20ms);
  EXPECT_TRUE(ctx.WaitFor(2s));
  EXPECT_TRUE(errors::Is(ctx.Err(), context::DeadlineExceeded));
  cancel();  // after the deadline: changes nothing
  EXPECT_TRUE(errors::Is(ctx.Err(), context::DeadlineExceeded));

  auto cause = errors::New("run finished");
  auto [c2, cancelCause] = WithCancelCause(Context::Background());
  cancelCause(cause);
  EXPECT_TRUE(errors::Is(c2.Err(), context::Canceled));
  EXPECT_EQ(c2.Cause(), cause);
  EXPECT_TRUE(IsContextError(errors::Wrap(c2.Err(), "waiting")));
}

TEST(Context, ChildOfDoneParentIsDone) {
  auto [parent, cancel] = WithCancel(Context::Background());
  cancel();
  auto [child, c] = WithCancel(parent);
  EXPECT_TRUE(child.Done());
  c();
}

TEST(NotifyContext, FirstSignalCancelsThenDefaultsReturn) {
  auto [ctx, stop] = NotifyContext(Context::Background());
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_TRUE(ctx.WaitFor(2s));
  // The handler is gone: the default disposition is back.
  struct sigaction now {};
  auto until = Clock::now() + 20s;
  do {
    sigaction(SIGTERM, nullptr, &now);
    if (now.sa_handler != SIG_DFL) std::this_thread::sleep_for(5ms);
  } while (now.sa_handler != SIG_DFL && Clock::now() < until);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  stop();
}

TEST(NotifyContext, SignalBeforeAnyQuestionIsSeenByTheFirst) {
  auto [ctx, stop] = NotifyContext(Context::Background());
  auto [child, cancelChild] = WithCancel(ctx);
  ASSERT_EQ(::raise(SIGINT), 0);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(errors::Is(ctx.Err(), context::Canceled));
  stop();
  cancelChild();
}

// A stop that comes while the watcher is still taking the signal's byte
// must not find the pipe closed under its wake-up byte (SIGPIPE would end
// the process); two thousand rounds give that order its chance.
TEST(NotifyContext, AStopRightAfterASignalLeavesThePipeOpenForItsByte) {
  for (int round = 0; round < 2000; ++round) {
    auto [ctx, stop] = NotifyContext(Context::Background());
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_TRUE(ctx.Done());
    stop();
  }
}

TEST(NotifyContext, StopWithoutAQuestionEndsTheContext) {
  auto [ctx, stop] = NotifyContext(Context::Background());
  stop();
  EXPECT_TRUE(ctx.Done());
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  // Armed again after a stop, the next one works as the first did.
  auto [again, stopAgain] = NotifyContext(Context::Background());
  EXPECT_FALSE(again.Done());
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_TRUE(again.WaitFor(20s));
  stopAgain();
}

TEST(Errors, ChainQueries) {
  auto base = errors::New("base");
  auto wrapped = errors::Wrap(base, "outer");
  EXPECT_EQ(wrapped.Message(), "outer: base");
  auto joined = errors::Join({errors::New("a"), Error(), wrapped});
  EXPECT_EQ(joined.Message(), "a\nouter: base");
  EXPECT_TRUE(errors::Is(joined, base));
  EXPECT_FALSE(errors::Is(joined, errors::New("base")));
  EXPECT_TRUE(errors::Join({}).empty());
  EXPECT_TRUE(errors::Wrap(Error(), "x").empty());
  EXPECT_NE(errors::As<WrapError>(joined), nullptr);
}

}  // namespace
}  // namespace vn
