// The shared vocabulary of the API client: answers with their paging links,
// list options and the list query, path escaping, request bodies, API times
// and server versions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/data/record.h"
#include "internal/platform/errors/errors.h"
#include "internal/transport/http.h"
#include "internal/transport/url.h"

namespace vn::sdk {

using Context = transport::RequestContext;

// One answer of the server: the HTTP answer and the page numbers of its Link
// header (0 when that link is absent).
struct Response {
  transport::ResponsePtr HTTP;  // status, status line, header, body, request
  std::int64_t FirstPage = 0;
  std::int64_t PrevPage = 0;
  std::int64_t NextPage = 0;
  std::int64_t LastPage = 0;
  // Where the answer's list held null entries, which its value leaves out.
  data::NullEntries Nulls;

  int StatusCode() const { return HTTP ? HTTP->status_code : 0; }
  const transport::Header& Header() const { return HTTP->header; }
  // The item total of a list ("X-Total-Count"), absent when not sent.
  std::optional<std::int64_t> TotalCount() const;

  void parseLinkHeader();
};
using ResponsePtr = std::shared_ptr<Response>;

// What an endpoint method hands back: its result, the answer (null when no
// answer came) and the error. A value beside an error is not to be used.
struct None {};
template <class T = None>
struct Answer {
  T Value{};
  ResponsePtr Resp;
  Error Err;
};

// An answer whose body did not decode into what the endpoint returns; the
// text is the decoder's.
class DecodeError : public WrapError {
 public:
  explicit DecodeError(Error cause) : WrapError(cause.Message(), cause) {}
};

// `err` marked as a decode failure of the answer; no error stays none.
inline Error decodeFailure(Error err) { return err ? Error::Make<DecodeError>(std::move(err)) : err; }

// The list of a wrapped list answer ({"runners": [...], ...}) as the
// answer's own list, with where it held null entries.
template <class W, class T>
Answer<std::vector<T>> listedAnswer(Answer<W>&& a, data::Listed<T> W::*list) {
  data::Listed<T>& items = a.Value.*list;
  if (a.Resp) a.Resp->Nulls = std::move(items.Nulls);
  return {std::move(static_cast<std::vector<T>&>(items)), std::move(a.Resp), std::move(a.Err)};
}

// The answer of a request refused before it was sent.
template <class T>
Answer<T> noSend(Error err) {
  return {{}, nullptr, std::move(err)};
}

// A status-only answer that succeeds exactly on `want`: any other status is
// an error naming it.
inline Answer<> expectStatus(Answer<int> a, int want = 204) {
  if (a.Err) return {{}, a.Resp, std::move(a.Err)};
  if (a.Value != want) return {{}, a.Resp, errors::Format("unexpected status: {}", a.Value)};
  return {{}, a.Resp, {}};
}

// A status-only check: true exactly on `want`, false on any other answer; a
// failing server says nothing either way, so it is an error.
inline Answer<bool> statusIs(Answer<int> a, int want = 204) {
  if (a.Err) return {false, a.Resp, std::move(a.Err)};
  if (a.Value >= 500) return {false, a.Resp, errors::Format("unexpected status: {}", a.Value)};
  return {a.Value == want, a.Resp, {}};
}

// Paging of list endpoints: Page counts from 1 (0 asks for the first page, a
// negative one for page 0 with limit 0); PageSize is sent as "limit".
struct ListOptions {
  std::int64_t Page = 0;
  std::int64_t PageSize = 0;

  // The adjustment every paged list makes before it sends.
  void setDefaults();
  transport::QueryValues getURLQuery() const;
};

// "k=v&..." in ascending key order, keys and values form-escaped.
inline std::string encodeQuery(const transport::QueryValues& q) { return transport::EncodeQuery(q); }

// Escapes each text in place as one path segment; an empty text fails with
// "path segment [N] is empty", and "." or ".." (which would move the request
// to another API path) are refused too.
Error escapeValidatePathSegments(std::vector<std::string*> segments);
// Escapes each "/"-separated piece of a multi-part name, keeping the slashes.
// Pieces "." and ".." are refused.
Result<std::string> pathEscapeSegments(std::string_view path);

// JSON body of a request: members in declaration order, "<", ">" and "&"
// inside texts escaped.
Result<std::string> encodeJSONBody(const data::Value& v);
template <data::Encodable T>
Result<std::string> encodeJSON(const T& v) {
  auto value = data::ToValue(v);
  if (!value) return Fail(value.error());
  return encodeJSONBody(*value);
}

// The one JSON header of requests with a JSON body.
const transport::Header& jsonHeader();

// A point in time of an API record (RFC 3339 in JSON). A time in year 1,
// the forge's "no time", reads as the zero time.
struct Time : data::Time {
  Time() = default;
  Time(const data::Time& t) : data::Time(t) {}  // NOLINT
  // `t` as read from `text`: the zero time for year 1, which the forge
  // writes in its own zone at times.
  static Time Read(std::string_view text, const data::Time& t) { return text.starts_with("0001-") ? Time{} : Time(t); }
};

// A server version: dotted numbers, an optional pre-release and build data.
struct Version {
  std::vector<std::int64_t> Segments;
  std::string Pre;
  std::string Metadata;
  std::string Original;

  static Result<Version> Parse(std::string_view text);
  // -1, 0 or 1 by version precedence (build data does not count).
  int Compare(const Version& other) const;
  std::string String() const { return Original; }
};

// A constraint such as ">= 1.20.0, < 1.24.0".
struct VersionConstraint {
  struct Part {
    std::string Op;
    Version V;
  };
  std::vector<Part> Parts;
  static Result<VersionConstraint> Parse(std::string_view text);
  bool Check(const Version& v) const;
};

// The minimum versions endpoints name, parsed once.
namespace versions {
const Version& V(std::string_view text);  // one of the texts below
}  // namespace versions

// The version text did not parse.
class ErrUnknownVersion : public ErrorNode {
 public:
  explicit ErrUnknownVersion(std::string raw) : raw(std::move(raw)) {}
  std::string Message() const override { return "unknown version: " + raw; }
  bool Matches(const ErrorNode* target) const override {
    return dynamic_cast<const ErrUnknownVersion*>(target) != nullptr;
  }
  std::string raw;
};

}  // namespace vn::sdk

namespace vn::data {
template <>
struct Codec<vn::sdk::Time> {
  static TypeInfo Info() { return Codec<Time>::Info(); }
  static vn::Error Encode(const vn::sdk::Time& v, Value& out) { return Codec<Time>::Encode(v, out); }
  static bool Empty(const vn::sdk::Time& v) { return v.IsZero(); }
  static vn::Error Decode(const Value& in, vn::sdk::Time& out);
  static bool DecodeText(TextDecoder& in, vn::sdk::Time& out) {
    Time t;
    std::string_view text;
    if (!detail::decodeTimeText(in, t, text)) return false;
    if (!text.empty()) out = vn::sdk::Time::Read(text, t);
    return true;
  }
};
}  // namespace vn::data
