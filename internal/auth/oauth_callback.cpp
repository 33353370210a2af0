/*
 * Runs a small HTTP server on one background thread that passes requests for "/" to a handler.
 * Listen opens the socket and a wake pipe, Serve starts the thread, and Close stops it through the
 * pipe. Both the accept loop and the reading of a request poll that pipe, so Close need not wait
 * for a silent client.
 */
#include "internal/auth/oauth_callback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "internal/transport/http.h"

namespace vn::auth {
namespace {

// Tested before each read, so a head can pass it by one buffer: 16,384 bytes plus 2,048 more.
constexpr std::size_t maxHead = 16 * 1024;
constexpr auto headLimit = std::chrono::seconds(5);

// MSG_NOSIGNAL turns a vanished browser into an error instead of a SIGPIPE that would end the
// process. The rest of the answer is then dropped.
void writeAll(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

void answer(int fd, int status, const std::string& body) {
  std::string reason = transport::StatusText(status);
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  if (!body.empty()) out += "Content-Type: text/plain; charset=utf-8\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  writeAll(fd, out);
}

}  // namespace

Error CallbackServer::Listen() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errors::New("cannot listen for OAuth callback");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname below reads the choice back into addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // The pipe comes last, so a failure at any step leaves just the socket to close.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(fd);
    return errors::New("cannot listen for OAuth callback");
  }
  listen_fd_ = fd;
  port_ = ntohs(addr.sin_port);
  return {};
}

// What the callbacks capture by reference must outlive the thread, which ends at the latest in
// Close.
void CallbackServer::Serve(Handler handler, Failure failed) {
  thread_ = std::thread([this, handler = std::move(handler), failed = std::move(failed)] { loop(handler, failed); });
}

// The thread is joined before its descriptors are closed, or it could poll a number already
// reused. A second call does nothing, so the destructor may follow an explicit Close. Not to be
// called from the handler, which runs on the joined thread.
void CallbackServer::Close() {
  if (closing_.exchange(true)) return;
  if (wake_[1] >= 0) {
    char b = 0;
    [[maybe_unused]] auto n = ::write(wake_[1], &b, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int* fd : {&listen_fd_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void CallbackServer::loop(const Handler& handler, const Failure& failed) {
  while (!closing_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (!closing_) failed();
      return;
    }
    if (fds[1].revents || closing_) return;
    if (!(fds[0].revents & POLLIN)) {
      if (!closing_) failed();
      return;
    }
    int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      // These concern a single connection attempt or a signal, so the listener carries on.
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      if (!closing_) failed();
      return;
    }
    serveOne(conn, handler);
    ::close(conn);
  }
}

void CallbackServer::serveOne(int fd, const Handler& handler) {
  // Limits the whole head and not each read, so a client sending byte by byte cannot hold the
  // single thread longer.
  const auto deadline = std::chrono::steady_clock::now() + headLimit;
  std::string head;
  char buf[2048];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > maxHead) return answer(fd, 431, "");
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || fds[1].revents) return;
    ssize_t got = ::recv(fd, buf, sizeof buf, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    head.append(buf, static_cast<std::size_t>(got));
  }
  // Request line: METHOD SP TARGET SP VERSION.
  auto line_end = head.find("\r\n");
  std::string line = head.substr(0, line_end);
  auto sp1 = line.find(' ');
  auto sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
  if (sp2 == std::string::npos || !line.substr(sp2 + 1).starts_with("HTTP/1.")) return answer(fd, 400, "");
  std::string method = line.substr(0, sp1);
  std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  // "/?code=C1&state=s" splits into "/" and "code=C1&state=s"; without a '?' the whole target is
  // the path.
  auto q = target.find('?');
  std::string path = target.substr(0, q);
  std::string query = q == std::string::npos ? "" : target.substr(q + 1);
  if (path != "/") return answer(fd, 404, "404 page not found\n");
  auto a = handler(method, query);
  answer(fd, a.status, a.body);
}

}  // namespace vn::auth
