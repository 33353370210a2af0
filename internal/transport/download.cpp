// Downloads from the instance and from the storage hosts it redirects to.
#include "internal/platform/text/text.h"
#include "internal/transport/client.h"
#include "internal/transport/layers.h"

namespace vn::transport {
namespace {

// 300 and 304 are left out, so get treats them as failures even when redirects are kept.
bool isRedirect(int code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

}  // namespace

// The pair holds the instance first and the target second. A refusal by scoped is passed on with
// its own message; a URL outside the instance gets the one below.
Result<std::pair<ParsedURL, ParsedURL>> Client::downloadTarget(std::string_view raw) const {
  auto sc = scoped(raw, "download URL");
  if (!sc) return sc;
  if (!within(sc->first, sc->second, "/"))
    return Fail(errors::New("download URL must belong to the selected instance and base path"));
  return sc;
}

Result<ResponsePtr> Client::get(const RequestContext& ctx, const ParsedURL& target, bool keep_redirects) const {
  // captured() is asked after a failed status, so the context made here, not ctx, has to go into
  // the request.
  auto [cctx, captured] = CaptureErrors(ctx);
  auto req = NewRequest(cctx, "GET", target.String(), nullptr);
  if (!req) return Fail(errors::New("cannot construct download request"));
  auto resp = API()->Do(*req);
  if (!resp) return Fail(RequestError(ctx, "download failed", resp.error()));
  int code = (*resp)->status_code;
  // A kept redirect leaves with its body open, for the caller to close.
  if (keep_redirects && isRedirect(code)) return resp;
  if (code >= 200 && code <= 299) return resp;
  (void)(*resp)->body->Close();
  if (auto e = captured()) return Fail(AsError(e));
  auto e = std::make_shared<APIError>();
  e->Status = code;
  e->Method = "GET";
  e->Endpoint = target.path;
  return Fail(AsError(e));
}

// A redirect is an error here: a 302 comes back as an APIError with Status 302.
Result<ResponsePtr> Client::Download(const RequestContext& ctx, std::string_view url) const {
  auto t = downloadTarget(url);
  if (!t) return Fail(t.error());
  return get(ctx, t->second, false);
}

// Follows one redirect by hand: the first request goes to the instance, the second through
// Storage(), and a redirect in the second answer is an error.
Result<ResponsePtr> Client::DownloadSigned(const RequestContext& ctx, std::string_view url) const {
  auto t = downloadTarget(url);
  if (!t) return Fail(t.error());
  const auto& [instance, target] = *t;
  auto resp = get(ctx, target, true);
  if (!resp) return resp;
  if (!isRedirect((*resp)->status_code)) return resp;
  (void)(*resp)->body->Close();
  std::string loc = (*resp)->header.Get("Location");
  auto ref = ParseURL(loc);
  // An empty Location is tested by itself, since an empty reference stands for the URL just asked.
  if (loc.empty() || !ref) return Fail(errors::New("download returned an invalid redirect"));
  // A relative Location such as "/elsewhere" is resolved against the URL that answered.
  const ParsedURL& from = (*resp)->request ? (*resp)->request->url : target;
  ParsedURL next = from.ResolveReference(*ref);
  if (next.scheme != "https" && next.scheme != instance.scheme)
    return Fail(errors::New("download redirect must use HTTPS or the instance's scheme"));
  auto stored = Storage().get(ctx, next, false);
  if (!stored) {
    // An error from the instance's own host, compared without regard to case, keeps its server
    // text.
    if (auto api = errors::AsShared<APIError>(stored.error()); api && !text::EqualFold(next.host, instance.host)) {
      // The storage host's own text is not the instance's to show.
      auto e = std::make_shared<APIError>(*api);
      e->Storage = next.host;
      e->ServerMessage.clear();
      e->RawMessage.clear();
      return Fail(AsError(e));
    }
  }
  return stored;
}

}  // namespace vn::transport
