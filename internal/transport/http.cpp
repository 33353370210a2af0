#include "internal/transport/http.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "internal/platform/text/text.h"

namespace vn::transport {

struct RequestContext::Values {
  std::vector<std::string> secrets;
  std::vector<std::string> configured_headers;
  std::shared_ptr<CaptureSlot> slot;
  bool no_redirects = false;
  bool unbounded = false;
  std::shared_ptr<const ConnTrace> trace;
};

namespace {
const std::shared_ptr<const RequestContext::Values>& emptyValues() {
  static const auto v = std::make_shared<const RequestContext::Values>();
  return v;
}
}  // namespace

RequestContext::RequestContext(Context ctx) : ctx_(std::move(ctx)), v_(emptyValues()) {}

RequestContext RequestContext::WithContext(Context ctx) const {
  RequestContext r = *this;
  r.ctx_ = std::move(ctx);
  return r;
}

const std::vector<std::string>& RequestContext::Secrets() const { return v_->secrets; }
const std::vector<std::string>& RequestContext::ConfiguredHeaders() const { return v_->configured_headers; }
const std::shared_ptr<CaptureSlot>& RequestContext::Slot() const { return v_->slot; }
bool RequestContext::NoRedirects() const { return v_->no_redirects; }
bool RequestContext::Unbounded() const { return v_->unbounded; }
const std::shared_ptr<const ConnTrace>& RequestContext::Trace() const { return v_->trace; }

#define VN_WITH(field, value)             \
  RequestContext r = *this;               \
  auto v = std::make_shared<Values>(*v_); \
  v->field = value;                       \
  r.v_ = std::move(v);                    \
  return r

RequestContext RequestContext::WithSecretList(std::vector<std::string> secrets) const {
  VN_WITH(secrets, std::move(secrets));
}
RequestContext RequestContext::WithConfiguredHeaders(std::vector<std::string> names) const {
  VN_WITH(configured_headers, std::move(names));
}
RequestContext RequestContext::WithSlot(std::shared_ptr<CaptureSlot> slot) const { VN_WITH(slot, std::move(slot)); }
RequestContext RequestContext::WithNoRedirects() const { VN_WITH(no_redirects, true); }
RequestContext RequestContext::WithUnbounded() const { VN_WITH(unbounded, true); }
RequestContext RequestContext::WithTrace(std::shared_ptr<const ConnTrace> trace) const {
  VN_WITH(trace, std::move(trace));
}
#undef VN_WITH

namespace {

// Character classes of header names: not a token character, lower-case
// letter, upper-case letter, other token character.
enum : unsigned char { kNotToken, kLower, kUpper, kOtherToken };

constexpr auto kNameClass = [] {
  std::array<unsigned char, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = kOtherToken;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kLower;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kUpper;
  for (char c : std::string_view("!#$%&'*+-.^_`|~")) t[static_cast<unsigned char>(c)] = kOtherToken;
  return t;
}();

bool tokenChar(unsigned char c) { return kNameClass[c] != kNotToken; }

// Whether CanonicalHeaderKey would give `name` back unchanged, so a lookup
// needs no canonical copy. A name with any non-token character is kept as
// it is; otherwise each letter must have the case the canonical form gives.
bool isCanonical(std::string_view name) {
  bool upper = true;
  bool rewritten = false;
  for (unsigned char c : name) {
    unsigned char k = kNameClass[c];
    if (k == kNotToken) return true;
    if (k == (upper ? kLower : kUpper)) rewritten = true;
    upper = c == '-';
  }
  return !rewritten;
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  // Names with characters outside the token set are left as they are.
  for (unsigned char c : name)
    if (!tokenChar(c)) return std::string(name);
  std::string out(name);
  bool upper = true;
  for (auto& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

const Header::Entries& Header::entries() const {
  static const Entries empty;
  return m_ ? *m_ : empty;
}

Header::Entries& Header::mut() {
  // Room for the header a change usually adds.
  if (!m_) {
    m_ = std::make_shared<Entries>();
    m_->reserve(4);
  } else if (m_.use_count() > 1) {
    auto copy = std::make_shared<Entries>();
    copy->reserve(m_->size() + 1);
    copy->assign(m_->begin(), m_->end());
    m_ = std::move(copy);
  }
  return *m_;
}

namespace {

Header::Entries::const_iterator lowerBound(const Header::Entries& e, std::string_view key) {
  return std::lower_bound(e.begin(), e.end(), key,
                          [](const Header::Entry& a, std::string_view k) { return std::string_view(a.first) < k; });
}

}  // namespace

Header::Entries::const_iterator Header::find(std::string_view name) const {
  const Entries& e = entries();
  std::string canonical;
  std::string_view key = name;
  if (!isCanonical(name)) key = canonical = CanonicalHeaderKey(name);
  auto it = lowerBound(e, key);
  return it != e.end() && it->first == key ? it : e.end();
}

std::vector<std::string>& Header::slot(std::string_view name) {
  Entries& e = mut();
  std::string canonical;
  std::string_view key = name;
  if (!isCanonical(name)) key = canonical = CanonicalHeaderKey(name);
  auto at = e.begin() + (lowerBound(e, key) - e.cbegin());
  if (at != e.end() && at->first == key) return at->second;
  // Answers usually carry their headers in order: most land at the end.
  return e.emplace(at, std::string(key), std::vector<std::string>())->second;
}

std::string Header::Get(std::string_view name) const {
  auto it = find(name);
  return it == entries().end() || it->second.empty() ? std::string() : it->second.front();
}
const std::vector<std::string>* Header::Values(std::string_view name) const {
  auto it = find(name);
  return it == entries().end() ? nullptr : &it->second;
}
bool Header::Has(std::string_view name) const { return find(name) != entries().end(); }
void Header::Set(std::string_view name, std::string value) {
  auto& v = slot(name);
  v.clear();
  v.push_back(std::move(value));
}
void Header::SetValues(std::string_view name, std::vector<std::string> values) { slot(name) = std::move(values); }
void Header::Add(std::string_view name, std::string value) { slot(name).push_back(std::move(value)); }
void Header::Del(std::string_view name) {
  auto it = find(name);
  if (it == entries().end()) return;
  std::size_t i = static_cast<std::size_t>(it - entries().begin());
  Entries& e = mut();
  e.erase(e.begin() + static_cast<std::ptrdiff_t>(i));
}

namespace {

// Readers of one body share its bytes: a body opened again for a redirect,
// a retry or a signature is no copy.
class BytesReader : public Body {
 public:
  explicit BytesReader(std::shared_ptr<const std::string> b) : b_(std::move(b)) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    std::size_t k = std::min(n, b_->size() - off_);
    std::memcpy(buf, b_->data() + off_, k);
    off_ += k;
    return k;
  }
  Error AppendRest(std::string& out, std::size_t limit) override {
    const std::size_t k = std::min(limit, b_->size() - off_);
    out.append(*b_, off_, k);
    off_ += k;
    return {};
  }
  Result<std::int64_t> WriteTo(const Sink& sink) override {
    const std::string_view rest = std::string_view(*b_).substr(off_);
    off_ = b_->size();
    if (rest.empty()) return 0;
    if (Error err = sink(rest)) return Fail(err);
    return static_cast<std::int64_t>(rest.size());
  }
  const std::shared_ptr<const std::string>& bytes() const { return b_; }

 private:
  std::shared_ptr<const std::string> b_;
  std::size_t off_ = 0;
};

class EmptyBody : public Body {
 public:
  Result<std::size_t> Read(char*, std::size_t) override { return std::size_t{0}; }
};

class Prefixed : public Body {
 public:
  Prefixed(std::string prefix, BodyPtr rest) : prefix_(std::move(prefix)), rest_(std::move(rest)) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    if (off_ < prefix_.size()) {
      std::size_t k = std::min(n, prefix_.size() - off_);
      std::memcpy(buf, prefix_.data() + off_, k);
      off_ += k;
      return k;
    }
    return rest_->Read(buf, n);
  }
  Result<std::int64_t> WriteTo(const Sink& sink) override {
    std::int64_t n = 0;
    if (off_ < prefix_.size()) {
      const std::string_view head = std::string_view(prefix_).substr(off_);
      off_ = prefix_.size();
      if (Error err = sink(head)) return Fail(err);
      n = static_cast<std::int64_t>(head.size());
    }
    auto rest = rest_->WriteTo(sink);
    if (!rest) return rest;
    return n + *rest;
  }
  Error Close() override { return rest_->Close(); }

 private:
  std::string prefix_;
  std::size_t off_ = 0;
  BodyPtr rest_;
};

bool validMethod(std::string_view m) {
  if (m.empty()) return false;
  for (unsigned char c : m)
    if (!(std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c))) return false;
  return true;
}

}  // namespace

const BodyPtr& NoBody() {
  static const BodyPtr none = std::make_shared<EmptyBody>();
  return none;
}

BodyPtr BytesBody(std::string bytes) {
  return std::make_shared<BytesReader>(std::make_shared<const std::string>(std::move(bytes)));
}
BodyPtr PrefixBody(std::string prefix, BodyPtr rest) {
  if (prefix.empty()) return rest;
  return std::make_shared<Prefixed>(std::move(prefix), std::move(rest));
}

Error Body::AppendRest(std::string& out, std::size_t limit) {
  // Each read goes straight into the string's own room.
  constexpr std::size_t piece = 16384;
  Error err;
  for (std::size_t got = 0; got < limit;) {
    const std::size_t at = out.size(), want = std::min(piece, limit - got);
    std::size_t n = 0;
    out.resize_and_overwrite(at + want, [&](char* p, std::size_t) {
      auto r = Read(p + at, want);
      if (!r) err = r.error();
      else n = *r;
      return at + n;
    });
    if (err) return err;
    if (n == 0) break;
    got += n;
  }
  return {};
}

Result<std::int64_t> Body::WriteTo(const Sink& sink) {
  std::vector<char> buf(32768);
  std::int64_t total = 0;
  for (;;) {
    auto n = Read(buf.data(), buf.size());
    if (!n) return Fail(n.error());
    if (*n == 0) return total;
    if (Error err = sink(std::string_view(buf.data(), *n))) return Fail(err);
    total += static_cast<std::int64_t>(*n);
  }
}

Result<std::string> ReadAll(Body& body, std::size_t limit) {
  std::string out;
  if (Error err = body.AppendRest(out, limit)) return Fail(err);
  return out;
}

std::shared_ptr<ReplayableBody> Replayable(BodyPtr reader, std::function<Result<BodyPtr>()> open, std::int64_t length) {
  return std::make_shared<ReplayableBody>(std::move(reader), std::move(open), length);
}

namespace {

// An empty method means GET.
Error checkMethod(std::string& method) {
  if (method.empty()) method = "GET";
  if (!validMethod(method)) return errors::Format("invalid method {}", text::Quote(method));
  return {};
}

}  // namespace

Result<std::shared_ptr<Request>> NewRequest(const RequestContext& ctx, std::string method, std::string_view url,
                                            BodyPtr body) {
  // The method is checked before the URL is read, as the other form does.
  if (Error err = checkMethod(method)) return Fail(err);
  auto u = ParseURL(url);
  if (!u) return Fail(u.error());
  return NewRequest(ctx, std::move(method), std::move(*u), std::move(body));
}

Result<std::shared_ptr<Request>> NewRequest(const RequestContext& ctx, std::string method, ParsedURL&& url,
                                            BodyPtr body) {
  if (Error err = checkMethod(method)) return Fail(err);
  auto req = std::make_shared<Request>();
  req->method = std::move(method);
  req->url = std::move(url);
  req->ctx = ctx;
  req->body = body;
  if (body == NoBody()) {
    req->content_length = 0;
  } else if (auto* bytes = dynamic_cast<BytesReader*>(body.get())) {
    const auto& shared = bytes->bytes();
    req->content_length = static_cast<std::int64_t>(shared->size());
    req->get_body = [shared]() -> Result<BodyPtr> { return BodyPtr(std::make_shared<BytesReader>(shared)); };
    if (shared->empty()) req->body = NoBody();
  } else if (body) {
    req->content_length = -1;
  }
  return req;
}

std::string StatusText(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

std::string URLError::Message() const { return fmt::format("{} {}: {}", Op, text::Quote(URL), Err.Message()); }

std::vector<Error> NetError::Causes() const {
  if (Err) return {Err};
  return {};
}

namespace errs {
constinit const errors::Sentinel EndOfInput("EOF");
constinit const errors::Sentinel UnexpectedEndOfInput("unexpected EOF");
}  // namespace errs

namespace {

std::string urlErrorOp(const std::string& method) {
  if (method.empty()) return "Get";
  std::string op = method.substr(0, 1);
  for (std::size_t i = 1; i < method.size(); ++i)
    op += static_cast<char>(std::tolower(static_cast<unsigned char>(method[i])));
  return op;
}

std::string strippedURL(const ParsedURL& u) {
  if (!u.user || !u.user->has_password) return u.String();
  ParsedURL c = u;
  c.user->password = "xxxxx";
  return c.String();
}

bool sameHost(const ParsedURL& a, const ParsedURL& b) { return text::EqualFold(a.host, b.host); }

}  // namespace

Result<ResponsePtr> HTTPClient::Do(RequestPtr req) const {
  const RequestPtr first = req;
  std::vector<RequestPtr> via;
  ResponsePtr resp;
  std::string redirect_method;
  bool include_body = false;
  auto fail = [&](const Request& r, Error err) -> Result<ResponsePtr> {
    return Fail(Error::Make<URLError>(urlErrorOp(first->method), strippedURL(r.url), std::move(err)));
  };
  for (;;) {
    if (!via.empty()) {
      std::string loc = resp->header.Get("Location");
      if (loc.empty()) return resp;
      auto ref = ParseURL(loc);
      if (!ref) {
        (void)resp->body->Close();
        return fail(*via.back(),
                    errors::Format("failed to parse Location header {}: {}", text::Quote(loc), ref.error().Message()));
      }
      auto next = std::make_shared<Request>();
      next->method = redirect_method;
      next->url = via.back()->url.ResolveReference(*ref);
      next->ctx = first->ctx;
      next->header = first->header;
      next->content_length = 0;
      if (include_body && first->get_body) {
        auto b = first->get_body();
        if (!b) {
          (void)resp->body->Close();
          return fail(*next, b.error());
        }
        next->body = *b;
        next->get_body = first->get_body;
        next->content_length = first->content_length;
      }
      if (!sameHost(next->url, first->url)) {
        // Credentials set by the caller stay with the host they were meant for.
        for (const char* h : {"Authorization", "Www-Authenticate", "Cookie", "Cookie2", "Sudo", "Signature", "Digest",
                              "X-Ssh-Certificate"})
          next->header.Del(h);
      }
      auto decision = check_redirect ? check_redirect(*next, via)
                                     : (via.size() >= 10 ? RedirectDecision::kStop : RedirectDecision::kFollow);
      if (decision == RedirectDecision::kStop) return resp;
      // Read a little of a small answer so its connection can be reused.
      if (resp->content_length == -1 || resp->content_length <= 2048) (void)ReadAll(*resp->body, 2048);
      (void)resp->body->Close();
      req = next;
    }
    via.push_back(req);
    auto r = transport->RoundTrip(req);
    if (!r) return fail(*req, r.error());
    resp = *r;
    if (!resp->body) resp->body = NoBody();
    int code = resp->status_code;
    bool redirect = false;
    switch (code) {
      case 301:
      case 302:
      case 303:
        redirect = true;
        include_body = false;
        redirect_method = req->method;
        if ((code == 303 && req->method != "GET" && req->method != "HEAD") ||
            ((code == 301 || code == 302) && req->method == "POST"))
          redirect_method = "GET";
        break;
      case 307:
      case 308:
        redirect_method = req->method;
        include_body = true;
        redirect = !resp->header.Get("Location").empty();
        // A body that cannot be sent again cannot follow the redirect.
        if (!first->get_body && first->content_length != 0 && HasBody(first->body)) redirect = false;
        break;
      default: break;
    }
    if (!redirect) return resp;
    if (HasBody(req->body)) (void)req->body->Close();
  }
}

}  // namespace vn::transport
