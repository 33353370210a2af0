// The daily check for a newer release of vn and the notice after a command.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/app/frame/update_notice.h"
#include "internal/app/frame/app.h"
#include "internal/app/frame/dependencies.h"
#include "internal/version/installation.h"
#include "internal/platform/confined/root.h"
#include "internal/platform/data/encode.h"
#include "internal/platform/data/value.h"
#include "internal/platform/text/text.h"
#include "internal/services/releases.h"
#include "internal/settings/files.h"
#include "internal/terminal/safe_writer.h"
#include "internal/version/order.h"
#include "internal/version/version.h"

namespace vn::app {

namespace {

// One length serves three waits: between two lookups, between two notices, and from a release's
// publication until Homebrew users hear of it.
constexpr auto interval = std::chrono::hours(24);
const char* const stateFile = "update-check.json";

data::Time timeFrom(SystemTime t) {
  return data::Time::From(std::chrono::time_point_cast<std::chrono::nanoseconds>(t));
}
SystemTime instantOf(const data::Time& t) {
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(t.At().time_since_epoch()));
}
// Whether `since` lies at least a day before `now`; the zero time always does.
bool dayPassed(const data::Time& since, SystemTime now) { return since.IsZero() || now - instantOf(since) >= interval; }

std::string noticeLine(version::InstallKind kind) {
  switch (kind) {
    case version::InstallKind::Script: return "To upgrade, run: vn upgrade";
    case version::InstallKind::Homebrew: return "To upgrade, run: brew upgrade vorna-cli";
    case version::InstallKind::SystemPackage: return "Upgrade it with your package manager.";
    case version::InstallKind::Nix: return "Upgrade it with Nix.";
    case version::InstallKind::Toolchain:
      return std::string("This build cannot upgrade itself; install a release from ") + version::InstallationPage;
    case version::InstallKind::Source: break;
  }
  return "";
}

// The one result the background lookup hands over.
struct updateQueue {
  // Guards `result`, which the lookup thread writes at most once and the after-command function
  // reads. Both hold the queue through a shared_ptr, so it lives until the later of them is gone.
  std::mutex mu;
  std::optional<updateState> result;
};

}  // namespace

// checked_at is always written; the other members are left out when empty or zero, and
// decodeUpdateState reads a missing string member back as empty.
std::string encodeUpdateState(const updateState& s) {
  std::string out = "{";
  auto member = [&](std::string_view key, const std::string& value) {
    if (out.size() > 1) out += ",";
    data::AppendJSONString(out, key);
    out += ":";
    data::AppendJSONString(out, value);
  };
  member("checked_at", data::FormatTime(s.CheckedAt, data::RFC3339Nano));
  if (!s.Latest.empty()) member("latest", s.Latest);
  if (!s.URL.empty()) member("url", s.URL);
  if (!s.Published.IsZero()) member("published_at", data::FormatTime(s.Published, data::RFC3339Nano));
  if (!s.NotifiedAt.IsZero()) member("notified_at", data::FormatTime(s.NotifiedAt, data::RFC3339Nano));
  return out + "}";
}

// Has no error path: text that is not a JSON object gives the empty state, and a member that is
// missing or not a string reads as an empty string.
updateState decodeUpdateState(std::string_view text) {
  updateState s;
  auto v = data::ParseJSON(text);
  if (!v || !v->IsObject()) return s;
  auto str = [&](std::string_view key) -> std::string {
    const auto* m = v->Find(key);
    return m && m->IsString() ? m->GetString() : std::string();
  };
  s.CheckedAt = data::ParseTime(str("checked_at"));
  s.Latest = str("latest");
  s.URL = str("url");
  s.Published = data::ParseTime(str("published_at"));
  s.NotifiedAt = data::ParseTime(str("notified_at"));
  return s;
}

