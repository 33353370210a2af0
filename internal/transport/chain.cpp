// The API request chain: redirect policy, capture of failed answers,
// retries and authentication.
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include "internal/platform/text/text.h"
#include "internal/transport/client.h"
#include "internal/transport/curl_shim.h"
#include "internal/transport/layers.h"
#include "internal/transport/shown.h"

namespace vn::transport {
namespace {

// The largest body whose credential fields are read, as for a dry-run record.
constexpr std::size_t kReadBody = 65536;

// What the request sends as a credential, each a secret of the run: the
// authorization values (HeaderCredentials), the URL's password and
// sensitive query values, and the credential fields of a JSON body, whose
// first bytes are put back in front of it.
std::vector<std::string> sentCredentials(Request& req) {
  std::vector<std::string> out;
  for (const char* name : {"Authorization", "Proxy-Authorization"})
    if (const auto* values = req.header.Values(name))
      for (const auto& value : *values)
        for (auto& c : HeaderCredentials(value)) out.push_back(std::move(c));
  // The body's fields need more care than these: a body can be read only once, so every look at it
  // must be undone before the request goes on.
  for (auto& c : URLCredentials(req.url)) out.push_back(std::move(c));
  std::string type = text::ToLower(req.header.Get("Content-Type"));
  type = std::string(text::TrimSpace(type.substr(0, type.find(';'))));
  // A declared length above 65536 ends the search here, with the body unread. A length that was
  // never declared can slip past this test, so the bytes actually read are counted again below.
  if (type != "application/json" || !HasBody(req.body) || req.content_length > static_cast<std::int64_t>(kReadBody))
    return out;
  // One byte more than the limit is asked for, so that a body of exactly 65536 bytes, which is
  // still searched, can be told from a longer one, which yields 65537.
  auto [bytes, err] = readPrefix(*req.body, kReadBody + 1);
  // This comes before the checks on err and size, because those return early and the request must
  // still send its whole body.
  req.body = PrefixBody(bytes, req.body);
  if (err || bytes.size() > kReadBody) return out;
  for (auto& c : BodyCredentials(req.url.path, bytes)) out.push_back(std::move(c));
  return out;
}

// These five codes are the ones for which captureTransport reads Location to learn whether a
// repository has moved.
bool isRedirect(int code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

// Packs three bytes into 24 bits and writes them as four 6-bit digits, with '=' for digits no
// input byte reaches. The single byte "M" (77) gives v = 77 << 16, then digits 19 and 16, so
// "TQ==". A 64-byte digest leaves one byte over after 21 groups and comes out as 88 characters
// ending in "==".
std::string base64(const unsigned char* data, std::size_t n) {
  static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < n; i += 3) {
    unsigned v = static_cast<unsigned>(data[i]) << 16;
    if (i + 1 < n) v |= static_cast<unsigned>(data[i + 1]) << 8;
    if (i + 2 < n) v |= data[i + 2];
    out += tbl[(v >> 18) & 63];
    out += tbl[(v >> 12) & 63];
    out += i + 1 < n ? tbl[(v >> 6) & 63] : '=';
    out += i + 2 < n ? tbl[v & 63] : '=';
  }
  return out;
}

// "SHA-512=" and the Base64 digest of everything `body` yields.
Result<std::string> digestOf(Body& body) {
  // The library is loaded before the first read, so a failure here leaves the body untouched.
  auto lib = shim::LoadSSL();
  if (!lib) return Fail(lib.error());
  const auto& s = **lib;
  EVP_MD_CTX* md = s.EVP_MD_CTX_new();
  s.EVP_DigestInit_ex(md, s.EVP_sha512(), nullptr);
  char buf[16384];
  for (;;) {
    auto n = body.Read(buf, sizeof buf);
    if (!n) {
      // The digest context is a raw pointer with no owner, so each way out after it is made has to
      // free it.
      s.EVP_MD_CTX_free(md);
      return Fail(n.error());
    }
    // A read of zero bytes means the end of the body, not a pause.
    if (*n == 0) break;
    s.EVP_DigestUpdate(md, buf, *n);
  }
  unsigned char out[64];
  unsigned int len = 0;
  s.EVP_DigestFinal_ex(md, out, &len);
  s.EVP_MD_CTX_free(md);
  return "SHA-512=" + base64(out, len);
}

// Hands reads through but does not override Close, so closing it does not reach the wrapped body.
// That body lives until the last reference to it is dropped.
class NoCloseBody : public Body {
 public:
  explicit NoCloseBody(BodyPtr b) : b_(std::move(b)) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override { return b_->Read(buf, n); }

