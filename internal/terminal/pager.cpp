#include "internal/terminal/pager.h"

#include <fmt/format.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <span>
#include <thread>

#include "internal/platform/errors/errno_text.h"
#include "internal/platform/process/process.h"
#include "internal/platform/text/text.h"

extern char** environ;

namespace vn::terminal {

bool shouldPage(std::string_view pager, std::string_view text, const Streams& streams) {
  if (!streams.OutTTY) return false;
  if (pager.empty() || pager == "cat") return false;
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text.find('\n') != std::string_view::npos;
}

vn::Error WriteHuman(const Context& ctx, std::string_view pagerCommand, Pager* pager, std::string_view text,
                     const Streams& streams) {
  // Text rendered after an interrupt may be cut short; none of it is shown.
  if (auto err = ctx.Err()) return err;
  if (shouldPage(pagerCommand, text, streams)) {
    StringReader reader{std::string(text)};
    if (pager) return pager->Page(ctx, pagerCommand, reader, streams);
    SystemPager system;
    return system.Page(ctx, pagerCommand, reader, streams);
  }
  return streams.Out->Write(text);
}

namespace {

// A reader that first gives back what was read ahead of it.
class prefixedReader : public Reader {
 public:
  prefixedReader(std::string prefix, Reader& rest) : prefix_(std::move(prefix)), rest_(rest) {}
  vn::Result<std::size_t> Read(std::span<char> buf) override {
    if (off_ < prefix_.size()) {
      std::size_t n = std::min(buf.size(), prefix_.size() - off_);
      std::copy_n(prefix_.data() + off_, n, buf.data());
      off_ += n;
      return n;
    }
    return rest_.Read(buf);
  }

 private:
  std::string prefix_;
  std::size_t off_ = 0;
  Reader& rest_;
};

}  // namespace

vn::Error WriteHumanStream(const Context& ctx, std::string_view pagerCommand, Pager* pager, Reader& text,
                           const Streams& streams) {
  if (auto err = ctx.Err()) return err;
  // Read ahead until the text is known to have two lines, as shouldPage asks.
  std::string head;
  bool ended = false;
  const bool mayPage = streams.OutTTY && !pagerCommand.empty() && pagerCommand != "cat";
  char buf[64 << 10];
  if (mayPage) {
    while (true) {
      auto nl = head.find('\n');
      if (nl != std::string::npos && nl + 1 < head.size()) break;
      auto n = text.Read(std::span<char>(buf, sizeof buf));
      if (!n) return n.error();
      if (*n == 0) {
        ended = true;
        break;
      }
      head.append(buf, *n);
    }
    if (shouldPage(pagerCommand, head, streams)) {
      prefixedReader reader(std::move(head), text);
      if (pager) return pager->Page(ctx, pagerCommand, reader, streams);
      SystemPager system;
      return system.Page(ctx, pagerCommand, reader, streams);
    }
  }
  if (!head.empty()) {
    if (auto err = streams.Out->Write(head)) return err;
  }
  while (!ended) {
    auto n = text.Read(std::span<char>(buf, sizeof buf));
    if (!n) return n.error();
    if (*n == 0) break;
    if (auto err = streams.Out->Write(std::string_view(buf, *n))) return err;
  }
  return {};
}

namespace {

// Where a child's output stream goes: the writer's descriptor when it has
// one, else the writer itself.
platform::process::Stream outputTo(const WriterPtr& w) {
  if (!w) return platform::process::Stream::Null();
  if (w->Fd() >= 0) return platform::process::Stream::Fd(w->Fd());
  return platform::process::Stream::Writer([w](std::string_view data) { (void)w->Write(data); });
}

std::vector<std::string> pagerEnvironment() {
  std::vector<std::string> env;
  bool less = false;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (text::HasPrefix(entry, "LESS=")) {
      if (entry.size() == 5) continue;  // empty counts as unset
      less = true;
    }
    env.emplace_back(entry);
  }
  if (!less) env.emplace_back("LESS=FRX");
  return env;
}

std::string exitText(const platform::process::Exit& exit) {
  if (exit.Signal != 0) {
    const char* name = strsignal(exit.Signal);
    return "signal: " + text::ToLower(name ? std::string(name) : std::to_string(exit.Signal));
  }
  return fmt::format("exit status {}", exit.Code);
}

}  // namespace

vn::Error SystemPager::Page(const Context& ctx, std::string_view pager, Reader& input, const Streams& streams) {
  auto cmdline = commandArgs(pager);
  if (!cmdline) {
    return vn::Error::Make<PagerError>(errors::New("command contains malformed quoted arguments"));
  }
  platform::process::Command cmd;
  cmd.Path = cmdline->front();
  cmd.Args.assign(cmdline->begin() + 1, cmdline->end());
  cmd.Env = pagerEnvironment();
  // The text goes to the pager as it is read, so that a long one shows its
  // start at once. The pager is waited for beside the writing: the wait also
  // passes on what it writes to a stream without a descriptor. A socket
  // rather than a pipe, so that a pager gone early fails the send without
  // SIGPIPE.
  int pipeFds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeFds) != 0)
    return vn::Error::Make<PagerError>(errors::New(errors::ErrnoText(errno)));
  ::shutdown(pipeFds[0], SHUT_WR);
  cmd.Stdin = platform::process::Stream::Fd(pipeFds[0]);
  cmd.Stdout = outputTo(streams.Out);
  cmd.Stderr = outputTo(streams.ErrOut);
  // A pager owns the terminal's modes: let it restore them before it goes.
  cmd.CancelSignal = SIGTERM;
  cmd.WaitDelay = std::chrono::seconds(2);

  auto started = platform::process::Process::Start(ctx, std::move(cmd));
  ::close(pipeFds[0]);
  if (!started) {
    ::close(pipeFds[1]);
    if (ctx.Done()) return ctx.Err();
    return vn::Error::Make<PagerError>(started.error());
  }
  vn::Result<platform::process::Exit> exit = vn::Fail(errors::New("pager not waited for"));
  std::thread waiter([&] { exit = started->Wait(); });
  // What failed to read is the reader's failure, not the pager's. A pager
  // that quits early closes the pipe: the rest is not read.
  vn::Error readFailure;
  char buf[64 << 10];
  for (bool open = true; open;) {
    auto n = input.Read(std::span<char>(buf, sizeof buf));
    if (!n) readFailure = n.error();
    if (!n || *n == 0) break;
    for (std::size_t off = 0; off < *n;) {
      ssize_t w = ::send(pipeFds[1], buf + off, *n - off, MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        open = false;
        break;
      }
      off += static_cast<std::size_t>(w);
    }
  }
  ::close(pipeFds[1]);
  waiter.join();
  if (readFailure) return readFailure;

  vn::Error failure;
  if (!exit) {
    failure = exit.error();
  } else if (!exit->Success()) {
    failure = errors::New(exitText(*exit));
  }
  if (!failure) return {};
  if (ctx.Done()) return ctx.Err();
  return vn::Error::Make<PagerError>(failure);
}

}  // namespace vn::terminal
