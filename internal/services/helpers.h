// Pages and paging over the forge's listings, bounded parallel calls,
// combined loads and waiting.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"
#include "internal/services/context.h"
#include "internal/transport/client.h"

namespace vn::services {

// One page of a listing.
template <class T>
struct Page {
  std::vector<T> Items;
  bool More = false;       // a further page follows
  std::int64_t Total = 0;  // the listing's size, when Counted
  bool Counted = false;
  // Null entries the answers held in this page's place: no records, but
  // entries the server counts.
  std::int64_t Nulls = 0;
};

// The entries of a page as the server counts them, null ones included.
template <class T>
std::int64_t entriesOf(const Page<T>& p) {
  return static_cast<std::int64_t>(p.Items.size()) + p.Nulls;
}

// `in` with each item converted; the paging facts stay.
template <class Out, class In, class Convert>
Page<Out> convertPage(const Page<In>& in, Convert&& convert) {
  Page<Out> out;
  out.Items.reserve(in.Items.size());
  for (const auto& item : in.Items) out.Items.push_back(convert(item));
  out.More = in.More;
  out.Total = in.Total;
  out.Counted = in.Counted;
  out.Nulls = in.Nulls;
  return out;
}

// "listing exceeded %d pages" and the bound behind it.
inline constexpr std::int64_t maxListPages = 100;
Error listingExceeded();
// "limit and page must be positive"
Error nonPositivePage();

// Every item of pages 1, 2, ... of `page(number)`, read one after another
// until a page is empty or says no more follow; more than maxListPages
// pages fail with listingExceeded.
template <class T, class F>
Result<std::vector<T>> pagesInTurn(F&& page) {
  std::vector<T> all;
  for (std::int64_t p = 1; p <= maxListPages; ++p) {
    Result<Page<T>> got = page(p);
    if (!got) return Fail(got.error());
    const bool empty = entriesOf(*got) == 0;
    for (auto& item : got->Items) all.push_back(std::move(item));
    if (!got->More || empty) return all;
  }
  return Fail(listingExceeded());
}

// Parallel calls --------------------------------------------------------------

// Runs task(0) ... task(n-1) on parallel tasks. At most 8 tasks run at once
// in the whole process: a task that calls this again runs what finds no free
// place itself, so nesting never waits on places it holds. Once `ctx` ends
// no further index starts and the result is the context's error; otherwise
// the errors of the failed indexes, in index order, as one joined error.
Error concurrently(const Context& ctx, std::int64_t n, const std::function<Error(std::int64_t)>& task);
// The number of tasks running now (for tests of the bound).
int runningTasks();

using Loader = std::function<Error()>;
// Every loader runs to its end; the joined error of those that failed.
Error loadTogether(const Context& ctx, const std::vector<Loader>& loaders);
// Every loader runs to its end; the first error in list order.
Error loadFirstError(const Context& ctx, const std::vector<Loader>& loaders);

// Waits `d` or until the context ends (its error then).
Error sleepCtx(const Context& ctx, Clock::duration d);

// Hints of an answer -------------------------------------------------------

struct PageHints {
  bool more = false;
  std::int64_t total = 0;
  bool counted = false;
};
PageHints pageHints(const transport::Header* header);
// The targets of the rel="next" links of Link header values.
Result<std::vector<std::string>> nextPageLinks(const std::vector<std::string>& values);
// Whether an instance page was the last of its listing.
bool lastServerPage(const transport::Header& header, std::int64_t reached, std::int64_t got, std::int64_t asked);
// The same from the hints of its header, read once.
bool lastServerPage(const PageHints& hints, std::int64_t reached, std::int64_t got, std::int64_t asked);

struct instancePageSizes {
  std::int64_t max = 0;
  std::int64_t standard = 0;
};
// The instance's page sizes, read once per transport client (a failed read
// counts as zeros, except when the context ended).
instancePageSizes pageSizesOf(const Ctx& ctx, const transport::Client& client);
// For tests: forgets every cached size.
void resetPageSizes();

// Paging -------------------------------------------------------------------

template <class T>
struct FetchedPage {
  std::vector<T> Items;
  transport::Header Header;
  // Where the answer held null entries, which Items leaves out.
  std::vector<std::int64_t> Nulls;

