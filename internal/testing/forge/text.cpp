// Small helpers of the model: text, times, answers and git.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "internal/testing/forge/state.h"
#include "internal/testing/wire.h"

namespace vn::testing::forge {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool containsFold(const std::string& hay, const std::string& needle) {
  return lower(hay).find(lower(needle)) != std::string::npos;
}

std::string unescapePath(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> out;
  while (!path.empty()) {
    auto slash = path.find('/');
    auto part = path.substr(0, slash);
    if (!part.empty()) out.push_back(unescapePath(part));
    if (slash == std::string_view::npos) break;
    path = path.substr(slash + 1);
  }
  return out;
}

std::vector<std::string> splitComma(const std::string& s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= s.size()) {
    auto comma = s.find(',', at);
    std::string part = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    while (!part.empty() && part.front() == ' ') part.erase(0, 1);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (!part.empty()) out.push_back(part);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

std::vector<std::string> splitAt(std::string_view text, char sep) {
  std::vector<std::string> out;
  for (auto at = text.find(sep); at != std::string_view::npos; at = text.find(sep)) {
    out.emplace_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  out.emplace_back(text);
  return out;
}

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> out = splitAt(text, '\n');
  if (out.back().empty()) out.pop_back();
  return out;
}

std::optional<std::int64_t> number(const std::string& s) {
  if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
    return std::nullopt;
  return std::stoll(s);
}

bool blankText(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

Reply message(int status, const std::string& text) { return Reply::Json(status, Json{{"message", text}}.dump()); }
Reply notFound(const std::string& what) { return message(404, what + " does not exist"); }
Reply missing(const std::string& kind, const std::string& detail) {
  return message(404, kind + " does not exist [" + detail + "]");
}
Reply json(int status, const Json& body) { return Reply::Json(status, body.dump()); }
Reply noContent() {
  Reply r;
  r.status = 204;
  return r;
}

std::string str(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool has(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && !it->is_null();
}

RunResult gitIn(const std::string& dir, std::vector<std::string> args, const EnvMap& extra,
                const std::optional<std::string>& cwd) {
  RunOptions o;
  if (!dir.empty()) args.insert(args.begin(), "--git-dir=" + dir);
  o.args = std::move(args);
  o.env = IsolatedEnv(dir.empty() ? cwd.value_or("/") : dir);
  (*o.env)["GIT_CONFIG_NOSYSTEM"] = "1";
  (*o.env)["GIT_CONFIG_GLOBAL"] = "/dev/null";
  for (const auto& [k, v] : extra) (*o.env)[k] = v;
  o.cwd = cwd;
  auto r = RunCommand("git", o);
  return r;
}

std::optional<std::time_t> utcTime(const std::string& text) {
  std::tm t{};
  const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &t);
  if (!end) return std::nullopt;
  if (*end == '.')
    while (std::isdigit(static_cast<unsigned char>(*++end))) {
    }
  std::time_t at = ::timegm(&t);
  if (*end == 'Z' && !end[1]) return at;
  int h = 0, m = 0;
  char sign = *end;
  if ((sign != '+' && sign != '-') || std::sscanf(end + 1, "%2d:%2d", &h, &m) != 2 || std::strlen(end) != 6)
    return std::nullopt;
  return at - (sign == '+' ? 1 : -1) * (h * 3600 + m * 60);
}

std::string utcText(std::time_t at) {
  std::tm t{};
  ::gmtime_r(&at, &t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &t);
  return buf;
}

std::string elapsedText(std::time_t seconds) {
  if (seconds < 0) seconds = 0;
  const auto h = seconds / 3600, m = seconds % 3600 / 60, sec = seconds % 60;
  if (h) return std::to_string(h) + "h " + std::to_string(m) + "m";
  if (m) return std::to_string(m) + "m " + std::to_string(sec) + "s";
  return std::to_string(sec) + "s";
}

std::string spentText(std::int64_t seconds) {
  return seconds < 0 ? "-" + elapsedText(static_cast<std::time_t>(-seconds)) : elapsedText(seconds);
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace vn::testing::forge
