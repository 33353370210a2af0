#include "internal/git/outside_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "internal/platform/text/text.h"

namespace vn::git {

namespace {

// A configuration file larger than this is left to git.
constexpr std::size_t outsideConfigLimit = 1 << 20;

// The last entry of `name` in `env`; nullopt when there is none.
std::optional<std::string> outsideEnv(const std::vector<std::string>& env, std::string_view name) {
  std::optional<std::string> value;
  for (const auto& e : env) {
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=') {
      value = e.substr(name.size() + 1);
    }
  }
  return value;
}

// Git's reading of a boolean from the environment; nullopt for a value git
// would refuse.
std::optional<bool> outsideBool(const std::optional<std::string>& v) {
  if (!v || v->empty()) return false;
  const std::string l = text::ToLower(*v);
  if (l == "true" || l == "yes" || l == "on" || l == "1") return true;
  if (l == "false" || l == "no" || l == "off" || l == "0") return false;
  return std::nullopt;
}

// The system file of the git on the search path: known for a git installed
// in /usr, whose system configuration is /etc/gitconfig.
std::optional<std::string> outsideSystemFile(const std::vector<std::string>& env) {
  const auto path = outsideEnv(env, "PATH");
  if (!path) return std::nullopt;
  for (const auto& dir : text::Split(*path, ":")) {
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/git";
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(candidate.c_str(), X_OK) != 0) continue;
    char real[PATH_MAX];
    if (::realpath(candidate.c_str(), real) == nullptr) return std::nullopt;
    if (std::string_view(real) == "/usr/bin/git") return std::string("/etc/gitconfig");
    return std::nullopt;
  }
  return std::nullopt;
}

// The text of a file; an empty text when it does not exist, nullopt when
// it cannot be read whole.
std::optional<std::string> outsideFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::string();
    return std::nullopt;
  }
  std::optional<std::string> text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
    std::string out;
    char buf[16384];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || out.size() + static_cast<std::size_t>(n) > outsideConfigLimit) break;
      if (n == 0) {
        text = std::move(out);
        break;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return text;
}

bool outsideKeyChar(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}
bool outsideSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
int outsideLower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// Reads a configuration file as git does, handing each key (section and
// key in lower case, a subsection as written) and its value to `take`;
// false where git would refuse the file or an include would make it read
// another.
class outsideParser {
 public:
  explicit outsideParser(std::string_view s) : s_(s) {
    if (s_.starts_with("\xef\xbb\xbf")) s_.remove_prefix(3);
  }

  template <typename Take>
  bool parse(Take take) {
    std::string section;
    bool comment = false;
    for (;;) {
      const int c = next();
      if (c == '\n') {
        if (eof_) return true;
        comment = false;
        continue;
      }
      if (comment || outsideSpace(c)) continue;
      if (c == '#' || c == ';') {
        comment = true;
        continue;
      }
      if (c == '[') {
        if (!header(section)) return false;
        continue;
      }
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
      std::string key = section.empty() ? std::string() : section + ".";
      key += static_cast<char>(outsideLower(c));
      std::optional<std::string> value;
      if (!entry(key, value)) return false;
      const std::string_view base = std::string_view(key).substr(0, key.find('.'));
      if (base == "include" || base == "includeif") return false;
      if (value) take(key, *value);
    }
  }

 private:
  // The next byte, a line feed at the end; CR LF reads as LF.
  int next() {
    if (at_ >= s_.size()) {
      eof_ = true;
      return '\n';
    }
    const int c = static_cast<unsigned char>(s_[at_++]);
    if (c == '\r' && at_ < s_.size() && s_[at_] == '\n') {
      ++at_;
      return '\n';
    }
    return c;
  }

  bool header(std::string& section) {
    section.clear();
    for (;;) {
      int c = next();
      if (eof_) return false;
      if (c == ']') return !section.empty();
      if (outsideSpace(c)) {
        do {
          if (c == '\n') return false;
          c = next();
        } while (outsideSpace(c));
        if (c != '"') return false;
        section += '.';
        for (;;) {
          c = next();
          if (c == '\n') return false;
          if (c == '"') break;
          if (c == '\\') {
            c = next();
            if (c == '\n') return false;
          }
          section += static_cast<char>(c);
        }
        return next() == ']';
      }
      if (!outsideKeyChar(c) && c != '.') return false;
      section += static_cast<char>(outsideLower(c));
    }
  }

