#include "sdk/client.h"

#include <fmt/format.h>

#include <algorithm>

#include "internal/platform/text/text.h"
#include "internal/transport/layers.h"
#include "internal/transport/redact.h"

namespace vn::sdk {
namespace {

// The same bytes again for a reader that must look like an open body.
transport::BodyPtr bytesReader(std::string bytes) { return transport::BytesBody(std::move(bytes)); }

std::string base64(std::string_view in) {
  static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned>(static_cast<unsigned char>(in[i + 1])) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += tbl[(v >> 18) & 63];
    out += tbl[(v >> 12) & 63];
    out += i + 1 < in.size() ? tbl[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? tbl[v & 63] : '=';
  }
  return out;
}

ResponsePtr wrap(transport::ResponsePtr http, const transport::RequestPtr& sent) {
  if (!http->request) http->request = sent;
  auto r = std::make_shared<Response>();
  r->HTTP = std::move(http);
  r->parseLinkHeader();
  return r;
}

// The text form of a "message" member.
std::string messageText(const data::Value& v) {
  using K = data::Value::Kind;
  switch (v.kind()) {
    case K::Null: return "<nil>";
    case K::Bool: return v.GetBool() ? "true" : "false";
    case K::String: return v.GetString();
    case K::Int: return std::to_string(v.GetInt());
    case K::Uint: return std::to_string(v.GetUint());
    default: {
      auto s = encodeJSONBody(v);
      if (v.IsNumber()) {
        auto n = v.NumberString();
        if (n) return *n;
      }
      return s ? *s : std::string();
    }
  }
}

}  // namespace

Client::Client(std::string url) : url_(std::move(url)), client_(std::make_shared<transport::HTTPClient>()) {
  client_->transport = transport::defaultTransport();
}

Result<std::unique_ptr<Client>> NewClient(std::string url, std::vector<ClientOption> options) {
  if (!url.empty() && url.back() == '/') url.pop_back();
  std::unique_ptr<Client> c(new Client(std::move(url)));
  c->initServices();
  for (auto& opt : options)
    if (auto err = opt(*c)) return Fail(err);
  return c;
}

ClientOption SetHTTPClient(std::shared_ptr<transport::HTTPClient> h) {
  return [h](Client& c) -> Error {
    c.SetHTTPClient(h);
    return {};
  };
}

ClientOption SetStorageHTTPClient(std::shared_ptr<transport::HTTPClient> h) {
  return [h](Client& c) -> Error {
    c.SetStorageHTTPClient(h);
    return {};
  };
}

ClientOption SetVornaVersion(std::string version) {
  return [version](Client& c) -> Error {
    if (version.empty()) {
      c.ignoreServerVersion();
      return {};
    }
    auto v = Version::Parse(version);
    if (!v) return v.error();
    c.setServerVersion(*v);
    return {};
  };
}

std::size_t listCapacity(std::int64_t pageSize) {
  return static_cast<std::size_t>(std::clamp<std::int64_t>(pageSize, 0, 50));
}

void Client::SetHTTPClient(std::shared_ptr<transport::HTTPClient> c) {
  std::unique_lock lk(mu_);
  client_ = std::move(c);
}
void Client::SetStorageHTTPClient(std::shared_ptr<transport::HTTPClient> c) {
  std::unique_lock lk(mu_);
  storageClient_ = std::move(c);
}
void Client::SetBasicAuth(std::string user, std::string password) {
  std::unique_lock lk(mu_);
  username_ = std::move(user);
  password_ = std::move(password);
}
void Client::SetOTP(std::string otp) {
  std::unique_lock lk(mu_);
  otp_ = std::move(otp);
}
void Client::SetSudo(std::string user) {
  std::unique_lock lk(mu_);
  sudo_ = std::move(user);
}
void Client::SetUserAgent(std::string ua) {
  std::unique_lock lk(mu_);
  userAgent_ = std::move(ua);
}
void Client::SetToken(std::string token) {
  std::unique_lock lk(mu_);
  accessToken_ = std::move(token);
}

Client::OwnCredentials Client::ownCredentials() const {
  std::shared_lock lk(mu_);
  return {username_, sudo_, !accessToken_.empty()};
}

void Client::initServices() {
  Actions = ActionsService(this);
  Activity = ActivityService(this);
  ActivityPub = ActivityPubService(this);
  Admin = AdminService(this);
  Git = GitService(this);
  Hooks = HooksService(this);
  Issues = IssuesService(this);
  Meta = MetaService(this);
  Notifications = NotificationsService(this);
  Organizations = OrganizationsService(this);
  OAuth2 = OAuth2Service(this);
  Packages = PackagesService(this);
  Projects = ProjectsService(this);
  PullRequests = PullRequestsService(this);
  Releases = ReleasesService(this);
  Render = RenderService(this);
  Repositories = RepositoriesService(this);
  Settings = SettingsService(this);
  Templates = TemplatesService(this);
  Users = UsersService(this);
  Wiki = WikiService(this);
}

std::shared_ptr<transport::HTTPClient> Client::applyRequestAuth(transport::Request& req, std::string_view user) const {
  if (!accessToken_.empty()) req.header.Set("Authorization", "token " + accessToken_);
  if (!otp_.empty()) req.header.Set("X-VORNA-OTP", otp_);
  if (!username_.empty()) req.header.Set("Authorization", "Basic " + base64(username_ + ":" + password_));
  else if (!user.empty() && !accessToken_.empty())
    req.header.Set("Authorization", "Basic " + base64(std::string(user) + ":" + accessToken_));
  if (!sudo_.empty()) req.header.Set("Sudo", sudo_);
  if (!userAgent_.empty()) req.header.Set("User-Agent", userAgent_);
  return client_;
}

Result<ResponsePtr> Client::doRootRequest(const Context& ctx, std::string_view method, std::string_view path,
                                          const transport::Header* headers, transport::BodyPtr body,
                                          std::string_view user) {
  std::shared_ptr<transport::HTTPClient> http;
  std::shared_ptr<transport::Request> req;
  {
    std::shared_lock lk(mu_);
    auto r = transport::NewRequest(ctx, std::string(method), url_ + std::string(path), body);
    if (!r) return Fail(r.error());
    req = *r;
    http = applyRequestAuth(*req, user);
  }
  if (headers)
    for (const auto& [name, values] : *headers) req->header.SetValues(name, values);
  auto resp = http->Do(req);
  if (!resp) return Fail(resp.error());
  return wrap(*resp, req);
}

Result<ResponsePtr> Client::doRequest(const Context& ctx, std::string_view method, std::string_view path,
                                      const transport::Header* headers, transport::BodyPtr body) {
  return doRootRequest(ctx, method, "/api/v1" + std::string(path), headers, std::move(body));
}

Answer<std::string> Client::statusCodeToErr(Response& resp) {
  int code = resp.StatusCode();
  if (code >= 200 && code <= 299) return {};
  auto data = transport::ReadAll(*resp.HTTP->body);
  (void)resp.HTTP->body->Close();
  if (!data) return {{}, nullptr, errors::Format("body read on HTTP error {}: {}", code, data.error().Message())};
  // Secrets of the request (a password it set, say) that the answer echoes
  // stay out of the error text.
  const auto& sent = resp.HTTP->request;
  auto redacted = [&](std::string text) {
    return errors::New(sent ? transport::RedactSecrets(sent->ctx, text) : std::move(text));
  };
  auto v = data::ParseJSON(*data);
  if (!v || !v->IsObject()) {
    std::string path, method;
    if (sent) {
      path = sent->url.path;
      method = sent->method;
    }
    return {*data, nullptr,
            redacted(fmt::format("unknown API error: {}\nRequest: '{}' with '{}' method and '{}' body", code, path,
                                 method, *data))};
  }
  if (const auto* m = v->Find("message")) return {*data, nullptr, redacted(messageText(*m))};
  return {*data, nullptr, redacted(fmt::format("{}: {}", resp.HTTP->status, *data))};
}

Answer<> Client::doRequestWithStatusHandleAuth(const Context& ctx, std::string_view method, std::string_view path,
                                               const transport::Header* headers, transport::BodyPtr body,
                                               std::string_view user) {
  auto r = doRootRequest(ctx, method, "/api/v1" + std::string(path), headers, std::move(body), user);
  if (!r) return {{}, nullptr, r.error()};
  auto st = statusCodeToErr(**r);
  if (st.Err) return {{}, *r, st.Err};
  (void)(*r)->HTTP->body->Close();
  return {{}, *r, {}};
}

Answer<std::string> Client::getResponseWithAuth(const Context& ctx, std::string_view method, std::string_view path,
                                                const transport::Header* headers, transport::BodyPtr body,
                                                std::string_view user) {
  auto r = doRootRequest(ctx, method, "/api/v1" + std::string(path), headers, std::move(body), user);
  if (!r) return {{}, nullptr, r.error()};
  auto st = statusCodeToErr(**r);
  if (st.Err) return {std::move(st.Value), *r, st.Err};
  auto data = transport::ReadAll(*(*r)->HTTP->body);
  (void)(*r)->HTTP->body->Close();
  if (!data) return {{}, *r, data.error()};
  return {std::move(*data), *r, {}};
}

Answer<int> Client::getStatusCode(const Context& ctx, std::string_view method, std::string_view path,
                                  const transport::Header* headers, transport::BodyPtr body) {
  auto r = doRequest(ctx, method, path, headers, std::move(body));
  if (!r) return {-1, nullptr, r.error()};
  (void)(*r)->HTTP->body->Close();
  return {(*r)->StatusCode(), *r, {}};
}

Answer<transport::BodyPtr> Client::getResponseReader(const Context& ctx, std::string_view method, std::string_view path,
                                                     const transport::Header* headers, transport::BodyPtr body) {
  auto r = doRequest(ctx, method, path, headers, std::move(body));
  if (!r) return {nullptr, nullptr, r.error()};
  auto f = followStorageRedirect(ctx, *r);
  if (f.Err) return {nullptr, f.Resp, f.Err};
  ResponsePtr resp = f.Resp;
  auto st = statusCodeToErr(*resp);
  if (st.Err) return {bytesReader(std::move(st.Value)), resp, st.Err};
  return {resp->HTTP->body, resp, {}};
}

Answer<> Client::followStorageRedirect(const Context& ctx, ResponsePtr resp) {
  std::shared_ptr<transport::HTTPClient> storage;
  std::string ua;
  {
    std::shared_lock lk(mu_);
    storage = storageClient_;
    ua = userAgent_;
  }
  int code = resp->StatusCode();
  bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
  const auto& sent = resp->HTTP->request;
  if (!redirect || !storage || !sent || sent->method != "GET") return {{}, resp, {}};
  std::string location = resp->HTTP->header.Get("Location");
  (void)resp->HTTP->body->Close();
  auto loc = transport::ParseURL(location);
  if (location.empty() || !loc)
    return {{}, resp, loc ? errors::New("http: no Location header in response") : loc.error()};
  transport::ParsedURL target = sent->url.ResolveReference(*loc);
  if (target.scheme != "https" && target.scheme != sent->url.scheme)
    return {{}, resp, errors::New("storage redirect must use https or the scheme of the instance")};
  auto req = transport::NewRequest(ctx, "GET", target.String(), nullptr);
  if (!req) return {{}, resp, req.error()};
  if (!ua.empty()) (*req)->header.Set("User-Agent", ua);
  auto answer = storage->Do(*req);
  if (!answer) return {{}, resp, answer.error()};
  return {{}, wrap(*answer, *req), {}};
}

Answer<std::string> Client::getWebResponse(const Context& ctx, std::string_view method, std::string_view path,
                                           transport::BodyPtr body) {
  std::shared_ptr<transport::HTTPClient> http;
  std::shared_ptr<transport::Request> req;
  {
    std::shared_lock lk(mu_);
    auto r = transport::NewRequest(ctx, std::string(method), url_ + std::string(path), std::move(body));
    if (!r) return {{}, nullptr, r.error()};
    req = *r;
    http = client_;
  }
  auto resp = http->Do(req);
  if (!resp) return {{}, nullptr, resp.error()};
  auto r = wrap(*resp, req);
  auto data = transport::ReadAll(*r->HTTP->body);
  (void)r->HTTP->body->Close();
  if (!data) return {{}, r, data.error()};
  return {std::move(*data), r, {}};
}

// Version gate -----------------------------------------------------------------

namespace {
struct versionAnswer {
  std::string Version;
};
VN_RECORD(versionAnswer, VN_FIELD(Version, "version"));
}  // namespace

Error Client::checkServerVersionGreaterThanOrEqual(const Context& ctx, const Version& minimum) {
  if (ignoreVersion_) return {};
  if (auto err = loadServerVersion(ctx)) return err;
  std::lock_guard lk(serverVersionMu_);
  if (serverVersion_->Compare(minimum) < 0)
    return errors::Format("vorna server at {} is older than {}", url_, minimum.String());
  return {};
}

Error Client::loadServerVersion(const Context& ctx) {
  std::lock_guard lk(serverVersionMu_);
  if (serverVersion_) return {};
  initServices();
  auto a = getServerVersionForBootstrap(ctx);
  if (a.Err) return a.Err;
  auto v = Version::Parse(a.Value);
  if (v) {
    serverVersion_ = *v;
    return {};
  }
  if (!text::TrimSpace(a.Value).empty()) {
    serverVersion_ = versions::V("1.11.0");
    return Error::Make<ErrUnknownVersion>(a.Value);
  }
  return v.error();
}

Answer<std::string> Client::getServerVersionResponse(const Context& ctx) {
  std::shared_ptr<transport::HTTPClient> http;
  std::shared_ptr<transport::Request> req;
  {
    std::shared_lock lk(mu_);
    auto r = transport::NewRequest(ctx, "GET", url_ + "/api/v1/version", nullptr);
    if (!r) return {{}, nullptr, r.error()};
    req = *r;
    http = applyRequestAuth(*req, {});
  }
  auto resp = http->Do(req);
  if (!resp) return {{}, nullptr, resp.error()};
  auto r = wrap(*resp, req);
  auto st = statusCodeToErr(*r);
  if (st.Err) return {std::move(st.Value), r, st.Err};
  auto data = transport::ReadAll(*r->HTTP->body);
  (void)r->HTTP->body->Close();
  if (!data) return {{}, r, data.error()};
  return {std::move(*data), r, {}};
}

Answer<std::string> Client::getServerVersionForBootstrap(const Context& ctx) {
  auto a = getServerVersionResponse(ctx);
  if (a.Err) return {{}, a.Resp, a.Err};
  versionAnswer v;
  if (auto err = data::FromJSON(a.Value, v)) return {{}, a.Resp, decodeFailure(err)};
  return {v.Version, a.Resp, {}};
}

Error Client::CheckServerVersionConstraint(const Context& ctx, std::string_view constraint) {
  if (auto err = loadServerVersion(ctx)) return err;
  auto c = VersionConstraint::Parse(constraint);
  if (!c) return c.error();
  std::lock_guard lk(serverVersionMu_);
  if (!c->Check(*serverVersion_))
    return errors::Format("vorna server at {} does not satisfy version constraint {}", url_, constraint);
  return {};
}

Answer<std::string> MetaService::ServerVersion(const Context& ctx) {
  versionAnswer v;
  auto a = client->getParsedResponseWithAuth(ctx, "GET", "/version", nullptr, nullptr, v);
  if (a.Err) return {{}, a.Resp, a.Err};
  return {v.Version, a.Resp, {}};
}

std::string withQuery(std::string path, std::string_view query) {
  if (!query.empty()) {
    path += '?';
    path += query;
  }
  return path;
}

Error gate(Client& c, const Context& ctx, std::string_view v) {
  return c.checkServerVersionGreaterThanOrEqual(ctx, versions::V(v));
}

Result<bool> older(Client& c, const Context& ctx, std::string_view v) {
  if (!gate(c, ctx, v)) return false;
  if (auto err = c.loadServerVersion(ctx)) return Fail(err);
  return true;
}

}  // namespace vn::sdk
