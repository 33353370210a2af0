/*
 * Sends a raw API request and hands its answer to a visitor, then, when paging, works out from
 * that same answer whether another page follows. The next address comes from a Link header or, in
 * a walk that has met none, from counting items against the reported total. Counting relies on a
 * copy of the body made while the visitor reads it, so a page the visitor leaves partly unread
 * can't be counted. The item sum and the digest of the last page pass from one round to the next
 * in unlinkedPages.
 */
#include "internal/services/api.h"

#include <fmt/format.h>

#include <algorithm>

#include "internal/auth/sha256.h"
#include "internal/platform/data/value.h"
#include "internal/platform/text/cut.h"
#include "internal/platform/text/text.h"
#include "internal/services/helpers.h"
#include "internal/transport/api_error.h"

namespace vn::services {

constinit const errors::Sentinel ErrPageLimit("API pagination exceeded the page limit");

namespace {

// A page above this size still reaches the visitor whole, but its copy overflows and a walk by
// counting ends there. Walks by links don't depend on the copy.
constexpr std::size_t recordLimit = 8 * 1024 * 1024;
constexpr int defaultMaxPages = 1000;

// Every byte the reader takes also goes to the recorder.
class recordingBody : public transport::Body {
 public:
  // Takes over the wrapped body but only borrows the recorder, which must live as long as
  // something reads from this body.
  recordingBody(transport::BodyPtr inner, capped* rec) : inner_(std::move(inner)), rec_(rec) {}
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    auto r = inner_->Read(buf, n);
    if (r && *r > 0) rec_->write(std::string_view(buf, *r));
    return r;
  }
  Error Close() override { return inner_->Close(); }

 private:
  transport::BodyPtr inner_;
  capped* rec_;
};

bool success(int status) { return status >= 200 && status <= 299; }

// The path from its first "/api/" on, or "" when it has none.
std::string_view apiTail(std::string_view path) {
  auto at = path.find("/api/");
  return at == std::string_view::npos ? std::string_view() : path.substr(at);
}

// What sets a refused next-page link apart from the request it follows:
// another host, or on the same host a path outside the API (a link to the
// API on any address is followed on ours).
std::string refusedLink(const transport::ParsedURL& link, const transport::ParsedURL& request) {
  // A link without a host is relative, so it is described by its path below rather than by a host.
  if (!link.host.empty() && !text::EqualFold(link.host, request.host))
    return fmt::format("next page link points to {}, the request went to {}", text::CutRunes(link.host, 100),
                       request.host);
  // Keeps everything up to and including "/api/", so a request to /forge/api/v1/items gives the
  // base /forge/api/.
  auto at = request.path.find("/api/");
  std::string base = at == std::string::npos ? "/api/" : request.path.substr(0, at + 5);
  return fmt::format("next page link points to {} on the same host, outside the API base path {}",
                     text::CutRunes(link.path, 100), base);
}

// Zero, negative numbers and text that is no number all give nullopt: page=0 ends a counted walk,
// and limit=0 falls back to the standard page size.
std::optional<std::int64_t> positiveInt(std::string_view s) {
  auto n = text::ParseInt(s, 10, 64);
  if (!n || *n <= 0) return std::nullopt;
  return *n;
}

// A key that is missing and one with an empty value look the same, so "page=" counts as page 1.
std::string firstValue(const transport::QueryValues& q, const std::string& key) {
  auto it = q.find(key);
  if (it == q.end() || it->second.empty()) return "";
  return it->second.front();
}

}  // namespace

void capped::write(std::string_view bytes) {
  if (overflow) return;
  // The room left is computed with min so that the unsigned subtraction can't wrap. A write that
  // doesn't fit is dropped whole and ends the recording, so data stays an unbroken beginning of
  // the body.
  if (bytes.size() > limit - std::min(limit, data.size())) {
    overflow = true;
    return;
  }
  data.append(bytes);
}

