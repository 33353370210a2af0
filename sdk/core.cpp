/*
 * Turns API text into typed values and back. Response headers yield paging numbers and totals,
 * list options become a query, names become escaped path segments, and JSON values are written out
 * as request bodies. Version texts are parsed into number segments plus a pre-release, and
 * constraints are checked by comparing those. The shared state sits in function-local statics; of
 * these, only the table of extra versions grows after it is built, under a mutex.
 */
#include "sdk/core.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "internal/platform/data/encode.h"
#include "internal/platform/data/time.h"
#include "internal/platform/text/text.h"
#include "internal/transport/link.h"

namespace vn::sdk {

// A missing answer, a missing header and a value that is not a number all give nullopt, so 0 is a
// total the server really sent.
std::optional<std::int64_t> Response::TotalCount() const {
  if (!HTTP || !HTTP->header.Has("X-Total-Count")) return std::nullopt;
  auto n = text::ParseInt(text::TrimSpace(HTTP->header.Get("X-Total-Count")), 10, 64);
  if (!n) return std::nullopt;
  return *n;
}

// A piece with the URL /x?limit=5&page=3 and rel="next" sets NextPage to 3. A page that is not a
// number is stored as 0, like an absent link, and a rel that does not occur leaves its field
// alone.
void Response::parseLinkHeader() {
  if (!HTTP) return;
  std::string link = HTTP->header.Get("Link");
  if (link.empty()) return;
  // Lax on purpose: a piece it cannot read is skipped, not an error.
  for (std::string_view piece : transport::SplitLinkHeader(link).pieces) {
    auto semi = piece.find(';');
    if (semi == std::string_view::npos) continue;
    std::string_view url = piece.substr(0, semi);
    while (!url.empty() && (url.front() == ' ' || url.front() == '<' || url.front() == '>')) url.remove_prefix(1);
    while (!url.empty() && (url.back() == ' ' || url.back() == '<' || url.back() == '>')) url.remove_suffix(1);
    std::string_view rest = text::TrimSpace(piece.substr(semi + 1));
    auto eq = rest.find('=');
    if (eq == std::string_view::npos || rest.substr(0, eq) != "rel") continue;
    std::string_view rel = rest.substr(eq + 1);
    while (!rel.empty() && rel.front() == '"') rel.remove_prefix(1);
    while (!rel.empty() && rel.back() == '"') rel.remove_suffix(1);
    // Only the query counts: what follows the first "?" before a fragment.
    url = url.substr(0, url.find('#'));
    const auto mark = url.find('?');
    if (mark == std::string_view::npos) continue;
    auto value = transport::QueryValue(url.substr(mark + 1), "page");
    if (!value || value->empty()) continue;
    auto n = text::Atoi(*value);
    std::int64_t page = n ? *n : 0;
    if (rel == "first") FirstPage = page;
    else if (rel == "prev") PrevPage = page;
    else if (rel == "next") NextPage = page;
    else if (rel == "last") LastPage = page;
  }
}

// Must run once, before getURLQuery. Page -1 with PageSize 20 becomes page 0 with limit 0; a
// second call would take that 0 for unset and make it page 1. PageSize changes only when Page is
// negative.
void ListOptions::setDefaults() {
  if (Page < 0) {
    Page = 0;
    PageSize = 0;
  } else if (Page == 0) {
    Page = 1;
  }
}

transport::QueryValues ListOptions::getURLQuery() const {
  return {{"page", {std::to_string(Page)}}, {"limit", {std::to_string(PageSize)}}};
}

namespace {
bool dotSegment(std::string_view s) { return s == "." || s == ".."; }
}  // namespace

// Stops at the first refusal, when earlier segments are already escaped, so the texts are not to
// be used after an error. The index in the message counts from 0.
Error escapeValidatePathSegments(std::vector<std::string*> segments) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    std::string* s = segments[i];
    if (!s || s->empty()) return errors::Format("path segment [{}] is empty", i);
    if (dotSegment(*s)) return errors::Format("path segment [{}] is {}", i, text::Quote(*s));
    *s = transport::PathEscape(*s);
  }
  return {};
}

// Unlike escapeValidatePathSegments, this leaves its input alone and lets an empty piece through:
// "a b/c" becomes "a%20b/c".
Result<std::string> pathEscapeSegments(std::string_view path) {
  std::vector<std::string> out;
  for (auto& piece : text::Split(path, "/")) {
    if (dotSegment(piece)) return Fail(errors::Format("path segment {} is not allowed", text::Quote(piece)));
    out.push_back(transport::PathEscape(piece));
  }
  return text::Join(out, "/");
}