Error saveUpdateState(const std::string& dataDir, const updateState& s) {
  auto root = platform::confined::Root::Make(dataDir, 0700);
  if (!root) return errors::New("create " + dataDir);
  const std::string path = dataDir + "/" + stateFile;
  auto file = root->Begin(stateFile, "state", 0600);
  if (!file) return errors::New("write " + path);
  auto text = encodeUpdateState(s);
  // A short write counts as a failure, and the || below then skips Commit, so a cut-off text is
  // never committed. Commit runs under the background context, which the cancelling of the lookup
  // does not reach.
  const bool ok = ::write(file->Fd(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (!ok || file->Commit(true, Context::Background())) return errors::New("write " + path);
  return Error();
}

// Both output streams must be terminals, so a run in a pipe or script gets neither lookup nor
// notice. The installation is searched for last, once no cheaper check has ruled the run out.
std::pair<version::Installation, bool> notifiesUpdates(const Dependencies& deps, const std::vector<std::string>& args) {
  if (!deps.Getenv || !deps.Client || deps.DataDir.empty()) return {{}, false};
  if (!deps.Streams.OutTTY || !deps.Streams.ErrTTY) return {{}, false};
  // Any nonempty value counts, so CI=false silences the notice as well.
  for (const char* name : {"VORNA_CLI_NO_UPDATE_NOTIFIER", "VORNA_CLI_EXTENSION", "CI", "BUILD_NUMBER", "RUN_ID"}) {
    if (!deps.Getenv(name).empty()) return {{}, false};
  }
  for (const auto& a : args) {
    if (a == "__complete" || a == "__completeNoDesc") return {{}, false};
  }
  if (!deps.Executable) return {{}, false};
  auto in = version::FindInstallation(deps.Executable());
  if (!in || in->Kind == version::InstallKind::Source) return {{}, false};
  return {*in, true};
}

Result<updateState> latestRelease(const Context& ctx, const clientFactory& client, SystemTime now) {
  auto c = client(version::ReleaseInstanceURL, "", false).WithResponseTimeout(std::chrono::seconds(10));
  services::Releases releases{c, version::ReleaseRepository};
  auto r = releases.Latest(ctx);
  // A failed call produces no state, so the old CheckedAt stays on disk and the next run may try
  // again without waiting a day.
  if (!r) return Fail(r.error());
  updateState s;
  s.CheckedAt = timeFrom(now);
  s.Latest = r->Tag;
  if (text::HasPrefix(s.Latest, "v")) s.Latest.erase(0, 1);
  s.URL = r->URL;
  // Without a publication date Published stays zero, which dayPassed treats as long ago, so the
  // Homebrew wait does not apply.
  if (r->PublishedAt) s.Published = data::ParseTime(*r->PublishedAt);
  return s;
}

// A false result leaves NotifiedAt alone, so a notice held back now is still due on a later run.
// True means the text was handed to ErrOut, even if that write failed.
bool notifyUpdate(application& app, cli::Command* cmd, const version::Installation& in, const updateState& s) {
  auto now = app.deps.Now ? app.deps.Now() : std::chrono::system_clock::now();
  if (!version::isRelease(s.Latest)) return false;
  const std::string current = version::Current();
  if (!version::Older(current, s.Latest)) return false;
  if (!dayPassed(s.NotifiedAt, now)) return false;
  if (!cmd) return false;
  // Matches `upgrade` directly below the root, whose own parent is null; a deeper command of the
  // same name still gets the notice.
  if (cmd->Name() == "upgrade" && cmd->Parent() && !cmd->Parent()->Parent()) return false;
  if (in.Kind == version::InstallKind::Homebrew && !dayPassed(s.Published, now)) return false;
  auto& err = app.deps.Streams.ErrOut;
  if (!err) return false;
  const bool color = app.errColorEnabled();
  auto yellow = [&](const std::string& t) { return color ? "\x1b[33m" + t + "\x1b[0m" : t; };
  std::string out = fmt::format("\n{} {} → {}\n", yellow("A new release of vn is available:"), current,
                                terminal::SafeLine(s.Latest));
  out += noticeLine(in.Kind) + "\n";
  if (!s.URL.empty()) {
    // Passed through SafeLine before colouring, so the escape codes added here do not go through
    // it.
    auto line = terminal::SafeLine(s.URL);
    out += (line.empty() ? line : yellow(line)) + "\n";
  }
  (void)err->Write(out);
  return true;
}

afterCommandFunc checkForUpdate(application& app, const Context& ctx, const std::vector<std::string>& args,
                                clientFactory client) {
  auto [in, allowed] = notifiesUpdates(app.deps, args);
  if (!allowed) return [](cli::Command*, bool) {};
  const std::string dir = app.deps.DataDir;
  updateState state;
  // A state that cannot be read, too large ones included, is no state: the
  // next save replaces it.
  if (auto text = settings::readFile(dir + "/" + stateFile)) state = decodeUpdateState(*text);
  auto [derived, cancel] = WithCancel(ctx);
  auto queue = std::make_shared<updateQueue>();
  // Copied out of the application because the detached thread calls it, possibly after the
  // application is gone.
  auto clock = app.deps.Now ? app.deps.Now : [] { return std::chrono::system_clock::now(); };
  if (client && dayPassed(state.CheckedAt, clock())) {
    // The process does not wait for the lookup: the thread owns copies only.
    std::thread([derived, client = std::move(client), clock, notified = state.NotifiedAt, queue] {
      auto latest = latestRelease(derived, client, clock());
      if (!latest || derived.Done()) return;
      // The fresh state knows nothing of earlier notices; without this the notice could appear
      // again within the same day.
      latest->NotifiedAt = notified;
      std::lock_guard lock(queue->mu);
      queue->result = std::move(*latest);
    }).detach();
  }
  // `app` is held by reference, so the returned function has to run while the application still
  // exists.
  return [&app, cancel, state, queue, in, dir, clock](cli::Command* cmd, bool succeeded) mutable {
    cancel();
    bool taken = false;
    {
      // Cancelling does not stop the thread at once: a lookup already past its Done() check may be
      // storing its result right now.
      std::lock_guard lock(queue->mu);
      if (queue->result) {
        state = *queue->result;
        taken = true;
      }
    }
    // If the lookup has not finished, `state` is still the one read from disk, so a release found
    // on an earlier run can be announced. A failed command gets no notice, but a result that was
    // taken is saved all the same.
    bool notified = succeeded && notifyUpdate(app, cmd, in, state);
    if (notified) state.NotifiedAt = timeFrom(clock());
    if (taken || notified) (void)saveUpdateState(dir, state);
  };
}

}  // namespace vn::app