  // The rest of a key and its value; no value for a key without "=".
  bool entry(std::string& key, std::optional<std::string>& value) {
    int c;
    for (;;) {
      c = next();
      if (eof_ || !outsideKeyChar(c)) break;
      key += static_cast<char>(outsideLower(c));
    }
    while (c == ' ' || c == '\t') c = next();
    if (c == '\n') return true;
    if (c != '=') return false;
    std::string v;
    bool quote = false, comment = false;
    std::size_t space = 0;
    for (;;) {
      c = next();
      if (c == '\n') {
        if (quote) return false;
        value = std::move(v);
        return true;
      }
      if (comment) continue;
      if (outsideSpace(c) && !quote) {
        if (!v.empty()) ++space;
        continue;
      }
      if (!quote && (c == ';' || c == '#')) {
        comment = true;
        continue;
      }
      v.append(space, ' ');
      space = 0;
      if (c == '\\') {
        c = next();
        switch (c) {
          case '\n':
            if (eof_) return false;
            continue;
          case 't': c = '\t'; break;
          case 'b': c = '\b'; break;
          case 'n': c = '\n'; break;
          case '\\':
          case '"': break;
          default: return false;
        }
        v += static_cast<char>(c);
        continue;
      }
      if (c == '"') {
        quote = !quote;
        continue;
      }
      v += static_cast<char>(c);
    }
  }

  std::string_view s_;
  std::size_t at_ = 0;
  bool eof_ = false;
};

}  // namespace

std::optional<SSHConfig> outsideSSHConfig(const std::vector<std::string>& env, const Args& config) {
  // Configuration given in the environment is git's to read.
  if (outsideEnv(env, "GIT_CONFIG_PARAMETERS") || outsideEnv(env, "GIT_CONFIG_COUNT")) return std::nullopt;
  std::vector<std::string> files;
  const auto nosystem = outsideBool(outsideEnv(env, "GIT_CONFIG_NOSYSTEM"));
  if (!nosystem) return std::nullopt;
  if (!*nosystem) {
    auto system = outsideEnv(env, "GIT_CONFIG_SYSTEM");
    if (!system) system = outsideSystemFile(env);
    if (!system) return std::nullopt;
    files.push_back(*system);
  }
  if (auto global = outsideEnv(env, "GIT_CONFIG_GLOBAL")) {
    files.push_back(*global);
  } else {
    const auto home = outsideEnv(env, "HOME");
    const auto xdg = outsideEnv(env, "XDG_CONFIG_HOME");
    if (xdg && !xdg->empty()) files.push_back(*xdg + "/git/config");
    else if (home) files.push_back(*home + "/.config/git/config");
    if (home) files.push_back(*home + "/.gitconfig");
  }

  SSHConfig out;
  const auto take = [&out](const std::string& key, const std::string& value) {
    if (key == "core.sshcommand") out.command = std::string(text::TrimSpace(value));
    if (key == "ssh.variant") out.variant = std::string(text::TrimSpace(value));
  };
  for (const auto& path : files) {
    if (path.empty()) continue;
    const auto textOf = outsideFile(path);
    if (!textOf || !outsideParser(*textOf).parse(take)) return std::nullopt;
  }
  // The pairs of the command line come last and win.
  for (std::size_t i = 0; i + 1 < config.size() && config[i] == "-c"; i += 2) {
    const std::string& pair = config[i + 1];
    const auto eq = pair.find('=');
    const auto key = configKey(std::string_view(pair).substr(0, eq));
    if (!key) return std::nullopt;
    const std::string_view base = std::string_view(*key).substr(0, key->find('.'));
    if (base == "include" || base == "includeif") return std::nullopt;
    if (eq != std::string::npos) take(*key, pair.substr(eq + 1));
  }
  return out;
}

}  // namespace vn::git
