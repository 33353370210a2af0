// One API client per operation, and the wrappers every service call runs
// through: a fresh client over the instance's transport client, a slot for
// the failed answer, and the fixed forms in which failures come back; the
// paging of an endpoint's listings through them. It brings in the whole API
// client, so only the services' own sources include it; their headers take
// Ctx from context.h.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "internal/platform/data/time.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/services/helpers.h"
#include "internal/transport/api_error.h"
#include "internal/transport/client.h"
#include "sdk/client.h"

namespace vn::services {

using ClientPtr = std::unique_ptr<sdk::Client>;

// "Vorna returned an invalid JSON response"
extern const errors::Sentinel ErrInvalidJSON;

// An API client for one operation: credentials, sudo user and user agent
// come from the transport's chain; downloads that leave for a storage host
// go without credentials; version gates pass.
Result<ClientPtr> sdkClient(const transport::Client& client);

// The error of a finished operation in one of the fixed forms (the
// context's error first), or none.
Error sdkError(const Ctx& ctx, const sdk::ResponsePtr& resp, const Error& err,
               const std::function<std::shared_ptr<const transport::APIError>()>& captured);

// Names the storage host on an APIError whose answer came from another host
// than the instance.
Error markStorage(const transport::Client& client, const sdk::ResponsePtr& resp, Error mapped);

template <class Op>
using OpValue =
    std::remove_cvref_t<decltype(std::declval<Op>()(std::declval<const Ctx&>(), std::declval<sdk::Client&>()).Value)>;

// Runs `op(ctx, api)` (which returns an sdk::Answer) with a fresh API client
// and captured-error slot. Failure: no value, the response, the mapped error.
template <class Op>
sdk::Answer<OpValue<Op>> call(const Ctx& ctx, const transport::Client& client, Op&& op) {
  using T = OpValue<Op>;
  auto api = sdkClient(client);
  if (!api) return {T{}, nullptr, api.error()};
  auto [cctx, captured] = transport::CaptureErrors(ctx);
  auto a = op(cctx, **api);
  Error mapped = sdkError(cctx, a.Resp, a.Err, captured);
  if (!mapped) return {std::move(a.Value), a.Resp, {}};
  return {T{}, a.Resp, markStorage(client, a.Resp, std::move(mapped))};
}

// The answer's response and error, for a call whose value does not matter.
template <class T>
sdk::Answer<> withoutValue(sdk::Answer<T>&& a) {
  return {{}, std::move(a.Resp), std::move(a.Err)};
}

// owner and name of "owner/name", or "invalid repository %q; use owner/name".
Result<std::pair<std::string, std::string>> splitRepository(std::string_view repository);

template <class Op>
using RepoOpValue = std::remove_cvref_t<
    decltype(std::declval<Op>()(std::declval<const Ctx&>(), std::declval<sdk::Client&>(),
                                std::declval<const std::string&>(), std::declval<const std::string&>())
                 .Value)>;

// `call` of `op(ctx, api, owner, name)` on one repository; a malformed
// reference fails before anything is sent.
template <class Op>
Result<RepoOpValue<Op>> repoCall(const Ctx& ctx, const transport::Client& client, std::string_view repository,
                                 Op&& op) {
  auto parts = splitRepository(repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  auto a = call(ctx, client, [&](const Ctx& c, sdk::Client& api) { return op(c, api, owner, name); });
  if (a.Err) return Fail(a.Err);
  return std::move(a.Value);
}

// `call` and `repoCall` when only the error matters.
template <class Op>
Error doCall(const Ctx& ctx, const transport::Client& client, Op&& op) {
  return call(ctx, client, std::forward<Op>(op)).Err;
}
template <class Op>
Error repoDo(const Ctx& ctx, const transport::Client& client, std::string_view repository, Op&& op) {
  auto r = repoCall(ctx, client, repository, std::forward<Op>(op));
  return r ? Error() : r.error();
}

// repoCall, then `convert` of the value, which it may move from.
template <class Op, class Convert>
auto repoConvert(const Ctx& ctx, const transport::Client& client, std::string_view repository, Op&& op,
                 Convert&& convert) -> Result<std::remove_cvref_t<decltype(convert(std::declval<RepoOpValue<Op>>()))>> {
  auto r = repoCall(ctx, client, repository, std::forward<Op>(op));
  if (!r) return Fail(r.error());
  return convert(std::move(*r));
}

// Paging options: size first.
sdk::ListOptions listOptions(std::int64_t size, std::int64_t page);

// A copy of the answer's headers with "X-Total-Count" set from a total the
// body reported (when it covers the entries of the answer).
transport::Header bodyCounted(const sdk::ResponsePtr& resp, std::int64_t total, std::int64_t count);

// The one writer of times in service records: UTC, whole seconds, RFC 3339;
// none for the zero time.
std::optional<std::string> timestamp(const data::Time& t);
// An RFC 3339 text normalised by timestamp; other text unchanged; none for "".
std::optional<std::string> parsedTimestamp(std::string_view text);

// The entries of a list answer, null ones included.
template <class T>
std::int64_t entriesOf(const sdk::Answer<std::vector<T>>& a) {
  return static_cast<std::int64_t>(a.Value.size() + (a.Resp ? a.Resp->Nulls.size() : 0));
}

// An endpoint's list fetch: (ctx, api, ListOptions) -> sdk::Answer<vector<T>>.
template <class T>
using EndpointFetch = std::function<sdk::Answer<std::vector<T>>(const Ctx&, sdk::Client&, const sdk::ListOptions&)>;

// Page P of size S of an endpoint's listing, every request through `call`,
// each record of type T made a record of type U by `place(record, window)`,
// which appends it (or fails). It runs on the calling task, record by record
// in the window's order, as the window is put together: the records are
// made where they stay, and each page's answer records go once it is read.
template <class T, class U, class Place>
Result<Page<U>> callPage(const Ctx& ctx, const transport::Client& client, std::int64_t S, std::int64_t P,
                         const EndpointFetch<T>& fetch, Place&& place) {
  PageFetch<T> g = [&](std::int64_t size, std::int64_t page) -> Result<FetchedPage<T>> {
    auto opts = listOptions(size, page);
    auto a = call(ctx, client, [&](const Ctx& c, sdk::Client& api) { return fetch(c, api, opts); });
    if (a.Err) return Fail(a.Err);
    FetchedPage<T> out;
    out.Items = std::move(a.Value);
    if (a.Resp) out.Nulls = std::move(a.Resp->Nulls);
    if (a.Resp && a.Resp->HTTP) out.Header = a.Resp->HTTP->header;
    return out;
  };
  return instancePage<U, T>(ctx, client, S, P, g, place);
}

// Page P of size S of an endpoint's listing; every request through `call`.
template <class T>
Result<Page<T>> callPage(const Ctx& ctx, const transport::Client& client, std::int64_t S, std::int64_t P,
                         const EndpointFetch<T>& fetch) {
  return callPage<T, T>(ctx, client, S, P, fetch, detail::asItStands{});
}

template <class T>
Result<std::vector<T>> callAll(const Ctx& ctx, const transport::Client& client, std::int64_t S,
                               const EndpointFetch<T>& fetch) {
  return listEvery<T>(
      ctx.ctx(), S, [&](std::int64_t size, std::int64_t page) { return callPage<T>(ctx, client, size, page, fetch); });
}

// Every record of a listing that the server pages on its own, in page
// order: the first request asks for page 0 of size 0 (the server's default),
// later ones follow the rel="next" link. The walk ends at an empty page, a
// page shorter than the first, or one without a next link.
template <class T>
Result<std::vector<T>> linkedPages(const Ctx& ctx, const transport::Client& client, const EndpointFetch<T>& fetch) {
  std::vector<T> out;
  LinkedPage at;
  std::int64_t first = 0;
  for (std::int64_t n = 1; n <= maxListPages; ++n) {
    auto opts = listOptions(at.size, at.page);
    auto a = call(ctx, client, [&](const Ctx& c, sdk::Client& api) { return fetch(c, api, opts); });
    if (a.Err) return Fail(a.Err);
    const std::int64_t got = entriesOf(a);
    for (auto& item : a.Value) out.push_back(std::move(item));
    if (n == 1) first = got;
    if (got == 0 || got < first || !a.Resp || !a.Resp->HTTP) return out;
    auto next = nextLinkedPage(a.Resp->HTTP->header);
    if (!next) return out;
    const std::int64_t current = std::max<std::int64_t>(at.page, 1);
    if (next->page <= current) next->page = current + 1;
    if (next->size <= 0) next->size = at.size;
    at = *next;
  }
  return Fail(listingExceeded());
}

}  // namespace vn::services
