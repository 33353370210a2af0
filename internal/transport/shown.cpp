// Texts as they may be shown, and the credentials requests send, which are
// the secrets those texts must not spell.
#include "internal/transport/shown.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/platform/text/text.h"
#include "internal/transport/redact.h"

namespace vn::transport {
namespace {

// A text as a reader may come to see it, each byte with the span of the
// source it stands for: JSON and percent escapes read (again, for a text
// escaped twice), then control and format characters, white space and
// escape sequences dropped, as a terminal folds them or a person skips them.
struct Reading {
  std::string bytes;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // [from, to) in the source
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at s[i..], or -1.
long hex4(std::string_view s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  long v = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    int d = hexValue(s[k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// One pass of reading escapes; false when none was found.
bool readEscapes(Reading& r) {
  const std::string_view s = r.bytes;
  Reading out;
  bool any = false;
  auto emit = [&](std::string_view bytes, std::size_t from, std::size_t to) {
    for (char c : bytes) {
      out.bytes += c;
      out.spans.emplace_back(r.spans[from].first, r.spans[to - 1].second);
    }
  };
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      const char c = static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      emit(std::string_view(&c, 1), i, i + 3);
      i += 3;
      any = true;
      continue;
    }
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char e = s[i + 1];
      const char* plain = nullptr;
      switch (e) {
        case '"': plain = "\""; break;
        case '\\': plain = "\\"; break;
        case '/': plain = "/"; break;
        case 'b': plain = "\b"; break;
        case 'f': plain = "\f"; break;
        case 'n': plain = "\n"; break;
        case 'r': plain = "\r"; break;
        case 't': plain = "\t"; break;
        default: break;
      }
      if (plain) {
        emit(plain, i, i + 2);
        i += 2;
        any = true;
        continue;
      }
      if (long v = e == 'u' ? hex4(s, i + 2) : -1; v >= 0) {
        std::size_t end = i + 6;
        char32_t cp = static_cast<char32_t>(v);
        if (v >= 0xD800 && v < 0xDC00 && end + 1 < s.size() && s[end] == '\\' && s[end + 1] == 'u') {
          long low = hex4(s, end + 2);
          if (low >= 0xDC00 && low < 0xE000) {
            cp = static_cast<char32_t>(0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00));
            end += 6;
          }
        }
        std::string enc;
        text::AppendRune(enc, cp);
        emit(enc, i, end);
        i = end;
        any = true;
        continue;
      }
    }
    emit(s.substr(i, 1), i, i + 1);
    ++i;
  }
  if (any) r = std::move(out);
  return any;
}

// Drops separators and escape sequences (CSI, OSC and two-byte ones).
void dropSeparators(Reading& r) {
  const std::string_view s = r.bytes;
  Reading out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\x1b') {
      std::size_t j = i + 1;
      if (j < s.size() && s[j] == '[') {
        for (++j; j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e); ++j) {
        }
        i = j + 1;
      } else if (j < s.size() && s[j] == ']') {
        for (++j; j < s.size() && s[j] != '\a' && !(s[j] == '\x1b' && j + 1 < s.size() && s[j + 1] == '\\'); ++j) {
        }
        i = j < s.size() && s[j] == '\x1b' ? j + 2 : j + 1;
      } else {
        i = j + 1;
      }
      continue;
    }
    auto rune = text::DecodeRune(s.substr(i));
    const auto n = static_cast<std::size_t>(rune.size);
    if (!(rune.r == text::RuneError && n == 1) && Separator(rune.r)) {
      i += n;
      continue;
    }
    for (std::size_t k = i; k < i + n; ++k) {
      out.bytes += s[k];
      out.spans.push_back(r.spans[k]);
    }
    i += n;
  }
  r = std::move(out);
}

Reading readingOf(std::string_view text) {
  Reading r;
  r.bytes.assign(text);
  r.spans.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) r.spans.emplace_back(i, i + 1);
  for (int pass = 0; pass < 3 && readEscapes(r); ++pass) {
  }
  dropSeparators(r);
  return r;
}

