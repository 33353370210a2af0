#include "internal/transport/redact.h"

#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "internal/platform/data/encode.h"
#include "internal/platform/text/text.h"

namespace vn::transport {
namespace {

// Perl's "\s" and "\w", as the URL pattern reads them.
bool spaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool asciiWord(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool schemeByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-'; }

// Every password inside a URL of `s`: after a scheme and "://", the
// user information runs to the last "@" of the authority (which ends at
// white space, "/", "?" or "#"); a password in it, after the first ":",
// becomes "[REDACTED]". An "@" that a password holds unescaped therefore
// does not leave its tail in view. Matched by hand: the text of every error
// goes through here, and no regular expression needs compiling for it.
void hidePasswordsInURLs(std::string& s) {
  std::string out;
  std::size_t done = 0;  // s[done..] is not yet copied
  for (std::size_t k = s.find("://"); k != std::string::npos; k = s.find("://", k + 1)) {
    if (k < done) continue;
    // The leftmost start of a scheme: a letter at a word boundary, within
    // the scheme bytes before "://".
    std::size_t first = k;
    while (first > done && schemeByte(s[first - 1])) --first;
    std::size_t start = std::string::npos;
    for (std::size_t i = first; i < k; ++i)
      if (std::isalpha(static_cast<unsigned char>(s[i])) && (i == 0 || !asciiWord(s[i - 1]))) {
        start = i;
        break;
      }
    if (start == std::string::npos) continue;
    std::size_t end = k + 3;
    while (end < s.size() && !spaceByte(s[end]) && s[end] != '/' && s[end] != '?' && s[end] != '#') ++end;
    // Looked for within the authority only: a text of many URLs is read
    // once, not once per URL.
    const std::string_view authority(s.data() + k + 3, end - k - 3);
    const std::size_t inAt = authority.rfind('@');
    if (inAt == std::string_view::npos) continue;
    const std::size_t inColon = authority.find(':');
    if (inColon >= inAt || inColon + 1 == inAt) continue;
    const std::size_t at = k + 3 + inAt, colon = k + 3 + inColon;
    out.append(s, done, colon + 1 - done);
    out += "[REDACTED]@";
    done = at + 1;
    k = at;
  }
  if (done == 0) return;
  out.append(s, done, std::string::npos);
  s = std::move(out);
}

// A byte that ends a query key or value in free text: white space, the
// quotes and brackets a message puts around a URL, a backslash (escaping
// the closing quote of a JSON string; a URL writes one as "%5C") and the
// fragment mark.
bool queryEnd(char c) {
  return spaceByte(c) || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' || c == '\\' || c == '#';
}

// Every value of a sensitive query key (sensitiveQuery) in a query of `s`,
// with a scheme or without one ("host/x?access_token=..." as a person
// types an instance): it becomes "[REDACTED]". A value hidden before
// ("REDACTED", "[REDACTED]") stays as it is.
void hideSensitiveQueries(std::string& s) {
  std::string out;
  std::size_t done = 0;  // s[done..] is not yet copied
  // The path before a "?" runs back to the last byte that ends one; that
  // byte is followed forward, so a text of many "?" is read once.
  std::size_t scanned = 0, runFrom = 0;
  std::size_t q = s.find('?');
  while (q != std::string::npos) {
    for (; scanned < q; ++scanned)
      if (queryEnd(s[scanned])) runFrom = scanned + 1;
    const std::size_t start = std::max(runFrom, done);
    const std::string_view path(s.data() + start, q - start);
    std::size_t i = q + 1;
    for (;;) {
      const std::size_t key = i;
      while (i < s.size() && s[i] != '=' && s[i] != '&' && !queryEnd(s[i])) ++i;
      if (i == key || i == s.size() || s[i] != '=') break;
      const std::string_view name(s.data() + key, i - key);
      const std::size_t value = ++i;
      while (i < s.size() && s[i] != '&' && !queryEnd(s[i])) ++i;
      const std::string_view v(s.data() + value, i - value);
      auto decoded = QueryUnescape(name);
      if (!v.empty() && v != "REDACTED" && !v.starts_with("[REDACTED]") &&
          sensitiveQuery(path, decoded ? *decoded : std::string(name))) {
        out.append(s, done, value - done);
        out += "[REDACTED]";
        done = i;
      }
      if (i == s.size() || s[i] != '&') break;
      ++i;
    }
    q = s.find('?', std::max(i, q + 1));
  }
  if (done == 0) return;
  out.append(s, done, std::string::npos);
  s = std::move(out);
}

// The URL rule, which holds for every text whatever secrets a run has:
// no password of a URL and no value of a sensitive query key.
void hideURLCredentials(std::string& s) {
  hidePasswordsInURLs(s);
  hideSensitiveQueries(s);
}

// A byte of a word: a letter, a digit, "_" or part of a character beyond
// ASCII.
bool wordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || u == '_' || u >= 0x80;
}

// Replaces `from` where it stands on its own: an occurrence that continues a
// word before or after it (the "p" of "https") is some other text. For short
// secrets only.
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

// A secret as it is and in its URL-escaped forms, without repeats.
std::vector<std::string> urlForms(std::string_view secret) {
  std::vector<std::string> forms{std::string(secret), QueryEscape(secret), PathEscape(secret), UserInfoEscape(secret)};
  std::sort(forms.begin(), forms.end());
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  return forms;
}

// A text inside a JSON string with "/" as "\/" and every character beyond
// printable ASCII as "\u" escapes in `hex` digits.
std::string escapedJSON(std::string_view s, const char* hex) {
  std::string out;
  auto unicode = [&](unsigned v) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(v >> shift) & 0xF];
  };
  std::size_t i = 0;
  while (i < s.size()) {
    auto r = text::DecodeRune(s.substr(i));
    const auto c = static_cast<unsigned>(r.r);
    if (c == '"' || c == '\\' || c == '/') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else if (c > 0xFFFF) {
      unicode(0xD800 + ((c - 0x10000) >> 10));
      unicode(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unicode(c);
    }
    i += static_cast<std::size_t>(r.size);
  }
  return out;
}

// The forms of a secret inside a JSON string: as vn's encoder writes it, and
// with every escape JSON allows.
std::vector<std::string> jsonForms(std::string_view secret) {
  std::string quoted;
  data::AppendJSONString(quoted, secret);
  std::vector<std::string> forms{data::escapeJSONText(quoted.substr(1, quoted.size() - 2)),
                                 escapedJSON(secret, "0123456789abcdef"), escapedJSON(secret, "0123456789ABCDEF")};
  std::sort(forms.begin(), forms.end());
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  return forms;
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

Redactor::Redactor(std::vector<std::string> secrets) : secrets_(std::move(secrets)) {}

// Marks every byte that any form of a long secret covers, overlapping and
// repeated occurrences included, then writes each marked run as one
// "[REDACTED]": replacing one form after another would leave the pieces of a
// secret that overlaps another.
std::string Redactor::hideLong(std::string_view text) const {
  std::vector<bool> hidden;
  auto mark = [&](std::string_view form) {
    if (form.empty()) return;
    for (auto pos = text.find(form); pos != std::string_view::npos; pos = text.find(form, pos + 1)) {
      if (hidden.empty()) hidden.resize(text.size());
      std::fill(hidden.begin() + static_cast<std::ptrdiff_t>(pos),
                hidden.begin() + static_cast<std::ptrdiff_t>(pos + form.size()), true);
    }
  };
  for (const auto& secret : secrets_) {
    if (secret.size() < kLongSecret) continue;
    for (const auto& form : urlForms(secret)) mark(form);
  }
  if (hidden.empty()) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!hidden[i]) out += text[i];
    else if (i == 0 || !hidden[i - 1]) out += "[REDACTED]";
  }
  return out;
}

