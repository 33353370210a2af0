#include "internal/platform/forms/modes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "internal/platform/forms/forms.h"
#include "internal/platform/forms/pty_test_util.h"

namespace vn::platform::forms {
namespace {

// A mode is put back once: by its holder or by the exit path, whichever
// comes first, the latest first, straight on the terminal even when its
// output went through a writer; a descriptor that is no terminal has
// nothing to put back at exit.
TEST(TerminalMode, PutBackOnceByWhicheverComesFirst) {
  testpty::Pty pty;
  ASSERT_GE(pty.slave, 0);
  std::string written;
  auto into = [&written](std::string_view s) {
    written += s;
    return Error();
  };
  {
    TerminalMode outer, inner;
    ASSERT_FALSE(outer.Enter(pty.slave, "<outer>", "</outer>"));
    ASSERT_FALSE(inner.Enter(pty.slave, "<inner>", "</inner>", into));
    EXPECT_EQ(written, "<inner>");
    RestoreTerminals();
    ASSERT_TRUE(pty.WaitFor("<outer></inner></outer>")) << pty.Output();
    EXPECT_TRUE(inner.Leave());
    EXPECT_FALSE(inner.Leave());
  }
  {
    TerminalMode again;
    ASSERT_FALSE(again.Enter(pty.slave, "[", "]"));
    EXPECT_TRUE(again.Leave());
    RestoreTerminals();
  }
  ASSERT_TRUE(pty.WaitFor("[]")) << pty.Output();
  EXPECT_EQ(pty.Output(), "<outer></inner></outer>[]");
  EXPECT_EQ(written, "<inner>");

  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  {
    TerminalMode piped;
    ASSERT_FALSE(piped.Enter(pipe[1], "on", "off", into));
    RestoreTerminals();
    EXPECT_EQ(written, "<inner>on");
  }
  EXPECT_EQ(written, "<inner>onoff");
  ::close(pipe[0]);
  ::close(pipe[1]);
}

}  // namespace
}  // namespace vn::platform::forms