// The forms a long secret is looked for in a reading: the secret as read
// the same way, and with its own separators dropped.
std::vector<std::string> readForms(std::string_view secret) {
  std::vector<std::string> forms{readingOf(secret).bytes};
  Reading plain;
  plain.bytes.assign(secret);
  for (std::size_t i = 0; i < secret.size(); ++i) plain.spans.emplace_back(i, i + 1);
  dropSeparators(plain);
  forms.push_back(std::move(plain.bytes));
  std::sort(forms.begin(), forms.end());
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  std::erase_if(forms, [](const std::string& f) { return f.size() < kLongSecret; });
  return forms;
}

// Whether a text that may hold a secret's spelling needs reading at all:
// without an escape, a separator or a byte beyond ASCII, its reading is the
// text itself, which plain matching has already searched.
bool plainASCII(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x21 || u >= 0x7f || c == '%' || c == '\\') return false;
  }
  return true;
}

// Marks in `hidden` (sized to `text` on first use) every span of `text`
// whose reading spells one of the long secrets.
void markSpelled(std::string_view text, const std::vector<std::string>& secrets, std::vector<bool>& hidden) {
  if (plainASCII(text)) return;
  std::vector<std::string> forms;
  for (const auto& secret : secrets)
    if (secret.size() >= kLongSecret)
      for (auto& f : readForms(secret)) forms.push_back(std::move(f));
  if (forms.empty()) return;
  const Reading r = readingOf(text);
  for (const auto& form : forms)
    for (auto pos = r.bytes.find(form); pos != std::string::npos; pos = r.bytes.find(form, pos + 1)) {
      if (hidden.empty()) hidden.resize(text.size());
      std::fill(hidden.begin() + static_cast<std::ptrdiff_t>(r.spans[pos].first),
                hidden.begin() + static_cast<std::ptrdiff_t>(r.spans[pos + form.size() - 1].second), true);
    }
}

}  // namespace

std::string Shown(const std::vector<std::string>& secrets, std::string_view text) {
  std::string s = Redactor(secrets).Text(text);
  std::vector<bool> hidden;
  markSpelled(s, secrets, hidden);
  if (hidden.empty()) return s;
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!hidden[i]) out += s[i];
    else if (i == 0 || !hidden[i - 1]) out += "[REDACTED]";
  }
  return out;
}

bool SpellsSecret(std::string_view text, const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets)
    if (secret.size() >= kLongSecret && HoldsSecret(text, secret)) return true;
  std::vector<bool> hidden;
  markSpelled(text, secrets, hidden);
  return !hidden.empty();
}

namespace {

// Standard base64 read back; nothing when it is not.
std::optional<std::string> unbase64(std::string_view s) {
  static constexpr std::string_view tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  while (!s.empty() && s.back() == '=') s.remove_suffix(1);
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : s) {
    auto d = tbl.find(c);
    if (d == std::string_view::npos) return std::nullopt;
    v = (v << 6) | static_cast<unsigned>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> HeaderCredentials(std::string_view value) {
  const auto words = text::Fields(value);
  if (words.size() <= 1) return {std::string(value)};
  // A value of several words ("alpha-key beta-key") may be read in parts.
  std::vector<std::string> out;
  for (const auto& w : words)
    if (w.size() >= kLongSecret) out.push_back(w);
  // "scheme credential": the credential is the secret, however short; a
  // long one hides the value that holds it.
  const bool schemed = words.size() == 2;
  if (schemed && words[1].size() < kLongSecret) out.push_back(words[1]);
  if (!schemed || words[1].size() < kLongSecret) out.emplace_back(value);
  if (schemed && text::EqualFold(words[0], "Basic"))
    if (auto plain = unbase64(words[1]); plain && plain->find(':') != std::string::npos)
      out.push_back(plain->substr(plain->find(':') + 1));
  return out;
}

std::vector<std::string> URLCredentials(const ParsedURL& url) {
  std::vector<std::string> out;
  if (url.user && url.user->has_password && !url.user->password.empty()) out.push_back(url.user->password);
  if (!url.raw_query.empty())
    for (const auto& [k, vs] : ParseQuery(url.raw_query))
      if (sensitiveQuery(url.path, k))
        for (const auto& v : vs)
          if (!v.empty()) out.push_back(v);
  return out;
}

}  // namespace vn::transport
