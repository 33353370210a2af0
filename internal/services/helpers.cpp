/*
 * Runs tasks in parallel and works out from response headers how a paged listing goes on.
 * concurrently spreads tasks over the calling thread and extra workers, limited by places that the
 * whole process shares; loadTogether and loadFirstError build on it and differ in how they report
 * errors. The paging half reads the Link and X-Total-Count headers into hints, from which
 * lastServerPage decides whether to stop. pageSizesOf asks an instance for its page limits and
 * keeps the answer in a cache guarded by sizesMu.
 */
#include "internal/services/helpers.h"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "internal/platform/text/text.h"
#include "internal/platform/urls/urls.h"
#include "internal/services/client_key.h"
#include "internal/services/sdk.h"
#include "internal/transport/link.h"

namespace vn::services {

Error listingExceeded() {
  static const Error e = errors::Format("listing exceeded {} pages", maxListPages);
  return e;
}

Error nonPositivePage() {
  static const Error e = errors::New("limit and page must be positive");
  return e;
}

// Parallel calls ------------------------------------------------------------

namespace {

// A limit for the process, not for one call: calls of concurrently that run at the same time share
// these eight.
constexpr int kPlaces = 8;

// The process-wide places of parallel tasks.
struct Places {
  std::mutex mu;
  std::condition_variable cv;
  // Guarded by mu. It stays between 0 and kPlaces only if each place taken is given back exactly
  // once.
  int free = kPlaces;
};

Places& places() {
  static Places p;
  return p;
}

// Threads inside a task now.
std::atomic<int> running{0};
// Places the current thread holds (a task of concurrently runs on one).
thread_local int held = 0;

// Does not wait: an extra worker is a gain but not needed, as the calling thread gets through the
// tasks alone if it must.
bool tryTake() {
  auto& p = places();
  std::lock_guard lk(p.mu);
  if (p.free == 0) return false;
  --p.free;
  return true;
}

// Waits for a place; false when the context ended first.
bool take(const Context& ctx) {
  auto& p = places();
  // Without this callback, cancelling the context would not wake the wait below. It locks mu
  // before notifying so that the signal cannot fall between the waiter's check and its sleep and
  // be lost.
  auto id = ctx.OnDone([&p] {
    std::lock_guard lk(p.mu);
    p.cv.notify_all();
  });
  bool got = false;
  {
    std::unique_lock lk(p.mu);
    p.cv.wait(lk, [&] { return p.free > 0 || ctx.Done(); });
    // Checked again because the wait also ends on cancellation; a cancelled caller takes no place
    // even if one is free.
    if (p.free > 0 && !ctx.Done()) {
      --p.free;
      got = true;
    }
  }
  // Called with mu released, because the callback itself locks mu.
  ctx.RemoveCallback(id);
  return got;
}

void giveBack() {
  auto& p = places();
  {
    std::lock_guard lk(p.mu);
    ++p.free;
  }
  p.cv.notify_all();
}

// An outer task moves held from 0 to 1 and raises running; a nested one moves it from 1 to 2 and
// back and leaves running alone.
Error runTask(const std::function<Error(std::int64_t)>& task, std::int64_t i) {
  // Counted per thread: a nested task run here adds no parallelism.
  if (held++ == 0) running.fetch_add(1);
  Error e = task(i);
  if (--held == 0) running.fetch_sub(1);
  return e;
}

}  // namespace

int runningTasks() { return running.load(); }

// Returns only after each started task has finished. Errors are stored by task index, so their
// order does not depend on which task ended first. Once the context is done no new task starts,
// and its error is returned in place of those gathered.
Error concurrently(const Context& ctx, std::int64_t n, const std::function<Error(std::int64_t)>& task) {
  if (n <= 0) return {};
  std::vector<Error> slots(static_cast<std::size_t>(n));
  // A few threads that each run task after task: a thread's start, stack
  // and memory serve several tasks. `between` runs after each task.
  std::atomic<std::int64_t> next{0};
  auto work = [&](auto&& between) {
    for (std::int64_t i; !ctx.Done() && (i = next.fetch_add(1)) < n;) {
      slots[static_cast<std::size_t>(i)] = runTask(task, i);
      between();
    }
  };
  // This thread works too, on a place of its own; a task of another
  // concurrently already holds one.
  const bool nested = held > 0;
  // A nested call must not wait for a place: eight outer tasks that each did so would hold all the
  // places and block one another for good.
  if (!nested && !take(ctx)) return ctx.Err();
  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(std::min<std::int64_t>(n - 1, kPlaces)));
  // Another worker while more tasks wait than there are workers, and a
  // place is free.
  auto grow = [&] {
    // With n = 3 and no task taken yet, 3 > 1 starts one worker, 3 > 2 a second, and 3 > 3 stops,
    // which makes three threads with this one. tryTake stands last so that a place is taken only
    // when a thread will use it.
    while (n - next.load() > static_cast<std::int64_t>(workers.size()) + 1 && !ctx.Done() && tryTake()) {
      workers.emplace_back([&] {
        // Workers get an empty function instead of grow, so only the calling thread touches the
        // vector and it needs no lock.
        work([] {});
        giveBack();
      });
    }
  };
  grow();
  // Growing again after each task of this thread picks up places that other calls have freed in
  // the meantime.
  work(grow);
  // Given back before the joins, so that merely waiting for workers does not occupy a place.
  if (!nested) giveBack();
  for (auto& t : workers) t.join();
  if (ctx.Done()) return ctx.Err();
  return errors::Join(std::move(slots));
}

