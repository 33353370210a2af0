#include "internal/terminal/prompt/drafts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "internal/platform/text/text.h"

namespace vn::terminal {

namespace {

// What a kept path holds now.
enum class draftFile { holdsText, blank, notTheDraft };

// A path that no longer holds a file IsOwnDraft takes (removed, or
// replaced by a link or a directory) holds no draft; an unreadable one
// counts as holding something, so that its path is still named.
draftFile draftFileState(const std::string& path, std::optional<FileID> made) {
  int fd = OpenOwnDraft(path, made);
  if (fd < 0) {
    struct stat sb {};
    bool own = ::lstat(path.c_str(), &sb) == 0 && IsOwnDraft(sb, made);
    return own ? draftFile::holdsText : draftFile::notTheDraft;
  }
  char buf[4096];
  draftFile state = draftFile::blank;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) state = draftFile::holdsText;
    if (n <= 0) break;
    if (!text::TrimSpace(std::string_view(buf, static_cast<std::size_t>(n))).empty()) {
      state = draftFile::holdsText;
      break;
    }
  }
  ::close(fd);
  return state;
}

// Makes each missing directory of `dir` private to the user.
bool makePrivateDir(const std::string& dir) {
  if (dir.empty()) return false;
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat sb {};
  return ::stat(dir.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

}  // namespace

vn::Result<std::string> DraftRecord::create(const std::string& pattern, const std::string& t) {
  auto saved = SaveDraft(Directory, pattern, t);
  if (!saved && !Fallback.empty() && makePrivateDir(Fallback)) {
    auto second = SaveDraft(Fallback, pattern, t);
    if (second) saved = second;
  }
  if (!saved) return saved;
  std::lock_guard<std::mutex> l(mu_);
  drafts_.push_back(std::make_shared<Draft>(Draft{*saved, t}));
  made(*saved);
  return saved;
}

void DraftRecord::made(const std::string& path) {
  if (auto id = FileIdentity(path)) {
    made_[path] = *id;
  } else {
    made_.erase(path);
  }
}

void DraftRecord::keep(std::shared_ptr<Draft>& slot, const std::string& t) {
  if (!slot) {
    if (text::TrimSpace(t).empty()) return;
    slot = std::make_shared<Draft>();
    std::lock_guard<std::mutex> l(mu_);
    drafts_.push_back(slot);
  } else if (slot->Body == t && (!slot->Path.empty() || text::TrimSpace(t).empty())) {
    return;
  }
  std::string old;
  {
    std::lock_guard<std::mutex> l(mu_);
    old = slot->Path;
    slot->Body = t;
  }
  auto saved = SaveDraft(Directory, "vn-draft-*.md", t);
  if (!saved && !Fallback.empty() && makePrivateDir(Fallback)) saved = SaveDraft(Fallback, "vn-draft-*.md", t);
  std::lock_guard<std::mutex> l(mu_);
  if (!saved) {
    // The older text on disk is not the one to show: only the text is kept.
    if (!old.empty()) ::unlink(old.c_str());
    slot->Path.clear();
    return;
  }
  // The new text replaces the old in one step, under the path already kept.
  if (!old.empty() && ::rename(saved->c_str(), old.c_str()) == 0) {
    made(old);
    return;
  }
  if (!old.empty()) ::unlink(old.c_str());
  slot->Path = *saved;
  made(*saved);
}

Draft DraftRecord::keep(const std::string& t) {
  std::shared_ptr<Draft> slot;
  keep(slot, t);
  if (!slot) return Draft{};
  std::lock_guard<std::mutex> l(mu_);
  return *slot;
}

Draft DraftRecord::adopt(const Draft& d) {
  if (d.Path.empty()) return keep(d.Body);
  std::lock_guard<std::mutex> l(mu_);
  for (const auto& kept : drafts_) {
    if (kept->Path != d.Path) continue;
    // The text last read from the file, should the file be lost later.
    kept->Body = d.Body;
    return d;
  }
  drafts_.push_back(std::make_shared<Draft>(d));
  return d;
}

void DraftRecord::forget(const std::string& path) {
  std::lock_guard<std::mutex> l(mu_);
  std::erase_if(drafts_, [&](const auto& d) { return d->Path == path; });
  made_.erase(path);
}

void DraftRecord::retain(const std::string& path) {
  std::lock_guard<std::mutex> l(mu_);
  retained_.push_back(path);
}

vn::Error DraftRecord::settle(vn::Error err) {
  std::vector<std::shared_ptr<Draft>> all;
  std::map<std::string, FileID> made;
  std::vector<std::string> retained;
  {
    std::lock_guard<std::mutex> l(mu_);
    all.swap(drafts_);
    made.swap(made_);
    retained.swap(retained_);
  }
  auto isRetained = [&](const std::string& path) {
    return std::find(retained.begin(), retained.end(), path) != retained.end();
  };
  auto madeAt = [&](const std::string& path) -> std::optional<FileID> {
    auto it = made.find(path);
    if (it == made.end()) return std::nullopt;
    return it->second;
  };
  std::vector<std::string> paths, unsaved;
  // Texts whose file is gone or was replaced, to be kept anew.
  std::vector<std::string> lost;
  for (const auto& d : all) {
    if (!d->Path.empty() && err) {
      auto state = draftFileState(d->Path, madeAt(d->Path));
      if (state == draftFile::notTheDraft) {
        if (!text::TrimSpace(d->Body).empty()) lost.push_back(d->Body);
        continue;
      }
      if (state == draftFile::blank && !isRetained(d->Path)) {
        ::unlink(d->Path.c_str());
        continue;
      }
      paths.push_back(d->Path);
      continue;
    }
    if (d->Path.empty()) {
      // Several holders of one typed text (the form's field and the
      // command's copy) show it once.
      if (err && !text::TrimSpace(d->Body).empty() &&
          std::find(unsaved.begin(), unsaved.end(), d->Body) == unsaved.end())
        unsaved.push_back(d->Body);
      continue;
    }
    if (isRetained(d->Path) || ::unlink(d->Path.c_str()) == 0 || errno == ENOENT) continue;
    paths.push_back(d->Path);
  }
  // vn's own copy of a lost text, unless a kept file holds it already.
  for (const auto& body : lost) {
    bool held = std::any_of(all.begin(), all.end(), [&](const auto& d) {
      return d->Body == body && std::find(paths.begin(), paths.end(), d->Path) != paths.end();
    });
    if (held || std::find(unsaved.begin(), unsaved.end(), body) != unsaved.end()) continue;
    auto saved = SaveDraft(Directory, "vn-draft-*.md", body);
    if (!saved && !Fallback.empty() && makePrivateDir(Fallback)) saved = SaveDraft(Fallback, "vn-draft-*.md", body);
    if (saved) {
      paths.push_back(*saved);
    } else {
      unsaved.push_back(body);
    }
  }
  if (!err) {
    if (paths.empty()) return vn::Error();
    // The failure names the files as every other draft is named, so that
    // the JSON report carries them too.
    auto left = errors::New(paths.size() == 1 ? "operation completed, but its draft could not be removed"
                                              : "operation completed, but its drafts could not be removed");
    return vn::Error::Make<draftError>(left, std::move(paths));
  }
  if (paths.empty() && unsaved.empty()) return err;
  return vn::Error::Make<draftError>(err, std::move(paths), std::move(unsaved));
}

std::vector<std::string> DraftPaths(const vn::Error& err) {
  if (const auto* d = errors::As<draftError>(err)) return d->paths();
  return {};
}

std::string DraftPath(const vn::Error& err) {
  auto paths = DraftPaths(err);
  return paths.empty() ? std::string() : paths.front();
}

std::vector<std::string> UnsavedDrafts(const vn::Error& err) {
  if (const auto* d = errors::As<draftError>(err)) return d->unsaved();
  return {};
}

}  // namespace vn::terminal
