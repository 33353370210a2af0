// The errors users read when a request to the forge fails.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/errors/errors.h"
#include "internal/transport/http.h"

namespace vn::transport {

// A failed answer: the server answered with a status outside 200-299.
class APIError : public ErrorNode {
 public:
  std::string Message() const override;
  // "HTTP 404 GET /api/v1/x" (blank parts left out).
  std::string request() const;
  // Sets Instance from the request URL.
  void bind(const ParsedURL& request_url);

  int Status = 0;
  std::string Method;
  std::string Endpoint;
  // The server's own message, prepared for showing; empty when there is none
  // or it must not be shown (named so beside Message(), the error text).
  std::string ServerMessage;
  // The same before the request's secrets were taken out of it: for telling
  // answers apart (a secret inside it must not change what the answer
  // means), never for showing.
  std::string RawMessage;
  std::string Instance;
  std::string Storage;
  std::string Moved;
  // The secrets of the request, hidden wherever the endpoint is shown: the
  // path may hold one (a token a redirect put there).
  std::vector<std::string> Secrets;

 private:
  std::string shownEndpoint() const;
  std::string message() const;  // before the one-line rule
};

std::shared_ptr<APIError> newAPIError(const RequestContext& ctx, int status, std::string method, std::string endpoint,
                                      std::string_view content_type, std::string_view token, std::string_view body);

// An Error holding `e`.
inline Error AsError(std::shared_ptr<const APIError> e) {
  return Error(std::shared_ptr<const ErrorNode>(std::move(e)));
}

// "owner/name" of the repository a redirect moves the request to, or "".
std::string movedRepository(const ParsedURL& request_url, std::string_view location);

// A request that got no usable answer.
class RequestFailure : public ErrorNode {
 public:
  RequestFailure(std::string action, std::string server, Error err)
      : Action(std::move(action)), Server(std::move(server)), Err(std::move(err)) {}
  std::string Message() const override { return Action + ": " + Err.Message(); }
  std::vector<Error> Causes() const override { return {Err}; }

  std::string Action;
  std::string Server;  // "https://host"
  Error Err;
};

// For failures to send: the context's own error once it ended; else a
// RequestFailure around the cause of the URL error inside `cause`; else a
// plain "<action>; check connectivity and TLS settings".
Error RequestError(const RequestContext& ctx, const std::string& action, const Error& cause);
// For failures while reading an answer.
Error ResponseError(const RequestContext& ctx, const Response* resp, const Error& cause);

// The one-line, length-limited form of a server message (empty for none).
std::string prepareServerMessage(const RequestContext& ctx, std::string_view candidate, std::string_view token);

}  // namespace vn::transport