// A total in the header wins over total_count in the body; a header that is no number falls back
// to the body. In {"ok":true,"data":[1,2],"total_count":3} the flag is passed over, data gives 2
// items and the total is 3. A result with ok false means that the answer can't be counted, not
// that it is empty.
countedList countedItems(const transport::Header& header, std::string_view body) {
  std::optional<std::int64_t> total;
  if (header.Has("X-Total-Count")) {
    auto n = text::ParseInt(header.Get("X-Total-Count"), 10, 64);
    if (n) total = *n;
  }
  auto v = data::ParseJSON(body);
  if (!v) return {};
  if (total && v->IsArray()) return {v->GetArray().size(), *total, true};
  if (!v->IsObject()) return {};
  const auto& members = v->GetObject();
  if (!total) {
    for (const auto& m : members) {
      if (m.key != "total_count") continue;
      if (m.value.kind() == data::Value::Kind::Int) {
        total = m.value.GetInt();
      } else if (m.value.kind() == data::Value::Kind::Uint &&
                 m.value.GetUint() <= static_cast<std::uint64_t>(INT64_MAX)) {
        total = static_cast<std::int64_t>(m.value.GetUint());
      }
    }
    if (!total) return {};
  }
  const data::Value* list = nullptr;
  for (const auto& m : members) {
    if (m.key == "total_count") continue;
    if (!m.value.IsArray() && !m.value.IsNull()) continue;
    // Two members that could each be the list make the count ambiguous, so neither is taken. A
    // null member counts as a candidate because an empty list may be sent that way.
    if (list) return {};
    list = &m.value;
  }
  if (!list) return {0, *total, false};
  return {list->IsArray() ? list->GetArray().size() : 0, *total, true};
}

Result<bool> unlinkedPages::past(transport::Response& response, capped& recorded) const {
  // One byte more than the limit is asked for, which tells a body that just fits from one that is
  // too long.
  auto head = transport::ReadAll(*response.body, recorded.limit + 1);
  if (!head) return Fail(head.error());
  response.body = transport::PrefixBody(*head, response.body);
  if (head->size() > recorded.limit) {
    recorded.overflow = true;
    return false;
  }
  // Visit doesn't wrap a body that was read ahead in a recordingBody, so this is the only place
  // where its bytes are recorded.
  recorded.write(*head);
  auto trimmed = text::TrimSpace(*head);
  if (trimmed.empty() || trimmed == "null") return true;
  // A server that ignores the page number sends the previous page again. The digest was stored by
  // unlinkedNext when it counted that page.
  if (auth::Sha256(*head) == digest) return true;
  auto c = countedItems(response.header, *head);
  return c.ok && c.items == 0;
}

Error emptyList(transport::Response& response) {
  auto head = transport::ReadAll(*response.body, 64);
  if (!head) return head.error();
  if (text::TrimSpace(*head) == "null") {
    // The body shrinks from null to [], so the announced length no longer holds and is withdrawn
    // in both places.
    response.body = transport::PrefixBody("[]", response.body);
    response.content_length = -1;
    response.header.Del("Content-Length");
  } else {
    response.body = transport::PrefixBody(std::move(*head), response.body);
  }
  return {};
}

std::string API::unlinkedNext(const Ctx& ctx, const transport::ParsedURL& requestURL, const transport::Header& header,
                              const capped& recorded, unlinkedPages& pages) const {
  if (recorded.overflow) return "";
  auto c = countedItems(header, recorded.data);
  if (!c.ok || c.items == 0) return "";
  // Both are updated before the decision below: the sum must include this page, and past()
  // compares the next answer with this digest.
  pages.digest = auth::Sha256(recorded.data);
  pages.items += static_cast<std::int64_t>(c.items);

  auto query = transport::ParseQuery(requestURL.raw_query);
  const std::string pageText = firstValue(query, "page");
  auto page = pageText.empty() ? std::optional<std::int64_t>(1) : positiveInt(pageText);
  if (!page) return "";

  // The sum starts at the first page asked for, not at page 1. Starting at page=3 of 25 items, 10
  // a page, gives 5 of 25, so page 4 is requested and past() finds the end there.
  if (pages.items >= c.total) {
    std::string_view path = requestURL.path;
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // Timelines may report a page's own size as the total, so reaching it proves nothing there.
    // The walk then goes on as long as pages are full.
    if (static_cast<std::int64_t>(c.items) != c.total || !text::HasSuffix(path, "/timeline")) return "";
    auto sizes = pageSizesOf(ctx, Client);
    std::int64_t size = 0;
    if (auto limit = positiveInt(firstValue(query, "limit"))) {
      size = *limit;
      // The server's maximum caps the requested limit: with limit=100 and a maximum of 50, a page
      // of 50 items is full. Without the cap it would look short and end the walk.
      if (sizes.max > 0 && sizes.max < size) size = sizes.max;
    } else {
      size = sizes.standard;
    }
    // With no known page size a full page can't be told from a short one, so the walk stops.
    if (size <= 0 || static_cast<std::int64_t>(c.items) < size) return "";
  }

  auto next = requestURL;
  query["page"] = {std::to_string(*page + 1)};
  next.raw_query = transport::EncodeQuery(query);
  return next.String();
}