namespace {

// The literal is complete, quotes included, before the three characters are replaced, so the
// backslashes added here are not escaped again.
void appendBodyString(std::string& out, std::string_view s) {
  std::string lit;
  data::AppendJSONString(lit, s);
  for (char c : lit) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
}

// Calls itself for each nested value and appends as it goes. An error leaves half-written text in
// out, which encodeJSONBody drops by returning the error alone.
Error appendBody(std::string& out, const data::Value& v) {
  using K = data::Value::Kind;
  switch (v.kind()) {
    case K::Null: out += "null"; return {};
    case K::Bool: out += v.GetBool() ? "true" : "false"; return {};
    case K::String: appendBodyString(out, v.GetString()); return {};
    case K::Array: {
      out += '[';
      bool first = true;
      for (const auto& item : v.GetArray()) {
        if (!first) out += ',';
        first = false;
        if (auto err = appendBody(out, item)) return err;
      }
      out += ']';
      return {};
    }
    case K::Object: {
      out += '{';
      bool first = true;
      for (const auto& m : v.GetObject()) {
        if (!first) out += ',';
        first = false;
        appendBodyString(out, m.key);
        out += ':';
        if (auto err = appendBody(out, m.value)) return err;
      }
      out += '}';
      return {};
    }
    default: {
      auto n = v.NumberString();
      if (!n) return n.error();
      out += *n;
      return {};
    }
  }
}

}  // namespace

Result<std::string> encodeJSONBody(const data::Value& v) {
  std::string out;
  if (auto err = appendBody(out, v)) return Fail(err);
  return out;
}

// Callers hand the address of this header to a request, so it must outlive the call; it is built
// on first use and shared as const.
const transport::Header& jsonHeader() {
  static const transport::Header h = [] {
    transport::Header x;
    x.Set("content-type", "application/json");
    return x;
  }();
  return h;
}

// Versions --------------------------------------------------------------------

namespace {

bool identChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '~';
}
bool validIdents(std::string_view s) {
  if (s.empty()) return false;
  for (const auto& p : text::Split(s, ".")) {
    if (p.empty()) return false;
    for (char c : p)
      if (!identChar(c)) return false;
  }
  return true;
}
bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Compares identifier by identifier until two differ. For rc.2 against rc.10 the first pair is
// equal and the second is compared as numbers, giving -1; as text, "10" would sort first.
int comparePre(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  if (a.empty()) return 1;  // a release sorts after its pre-releases
  if (b.empty()) return -1;
  auto pa = text::Split(a, "."), pb = text::Split(b, ".");
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    // All identifiers so far were equal, so the shorter list sorts first: rc comes before rc.1.
    if (i >= pa.size()) return -1;
    if (i >= pb.size()) return 1;
    const auto &x = pa[i], &y = pb[i];
    if (x == y) continue;
    bool nx = allDigits(x), ny = allDigits(y);
    if (nx && ny) {
      auto ix = text::ParseInt(x, 10, 64), iy = text::ParseInt(y, 10, 64);
      if (ix && iy && *ix != *iy) return *ix < *iy ? -1 : 1;
      continue;
    }
    if (nx != ny) return nx ? -1 : 1;
    return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace

// Takes v1.21.0-rc1+5-gab apart into Metadata 5-gab, Segments 1, 21, 0 and Pre rc1. Original keeps
// the text as given, including the leading v.
Result<Version> Version::Parse(std::string_view raw) {
  auto malformed = [&] { return Fail(errors::Format("malformed version: {}", raw)); };
  std::string_view s = raw;
  if (!s.empty() && s.front() == 'v') s.remove_prefix(1);
  Version v;
  v.Original = std::string(raw);
  // Build data is cut off first: a "+" left in place would land in the pre-release, where
  // validIdents refuses it.
  auto plus = s.find('+');
  if (plus != std::string_view::npos) {
    v.Metadata = std::string(s.substr(plus + 1));
    if (!validIdents(v.Metadata)) return malformed();
    s = s.substr(0, plus);
  }
  std::size_t i = 0;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) ++i;
  std::string_view nums = s.substr(0, i);
  if (!nums.empty() && nums.back() == '.') return malformed();
  std::string_view pre = s.substr(i);
  if (nums.empty()) return malformed();
  for (const auto& p : text::Split(nums, ".")) {
    if (!allDigits(p)) return malformed();
    auto n = text::ParseInt(p, 10, 64);
    if (!n) return malformed();
    v.Segments.push_back(*n);
  }
  if (!pre.empty()) {
    // The dash is optional before a letter, so 1.21.0rc1 and 1.21.0-rc1 get the same Pre. A dash
    // with nothing after it is malformed.
    if (pre.front() == '-') pre.remove_prefix(1);
    else if (!((pre.front() >= 'a' && pre.front() <= 'z') || (pre.front() >= 'A' && pre.front() <= 'Z')))
      return malformed();
    if (!validIdents(pre)) return malformed();
    v.Pre = std::string(pre);
  }
  return v;
}