Error loadTogether(const Context& ctx, const std::vector<Loader>& loaders) {
  return concurrently(ctx, static_cast<std::int64_t>(loaders.size()),
                      [&](std::int64_t i) { return loaders[static_cast<std::size_t>(i)](); });
}

// Tasks store their error and report success, so one failure does not stop the others and `err` is
// left for the context. "First" means loader order: if loaders 0 and 2 fail, the error of 0 is
// returned even when 2 failed earlier.
Error loadFirstError(const Context& ctx, const std::vector<Loader>& loaders) {
  std::vector<Error> slots(loaders.size());
  Error err = concurrently(ctx, static_cast<std::int64_t>(loaders.size()), [&](std::int64_t i) -> Error {
    slots[static_cast<std::size_t>(i)] = loaders[static_cast<std::size_t>(i)]();
    return {};
  });
  if (err) return err;
  for (auto& e : slots) {
    if (e) return e;
  }
  return {};
}

Error sleepCtx(const Context& ctx, Clock::duration d) {
  if (ctx.WaitFor(d)) return ctx.Err();
  return {};
}

// Hints ------------------------------------------------------------------------

namespace {

Error badLink() {
  static const Error e = errors::New("API returned an invalid pagination Link header");
  return e;
}
Error badParams() {
  static const Error e = errors::New("API returned invalid pagination parameters");
  return e;
}

bool isTokenChar(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

std::string_view trimLeftBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The parameters of a media type after its name: `; name=value` pairs,
// values plain tokens or quoted strings; names folded to lower case.
Result<std::map<std::string, std::string>> mediaParams(std::string_view v) {
  std::map<std::string, std::string> out;
  for (;;) {
    v = trimLeftBlanks(v);
    if (v.empty()) break;
    // Tested before the semicolon is removed, as the name expected after it would otherwise be
    // missing and fail the list.
    if (text::TrimSpace(v) == ";") break;  // a trailing semicolon is allowed
    if (v.front() != ';') return Fail(badParams());
    v.remove_prefix(1);
    v = trimLeftBlanks(v);
    std::size_t k = 0;
    while (k < v.size() && isTokenChar(v[k])) ++k;
    if (k == 0) return Fail(badParams());
    std::string name = text::ToLower(v.substr(0, k));
    v.remove_prefix(k);
    v = trimLeftBlanks(v);
    if (v.empty() || v.front() != '=') return Fail(badParams());
    v.remove_prefix(1);
    v = trimLeftBlanks(v);
    std::string value;
    if (!v.empty() && v.front() == '"') {
      std::size_t i = 1;
      bool closed = false;
      for (; i < v.size(); ++i) {
        // A backslash takes the next character literally, so an escaped quote does not end the
        // value.
        if (v[i] == '\\' && i + 1 < v.size()) {
          value += v[++i];
        } else if (v[i] == '"') {
          closed = true;
          break;
        } else {
          value += v[i];
        }
      }
      if (!closed) return Fail(badParams());
      // i stands on the closing quote, so i + 1 characters cover both quotes and what lies
      // between.
      v.remove_prefix(i + 1);
    } else {
      std::size_t j = 0;
      while (j < v.size() && isTokenChar(v[j])) ++j;
      if (j == 0) return Fail(badParams());
      value = std::string(v.substr(0, j));
      v.remove_prefix(j);
    }
    // A repeated name makes the whole list invalid instead of letting one value win.
    if (out.contains(name)) return Fail(badParams());
    out.emplace(std::move(name), std::move(value));
  }
  return out;
}

}  // namespace

// One malformed piece fails the whole result, even when next links were found before it. Links
// without a rel parameter are passed over.
Result<std::vector<std::string>> nextPageLinks(const std::vector<std::string>& values) {
  std::vector<std::string> next;
  for (const auto& value : values) {
    auto links = transport::SplitLinkHeader(value);
    if (!links.balanced) return Fail(badLink());
    for (auto piece : links.pieces) {
      piece = text::TrimSpace(piece);
      if (piece.empty()) continue;
      auto gt = piece.find('>');
      if (gt == std::string_view::npos || gt == 0 || piece.front() != '<') return Fail(badLink());
      auto params = mediaParams(piece.substr(gt + 1));
      if (!params) return Fail(params.error());
      auto rel = params->find("rel");
      if (rel == params->end()) continue;
      // rel may hold several words; the break keeps a target from being added twice when "next" is
      // repeated.
      for (const auto& word : text::Fields(rel->second)) {
        if (word == "next") {
          next.emplace_back(piece.substr(1, gt - 1));
          break;
        }
      }
    }
  }
  return next;
}

std::optional<LinkedPage> nextLinkedPage(const transport::Header& header) {
  const auto* links = header.Values("Link");
  if (links == nullptr) return std::nullopt;
  auto next = nextPageLinks(*links);
  if (!next || next->empty()) return std::nullopt;
  std::string_view target = next->front();
  // The fragment goes first, or it would cling to the last parameter: in "?page=2#top" the page
  // would read "2#top" and not parse.
  if (auto hash = target.find('#'); hash != std::string_view::npos) target = target.substr(0, hash);
  LinkedPage out;
  auto q = target.find('?');
  if (q == std::string_view::npos) return out;
  auto values = urls::ParseQuery(target.substr(q + 1));
  auto number = [&](const char* key) -> std::int64_t {
    auto it = values.find(key);
    if (it == values.end() || it->second.empty()) return 0;
    auto n = text::ParseInt(it->second.front(), 10, 64);
    // Missing, unreadable, zero and negative numbers all come out as 0.
    return n && *n > 0 ? *n : 0;
  };
  out.page = number("page");
  out.size = number("limit");
  return out;
}

PageHints pageHints(const transport::Header* header) {
  PageHints h;
  if (header == nullptr) return h;
  if (const auto* links = header->Values("Link")) {
    auto next = nextPageLinks(*links);
    // A malformed Link header counts as no next page here, not as a failure.
    h.more = next && !next->empty();
  }
  if (const auto* totals = header->Values("X-Total-Count"); totals && !totals->empty()) {
    auto n = text::ParseInt(totals->front(), 10, 64);
    // counted tells a listing known to hold 0 items from one whose total was not sent or could not
    // be read.
    if (n && *n >= 0) {
      h.total = *n;
      h.counted = true;
    }
  }
  return h;
}

bool lastServerPage(const transport::Header& header, std::int64_t reached, std::int64_t got, std::int64_t asked) {
  return lastServerPage(pageHints(&header), reached, got, asked);
}

// A next link outweighs the count, and the count outweighs the page length. With a total of 100
// and 100 reached, a full page of 50 is still the last. With neither hint, 30 items out of 50
// asked end the listing, while 50 out of 50 do not.
bool lastServerPage(const PageHints& h, std::int64_t reached, std::int64_t got, std::int64_t asked) {
  if (h.more) return false;
  // A counted listing ends at its total, full page or not: the page after it
  // would only come back empty.
  if (h.counted) return h.total <= reached;
  return got < asked;
}

// Page sizes -------------------------------------------------------------------

namespace {
std::mutex sizesMu;
std::vector<std::pair<ClientKey, instancePageSizes>>& sizesCache() {
  static std::vector<std::pair<ClientKey, instancePageSizes>> cache;
  return cache;
}
}  // namespace

void resetPageSizes() {
  std::lock_guard lk(sizesMu);
  sizesCache().clear();
}

// The lock is not held during the request, so a slow instance does not block other lookups. Two
// threads may therefore both ask, and the later insert replaces the earlier entry.
instancePageSizes pageSizesOf(const Ctx& ctx, const transport::Client& client) {
  ClientKey key = ClientKey::Of(client);
  if (key.valid()) {
    std::lock_guard lk(sizesMu);
    for (const auto& [k, v] : sizesCache()) {
      if (k.same(key)) return v;
    }
  }
  auto a = call(ctx, client, [](const Ctx& c, sdk::Client& api) { return api.Settings.GetGlobalAPISettings(c); });
  // Returns before the cache is written; otherwise a cancelled call would leave its unset sizes
  // behind for later ones.
  if (ctx.ctx().Done()) return {};
  instancePageSizes sizes;
  // A failed request is not reported: the sizes keep their defaults and are cached like a real
  // answer.
  if (!a.Err && a.Value) {
    sizes.max = a.Value->MaxResponseItems;
    sizes.standard = a.Value->DefaultPagingNum;
  }
  if (key.valid()) {
    std::lock_guard lk(sizesMu);
    auto& cache = sizesCache();
    std::erase_if(cache, [&](const auto& e) { return e.first.same(key) || e.first.expired(); });
    cache.emplace_back(key, sizes);
  }
  return sizes;
}

}  // namespace vn::services
