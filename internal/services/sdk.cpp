/*
 * Builds the client for one operation and reduces its outcome to a few error forms, alongside
 * converters for repository names, paging, totals and times. `call` in the header runs the parts
 * in order: sdkClient, the operation, sdkError, and markStorage when an error came out. The order
 * of the tests in sdkError decides which form wins when several apply.
 */
#include "internal/services/sdk.h"

#include <fmt/format.h>

#include "internal/platform/context/context.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/transport/url.h"

namespace vn::services {

constinit const errors::Sentinel ErrInvalidJSON("Vorna returned an invalid JSON response");

namespace {

// Whether the error comes from reading the answer off the network.
bool isReadFailure(const Error& err) {
  if (errors::HasRequestTimeout(err)) return true;
  if (errors::Is(err, transport::errs::EndOfInput) || errors::Is(err, transport::errs::UnexpectedEndOfInput))
    return true;
  return errors::As<transport::NetError>(err) != nullptr || errors::As<transport::RequestFailure>(err) != nullptr;
}

}  // namespace

Result<ClientPtr> sdkClient(const transport::Client& client) {
  std::vector<sdk::ClientOption> options{
      sdk::SetHTTPClient(client.API()),
      sdk::SetStorageHTTPClient(client.Storage().API()),
      sdk::SetVornaVersion(""),
  };
  return sdk::NewClient(client.BaseURL, std::move(options));
}

Error sdkError(const Ctx& ctx, const sdk::ResponsePtr& resp, const Error& err,
               const std::function<std::shared_ptr<const transport::APIError>()>& captured) {
  const bool answered = resp && resp->HTTP;
  const int status = answered ? resp->HTTP->status_code : 0;
  const bool failedStatus = answered && (status < 200 || status > 299);
  if (!err && !failedStatus) return {};
  // Tested before the captured answer, so a cancelled call reports the cancellation even if the
  // server also answered with an error.
  if (ctx.ctx().Done()) return ctx.ctx().Err();
  // A captured answer is preferred because the one rebuilt below carries no server message.
  if (captured) {
    if (auto e = captured()) return transport::AsError(e);
  }
  // `err` may be empty here: a 404 is a failure even when the operation reported none.
  if (failedStatus) {
    auto e = std::make_shared<transport::APIError>();
    e->Status = status;
    if (resp->HTTP->request) {
      e->Method = resp->HTTP->request->method;
      e->Endpoint = resp->HTTP->request->url.path;
      e->Secrets = resp->HTTP->request->ctx.Secrets();
    }
    return transport::AsError(std::move(e));
  }
  if (errors::As<transport::URLError>(err) != nullptr) return transport::RequestError(ctx, "API request failed", err);
  // Must stay ahead of the `answered` branch, where a 200 answer with an undecodable body could
  // end as a RefusedError.
  if (errors::As<sdk::DecodeError>(err)) return ErrInvalidJSON;
  if (answered) {
    if (isReadFailure(err)) return transport::ResponseError(ctx, resp->HTTP.get(), err);
    // The endpoint refused an answer it got in full (a success status it
    // does not accept): a definite outcome, not a passing failure to retry.
    return Error::Make<RefusedError>(err.Message(), err);
  }
  // Nothing was answered and no URL failed, so an error raised locally keeps its own text.
  return err;
}

Error markStorage(const transport::Client& client, const sdk::ResponsePtr& resp, Error mapped) {
  auto api = errors::AsShared<transport::APIError>(mapped);
  if (!api || !resp || !resp->HTTP || !resp->HTTP->request) return mapped;
  auto base = transport::ParseURL(client.BaseURL);
  if (!base) return mapped;
  const std::string& host = resp->HTTP->request->url.host;
  if (text::EqualFold(host, base->host)) return mapped;
  // The error node is shared and immutable: rebuild the chain's APIError as
  // a copy that names the storage host.
  auto copy = std::make_shared<transport::APIError>(*api);
  copy->Storage = host;
  // An APIError at the top of the chain is replaced by the copy. One nested deeper gets a new
  // outer error with the copy's message, so the text of the old wrappers is dropped.
  if (mapped.node() == api.get()) return transport::AsError(std::move(copy));
  return errors::WithCause(copy->Message(), transport::AsError(copy));
}

Result<std::pair<std::string, std::string>> splitRepository(std::string_view repository) {
  auto slash = repository.find('/');
  if (slash != std::string_view::npos) {
    auto owner = repository.substr(0, slash);
    auto name = repository.substr(slash + 1);
    // "a/b/c" is cut at its first slash into "a" and "b/c", and the second search rejects it.
    // Spaces are not trimmed.
    if (!owner.empty() && !name.empty() && name.find('/') == std::string_view::npos) {
      return std::pair<std::string, std::string>(std::string(owner), std::string(name));
    }
  }
  return Fail(errors::Format("invalid repository {}; use owner/name", text::Quote(repository)));
}

sdk::ListOptions listOptions(std::int64_t size, std::int64_t page) {
  sdk::ListOptions o;
  o.Page = page;
  o.PageSize = size;
  return o;
}

transport::Header bodyCounted(const sdk::ResponsePtr& resp, std::int64_t total, std::int64_t count) {
  transport::Header h;
  if (resp && resp->HTTP) h = resp->HTTP->header;
  // A total below the entries in hand is ignored: with 5 entries, 3 leaves the server's own header
  // in place, while 12 replaces it.
  if (total >= count) h.Set("X-Total-Count", fmt::format("{}", total));
  return h;
}

std::optional<std::string> timestamp(const data::Time& t) {
  if (t.IsZero()) return std::nullopt;
  return data::Timestamp(t);
}

std::optional<std::string> parsedTimestamp(std::string_view text) {
  if (text.empty()) return std::nullopt;
  data::Time t = data::ParseTime(text);
  // A zero time is taken as text that did not parse, so "not a date" comes back unchanged.
  if (t.IsZero()) return std::string(text);
  return timestamp(t);
}

}  // namespace vn::services
