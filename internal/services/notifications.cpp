/*
 * Lists, reads, marks and watches notification threads, across repositories or, when Repository is
 * set, within that one. SDK threads pass through notificationFrom on their way out. Watch runs
 * poll in a loop, and poll reads pages through List and compares them with the snapshot of the
 * previous successful cycle. The snapshot and the newest update time live only in the running
 * Watch call, so a new call starts by reporting what is there.
 */
#include "internal/services/notifications.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "internal/platform/text/text.h"
#include "internal/services/convert.h"
#include "internal/services/errors.h"
#include "internal/services/poll.h"
#include "internal/services/sdk.h"

namespace vn::services {
namespace {

// A watch cycle reads at most this many pages.
constexpr std::int64_t watchPageBound = 100;

using Snapshot = std::map<std::int64_t, Notification>;

// An absent number equals 0 and an absent update time equals an empty one, so these differences do
// not count as a change.
bool same(const Notification& a, const Notification& b) {
  return a.ID == b.ID && a.Repository == b.Repository && a.Title == b.Title && a.URL == b.URL && a.Type == b.Type &&
         a.State == b.State && a.Unread == b.Unread && a.Pinned == b.Pinned &&
         a.LatestCommentURL == b.LatestCommentURL && a.Number.value_or(0) == b.Number.value_or(0) &&
         a.UpdatedAt.value_or("") == b.UpdatedAt.value_or("");
}

data::Time updatedAt(const Notification& n) { return n.UpdatedAt ? data::ParseTime(*n.UpdatedAt) : data::Time{}; }

bool before(const data::Time& a, const data::Time& b) {
  // A zero time stands for unknown and sorts ahead of every real one; two zero times are not
  // before each other.
  if (a.IsZero()) return !b.IsZero();
  return !b.IsZero() && a.Before(b);
}

std::vector<Notification> converted(const std::vector<sdk::NotificationThread>& threads) {
  std::vector<Notification> out;
  out.reserve(threads.size());
  for (const auto& t : threads) {
    out.push_back(notificationFrom(t));
  }
  return out;
}

struct polled {
  // changed is what to report, in the order read; snapshot replaces the old one as a whole.
  std::vector<Notification> changed;
  Snapshot snapshot;
};

// Reads the first page to its end, since updated threads may be mixed with unchanged ones there,
// and goes on to the next page only while everything read so far is new or changed. The first
// cycle stops after one page, having nothing to compare with.
Result<polled> poll(const Ctx& ctx, const Notifications& svc, const Snapshot& old, const data::Time& newest,
                    const NotificationOptions& opt, bool primed) {
  polled out;
  const std::int64_t start = opt.Page;
  for (std::int64_t page = start; page < start + watchPageBound; ++page) {
    NotificationOptions o = opt;
    o.Page = page;
    auto got = svc.List(ctx, o);
    if (!got) return Fail(got.error());
    bool whole = true;
    for (auto& n : got->Items) {
      auto seen = old.find(n.ID);
      const bool fresh = seen == old.end() || !same(seen->second, n);
      // On later pages the first unchanged or older thread ends the search; one updated exactly at
      // newest still counts, as the comparison is strict.
      if (page != start && (!fresh || before(updatedAt(n), newest))) {
        whole = false;
        break;
      }
      if (!fresh) whole = false;
      // The copy must come before the next line, which moves n away.
      if (fresh) out.changed.push_back(n);
      out.snapshot[n.ID] = std::move(n);
    }
    if (!primed || !whole || !got->More || entriesOf(*got) == 0) break;
  }
  return out;
}

}  // namespace

Notification notificationFrom(const sdk::NotificationThread& t) {
  Notification n;
  n.ID = t.ID;
  if (t.Repository) n.Repository = t.Repository->FullName;
  if (t.Subject) {
    const auto& s = *t.Subject;
    if (s.Type == "Issue" || s.Type == "Pull") {
      // 0 means the URL gave no number, so Number stays absent instead of holding 0.
      if (std::int64_t number = lastPathNumber(s.URL); number != 0) n.Number = number;
    }
    n.Title = s.Title;
    n.URL = s.HTMLURL;
    // Lowered only in the result: "Pull" becomes "pull", while the test above needs the SDK's own
    // spelling.
    n.Type = text::ToLower(s.Type);
    n.State = s.State;
    n.LatestCommentURL = s.LatestCommentURL;
  }
  n.Unread = t.Unread;
  n.Pinned = t.Pinned;
  n.UpdatedAt = timestamp(t.UpdatedAt);
  return n;
}

sdk::ListNotificationOptions NotificationOptions::sdk() const {
  sdk::ListNotificationOptions o;
  o.List = listOptions(Limit, Page);
  o.Since = Since.value_or(data::Time{});
  o.Before = Before.value_or(data::Time{});
  o.Status.assign(Statuses.begin(), Statuses.end());
  o.SubjectTypes.assign(Types.begin(), Types.end());
  return o;
}

std::string ElsewhereError::Message() const {
  return fmt::format("notification {} belongs to {}, not selected repository {}", ID, Repository, Selected);
}

Error Notifications::classified(const Error& err, std::int64_t id) const {
  return Classify(err, "notification", std::to_string(id), "");
}

Result<services::Page<Notification>> Notifications::List(const Ctx& ctx, const NotificationOptions& opt) const {
  // instancePage decides size and page, so both override those in opt; the other filters pass
  // unchanged.
  PageFetch<Notification> fetch = [&](std::int64_t size, std::int64_t page) -> Result<FetchedPage<Notification>> {
    NotificationOptions o = opt;
    o.Limit = size;
    o.Page = page;
    const auto query = o.sdk();
    sdk::Answer<std::vector<sdk::NotificationThread>> a;
    if (Repository.empty()) {
      a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Notifications.List(c, query); });
    } else {
      auto parts = splitRepository(Repository);
      if (!parts) return Fail(parts.error());
      a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
        return api.Notifications.ListByRepo(c, parts->first, parts->second, query);
      });
      if (a.Err) a.Err = Classify(a.Err, "repository", Repository, "");
    }
    if (a.Err) return Fail(a.Err);
    FetchedPage<Notification> out;
    out.Items = converted(a.Value);
    if (a.Resp) out.Nulls = a.Resp->Nulls;
    if (a.Resp && a.Resp->HTTP) out.Header = a.Resp->HTTP->header;
    return out;
  };
  return instancePage<Notification>(ctx, Client, opt.Limit, opt.Page, fetch);
}

