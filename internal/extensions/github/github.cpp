#include "internal/extensions/github/github.h"

#include <chrono>

#include <fmt/format.h>

#include "internal/platform/text/text.h"
#include "internal/transport/client.h"
#include "internal/transport/curl_transport.h"
#include "internal/transport/url.h"

namespace vn::extensions::github {

constinit const errors::Sentinel errNotFoundOnGitHub("not found on GitHub");

namespace {

constexpr const char* publicAPI = "https://api.github.com";
constexpr const char* apiVersion = "2022-11-28";
constexpr std::chrono::seconds requestLimit{300};
constexpr std::size_t maxJSONBytes = 16u << 20;
constexpr std::size_t maxCommitBytes = 128;
constexpr std::size_t maxFileBytes = 1u << 20;
constexpr int maxEarlierRequests = 5;

std::string withoutPassword(const transport::ParsedURL& u) {
  if (!u.user || !u.user->has_password) return u.String();
  auto c = u;
  c.user->password = "xxxxx";
  return c.String();
}

std::string statusText(const transport::Response& r) {
  if (!r.status.empty()) return r.status;
  auto reason = transport::StatusText(r.status_code);
  return reason.empty() ? std::to_string(r.status_code) : fmt::format("{} {}", r.status_code, reason);
}

bool isRedirect(int code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

std::string effectivePort(const transport::ParsedURL& u) {
  auto port = u.Port();
  if (!port.empty()) return port;
  if (u.scheme == "https") return "443";
  if (u.scheme == "http") return "80";
  return "";
}

bool sameOrigin(const transport::ParsedURL& a, const transport::ParsedURL& b) {
  return a.scheme == b.scheme && text::EqualFold(a.Hostname(), b.Hostname()) && effectivePort(a) == effectivePort(b);
}

// A body that ends the request's time limit when it is closed.
class limitedBody : public transport::Body {
 public:
  limitedBody(transport::BodyPtr inner, CancelFunc cancel) : inner_(std::move(inner)), cancel_(std::move(cancel)) {}
  ~limitedBody() override { cancel_(); }
  Result<std::size_t> Read(char* buf, std::size_t n) override { return inner_->Read(buf, n); }
  Error Close() override {
    auto err = inner_->Close();
    cancel_();
    return err;
  }

 private:
  transport::BodyPtr inner_;
  CancelFunc cancel_;
};

void discard(const transport::ResponsePtr& r) {
  // A little of a small answer is read so its connection can be reused.
  if (r->content_length >= 0 && r->content_length <= 2048) (void)transport::ReadAll(*r->body, 2048);
  (void)r->body->Close();
}

}  // namespace

std::string Asset::SHA256() const {
  if (Digest.size() < 7 || Digest.rfind("sha256:", 0) != 0) return "";
  return text::ToLower(Digest.substr(7));
}

Client New() {
  transport::HTTPClient http;
  // Its own connections, with the program's User-Agent (GitHub refuses requests without one).
  http.transport = std::make_shared<transport::HTTPTransport>(
      transport::TransportConfig{false, nullptr, transport::UserAgent()});
  // Redirects are followed by the client itself, so that a refusal is an error.
  http.check_redirect = [](const transport::Request&, const std::vector<transport::RequestPtr>&) {
    return transport::RedirectDecision::kStop;
  };
  return Client{publicAPI, std::make_shared<const transport::HTTPClient>(std::move(http))};
}

std::string repoPath(std::string_view owner, std::string_view repo) {
  return "repos/" + transport::PathEscape(owner) + "/" + transport::PathEscape(repo);
}

Error Client::checkRedirect(const transport::Request& next, const std::vector<transport::RequestPtr>& via) const {
  if (via.size() >= maxEarlierRequests) return errors::New("too many redirects");
  if (next.url.scheme != "https" && !via.empty() && next.url.scheme != via.front()->url.scheme)
    return errors::Format("refusing redirect to {}", withoutPassword(next.url));
  return {};
}

namespace {

// One GET under the request time limit, following redirects as checkRedirect
// allows. The answer's body keeps the limit until it is closed.
Result<transport::ResponsePtr> send(const Client& c, const Context& ctx, std::string_view url, std::string_view accept,
                                    bool versioned) {
  auto [limited, cancel] = WithTimeout(ctx, requestLimit);
  auto first = transport::NewRequest(transport::RequestContext(limited), "GET", url, nullptr);
  if (!first) {
    cancel();
    return Fail(first.error());
  }
  (*first)->header.Set("Accept", std::string(accept));
  if (versioned) (*first)->header.Set("X-GitHub-Api-Version", apiVersion);
  transport::RequestPtr req = *first;
  std::vector<transport::RequestPtr> via;
  for (;;) {
    auto resp = c.HTTP->Do(req);
    if (!resp) {
      cancel();
      return resp;
    }
    auto r = *resp;
    const std::string location = r->header.Get("Location");
    if (!isRedirect(r->status_code) || location.empty()) {
      r->body = std::make_shared<limitedBody>(r->body, cancel);
      return r;
    }
    via.push_back(req);
    auto ref = transport::ParseURL(location);
    auto next = std::make_shared<transport::Request>(*req);
    Error refused;
    if (!ref) {
      refused = errors::Format("failed to parse Location header {}: {}", text::Quote(location), ref.error().Message());
    } else {
      next->url = req->url.ResolveReference(*ref);
      next->header.Del("Authorization");
      refused = c.checkRedirect(*next, via);
    }
    discard(r);
    if (refused) {
      cancel();
      return Fail(Error::Make<transport::URLError>("Get", withoutPassword(next->url), refused));
    }
    req = next;
  }
}

template <class T>
Result<T> getJSON(const Client& c, const Context& ctx, const std::string& path) {
  auto resp = c.get(ctx, path, "application/vnd.github+json");
  if (!resp) return Fail(resp.error());
  auto body = transport::ReadAll(*(*resp)->body, maxJSONBytes);
  (void)(*resp)->body->Close();
  if (!body) return Fail(body.error());
  T out;
  if (data::FromJSON(*body, out)) return Fail(errors::New("GitHub returned an invalid JSON response"));
  return out;
}

}  // namespace

Result<transport::ResponsePtr> Client::get(const Context& ctx, std::string_view path, std::string_view accept) const {
  std::string base = API;
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto resp = send(*this, ctx, base + "/" + std::string(path), accept, true);
  if (!resp) return resp;
  auto r = *resp;
  if (r->status_code == 200) return r;
  (void)r->body->Close();
  if (r->status_code == 404) return Fail(errNotFoundOnGitHub);
  return Fail(errors::Format("GitHub answered {} for {}", statusText(*r), path));
}

Result<github::Repository> Client::Repository(const Context& ctx, std::string_view owner, std::string_view repo) const {
  return getJSON<github::Repository>(*this, ctx, repoPath(owner, repo));
}

Result<github::Release> Client::Release(const Context& ctx, std::string_view owner, std::string_view repo,
                                        std::string_view tag) const {
  auto path = repoPath(owner, repo) +
              (tag.empty() ? "/releases/latest" : "/releases/tags/" + transport::PathEscape(tag));
  return getJSON<github::Release>(*this, ctx, path);
}

Result<std::string> Client::Commit(const Context& ctx, std::string_view owner, std::string_view repo,
                                   std::string_view ref) const {
  auto resp = get(ctx, repoPath(owner, repo) + "/commits/" + transport::PathEscape(ref), "application/vnd.github.sha");
  if (!resp) return Fail(resp.error());
  auto body = transport::ReadAll(*(*resp)->body, maxCommitBytes);
  (void)(*resp)->body->Close();
  if (!body) return Fail(body.error());
  return std::string(text::TrimSpace(*body));
}

Result<FileContent> Client::File(const Context& ctx, std::string_view owner, std::string_view repo,
                                 std::string_view ref, std::string_view path) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  auto resp = get(ctx, repoPath(owner, repo) + "/contents/" + std::string(path) + "?ref=" + transport::QueryEscape(ref),
                  "application/vnd.github.raw+json");
  if (!resp) {
    if (errors::Is(resp.error(), errNotFoundOnGitHub)) return FileContent{};
    return Fail(resp.error());
  }
  // One byte past the limit tells a file that is too large from one that fits.
  auto body = transport::ReadAll(*(*resp)->body, maxFileBytes + 1);
  (void)(*resp)->body->Close();
  if (!body) return Fail(body.error());
  if (body->size() > maxFileBytes) return Fail(errors::Format("{} is larger than 1 MiB", path));
  return FileContent{std::move(*body), true};
}

Result<transport::BodyPtr> Client::Download(const Context& ctx, const Asset& asset) const {
  auto insecure = [&] {
    return Fail(errors::Format("refusing to download {} over an insecure connection", asset.Name));
  };
  auto target = transport::ParseURL(asset.URL);
  if (!target) return insecure();
  if (target->scheme != "https") {
    auto api = transport::ParseURL(API);
    if (!api || !sameOrigin(*api, *target)) return insecure();
  }
  auto resp = send(*this, ctx, asset.URL, "application/octet-stream", false);
  if (!resp) return Fail(resp.error());
  auto r = *resp;
  if (r->status_code == 200) return r->body;
  (void)r->body->Close();
  return Fail(errors::Format("GitHub answered {} for {}", statusText(*r), asset.Name));
}

}  // namespace vn::extensions::github
