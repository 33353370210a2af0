#include "internal/transport/api_error.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "internal/platform/data/value.h"
#include "internal/platform/text/cut.h"
#include "internal/platform/text/safe.h"
#include "internal/platform/text/text.h"
#include "internal/transport/redact.h"
#include "internal/transport/shown.h"

namespace vn::transport {
namespace {

std::string trimSpace(std::string s) { return std::string(text::TrimSpace(s)); }

std::string serverOf(const ParsedURL& u) {
  if (u.scheme.empty() && u.host.empty()) return "";
  ParsedURL s;
  s.scheme = u.scheme;
  s.host = u.host;
  return s.String();
}

std::optional<std::string> repoOf(const std::string& escaped_path) {
  static const std::string prefix = "/api/v1/repos/";
  auto at = escaped_path.find(prefix);
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(escaped_path).substr(at + prefix.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto owner = rest.substr(0, slash);
  auto after = rest.substr(slash + 1);
  auto name = after.substr(0, after.find('/'));
  if (owner.empty() || name.empty()) return std::nullopt;
  auto o = PathUnescape(owner);
  auto n = PathUnescape(name);
  if (!o || !n) return std::nullopt;
  return *o + "/" + *n;
}

}  // namespace

// An endpoint as messages show it: a long one is cut, since a request can
// fail for its very length.
constexpr std::size_t kShownEndpoint = 200;

std::string APIError::shownEndpoint() const { return text::CutRunes(Redactor(Secrets).Data(Endpoint), kShownEndpoint); }

std::string APIError::request() const {
  return trimSpace(fmt::format("HTTP {} {} {}", Status, Method, shownEndpoint()));
}

// Server text (the endpoint, the server's words, a host or a repository name)
// goes into a one-line message, so the whole message keeps to one line.
std::string APIError::Message() const { return text::SafeLine(message()); }

std::string APIError::message() const {
  if (!Moved.empty()) return "repository moved to " + Moved + "; address it by its new name to change it";
  std::string s;
  if (!Storage.empty()) {
    s = fmt::format("storage host {} refused the signed download with HTTP {}", Storage, Status);
    if (Status == 403) s += "; the signed URL may have expired, so try again";
  } else if (Status == 401) {
    s = "authentication rejected; run vn auth login";
  } else if (Status == 403) {
    s = "permission denied by the Vorna instance";
  } else if (Status == 404) {
    s = "not found (" + request() + ")";
    if (text::EqualFold(ServerMessage, "not found")) return s;
  } else if (Status == 429) {
    s = "Vorna rate limit exceeded; try again later";
  } else {
    s = fmt::format("Vorna API returned HTTP {} for {} {}", Status, Method, shownEndpoint());
  }
  if (!ServerMessage.empty()) s += ": " + ServerMessage;
  return s;
}

void APIError::bind(const ParsedURL& u) {
  auto at = u.path.find("/api/v1/");
  if (at == std::string::npos) return;
  ParsedURL inst;
  inst.scheme = u.scheme;
  inst.host = u.host;
  inst.path = u.path.substr(0, at);
  Instance = inst.String();
}

namespace {

// Whether the message spells the token in any form, which drops it whole.
bool holdsToken(std::string_view candidate, std::string_view token) {
  return !token.empty() && (HoldsSecret(candidate, token) || SpellsSecret(candidate, {std::string(token)}));
}

}  // namespace

std::string prepareServerMessage(const RequestContext& ctx, std::string_view candidate, std::string_view token) {
  if (candidate.empty() || holdsToken(candidate, token)) return "";
  // A secret plain redaction leaves spelled (split, escaped) drops the
  // message whole: cutting it out of a reading could not be shown safely.
  std::string msg = RedactSecrets(ctx, candidate);
  if (SpellsSecret(msg, ctx.Secrets())) return "";
  return text::CutRunes(plainText(msg), 300);
}

namespace {

// The message as the classifiers read it: the words as the server wrote
// them; none when it holds the token, which nothing may keep.
std::string rawServerMessage(std::string_view candidate, std::string_view token) {
  if (candidate.empty() || holdsToken(candidate, token)) return "";
  return text::CutRunes(plainText(candidate), 300);
}

}  // namespace

std::shared_ptr<APIError> newAPIError(const RequestContext& ctx, int status, std::string method, std::string endpoint,
                                      std::string_view content_type, std::string_view token, std::string_view body) {
  auto e = std::make_shared<APIError>();
  e->Status = status;
  e->Method = std::move(method);
  e->Endpoint = std::move(endpoint);
  e->Secrets = ctx.Secrets();
  if (!token.empty() && std::find(e->Secrets.begin(), e->Secrets.end(), token) == e->Secrets.end())
    e->Secrets.emplace_back(token);
  if (status == 401) return e;
  std::string candidate;
  // Text that is not UTF-8 is no JSON answer, whatever it looks like.
  std::optional<data::Value> j;
  if (text::ValidUTF8(body)) {
    if (auto parsed = data::ParseJSON(body)) j = std::move(*parsed);
  }
  bool decoded = false;
  if (j && (j->IsObject() || j->IsNull())) {
    decoded = true;
    if (j->IsObject()) {
      // Member names match ignoring case, an exact match first, else the
      // first match in byte order of the names.
      const data::Value* m = j->Find("message");
      if (m == nullptr) {
        const std::string* name = nullptr;
        for (const auto& member : j->GetObject())
          if (text::EqualFold(member.key, "message") && (name == nullptr || member.key < *name)) {
            name = &member.key;
            m = &member.value;
          }
      }
      if (m && m->IsString()) candidate = m->GetString();
      else if (m && !m->IsNull()) decoded = false;
    }
  }
  if (!decoded) {
    std::string media(content_type.substr(0, content_type.find(';')));
    media = text::ToLower(trimSpace(media));
    if (media != "text/plain" || body.size() > 4095 || !text::ValidUTF8(body)) return e;
    candidate = std::string(body);
  }
  e->ServerMessage = prepareServerMessage(ctx, candidate, token);
  e->RawMessage = rawServerMessage(candidate, token);
  return e;
}

std::string movedRepository(const ParsedURL& request_url, std::string_view location) {
  auto loc = ParseURL(location);
  if (!loc) return "";
  ParsedURL target = request_url.ResolveReference(*loc);
  if (!text::EqualFold(target.host, request_url.host)) return "";
  auto from = repoOf(request_url.EscapedPath());
  auto to = repoOf(target.EscapedPath());
  if (from && to && *from != *to) return *to;
  return "";
}

Error RequestError(const RequestContext& ctx, const std::string& action, const Error& cause) {
  if (ctx.ctx().Done()) return ctx.ctx().Err();
  if (const auto* ue = errors::As<URLError>(cause)) {
    std::string server;
    if (auto u = ParseURL(ue->URL)) server = serverOf(*u);
    return Error::Make<RequestFailure>(action, server, ue->Err);
  }
  return errors::New(action + "; check connectivity and TLS settings");
}

Error ResponseError(const RequestContext& ctx, const Response* resp, const Error& cause) {
  if (ctx.ctx().Done()) return ctx.ctx().Err();
  std::string server;
  if (resp && resp->request) server = serverOf(resp->request->url);
  return Error::Make<RequestFailure>("reading the API response failed", server, cause);
}

}  // namespace vn::transport
