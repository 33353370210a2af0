#include "internal/terminal/prompt/sources.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>

#include "internal/clierr/clierr.h"

namespace vn::terminal {

namespace {

// The system's error text as the rest of the program words it.
std::string errnoText(int e) {
  std::string s = std::strerror(e);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

}  // namespace

vn::Error validateTextSources(const TextSource& src) {
  if (src.HasEditorFlag && src.Editor && (src.InlineGiven || src.FileGiven))
    return clierr::Usage("--editor cannot be combined with --{}", src.InlineGiven ? src.InlineFlag : src.FileFlag);
  if (src.InlineGiven && src.FileGiven)
    return clierr::Usage("--{} cannot be combined with --{}", src.InlineFlag, src.FileFlag);
  if (src.FileGiven && src.File.empty()) return clierr::Usage("--{} must name a file or -", src.FileFlag);
  return vn::Error();
}

namespace {

// Waits until fd has data (or its end) to read, looking at the context in
// between: a pipe or a terminal may keep a read waiting for ever, and a
// signal restarts it rather than ending it.
vn::Error waitReadable(const Context& ctx, int fd) {
  for (;;) {
    if (auto err = ctx.Err()) return err;
    if (fd < 0) return {};
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, 100);
    if (n > 0) return {};
    if (n < 0 && errno != EINTR) return {};
  }
}

}  // namespace

vn::Result<std::string> readFileOrStdin(Reader& in, const std::string& name, const Context& ctx) {
  if (name == "-") {
    std::string out;
    char buf[64 * 1024];
    for (;;) {
      if (auto err = waitReadable(ctx, in.Fd())) return Fail(err);
      auto n = in.Read(buf);
      if (!n) return vn::Fail(n.error());
      if (*n == 0) return out;
      out.append(buf, *n);
    }
  }
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(errors::Format("open {}: {}", name, errnoText(errno)));
  std::string out;
  // A regular file's size is known: one allocation, no copies as it grows.
  if (struct stat st{}; ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    if (auto err = waitReadable(ctx, fd)) {
      ::close(fd);
      return Fail(err);
    }
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      vn::Error e = errors::Format("read {}: {}", name, errnoText(errno));
      ::close(fd);
      return Fail(e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

vn::Result<std::string> readTextSource(const TextSource& src, Reader& in) {
  if (vn::Error e = validateTextSources(src)) return Fail(e);
  if (!src.FileGiven) return src.Inline;
  auto r = readFileOrStdin(in, src.File);
  if (!r) return Fail(errors::Wrapf(r.error(), "read {}", src.InlineFlag));
  return r;
}

vn::Result<std::string> readSecret(const TextSource& src, Reader& in) {
  auto r = readTextSource(src, in);
  if (!r || !src.FileGiven) return r;
  std::string v = *r;
  if (!v.empty() && v.back() == '\n') v.pop_back();
  if (!v.empty() && v.back() == '\r') v.pop_back();
  return v;
}

vn::Error missingBody(const std::string& commandName) {
  return clierr::Usage("{} requires --body, --body-file or --editor", commandName);
}

BodyEditor promptBodyEditor(Prompter& p, std::string label) {
  return [&p, label](const Context& ctx, const std::string& current) -> DraftResult {
    return p.AskTextDraft(ctx, label, current);
  };
}

vn::Error openBrowserShowing(const Context& ctx, Browser& b, const terminal::Streams& s, const std::string& url,
                             const std::string& shown, const std::string& preference) {
  if (s.OutTTY && s.ErrOut) {
    if (vn::Error e = s.ErrOut->Write(fmt::format("Opening {} in your browser.\n", shown))) return e;
  }
  return b.Open(ctx, url, preference);
}

}  // namespace vn::terminal
