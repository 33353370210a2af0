/*
 * Turns credentials into JSON and back, and keeps them by instance and account in a file or a
 * keyring. Load, Save and Delete branch on the kind they are given and never search the other
 * store, so one account needs the same kind in all three. File names and legacy keyring users come
 * from Identity; changing it would orphan stored entries. Keyring entries under the legacy service
 * are moved when read, and removed by Save and Delete. The time helpers serve expires_at and carry
 * its zone offset through a round trip.
 */
#include "internal/auth/credentials.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "internal/auth/sha256.h"
#include "internal/platform/data/encode.h"
#include "internal/platform/data/value.h"
#include "internal/platform/errors/errno_text.h"
#include "internal/platform/text/text.h"
#include "internal/settings/files.h"
#include "internal/settings/settings.h"

namespace vn::auth {
namespace {

using namespace std::chrono;

// RFC 3339 with as many fraction digits as needed and the zone offset.
std::string formatTime(sys_time<nanoseconds> t, seconds offset) {
  // The calendar fields show local time and the suffix tells the offset: 09:59 UTC with 7200
  // seconds gives 11:59 and "+02:00".
  const auto local = t + offset;
  // floor rounds towards the past, so the time of day stays non-negative for moments before 1970
  // as well.
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss<nanoseconds> tod{local - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(ymd.year()), unsigned(ymd.month()),
                                unsigned(ymd.day()), tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  if (auto ns = tod.subseconds().count(); ns != 0) {
    // Nine digits first, then trailing zeros go: 500000000 ns becomes ".5". The loop ends because
    // ns is not zero, so some digit remains.
    std::string frac = fmt::format("{:09}", ns);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  if (offset == seconds(0)) return out + "Z";
  const auto off = offset.count();
  // The sign is printed separately, so hours and minutes are taken from the absolute value: -19800
  // gives "-05:30".
  const auto abs = off < 0 ? -off : off;
  return out + fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', abs / 3600, (abs / 60) % 60);
}

// The zero flag marks the first instant of year 1, which a nanosecond count cannot hold; at then
// keeps its default and must not be used.
struct ParsedTime {
  bool zero = false;
  sys_time<nanoseconds> at{};
  seconds offset{0};
};

// Strict reader for the format formatTime writes, also taking lowercase t and z. Returns nothing
// on any deviation, including trailing text.
std::optional<ParsedTime> parseTime(std::string_view s) {
  // Reads exactly len digits and checks the length before indexing. Signs and blanks are refused,
  // which a library conversion might accept.
  auto num = [&](std::size_t pos, std::size_t len, int& out) {
    if (pos + len > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int Y, M, D, h, m, sec;
  // 20 is the shortest valid length: 19 characters up to the seconds and one for "Z". The size
  // test stands before the first direct index, so the later ones stay in range.
  if (!num(0, 4, Y) || s.size() < 20 || s[4] != '-' || !num(5, 2, M) || s[7] != '-' || !num(8, 2, D) ||
      (s[10] != 'T' && s[10] != 't') || !num(11, 2, h) || s[13] != ':' || !num(14, 2, m) || s[16] != ':' ||
      !num(17, 2, sec))
    return std::nullopt;
  std::size_t i = 19;
  std::int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    int digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits after the ninth are read but dropped, so a longer fraction is cut, not rounded.
      if (digits < 9) nanos = nanos * 10 + (s[i] - '0'), ++digits;
      ++i;
    }
    if (digits == 0) return std::nullopt;
    // Scales a short fraction to nanoseconds: ".5" has one digit and is multiplied by ten eight
    // times, giving 500000000.
    for (; digits < 9; ++digits) nanos *= 10;
  }
  int offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    if (!num(i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !num(i + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  const year_month_day ymd{year{Y}, month{unsigned(M)}, day{unsigned(D)}};
  // ymd.ok() refuses dates such as 30 February. A seconds value of 60 is refused too, so leap
  // seconds do not parse.
  if (!ymd.ok() || h > 23 || m > 59 || sec > 59) return std::nullopt;
  // Local time minus the offset gives UTC: 11:59 at +02:00 becomes 09:59.
  const std::int64_t secs = std::int64_t(sys_days{ymd}.time_since_epoch().count()) * 86400 + h * 3600 + m * 60 + sec -
                            offset;
  ParsedTime out;
  out.offset = seconds(offset);
  const std::int64_t zeroSecs = std::int64_t(sys_days{year{1} / 1 / 1}.time_since_epoch().count()) * 86400;
  // Must come before the range check, which would refuse year 1 and so turn a credential without
  // an expiry into an invalid one.
  if (secs == zeroSecs && nanos == 0) {
    out.zero = true;
    return out;
  }
  // The range a nanosecond count can hold (years 1678 to 2261).
  if (secs < -9'000'000'000LL || secs > 9'000'000'000LL) return std::nullopt;
  // The bound of 9,000,000,000 seconds gives at most 9.0e18 here, below the 64-bit limit of about
  // 9.22e18, so the product cannot overflow.
  out.at = sys_time<nanoseconds>(nanoseconds(secs * 1'000'000'000LL + nanos));
  return out;
}

Error credentialUnavailable() {
  return errors::New("credential unavailable; run vn auth login for this instance and account");
}

Error keyringUnavailable() { return errors::New("keyring storage unavailable"); }

}  // namespace

bool IsKeyringNotFound(const Error& err) { return errors::As<KeyringNotFoundError>(err) != nullptr; }

// A JSON string; invalid UTF-8 becomes U+FFFD rather than failing.
std::string jsonString(const std::string& s) {
  std::string out;
  data::AppendJSONString(out, s);
  return out;
}

// The time needs no escaping, since formatTime emits only digits and fixed punctuation; the tokens
// go through jsonString.
std::string EncodeCredential(const Credential& c) {
  std::string out = "{\"access_token\":" + jsonString(c.AccessToken);
  if (!c.RefreshToken.empty()) out += ",\"refresh_token\":" + jsonString(c.RefreshToken);
  if (c.ExpiresAt) out += ",\"expires_at\":\"" + formatTime(*c.ExpiresAt, c.ExpiresAtOffset) + "\"";
  return out + "}";
}

// Malformed text, a wrong field type or an unreadable expiry all give the same message, which does
// not quote the stored content. An absent or null field counts as unset.
Result<Credential> DecodeCredential(std::string_view text) {
  auto invalid = [] { return Fail(errors::New("invalid stored credential; run vn auth login")); };
  if (!text::ValidUTF8(text)) return invalid();
  auto j = data::ParseJSON(text);
  if (!j || !(j->IsObject() || j->IsNull())) return invalid();
  Credential c;
  // A JSON null decodes to an empty credential without an error; Load then refuses it for its
  // missing access token.
  if (j->IsNull()) return c;
  auto text_of = [&](const char* key, std::string& out) {
    const data::Value* v = j->Find(key);
    if (v == nullptr || v->IsNull()) return true;
    if (!v->IsString()) return false;
    out = v->GetString();
    return true;
  };
  if (!text_of("access_token", c.AccessToken) || !text_of("refresh_token", c.RefreshToken)) return invalid();
  if (const data::Value* v = j->Find("expires_at"); v != nullptr && !v->IsNull()) {
    if (!v->IsString()) return invalid();
    auto t = parseTime(v->GetString());
    if (!t) return invalid();
    if (!t->zero) {
      c.ExpiresAt = t->at;
      c.ExpiresAtOffset = t->offset;
    }
  }
  return c;
}

std::string Identity(std::string_view instance, std::string_view account) {
  std::string data(instance);
  // The NUL byte keeps the two parts apart: "ab" with "c" and "a" with "bc" would otherwise hash
  // alike.
  data += '\0';
  data += account;
  std::string out;
  for (auto b : Sha256(data)) out += fmt::format("{:02x}", b);
  return out;
}

std::string KeyringService(std::string_view instance) {
  if (instance.starts_with("https://")) instance.remove_prefix(8);
  return "vorna-cli:" + std::string(instance);
}

std::string Store::filename(const std::string& instance, const std::string& account) const {
  return Dir + "/credentials/" + Identity(instance, account) + ".json";
}

Result<std::string> Store::keyringGet(const std::string& instance, const std::string& account) const {
  const std::string service = KeyringService(instance);
  auto current = Keyring->Get(service, account);
  // Only a definite "not found" leads on to the legacy entry. Any other failure is returned, so a
  // keyring that does not answer is not mistaken for an empty one.
  if (current || !IsKeyringNotFound(current.error())) return current;
  const std::string legacyUser = Identity(instance, account);
  auto legacy = Keyring->Get(std::string(LegacyKeyringService), legacyUser);
  if (!legacy) return legacy;
  // Move the older entry to the current name; failures leave it where it is.
  auto again = Keyring->Get(service, account);
  if (!again && IsKeyringNotFound(again.error())) {
    // An Error is false on success, so the legacy entry is deleted only once the new one has been
    // stored.
    if (!Keyring->Set(service, account, *legacy)) (void)Keyring->Delete(std::string(LegacyKeyringService), legacyUser);
  }
  return legacy;
}

// Keeps "not found" apart from other failures: the first tells the user to log in, the second is
// wrapped as a storage problem with its cause.
Result<Credential> Store::Load(const std::string& instance, const std::string& account, const std::string& kind) const {
  if (Denied) return Fail(Denied);
  Result<std::string> bytes = Fail(Error());
  bool notFound = false;
  if (kind == "file") {
    auto read = settings::readFile(filename(instance, account));
    if (read) {
      bytes = std::move(*read);
    } else {
      notFound = read.error().notExist;
      bytes = Fail(read.error().err);
    }
  } else if (kind == "keyring") {
    if (!Keyring) return Fail(keyringUnavailable());
    bytes = keyringGet(instance, account);
    if (!bytes) notFound = IsKeyringNotFound(bytes.error());
  } else {
    bytes = Fail(errors::New("unsupported credential store"));
  }
  if (!bytes) {
    if (notFound) return Fail(credentialUnavailable());
    return Fail(errors::Wrap(bytes.error(), "credential storage unavailable"));
  }
  auto c = DecodeCredential(*bytes);
  if (!c) return c;
  if (c->AccessToken.empty()) return Fail(errors::New("stored credential has no access token"));
  return c;
}

Error Store::KeyringProblem() const {
  if (!Keyring) return keyringUnavailable();
  // A lookup of an entry nobody stores: a keyring that answers says it is
  // not there.
  auto probe = Keyring->Get("vorna-cli", "availability probe");
  // Finding an entry or being told there is none both prove that the keyring answers.
  if (probe || IsKeyringNotFound(probe.error())) return {};
  return probe.error();
}

// An empty access token is refused before anything is written, matching Load, which would not
// accept it.
Error Store::Save(const std::string& instance, const std::string& account, const std::string& kind,
                  const Credential& credential) const {
  if (credential.AccessToken.empty()) return errors::New("access token cannot be empty");
  const std::string json = EncodeCredential(credential);
  if (kind == "file") {
    // The directory has to exist before AtomicWrite can put a file in it.
    if (auto err = settings::MakePrivateDirs(Dir + "/credentials")) return err;
    return settings::AtomicWrite(filename(instance, account), json);
  }
  if (kind == "keyring") {
    if (!Keyring) return keyringUnavailable();
    if (auto err = Keyring->Set(KeyringService(instance), account, json))
      return errors::WithCause(
          fmt::format("secure credential storage unavailable; use --credential-store file only if you accept private "
                      "file storage: {}",
                      err.Message()),
          err);
    (void)Keyring->Delete(std::string(LegacyKeyringService), Identity(instance, account));
    return {};
  }
  return errors::New("unsupported credential store");
}

namespace {

// Temporaries of older versions were named ".vn-" and 16 hex digits, with
// nothing to tell whose credential they hold but their content.
void removeLegacyTemporaries(const std::string& dir, const std::string& token) {
  // Without a known token nothing could be matched, and an empty one would match files that decode
  // to an empty credential.
  if (token.empty()) return;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    // 4 characters of prefix and 16 hex digits make 20; the search starts at index 4 to skip the
    // prefix.
    if (name.size() != 20 || !name.starts_with(".vn-") ||
        name.find_first_not_of("0123456789abcdef", 4) != std::string_view::npos)
      continue;
    const std::string path = dir + "/" + std::string(name);
    auto bytes = settings::readFile(path);
    if (!bytes) continue;
    if (auto c = DecodeCredential(*bytes); c && c->AccessToken == token) ::unlink(path.c_str());
  }
  ::closedir(d);
}

}  // namespace

// A credential that is already gone counts as deleted, for both kinds, so the call can be
// repeated.
Error Store::Delete(const std::string& instance, const std::string& account, const std::string& kind) const {
  const std::string name = filename(instance, account);
  // A write that died may have left the credential in a temporary file.
  settings::RemoveTemporaries(name);
  if (kind == "file") {
    // The token must be read before the file is unlinked, because it is the only key to the legacy
    // temporaries. If the file is missing or does not decode, it stays empty and that cleanup is
    // skipped.
    std::string token;
    if (auto bytes = settings::readFile(name))
      if (auto c = DecodeCredential(*bytes)) token = c->AccessToken;
    if (::unlink(name.c_str()) != 0 && errno != ENOENT)
      return errors::Format("remove {}: {}", name, errors::ErrnoText(errno));
    removeLegacyTemporaries(Dir + "/credentials", token);
    return {};
  }
  if (kind == "keyring") {
    if (!Keyring) return keyringUnavailable();
    auto removeOne = [&](const std::string& service, const std::string& user) -> Error {
      Error err = Keyring->Delete(service, user);
      if (!err || IsKeyringNotFound(err)) return {};
      return errors::Wrap(err, "failed to remove credential from secure storage");
    };
    // Both names are removed, since a legacy entry left behind would be found and moved back by
    // the next keyringGet.
    if (auto err = removeOne(KeyringService(instance), account)) return err;
    return removeOne(std::string(LegacyKeyringService), Identity(instance, account));
  }
  return errors::Format("unsupported credential store {}", text::Quote(kind));
}

}  // namespace vn::auth
