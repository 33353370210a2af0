// The loopback server that receives the browser's redirect after an OAuth
// authorisation: 127.0.0.1 only, one connection at a time, a 5 second limit
// for a request's head.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "internal/platform/errors/errors.h"

namespace vn::auth {

struct CallbackAnswer {
  int status = 200;
  std::string body;
};

class CallbackServer {
 public:
  // Gets the method and the request target ("/?code=..."); paths other than
  // "/" never reach it.
  using Handler = std::function<CallbackAnswer(const std::string& method, const std::string& query)>;
  using Failure = std::function<void()>;

  CallbackServer() = default;
  CallbackServer(const CallbackServer&) = delete;
  CallbackServer& operator=(const CallbackServer&) = delete;
  ~CallbackServer() { Close(); }

  // Listens on a free port of 127.0.0.1.
  Error Listen();
  int Port() const { return port_; }
  // Serves in a background thread; `failed` runs when serving breaks down
  // for another reason than Close.
  void Serve(Handler handler, Failure failed);
  void Close();

 private:
  void loop(const Handler& handler, const Failure& failed);
  void serveOne(int fd, const Handler& handler);

  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

}  // namespace vn::auth