// Missing segments count as 0, so 1.21 equals 1.21.0. The pre-release decides only when all
// numbers agree.
int Version::Compare(const Version& o) const {
  std::size_t n = std::max(Segments.size(), o.Segments.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t a = i < Segments.size() ? Segments[i] : 0;
    std::int64_t b = i < o.Segments.size() ? o.Segments[i] : 0;
    if (a != b) return a < b ? -1 : 1;
  }
  return comparePre(Pre, o.Pre);
}

Result<VersionConstraint> VersionConstraint::Parse(std::string_view textIn) {
  VersionConstraint c;
  for (const auto& piece : text::Split(textIn, ",")) {
    std::string_view p = text::TrimSpace(piece);
    std::string op;
    // Longer operators come first: were ">" tried on ">=1.20.0", the remaining "=1.20.0" would not
    // parse as a version.
    for (std::string_view cand : {">=", "<=", "!=", ">", "<", "="}) {
      if (text::HasPrefix(p, cand)) {
        op = std::string(cand);
        p.remove_prefix(cand.size());
        break;
      }
    }
    if (op.empty()) op = "=";
    auto v = Version::Parse(text::TrimSpace(p));
    if (!v) return Fail(errors::Format("malformed constraint: {}", piece));
    c.Parts.push_back({op, *v});
  }
  return c;
}

// Every part must hold, and no parts at all accept any version. With "< 1.24.0", 1.24.0-rc1
// passes, because a pre-release compares below its release.
bool VersionConstraint::Check(const Version& v) const {
  for (const auto& p : Parts) {
    int r = v.Compare(p.V);
    bool ok = p.Op == ">="   ? r >= 0
              : p.Op == "<=" ? r <= 0
              : p.Op == ">"  ? r > 0
              : p.Op == "<"  ? r < 0
              : p.Op == "!=" ? r != 0
                             : r == 0;
    if (!ok) return false;
  }
  return true;
}

namespace versions {
// Returned references stay valid because neither map erases entries and std::map does not move its
// nodes on insert. The fixed table needs no lock, since nothing changes it once built.
const Version& V(std::string_view textIn) {
  static const std::map<std::string, Version, std::less<>> all = [] {
    std::map<std::string, Version, std::less<>> m;
    for (const char* t :
         {"1.11.0", "1.11.5", "1.12.0", "1.12.3", "1.13.0", "1.14.0", "1.15.0", "1.16.0", "1.17.0", "1.18.0",
          "1.20.0", "1.21.0", "1.22.0", "1.23.0", "1.24.0", "1.25.0", "1.26.0", "1.27.0", "28.0.0", "29.0.0"})
      m.emplace(t, *Version::Parse(t));
    return m;
  }();
  auto it = all.find(textIn);
  if (it != all.end()) return it->second;
  // A version outside the list: kept for the life of the program.
  static std::mutex mu;
  static std::map<std::string, Version, std::less<>> extra;
  std::lock_guard lk(mu);
  auto e = extra.find(textIn);
  if (e == extra.end()) {
    auto v = Version::Parse(textIn);
    // A text that does not parse is stored as an empty Version, which compares equal to 0.
    e = extra.emplace(std::string(textIn), v ? *v : Version{}).first;
  }
  return e->second;
}
}  // namespace versions

}  // namespace vn::sdk

namespace vn::data {

vn::Error Codec<vn::sdk::Time>::Decode(const Value& in, vn::sdk::Time& out) {
  if (in.IsNull()) return {};
  if (!in.IsString()) return detail::mismatch(in, "time");
  const std::string& s = in.GetString();
  auto t = ParseTimeLayout(RFC3339, s);
  if (!t) return t.error();
  // Read needs the text as well as the parsed time: it recognises year 1 by the "0001-" prefix,
  // whatever zone offset follows.
  out = vn::sdk::Time::Read(s, *t);
  return {};
}

}  // namespace vn::data