Error API::Visit(const Ctx& ctx, const APIVisitor& visit, std::string_view path, const std::string& method,
                 transport::BodyPtr body, const transport::Header* header, bool paginate, int maxPages) const {
  if (paginate && (method != "GET" || transport::HasBody(body)))
    return errors::New("pagination requires a body-free GET request");
  const int limit = maxPages <= 0 ? defaultMaxPages : maxPages;
  std::string current(path);
  int pages = 0;
  bool stopAtNext = false, byCounting = false, followedLink = false;
  std::set<std::string> requested;
  unlinkedPages walk;

  for (;;) {
    auto resolved = Client.URL(current);
    if (!resolved) return resolved.error();
    // Addresses are compared after resolving, and a repeat ends the walk with an error instead of
    // going round in circles.
    if (!requested.insert(*resolved).second) return errors::New("API pagination link repeats an earlier page");
    auto requestURL = transport::ParseURL(*resolved);
    if (!requestURL) return errors::New("invalid API endpoint");

    auto [cctx, captured] = transport::CaptureErrors(ctx);
    auto sent = Client.Send(cctx, method, *resolved, body, header);
    if (!sent) return sent.error();
    transport::Response& resp = **sent;

    std::vector<std::string> links;
    const bool linked = resp.header.Has("Link");
    if (const auto* values = resp.header.Values("Link")) links = *values;
    capped recorded{.data = {}, .limit = recordLimit, .overflow = false};
    const bool ok = success(resp.status_code);

    bool peeked = false;
    // A page reached by counting is only a guess, so it is examined before the visitor sees it.
    // Failed answers skip this and are shown like others.
    if (byCounting && ok) {
      peeked = true;
      auto past = walk.past(resp, recorded);
      if (!past || *past) {
        (void)resp.body->Close();
        return past ? Error() : past.error();
      }
    }
    // Comes after the peek on purpose: a listing that ends exactly at the limit has already
    // returned success above.
    if (stopAtNext) {
      (void)resp.body->Close();
      return ErrPageLimit;
    }
    if (paginate && !peeked) {
      if (ok && resp.header.Get("X-Total-Count") == "0") {
        if (auto err = emptyList(resp)) {
          (void)resp.body->Close();
          return err;
        }
      }
      resp.body = std::make_shared<recordingBody>(resp.body, &recorded);
    }

    Error visited = visit(resp);
    // The body is closed before either error is looked at, so a failing visitor doesn't leave it
    // open. The visitor's error takes precedence.
    Error closed = resp.body->Close();
    if (visited) return visited;
    if (closed) return closed;

    // The status is judged only after the visitor has had the answer, so a caller can show the
    // server's error body and still receive the error.
    if (!ok) {
      if (auto e = captured()) return transport::AsError(e);
      auto e = std::make_shared<transport::APIError>();
      e->Status = resp.status_code;
      e->Method = method;
      e->Endpoint = requestURL->path;
      return transport::AsError(e);
    }
    if (!paginate) return {};

    auto next = nextPageLinks(links);
    if (!next) return next.error();
    if (next->size() > 1) return errors::New("API returned multiple next-page links");
    byCounting = false;
    std::string target;
    if (next->size() == 1) {
      target = next->front();
      followedLink = true;
    } else if (!linked && !followedLink) {
      // A listing that links its pages links the next one when there is
      // one: only a walk without links goes by counting.
      target = unlinkedNext(ctx, *requestURL, resp.header, recorded, walk);
      byCounting = !target.empty();
    }
    if (target.empty()) return {};

    // With a limit of 2 this holds after the second page. A link proves that more follows, so the
    // walk fails at once; a counted walk makes one more request to find out.
    if (++pages >= limit) {
      if (!byCounting) return ErrPageLimit;
      stopAtNext = true;
    }

    auto ref = transport::ParseURL(target);
    if (!ref || target.find('\\') != std::string::npos) return errors::New("API returned an invalid pagination link");
    if (auto allowed = Client.URL(target); !allowed) {
      std::string_view tail = apiTail(ref->path);
      // Only the query is taken over from a link whose path from "/api/" on equals the request's:
      // other.example/api/v1/items?page=2 becomes page 2 of the same path on our host.
      if ((ref->IsAbs() || !ref->host.empty()) && !tail.empty() && tail == apiTail(requestURL->path)) {
        // The server named itself by another address; stay on ours.
        auto same = *requestURL;
        same.raw_query = ref->raw_query;
        same.force_query = false;
        current = same.String();
        continue;
      }
      return errors::WithCause(fmt::format("{} ({})", allowed.error().Message(), refusedLink(*ref, *requestURL)),
                               allowed.error());
    }
    // Resolving against the request just sent lets relative links work too.
    current = requestURL->ResolveReference(*ref).String();
  }
}

}  // namespace vn::services