  std::int64_t entries() const { return static_cast<std::int64_t>(Items.size() + Nulls.size()); }
  // The index in Items of the first record at or after entry k.
  std::size_t recordAt(std::int64_t k) const {
    std::int64_t before = 0;
    for (std::int64_t at : Nulls) before += at < k;
    return static_cast<std::size_t>(std::max<std::int64_t>(0, k - before));
  }
};
template <class T>
using PageFetch = std::function<Result<FetchedPage<T>>(std::int64_t size, std::int64_t page)>;
template <class T>
using PageFunc = std::function<Result<Page<T>>(std::int64_t size, std::int64_t page)>;
using SizesFunc = std::function<instancePageSizes()>;

namespace detail {
// Puts a fetched record into a window as it stands.
struct asItStands {
  template <class T>
  Error operator()(T&& record, std::vector<T>& out) const {
    out.push_back(std::move(record));
    return {};
  }
};
template <class T, class In, class Place>
Result<Page<T>> hinted(FetchedPage<In>&& got, const PageHints& h, std::int64_t size, std::int64_t page, Place& place) {
  Page<T> p;
  if constexpr (std::is_same_v<std::decay_t<Place>, asItStands>) {
    p.Items = std::move(got.Items);
  } else {
    p.Items.reserve(got.Items.size());
    for (auto& r : got.Items)
      if (Error err = place(std::move(r), p.Items)) return Fail(err);
  }
  p.More = h.more || (h.counted && h.total > page * size);
  p.Total = h.total;
  p.Counted = h.counted;
  p.Nulls = static_cast<std::int64_t>(got.Nulls.size());
  return p;
}
// Puts the records among entries [from, to) of `got` into `out`; the null
// entries among them.
template <class T, class In, class Place>
Result<std::int64_t> takeEntries(FetchedPage<In>& got, std::int64_t from, std::int64_t to, std::vector<T>& out,
                                 Place& place) {
  to = std::min(to, got.entries());
  if (from >= to) return 0;
  const std::size_t a = got.recordAt(from), b = got.recordAt(to);
  for (std::size_t k = a; k < b; ++k)
    if (Error err = place(std::move(got.Items[k]), out)) return Fail(err);
  return (to - from) - static_cast<std::int64_t>(b - a);
}
}  // namespace detail

// The window [(P-1)S, PS) from instance pages that begin exactly at the
// current position (an instance whose maximum lies below S); `place` as
// for cappedPage below.
template <class T, class In = T, class Place = detail::asItStands>
Result<Page<T>> positionedPage(std::int64_t S, std::int64_t P, std::int64_t max, FetchedPage<In> first,
                               const PageFetch<In>& fetch, Place&& place = {}) {
  std::int64_t pos = (P - 1) * S, end = P * S;
  std::vector<T> out;
  out.reserve(static_cast<std::size_t>(S));
  std::int64_t nulls = 0;
  PageHints last;
  while (pos < end) {
    std::int64_t z = std::min(max, end - pos);
    while (z > 1 && pos % z != 0) --z;
    std::int64_t q = pos / z + 1;
    FetchedPage<In> got;
    if (z == max && q == P) {
      got = std::move(first);
    } else {
      auto r = fetch(z, q);
      if (!r) return Fail(r.error());
      got = std::move(*r);
    }
    const std::int64_t n = got.entries();
    auto taken = detail::takeEntries(got, 0, end - pos, out, place);
    if (!taken) return Fail(taken.error());
    nulls += *taken;
    pos += z;
    last = pageHints(&got.Header);
    if (lastServerPage(last, pos, n, z)) break;
  }
  Page<T> p;
  p.Items = std::move(out);
  p.More = last.more || (last.counted && last.total > P * S);
  p.Total = last.total;
  p.Counted = last.counted;
  p.Nulls = nulls;
  return p;
}

// Page P of size S whatever the instance's own maximum page size.
// `place(record, window)` puts each fetched record, of type In, into the
// window, in the window's order and on the calling task (by default as it
// stands): records made of the fetched ones are made where they stay.
template <class T, class In = T, class Place = detail::asItStands>
Result<Page<T>> cappedPage(const Context& ctx, std::int64_t S, std::int64_t P, const SizesFunc& sizes,
                           const PageFetch<In>& fetch, Place&& place = {}) {
  auto firstR = fetch(S, P);
  if (!firstR) return Fail(firstR.error());
  FetchedPage<In> A = std::move(*firstR);
  const transport::Header& header = A.Header;
  PageHints h = pageHints(&header);
  // Sizes count entries as the server sent them, null ones included.
  const std::int64_t n = A.entries();
  if (n == 0 || n >= S) return detail::hinted<T>(std::move(A), h, S, P, place);

  std::optional<std::int64_t> maxSeen;
  auto maxOf = [&] {
    if (!maxSeen) maxSeen = sizes().max;
    return *maxSeen;
  };
  if (!h.more) {
    if (!h.counted) return detail::hinted<T>(std::move(A), h, S, P, place);
    if (h.total == (P - 1) * S + n && (P == 1 || header.Has("Link") || maxOf() != n)) {
      return detail::hinted<T>(std::move(A), h, S, P, place);
    }
  }

  std::int64_t z = 0;
  if (n == 50) {  // An instance caps answers at 50 unless its administrator chose
    z = 50;       // otherwise: exactly 50 is taken as cut there, its settings unasked.
  } else if (maxOf() <= 0 || n >= std::min(maxOf(), S)) {
    z = n;
  } else if (maxOf() < S) {
    return positionedPage<T, In>(S, P, maxOf(), std::move(A), fetch, place);
  } else {
    return detail::hinted<T>(std::move(A), h, S, P, place);
  }

  // Re-page the window with instance pages of size z; A is page P at that size.
  const std::int64_t start = (P - 1) * S, end = P * S;
  const std::int64_t first = start / z + 1;
  // A counted listing names the instance pages the window needs: those
  // besides A are asked for together (a few at a time) and read in order,
  // which asks for the pages the walk below would ask for, one by one.
  std::vector<std::optional<Result<FetchedPage<In>>>> ahead;  // index: page - first
  if (h.counted) {
    const std::int64_t needed = std::min((end + z - 1) / z, (h.total + z - 1) / z) - first + 1;
    if (needed > 1) {
      ahead.resize(static_cast<std::size_t>(needed));
      Error err = concurrently(ctx, needed, [&](std::int64_t k) -> Error {
        if (first + k != P) ahead[static_cast<std::size_t>(k)] = fetch(z, first + k);
        return {};
      });
      if (err) return Fail(err);  // the command was cancelled
    }
  }
  std::vector<T> out;
  out.reserve(static_cast<std::size_t>(S + n));
  std::int64_t nulls = 0;
  bool beyond = false;
  PageHints last;
  for (std::int64_t i = first;; ++i) {
    FetchedPage<In> got;
    const auto slot = static_cast<std::size_t>(i - first);
    if (i == P) {
      got = std::move(A);
    } else {
      auto r = slot < ahead.size() && ahead[slot] ? std::move(*ahead[slot]) : fetch(z, i);
      if (!r) return Fail(r.error());
      got = std::move(*r);
    }
    const std::int64_t from = (i - 1) * z, count = got.entries();
    auto taken = detail::takeEntries(got, std::max<std::int64_t>(0, start - from), end - from, out, place);
    if (!taken) return Fail(taken.error());
    nulls += *taken;
    beyond = beyond || from + count > end;
    last = pageHints(&got.Header);
    if (z * i >= end || lastServerPage(last, z * i, count, z)) break;
  }
  Page<T> p;
  p.Items = std::move(out);
  p.More = beyond || last.more || (last.counted && last.total > P * S);
  p.Total = last.total;
  p.Counted = last.counted;
  p.Nulls = nulls;
  return p;
}

template <class T, class In = T, class Place = detail::asItStands>
Result<Page<T>> instancePage(const Ctx& ctx, const transport::Client& client, std::int64_t S, std::int64_t P,
                             const PageFetch<In>& fetch, Place&& place = {}) {
  return cappedPage<T, In>(
      ctx.ctx(), S, P, [&] { return pageSizesOf(ctx, client); }, fetch, place);
}

// Every record of a listing in page order; a counted listing's remaining
// pages are fetched ahead in parallel.
template <class T>
Result<std::vector<T>> listEvery(const Context& ctx, std::int64_t S, const PageFunc<T>& g) {
  std::vector<T> out;
  std::int64_t seen = 0;                              // entries, null ones included
  std::vector<std::optional<Result<Page<T>>>> ahead;  // index k: page k + 2
  for (std::int64_t i = 1; i <= maxListPages; ++i) {
    Result<Page<T>> page = Fail(Error());
    const std::size_t slot = static_cast<std::size_t>(i - 2);
    if (i >= 2 && slot < ahead.size() && ahead[slot]) {
      page = std::move(*ahead[slot]);
    } else {
      page = g(S, i);
    }
    if (!page) return Fail(page.error());
    const std::int64_t got = entriesOf(*page);
    seen += got;
    for (auto& item : page->Items) out.push_back(std::move(item));
    if (got == 0) return out;
    if (page->Counted && !page->More && page->Total == seen) return out;
    if (i == 1 && page->Counted && page->More && got == S) {
      std::int64_t c = std::min<std::int64_t>((page->Total - 1) / S, maxListPages - 1);
      if (c >= 1) {
        ahead.resize(static_cast<std::size_t>(c));
        Error err = concurrently(ctx, c, [&](std::int64_t k) -> Error {
          ahead[static_cast<std::size_t>(k)] = g(S, k + 2);
          return {};
        });
        if (err) return Fail(err);  // the command was cancelled
      }
    }
  }
  return Fail(listingExceeded());
}

// Page P of size S cut out of a complete list.
template <class T>
Result<Page<T>> PageOf(const std::vector<T>& all, std::int64_t S, std::int64_t P) {
  if (S < 1 || P < 1) return Fail(nonPositivePage());
  const std::int64_t L = static_cast<std::int64_t>(all.size());
  Page<T> p;
  p.Total = L;
  p.Counted = true;
  if (L / S < P - 1) return p;
  const std::int64_t from = std::min(L, (P - 1) * S), to = std::min(L, P * S);
  p.Items.assign(all.begin() + from, all.begin() + to);
  p.More = L > P * S;
  return p;
}

// Page P of size S of the records that `keep` accepts, walking server pages
// of 50 from the first.
template <class T>
Result<Page<T>> filteredPage(std::int64_t S, std::int64_t P, const PageFunc<T>& fetch,
                             const std::function<bool(const T&)>& keep) {
  if (S < 1 || P < 1) return Fail(nonPositivePage());
  constexpr std::int64_t serverSize = 50;
  const std::int64_t start = S * (P - 1), end = S * P;
  std::vector<T> matched;
  std::int64_t seen = 0;
  auto slice = [&](std::int64_t to) {
    std::vector<T> items;
    for (std::int64_t k = start; k < to; ++k) items.push_back(std::move(matched[static_cast<std::size_t>(k)]));
    return items;
  };
  for (std::int64_t n = 1; n <= maxListPages; ++n) {
    auto page = fetch(serverSize, n);
    if (!page) return Fail(page.error());
    for (auto& item : page->Items) {
      if (keep(item)) matched.push_back(std::move(item));
    }
    const std::int64_t m = static_cast<std::int64_t>(matched.size());
    if (m > end) {
      Page<T> p;
      p.Items = slice(end);
      p.More = true;
      return p;
    }
    const std::int64_t got = entriesOf(*page);
    seen += got;
    // A full last page with no next link ends a counted listing too: the
    // empty page after it need not be asked for.
    const bool last = !page->More && (got < serverSize || (page->Counted && seen >= page->Total));
    if (got == 0 || last) {
      Page<T> p;
      p.Items = slice(std::min(end, m));
      p.Total = m;
      p.Counted = true;
      return p;
    }
  }
  return Fail(listingExceeded());
}

// The page and size that a rel="next" link asks for; `page` is 0 when the
// link names none.
struct LinkedPage {
  std::int64_t page = 0;
  std::int64_t size = 0;
};
std::optional<LinkedPage> nextLinkedPage(const transport::Header& header);

}  // namespace vn::services