Result<Notification> Notifications::View(const Ctx& ctx, std::int64_t id) const {
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Notifications.GetByID(c, id); });
  if (a.Err) return Fail(classified(a.Err, id));
  Notification n = notificationFrom(a.Value);
  // The request takes just an ID, so the repository can be checked only after the thread is read;
  // case is ignored.
  if (!Repository.empty() && !text::EqualFold(n.Repository, Repository)) {
    return Fail(Error(std::make_shared<ElsewhereError>(id, n.Repository, Repository)));
  }
  return n;
}

Result<std::pair<Comment, bool>> Notifications::LatestComment(const Ctx& ctx, const Notification& n) const {
  const std::int64_t id = lastPathNumber(n.LatestCommentURL);
  // No usable comment link is a normal result, reported by false and without a request.
  if (id == 0 || n.Repository.empty()) return std::pair<Comment, bool>{Comment{}, false};
  auto c = Comments{Client, n.Repository}.View(ctx, id);
  if (!c) return Fail(c.error());
  return std::pair<Comment, bool>{std::move(*c), true};
}

Result<Notification> Notifications::Mark(const Ctx& ctx, std::int64_t id, const std::string& to) const {
  if (!Repository.empty()) {
    // A thread of another repository is refused here, before the change; with no repository
    // selected the extra read is saved.
    if (auto v = View(ctx, id); !v) return Fail(v.error());
  }
  auto a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Notifications.MarkReadByID(c, id, to); });
  if (a.Err) return Fail(classified(a.Err, id));
  return notificationFrom(a.Value);
}

Result<std::vector<Notification>> Notifications::MarkAll(const Ctx& ctx, const std::string& to,
                                                         const std::vector<std::string>& statuses,
                                                         const data::Time& lastRead) const {
  sdk::MarkNotificationOptions o;
  o.LastReadAt = lastRead;
  o.Status.assign(statuses.begin(), statuses.end());
  o.ToStatus = to;
  sdk::Answer<std::vector<sdk::NotificationThread>> a;
  if (Repository.empty()) {
    a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) { return api.Notifications.MarkRead(c, o); });
  } else {
    auto parts = splitRepository(Repository);
    if (!parts) return Fail(parts.error());
    a = call(ctx, Client, [&](const Ctx& c, sdk::Client& api) {
      return api.Notifications.MarkReadByRepo(c, parts->first, parts->second, o);
    });
    if (a.Err) a.Err = Classify(a.Err, "repository", Repository, "");
  }
  if (a.Err) return Fail(a.Err);
  return converted(a.Value);
}

// Returns only with an error: a bad interval, a poll failure that retry gives up on, a failing
// emit or an interrupted wait. After a failure worth retrying the snapshot is kept, so the next
// good poll still compares with the last state seen.
Error Notifications::Watch(const Ctx& ctx, Clock::duration interval, const NotificationBatch& emit,
                           const NotificationOptions& opt) const {
  if (interval <= Clock::duration::zero()) return errors::New("notification polling interval must be positive");
  Snapshot snapshot;
  data::Time newest;
  outage down;
  bool primed = false;
  for (;;) {
    auto got = poll(ctx, *this, snapshot, newest, opt, primed);
    if (!got) {
      if (!down.retry(ctx.ctx(), got.error())) return got.error();
    } else {
      down.retry(ctx.ctx(), {});
      down.failingSince.reset();
      snapshot = std::move(got->snapshot);
      // Raised only between polls, so all pages of one poll are held against the same time; it
      // never falls back when the newest thread leaves the snapshot.
      for (const auto& [id, n] : snapshot) {
        if (before(newest, updatedAt(n))) newest = updatedAt(n);
      }
      if (!got->changed.empty()) {
        if (Error err = emit(got->changed)) return err;
      }
    }
    if (Error err = sleepCtx(ctx.ctx(), interval)) return err;
    primed = true;
  }
}

}  // namespace vn::services
