#include "internal/transport/redact.h"

#include <re2/re2.h>
#include <utf8proc.h>

#include <cctype>

#include "internal/platform/text/text.h"

namespace vn::transport {
namespace {

const RE2& passwordInURL() {
  static const RE2* re = new RE2(R"((\b[a-zA-Z][a-zA-Z0-9+.-]*://[^\s/?#@:]*:)[^\s/?#@]+@)");
  return *re;
}

// A byte of a word: a letter, a digit, "_" or part of a character beyond
// ASCII.
bool wordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || u == '_' || u >= 0x80;
}

// Replaces `from` where it stands on its own: an occurrence that continues a
// word before or after it (the "p" of "https") is some other text.
void replaceTokens(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  const bool wordStart = wordByte(from.front()), wordEnd = wordByte(from.back());
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    const std::size_t end = pos + from.size();
    if ((wordStart && pos > 0 && wordByte(s[pos - 1])) || (wordEnd && end < s.size() && wordByte(s[end]))) {
      ++pos;
      continue;
    }
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// The registered secrets, as they are and in their URL-escaped forms.
void redactRegistered(const RequestContext& ctx, std::string& s) {
  for (const auto& secret : ctx.Secrets()) {
    replaceTokens(s, secret, "[REDACTED]");
    replaceTokens(s, QueryEscape(secret), "[REDACTED]");
    replaceTokens(s, PathEscape(secret), "[REDACTED]");
    replaceTokens(s, UserInfoEscape(secret), "[REDACTED]");
  }
}

bool separator(char32_t r) {
  if (text::IsSpace(r)) return true;
  if (r < 0x20 || (r >= 0x7f && r < 0xa0)) return true;
  return utf8proc_category(static_cast<utf8proc_int32_t>(r)) == UTF8PROC_CATEGORY_CF;
}

}  // namespace

RequestContext WithSecrets(const RequestContext& ctx, const std::vector<std::string>& values) {
  std::vector<std::string> list = ctx.Secrets();
  bool added = false;
  for (const auto& v : values) {
    if (v.empty()) continue;
    list.push_back(v);
    added = true;
  }
  if (!added) return ctx;
  return ctx.WithSecretList(std::move(list));
}

std::string RedactSecrets(const RequestContext& ctx, std::string_view in) {
  std::string s(in);
  redactRegistered(ctx, s);
  RE2::GlobalReplace(&s, passwordInURL(), R"(\1[REDACTED]@)");
  return s;
}

bool sensitiveQuery(std::string_view path, std::string_view key_in) {
  std::string key = text::ToLower(key_in);
  if (key == "code" || key == "key") return true;
  if (text::HasPrefix(key, "sig")) return true;
  if (key == "state") return path.find("/login/oauth/") != std::string_view::npos;
  for (const char* w : {"token", "password", "secret", "signature", "credential"})
    if (key.find(w) != std::string::npos) return true;
  return false;
}

std::string redactURL(const ParsedURL& url) {
  ParsedURL u = url;
  u.user.reset();
  if (!u.raw_query.empty()) {
    QueryValues q = ParseQuery(u.raw_query);
    for (auto& [k, vs] : q)
      if (sensitiveQuery(u.path, k)) vs = {"REDACTED"};
    u.raw_query = EncodeQuery(q);
  }
  return u.String();
}

std::string RedactHeader(std::string_view name, std::string_view value) {
  std::string canon = CanonicalHeaderKey(name);
  if (canon == "Location" || canon == "Content-Location") {
    auto u = ParseURL(value);
    return u ? redactURL(*u) : std::string(value);
  }
  if (canon == "Link") {
    std::string out;
    std::size_t i = 0;
    while (i < value.size()) {
      auto open = value.find('<', i);
      if (open == std::string_view::npos) break;
      auto close = value.find('>', open + 1);
      if (close == std::string_view::npos) break;
      out.append(value.substr(i, open - i));
      auto inside = value.substr(open + 1, close - open - 1);
      auto u = ParseURL(inside);
      out += "<" + (u ? redactURL(*u) : std::string(inside)) + ">";
      i = close + 1;
    }
    out.append(value.substr(i));
    return out;
  }
  return std::string(value);
}

std::string plainText(std::string_view s) {
  std::string out;
  bool in_word = false;
  std::size_t i = 0;
  while (i < s.size()) {
    auto r = text::DecodeRune(s.substr(i));
    bool invalid = r.r == text::RuneError && r.size == 1;
    if (!invalid && separator(r.r)) {
      in_word = false;
    } else {
      if (!in_word && !out.empty()) out += ' ';
      in_word = true;
      out.append(s.substr(i, static_cast<std::size_t>(r.size)));
    }
    i += static_cast<std::size_t>(r.size);
  }
  return out;
}

}  // namespace vn::transport