std::string Redactor::Data(std::string_view text) const {
  std::string s = hideLong(text);
  hideURLCredentials(s);
  return s;
}

std::string Redactor::Text(std::string_view text) const {
  std::string s = hideLong(text);
  for (const auto& secret : secrets_) {
    if (secret.empty() || secret.size() >= kLongSecret) continue;
    for (const auto& form : urlForms(secret)) replaceTokens(s, form, "[REDACTED]");
  }
  hideURLCredentials(s);
  return s;
}

bool HoldsSecret(std::string_view text, std::string_view secret) {
  if (secret.empty()) return false;
  for (const auto& form : urlForms(secret))
    if (text.find(form) != std::string_view::npos) return true;
  for (const auto& form : jsonForms(secret))
    if (text.find(form) != std::string_view::npos) return true;
  return false;
}

void SecretRecord::Add(const std::vector<std::string>& secrets) {
  std::lock_guard lk(mu_);
  for (const auto& s : secrets)
    if (s.size() >= kLongSecret && std::find(list_.begin(), list_.end(), s) == list_.end()) list_.push_back(s);
}

std::vector<std::string> SecretRecord::List() const {
  std::lock_guard lk(mu_);
  return list_;
}

std::string RedactSecrets(const RequestContext& ctx, std::string_view text) {
  return Redactor(ctx.Secrets()).Text(text);
}

std::string RedactData(const RequestContext& ctx, std::string_view text) { return Redactor(ctx.Secrets()).Data(text); }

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

bool Separator(char32_t r) {
  if (text::IsSpace(r)) return true;
  if (r < 0x20 || (r >= 0x7f && r < 0xa0)) return true;
  return utf8proc_category(static_cast<utf8proc_int32_t>(r)) == UTF8PROC_CATEGORY_CF;
}

std::string plainText(std::string_view s) {
  std::string out;
  bool in_word = false;
  std::size_t i = 0;
  while (i < s.size()) {
    auto r = text::DecodeRune(s.substr(i));
    bool invalid = r.r == text::RuneError && r.size == 1;
    if (!invalid && Separator(r.r)) {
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