 private:
  BodyPtr b_;
};

}  // namespace

// The context and the returned function share one slot, so the function still works after the
// context is gone. Each failed answer stored replaces the one before. A followed redirect leaves
// its error there even when the last hop succeeds, so look at the final status before asking for
// the error.
std::pair<RequestContext, std::function<std::shared_ptr<const APIError>()>> CaptureErrors(const RequestContext& ctx) {
  auto slot = std::make_shared<CaptureSlot>();
  return {ctx.WithSlot(slot), [slot] { return slot->Load(); }};
}

RequestContext WithoutRedirects(const RequestContext& ctx) { return ctx.WithNoRedirects(); }
RequestContext UnboundedResponse(const RequestContext& ctx) { return ctx.WithUnbounded(); }

// Decides in two passes over the error chain. The first looks for a timeout or an unknown host,
// which rule a retry out wherever they sit; the second looks for reasons to retry. In one pass a
// dial timeout would match "dial" and be tried again.
bool transient(const Error& err) {
  if (IsContextError(err)) return false;
  bool result = false;
  bool decided = false;
  errors::Walk(err, [&](const Error& e) {
    if (const auto* n = dynamic_cast<const NetError*>(e.node())) {
      if (n->Timeout || n->NotFound) {
        result = false;
        decided = true;
        return true;
      }
    }
    return false;
  });
  if (decided) return result;
  errors::Walk(err, [&](const Error& e) {
    if (const auto* n = dynamic_cast<const NetError*>(e.node())) {
      // A failed dial reached no server, so whatever its errno it counts as transient once the
      // first pass has let it through.
      if (n->Op == "dial" || n->Errno == ECONNRESET) {
        result = true;
        return true;
      }
    }
    if (e == errs::EndOfInput || e == errs::UnexpectedEndOfInput) {
      result = true;
      return true;
    }
    return false;
  });
  return result;
}

Result<ResponsePtr> captureTransport::RoundTrip(const RequestPtr& req) const {
  auto r = base->RoundTrip(req);
  if (!r) return r;
  const auto& slot = req->ctx.Slot();
  ResponsePtr resp = *r;
  // Without a slot nobody will ask for the error, so the answer goes up with its body unread.
  if (!slot || (resp->status_code >= 200 && resp->status_code <= 299)) return resp;
  // Only the head is read, which bounds the memory a failed answer costs. A longer JSON body is
  // cut here and no longer parses, so its message is lost but its status is kept.
  auto [bytes, err] = readPrefix(*resp->body, 4096);
  // authTransport sends a copy of the request whose context may know more secrets than req's. The
  // answer's own request is preferred so that those are taken out of the message too.
  const RequestContext& ctx = resp->request ? resp->request->ctx : req->ctx;
  auto e = newAPIError(ctx, resp->status_code, req->method, req->url.path, resp->header.Get("Content-Type"), token,
                       bytes);
  e->bind(req->url);
  if (isRedirect(resp->status_code)) e->Moved = movedRepository(req->url, resp->header.Get("Location"));
  // Stored last: the error is shared from here on, so Instance and Moved must already be set.
  slot->Store(e);
  resp->body = PrefixBody(std::move(bytes), resp->body);
  return resp;
}

// Makes at most retries + 1 attempts, and the last one's outcome is returned whatever it is, a 503
// included. Bodies rule out a repeat because the first attempt uses them up.
Result<ResponsePtr> retryTransport::RoundTrip(const RequestPtr& req) const {
  bool may = (req->method == "GET" || req->method == "HEAD") && !HasBody(req->body);
  for (int i = 0;; ++i) {
    auto r = base->RoundTrip(req);
    if (!may || i >= retries) return r;
    if (!r && !transient(r.error())) return r;
    if (r && (*r)->status_code != 502 && (*r)->status_code != 503 && (*r)->status_code != 504) return r;
    // This answer is being dropped for a new attempt, so nobody above will close it.
    if (r) (void)(*r)->body->Close();
    const Context& ctx = req->ctx.ctx();
    // Doubles with each attempt: i = 0, 1, 2 gives 100, 200 and 400 ms.
    auto d = std::chrono::milliseconds(100) * (1 << i);
    // True from either wait means the context ended, and its error then replaces the answer or
    // failure that led to the wait.
    if (wait ? wait(ctx, d) : ctx.WaitFor(d)) return Fail(ctx.Err());
  }
}

// Works on a copy, since retryTransport may pass the same request again and must find it without
// the headers added here.
Result<ResponsePtr> authTransport::RoundTrip(const RequestPtr& req) const {
  auto copy = std::make_shared<Request>(*req);
  // The layers below (the dry run above the header layer among them) hide
  // every secret the command line knows of, not just this request's.
  const auto& known = req->ctx.Secrets();
  std::vector<std::string> more;
  auto note = [&](const std::string& s) {
    if (!s.empty() && std::find(known.begin(), known.end(), s) == known.end() &&
        std::find(more.begin(), more.end(), s) == more.end())
      more.push_back(s);
  };
  note(token);
  if (record)
    for (const auto& s : record->List()) note(s);
  if (!more.empty()) copy->ctx = WithSecrets(req->ctx, more);
  // The context may bring secrets the record has not seen, so the whole list goes in, not just the
  // new ones.
  if (record) record->Add(copy->ctx.Secrets());
  // Set before signing, so that the signer sees the header.
  if (!sudo.empty()) copy->header.Set("Sudo", sudo);
  if (!token.empty()) {
    copy->header = authorized(copy->header);
  } else if (signer) {
    std::optional<std::string> bytes;
    Error err;
    if (HasBody(req->body)) {
      // A body that can be opened again is hashed from a fresh copy, which leaves the original
      // unread for sending. The signer then gets the Digest header and no bytes.
      if (req->get_body) {
        auto fresh = req->get_body();
        if (!fresh) {
          err = errors::New("cannot read API request body for signing");
        } else {
          auto d = digestOf(**fresh);
          (void)(*fresh)->Close();
          if (!d) err = errors::New("cannot read API request body for signing");
          else copy->header.Set("Digest", *d);
        }
      } else {
        auto all = ReadAll(*req->body);
        (void)req->body->Close();
        if (!all) {
          err = errors::New("cannot read API request body for signing");
        } else {
          // A one-shot body is used up by reading it, so the copy gets an equal one from memory,
          // and a get_body to open it again. The signer gets the bytes themselves instead of a
          // Digest header.
          bytes = *all;
          std::string kept = *all;
          copy->body = BytesBody(kept);
          copy->get_body = [kept]() -> Result<BodyPtr> { return BytesBody(kept); };
          copy->content_length = static_cast<std::int64_t>(kept.size());
        }
      }
    }
    if (!err) err = signer->SignRequest(*copy, bytes);
    if (err) {
      // The request goes no further, so no lower layer will close its body.
      closeRequestBody(*req);
      return Fail(err);
    }
  }
  // Done last because the Authorization header may only have been set above.
  std::vector<std::string> sent;
  const auto& noted = copy->ctx.Secrets();
  for (auto& c : sentCredentials(*copy))
    if (!c.empty() && std::find(noted.begin(), noted.end(), c) == noted.end() &&
        std::find(sent.begin(), sent.end(), c) == sent.end())
      sent.push_back(std::move(c));
  if (!sent.empty()) {
    copy->ctx = WithSecrets(copy->ctx, sent);
    if (record) record->Add(sent);
  }
  return base->RoundTrip(copy);
}

// Remembers the last header list and its authorized form. Requests from Send without their own
// headers share one list, so they reuse the result. The lock is needed because one cached chain
// can serve several threads.
Header authTransport::authorized(const Header& h) const {
  std::lock_guard lk(mu_);
  if (!h.Shares(in_)) {
    in_ = h;
    out_ = h;
    out_.Set("Authorization", authorization);
  }
  return out_;
}

RedirectDecision Client::checkRedirect(const Request& next, const std::vector<RequestPtr>& via) const {
  // via holds the requests already sent, the first one included, so five redirects are followed
  // and the sixth is handed back.
  if (via.size() > 5) return RedirectDecision::kStop;
  // A redirect that would turn a POST into a GET stops here, and the caller gets the redirect
  // answer itself.
  if (!via.empty() && next.method != via.front()->method) return RedirectDecision::kStop;
  if (next.ctx.NoRedirects()) return RedirectDecision::kStop;
  if (!URL(next.url.String())) return RedirectDecision::kStop;
  return RedirectDecision::kFollow;
}

// From the outside in the layers are capture, retry, auth and base. Capture above retry records
// only the outcome of the last attempt, and auth below retry signs each attempt anew.
std::shared_ptr<HTTPClient> Client::API() const {
  LayerPtr base = HTTP && HTTP->transport ? HTTP->transport : defaultTransport();
  LayerPtr auth = std::make_shared<authTransport>(base, Token, Sudo, Signer, Secrets);
  LayerPtr retry = std::make_shared<retryTransport>(auth, Retries);
  LayerPtr capture = std::make_shared<captureTransport>(retry, Token);
  auto c = std::make_shared<HTTPClient>();
  c->transport = capture;
  Client self = *this;
  // The policy's copy must not hold the cache that may hold this chain.
  self.chain_cache.reset();
  c->check_redirect = [self](const Request& next, const std::vector<RequestPtr>& via) {
    return self.checkRedirect(next, via);
  };
  return c;
}

std::shared_ptr<const HTTPClient> Client::apiChain() const {
  if (!chain_cache) return API();
  auto& c = *chain_cache;
  // The cached chain holds the transport and signer it was built on, so
  // neither address can be reused by another while it is kept.
  const Layer* base = HTTP && HTTP->transport ? HTTP->transport.get() : defaultTransport().get();
  std::lock_guard lk(c.mu);
  // Everything the chain was built from is compared, so changing a field such as Token on the
  // client takes effect with the next request.
  if (!c.chain || c.base != base || c.signer != Signer.get() || c.retries != Retries || c.token != Token ||
      c.sudo != Sudo || c.base_url != BaseURL || c.secrets != Secrets.get()) {
    c.chain = API();
    c.base = base;
    c.signer = Signer.get();
    c.retries = Retries;
    c.token = Token;
    c.sudo = Sudo;
    c.base_url = BaseURL;
    c.secrets = Secrets.get();
  }
  return c.chain;
}

// Returns whatever answer arrives, failed ones included; Do is the one that turns a status into an
// error.
Result<ResponsePtr> Client::Send(const RequestContext& ctx, const std::string& method, std::string_view endpoint,
                                 BodyPtr body, const Header* header) const {
  auto url = apiURL(endpoint);
  if (!url) return Fail(url.error());
  auto req = NewRequest(ctx, method, std::move(*url), body);
  if (!req) {
    if (body) (void)body->Close();
    return Fail(errors::New("cannot construct API request"));
  }
  if (auto rb = std::dynamic_pointer_cast<ReplayableBody>(body)) {
    // A negative length means unknown and leaves content_length as NewRequest set it.
    if (rb->Length() >= 0) (*req)->content_length = rb->Length();
    (*req)->get_body = [rb]() -> Result<BodyPtr> {
      auto b = rb->Open();
      if (!b) return Fail(b.error());
      return BodyPtr(std::make_shared<NoCloseBody>(*b));
    };
  }
  if (header) {
    (*req)->header = *header;
    if (body && !(*req)->header.Has("Content-Type")) (*req)->header.Set("Content-Type", "application/json");
    if (!(*req)->header.Has("Accept")) (*req)->header.Set("Accept", "application/json");
  } else {
    // Most requests carry just these: one list shared by all of them (a
    // layer that adds a header copies it).
    static const Header plain = [] {
      Header h;
      h.Set("Accept", "application/json");
      return h;
    }();
    static const Header withBody = [] {
      Header h = plain;
      h.Set("Content-Type", "application/json");
      return h;
    }();
    (*req)->header = body ? withBody : plain;
  }
  auto resp = apiChain()->Do(*req);
  if (!resp) return Fail(RequestError(ctx, "API request failed", resp.error()));
  return resp;
}

Result<ResponsePtr> Client::Do(const RequestContext& ctx, const std::string& method, std::string_view endpoint,
                               BodyPtr body, const Header* header) const {
  auto [cctx, captured] = CaptureErrors(ctx);
  auto resp = Send(cctx, method, endpoint, std::move(body), header);
  if (!resp) return resp;
  int code = (*resp)->status_code;
  // The status is checked before the slot, which may still hold the error of a redirect that was
  // followed.
  if (code >= 200 && code <= 299) return resp;
  (void)(*resp)->body->Close();
  if (auto e = captured()) return Fail(AsError(e));
  // With nothing captured, the status and method are all the error can say.
  auto e = std::make_shared<APIError>();
  e->Status = code;
  e->Method = method;
  return Fail(AsError(e));
}

}  // namespace vn::transport
