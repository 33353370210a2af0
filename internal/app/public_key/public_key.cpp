#include "internal/app/public_key/public_key.h"

#include <fmt/format.h>

#include "internal/clierr/clierr.h"
#include "internal/platform/sshsign/sshsign.h"
#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/terminal/prompt/sources.h"

namespace vn::app {

namespace sshsign = vn::platform::sshsign;

namespace {

constexpr std::string_view blanks = " \t\r\n\v\f";

std::string_view trim(std::string_view s) {
  auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// Strict standard Base64: the padding is required, nothing else between.
std::optional<std::string> strictBase64(std::string_view s) {
  if (s.empty() || s.size() % 4 != 0) return std::nullopt;
  if (s.find_first_of(blanks) != std::string_view::npos) return std::nullopt;
  auto d = sshsign::DecodeBase64(s);
  if (!d) return std::nullopt;
  return *d;
}

// The key's type when the wire form is a whole public key of a kind we know.
std::optional<std::string> wireKeyType(std::string_view wire) {
  sshsign::wire::Reader r{wire};
  std::string_view type;
  if (!r.String(type)) return std::nullopt;
  auto strings = [&r](int n, std::size_t exact = 0) {
    for (int i = 0; i < n; ++i) {
      std::string_view f;
      if (!r.String(f) || f.empty() || (exact && i == 0 && f.size() != exact)) return false;
    }
    return true;
  };
  auto ecdsa = [&r](std::string_view wanted) {
    std::string_view curve, point;
    return r.String(curve) && curve == wanted && r.String(point) && !point.empty() && point[0] == 0x04;
  };
  bool ok = false;
  if (type == "ssh-ed25519") {
    ok = strings(1, 32);
  } else if (type == "sk-ssh-ed25519@openssh.com") {
    ok = strings(1, 32) && strings(1);
  } else if (type == "ssh-rsa") {
    ok = strings(2);
  } else if (type == "ssh-dss") {
    ok = strings(4);
  } else if (type == "ecdsa-sha2-nistp256" || type == "ecdsa-sha2-nistp384" || type == "ecdsa-sha2-nistp521") {
    ok = ecdsa(type.substr(std::string_view("ecdsa-sha2-").size()));
  } else if (type == "sk-ecdsa-sha2-nistp256@openssh.com") {
    ok = ecdsa("nistp256") && strings(1);
  }
  if (!ok || !r.rest.empty()) return std::nullopt;
  return std::string(type);
}

// "type base64 [comment]": the key and its comment.
std::optional<std::pair<std::string, std::string>> keyFields(std::string_view line) {
  line = trim(line);
  auto sp = line.find_first_of(" \t");
  if (sp == std::string_view::npos) return std::nullopt;
  auto written = line.substr(0, sp);
  auto rest = trim(line.substr(sp));
  auto end = rest.find_first_of(" \t");
  auto encoded = rest.substr(0, end);
  auto wire = strictBase64(encoded);
  if (!wire) return std::nullopt;
  auto type = wireKeyType(*wire);
  if (!type || *type != written) return std::nullopt;
  std::string comment = end == std::string_view::npos ? std::string() : std::string(trim(rest.substr(end)));
  return std::pair{*wire, comment};
}

// The line without its leading options field (quoted parts may hold blanks).
std::string_view afterOptions(std::string_view line) {
  bool quoted = false;
  std::size_t i = 0;
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (!quoted && (c == ' ' || c == '\t')) break;
    if (c == '\\' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    }
  }
  return line.substr(i);
}

// The first key of authorized_keys text, when only blank text follows its line.
std::optional<publicKeyText> authorizedKey(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    auto nl = bytes.find('\n', at);
    auto line = trim(bytes.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
    at = nl == std::string_view::npos ? bytes.size() : nl + 1;
    if (line.empty() || line.starts_with('#')) continue;
    auto key = keyFields(line);
    if (!key) key = keyFields(afterOptions(line));
    if (!key) continue;
    if (!trim(bytes.substr(at)).empty()) return std::nullopt;
    publicKeyText out;
    out.wire = key->first;
    out.comment = key->second;
    out.text = sshsign::AuthorizedKey(out.wire);
    if (!out.comment.empty()) out.text += " " + out.comment;
    return out;
  }
  return std::nullopt;
}

std::string sourceName(const std::string& source) { return source == "-" ? "stdin" : source; }

}  // namespace

std::optional<std::pair<std::string, std::string>> parseSSH2PublicKey(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    if (c != '\r') text += c;
  }
  auto lines = text::Split(trim(text), "\n");
  if (lines.size() < 3 || lines.front() != "---- BEGIN SSH2 PUBLIC KEY ----" ||
      lines.back() != "---- END SSH2 PUBLIC KEY ----") {
    return std::nullopt;
  }
  std::string comment, body;
  bool continued = false;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (continued || line.find(':') != std::string_view::npos) {
      bool wasContinued = continued;
      continued = line.ends_with('\\');
      if (!wasContinued && line.starts_with("Comment:")) {
        std::string_view value = trim(line.substr(8));
        while (value.starts_with('"')) value.remove_prefix(1);
        while (value.ends_with('"')) value.remove_suffix(1);
        comment = std::string(value);
      }
      continue;
    }
    body += trim(line);
  }
  auto wire = strictBase64(body);
  if (!wire || !wireKeyType(*wire)) return std::nullopt;
  return std::pair{*wire, comment};
}

Result<publicKeyText> publicKey(std::string_view bytes, const std::string& source, const std::string& hint) {
  const std::string name = sourceName(source);
  if (bytes.find("PRIVATE KEY-----") != std::string_view::npos) {
    std::string remedy = source == "-" ? "pipe the public key (.pub) instead"
                                       : "add its public key instead: " + hint + " " + source + ".pub";
    return Fail(clierr::Usage(fmt::format("{} holds a private key; {}", name, remedy)));
  }
  if (auto key = authorizedKey(bytes)) return *key;
  if (auto block = parseSSH2PublicKey(bytes)) {
    return publicKeyText{block->first, block->second, std::string(trim(bytes))};
  }
  return Fail(clierr::Usage(fmt::format("{} must hold exactly one valid SSH public key", name)));
}

Result<std::string> keyTitle(bool titleGiven, const std::string& title, const std::string& comment,
                             const std::string& fallback) {
  std::string out = titleGiven ? title : (!comment.empty() ? comment : fallback);
  if (text::TrimSpace(out).empty()) return Fail(clierr::Usage("key title cannot be empty; pass --title"));
  return out;
}

Result<publicKeyText> readPublicKey(commandEnv& env, const std::string& source, const std::string& hint,
                                    bool titleGiven, const std::string& title, const std::string& fallback) {
  auto bytes = terminal::readFileOrStdin(*env.streams().In, source, bounded::Key, env.ctx());
  if (!bytes) return Fail(errors::Wrap(bytes.error(), "read public key"));
  auto key = publicKey(*bytes, source, hint);
  if (!key) return key;
  auto named = keyTitle(titleGiven, title, key->comment, fallback);
  if (!named) return Fail(named.error());
  key->comment = *named;
  return key;
}

Error titleTaken(const Error& err, std::string_view kind, const std::string& title) {
  const auto* conflict = errors::As<services::ConflictError>(err);
  if (!conflict || conflict->Reason != "exists") return err;
  services::ConflictError copy = *conflict;
  copy.Hint = fmt::format("another {} is titled {}; pass a different --title", kind, text::Quote(title));
  return Error::Make<services::ConflictError>(std::move(copy));
}

}  // namespace vn::app
