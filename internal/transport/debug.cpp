// The debug log: one line per exchange, secrets redacted.
#include <fmt/format.h>

#include <chrono>

#include "internal/platform/text/duration.h"
#include "internal/transport/layers.h"

namespace vn::transport {
namespace {

std::string failureMessage(const Request& req, Response& resp) {
  if (resp.status_code < 400) return "";
  auto [bytes, err] = readPrefix(*resp.body, 4096);
  resp.body = PrefixBody(bytes, resp.body);
  std::string token = req.header.Get("Authorization");
  if (token.rfind("token ", 0) == 0) token = token.substr(6);
  auto e = newAPIError(req.ctx, resp.status_code, req.method, req.url.path, resp.header.Get("Content-Type"), token,
                       bytes);
  return e->ServerMessage;
}

}  // namespace

Result<ResponsePtr> debugTransport::RoundTrip(const RequestPtr& req) const {
  auto t0 = Clock::now();
  auto r = base->RoundTrip(req);
  auto elapsed = Clock::now() - t0;
  // Rounded half away from zero in integers: nothing else in the executable
  // needs libm, so it is not loaded at every start.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  const auto ms = (ns < 0 ? ns - 500'000 : ns + 500'000) / 1'000'000;
  std::string outcome, message;
  if (!r) {
    std::string t = r.error().Message();
    const Context& ctx = req->ctx.ctx();
    Error cause = ctx.Done() ? ctx.Cause() : Error();
    if (cause && !(cause == r.error()) && !errors::Is(r.error(), cause)) t = cause.Message();
    outcome = "error: " + plainText(RedactSecrets(req->ctx, t));
  } else {
    outcome = plainText((*r)->status);
    message = failureMessage(*req, **r);
  }
  // The URL is data: a short secret must not change its host or path; the
  // texts beside it were redacted as free text.
  std::string line = fmt::format("[debug] {} {} -> {} ({})", req->method, RedactData(req->ctx, redactURL(req->url)),
                                 outcome, text::FormatDuration(std::chrono::milliseconds(ms)));
  if (!message.empty()) line += ": " + message;
  line = RedactData(req->ctx, line) + "\n";
  if (out) out(line);
  return r;
}

}  // namespace vn::transport
