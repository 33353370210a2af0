/*
 * Checks how run times, time ranges and deadlines are read from text, by exact instant, offset and
 * error message. Run times are resolved against a fixed now at +01:00, so the expected values are
 * constants that can be written into tables. Ranges are set through real flags on a command before
 * they are parsed. Deadlines come down to the last second of a calendar day, given in UTC. To
 * cover another spelling, a new row in the matching table is usually enough.
 */
#include "internal/app/deadline/deadline.h"

#include <gtest/gtest.h>

#include "internal/clierr/clierr.h"

namespace vn::app {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t march5 = 1709596800;  // 2024-03-05T00:00:00Z

// The seconds are UTC, and the offset only records the zone without moving the instant. Midnight
// of 5 March at +01:00 is therefore written at(march5 - 3600, 3600).
data::Time at(std::int64_t unix, int offset = 0, std::int64_t nanos = 0) {
  return data::Time::From(data::Time::Instant(std::chrono::seconds(unix) + std::chrono::nanoseconds(nanos)), offset);
}

// Reduces a time to its instant, so two times with different offsets can compare equal; tests that
// care about the zone check Offset separately.
std::int64_t unixNanos(const data::Time& t) { return t.At().time_since_epoch().count(); }

// 2024-03-10T12:00:00+01:00
const data::Time now = at(march5 + 5 * 86400 + 11 * 3600, 3600);

// Durations are subtracted from now and keep its offset, and a leading plus changes nothing. A
// date without a zone is read in now's offset, while a timestamp with a zone keeps its own.
TEST(RunTime, DurationsAgoAndDates) {
  struct Case {
    std::string_view text;
    data::Time want;
  } cases[] = {
      {"3d", data::Time::From(now.At() - 72h, 3600)},
      {"2w", data::Time::From(now.At() - 14 * 24h, 3600)},
      {"+1d", data::Time::From(now.At() - 24h, 3600)},
      {"90m", data::Time::From(now.At() - 90min, 3600)},
      {"1.5h", data::Time::From(now.At() - 90min, 3600)},
      {"0", now},
      {"2024-03-05", at(march5 - 3600, 3600)},
      {"2024-03-05T10:00:00Z", at(march5 + 36000, 0)},
      {"2024-03-05T10:00:00.123456789+02:00", at(march5 + 36000 - 7200, 7200, 123456789)},
      {"2024-03-05 10:00", at(march5 + 36000 - 3600, 3600)},
      {"2024-03-05 9:30", at(march5 + 34200 - 3600, 3600)},
      {"2024-03-05T10:00:00", at(march5 + 36000 - 3600, 3600)},
  };
  for (const auto& c : cases) {
    auto t = parseRunTime(c.text, now);
    ASSERT_TRUE(t) << c.text << ": " << t.error().Message();
    EXPECT_EQ(unixNanos(*t), unixNanos(c.want)) << c.text;
    EXPECT_EQ(t->Offset, c.want.Offset) << c.text;
  }
  // A now without a zone reads dates in UTC.
  auto utc = parseRunTime("2024-03-05", data::Time{});
  ASSERT_TRUE(utc);
  EXPECT_EQ(unixNanos(*utc), unixNanos(at(march5)));
  // Dates outside what a count of nanoseconds since 1970 holds, and a
  // duration reaching back centuries.
  for (auto [text, want] : {std::pair{"2300-01-01", "2300-01-01T00:00:00Z"},
                            {"1600-01-01", "1600-01-01T00:00:00Z"},
                            {"9999-12-31 23:59", "9999-12-31T23:59:00Z"},
                            {"106000d", "1733-12-21T11:00:00Z"}}) {
    // Now is 11:00 UTC here, which is why the duration case ends at 11:00. 106000 days are about
    // 9.16e18 nanoseconds, just under the 9.22e18 that a signed 64-bit count can hold.
    auto far = parseRunTime(text, at(march5 + 5 * 86400 + 11 * 3600));
    ASSERT_TRUE(far) << text << ": " << far.error().Message();
    EXPECT_EQ(data::Timestamp(*far), want) << text;
  }
}

// A negative duration has a message of its own; the other refusals share one hint, whatever went
// wrong inside. Seconds are accepted only after a T and are required there, so "2024-03-05T10:00"
// and "2024-03-05 10:00:00" both fail.
TEST(RunTime, Refusals) {
  const std::string useDate = "use a date, RFC3339 timestamp, or duration such as 24h";
  struct Case {
    std::string_view text;
    std::string want;
  } cases[] = {
      {"-1d", "relative duration cannot be negative"},
      {"-2h", "relative duration cannot be negative"},
      {"1.5d", useDate},
      {"xd", useDate},
      {"3D", useDate},
      {"yesterday", useDate},
      {"", useDate},
      {"2024-03-05T10:00", useDate},
      {"2024-03-05 10:00:00", useDate},
      {"2024-02-30", useDate},
      {"99999999999999d", useDate},
  };
  for (const auto& c : cases) {
    auto t = parseRunTime(c.text, now);
    ASSERT_FALSE(t) << c.text;
    EXPECT_EQ(t.error().Message(), c.want) << c.text;
  }
  // Called directly, durationAgo shows the parse error that parseRunTime replaces with the hint.
  // Days and weeks take whole numbers only, although "1.5h" is accepted above.
  EXPECT_EQ(durationAgo("1.5d").error().Message(), "strconv.ParseInt: parsing \"1.5\": invalid syntax");
  EXPECT_EQ(*durationAgo("2w"), 336h);
}

// An empty err means the parse must succeed, and an unset bound must then come back unset. When
// err is filled in, since and until are not looked at.
struct RangeCase {
  std::vector<std::pair<std::string, std::string>> set;
  std::optional<std::int64_t> since, until;  // nanoseconds since 1970
  std::string err;
};

TEST(TimeRange, Parse) {
  // Gives the instant d before now. "1d" and "24h" yield the same value, which is how the table
  // shows that equal bounds are allowed.
  auto ns = [](std::chrono::nanoseconds d) { return unixNanos(now) - d.count(); };
  const RangeCase cases[] = {
      {{}, std::nullopt, std::nullopt, ""},
      {{{"since", "2d"}}, ns(48h), std::nullopt, ""},
      {{{"since", "2d"}, {"until", "1d"}}, ns(48h), ns(24h), ""},
      {{{"since", "1d"}, {"until", "24h"}}, ns(24h), ns(24h), ""},
      {{{"until", "1h"}}, std::nullopt, ns(1h), ""},
      {{{"since", "1d"}, {"until", "2d"}}, {}, {}, "--since must not be later than --until"},
      {{{"since", ""}}, {}, {}, "invalid --since: use a date, RFC3339 timestamp, or duration such as 24h"},
      {{{"until", "-1d"}}, {}, {}, "invalid --until: relative duration cannot be negative"},
  };
  for (const auto& c : cases) {
    // A new command and range for each case keep flags set by one row from leaking into the next.
    cli::Command cmd;
    cmd.Use = "list";
    timeRange r;
    r.registerFlags(cmd, "Updated since a date, timestamp, or duration ago",
                    "Updated before a date, timestamp, or duration ago");
    auto* since = cmd.Flags().Lookup("since");
    ASSERT_TRUE(since);
    EXPECT_EQ(since->Usage, "Updated since a date, timestamp, or duration ago");
    EXPECT_EQ(since->DefValue, "");
    EXPECT_EQ(since->Shorthand, "");
    // Set returns an error that is false on success. Setting a flag to "" still counts as giving
    // it: that row must fail, while the row that sets nothing must pass.
    for (const auto& [name, value] : c.set) ASSERT_FALSE(cmd.Flags().Set(name, value));
    auto got = r.parse(now);
    if (!c.err.empty()) {
      ASSERT_FALSE(got) << c.err;
      EXPECT_EQ(got.error().Message(), c.err);
      EXPECT_EQ(clierr::ExitCode(got.error()), 2);
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    // Presence is asserted first, because the checks below dereference the parsed bounds wherever
    // the case expects one.
    ASSERT_EQ(got->first.has_value(), c.since.has_value());
    ASSERT_EQ(got->second.has_value(), c.until.has_value());
    if (c.since) {
      EXPECT_EQ(unixNanos(*got->first), *c.since);
    }
    if (c.until) {
      EXPECT_EQ(unixNanos(*got->second), *c.until);
    }
  }
}

// The day is taken as written, in the text's own zone, and then closed in UTC.
// "2024-03-05T01:00:00+09:00" is still 4 March in UTC, yet its deadline is the end of 5 March.
TEST(Deadline, Parse) {
  const std::string endOfMarch5 = "2024-03-05T23:59:59Z";
  // Ten o'clock is 1709632800 in seconds. Appending 3, 6 or 9 digits below writes the same second
  // in milliseconds, microseconds or nanoseconds, and each must land on the same day.
  constexpr std::int64_t tenOClock = march5 + 36000;
  struct Case {
    std::string text, want;
  } ok[] = {
      {"2024-03-05", endOfMarch5},
      {"2024-03-05T01:00:00+09:00", endOfMarch5},
      {"2024-03-05T23:00:00-05:00", endOfMarch5},
      {"2024-03-05 10:00", endOfMarch5},
      {"Mar 5 2024", endOfMarch5},
      {std::to_string(tenOClock), endOfMarch5},
      {std::to_string(tenOClock) + "123", endOfMarch5},
      {std::to_string(tenOClock) + "123456", endOfMarch5},
      {std::to_string(tenOClock) + "123456789", endOfMarch5},
      {"100000000", "1973-03-03T23:59:59Z"},
      {"2500-01-01", "2500-01-01T23:59:59Z"},
      {"9999-12-31", "9999-12-31T23:59:59Z"},
      {"0001-01-02", "0001-01-02T23:59:59Z"},
  };
  for (const auto& c : ok) {
    auto t = parseDeadline(c.text);
    ASSERT_TRUE(t) << c.text << ": " << t.error().Message();
    EXPECT_EQ(data::Timestamp(*t), c.want) << c.text;
    EXPECT_EQ(t->Offset, 0);
  }
  const std::string general = "invalid --deadline; use YYYY-MM-DD, RFC3339 or a Unix timestamp";
  // Numeric dates whose day and month could be swapped are quoted back in the message; "Mar 5
  // 2024" names its month and passes above. The row 99999999 sits one below 100000000, the
  // smallest Unix number accepted.
  struct Bad {
    std::string text, want;
  } bad[] = {
      // clang-format off
      {"", "--deadline cannot be empty"},
      {"05/03/2024", "invalid --deadline \"05/03/2024\": the order of day and month is ambiguous; use YYYY-MM-DD"},
      {"5.3.24 10:00",
       "invalid --deadline \"5.3.24 10:00\": the order of day and month is ambiguous; use YYYY-MM-DD"},
      {"20240305", general},  // a Unix time below the smallest one taken
      {"99999999", general},
      {"-1709632800", general},
      {"1970-01-01", general},
      {"1970-01-01T00:00:00.5Z", general},
      {"0001-01-01", general},
      {"0000-06-01", general},
      {"99999999999999999999", general},
      {"next week", general},
      // clang-format on
  };
  for (const auto& c : bad) {
    auto t = parseDeadline(c.text);
    ASSERT_FALSE(t) << c.text;
    EXPECT_EQ(t.error().Message(), c.want) << c.text;
    EXPECT_EQ(clierr::ExitCode(t.error()), 2) << c.text;
  }
}

TEST(Deadline, UnixTimeAndEndOfDay) {
  EXPECT_EQ(unixTime(99999999).error().Message(), "timestamp too small");
  // Thirteen digits are read as milliseconds: 1709632800 seconds and 123 milliseconds.
  auto t = unixTime(1709632800123);
  ASSERT_TRUE(t);
  EXPECT_EQ(unixNanos(*t), 1709632800123000000);
  EXPECT_EQ(t->Offset, 0);

  EXPECT_EQ(data::Timestamp(endOfDay(at(march5 + 3600, 9 * 3600))), "2024-03-05T23:59:59Z");
  // The next two lines use the same instant, 23:59:59 UTC on 4 March. At +01:00 the local clock
  // already shows 00:59:59 on the 5th, so only the offset moves the result by a day.
  EXPECT_EQ(data::Timestamp(endOfDay(at(march5 - 1, 0))), "2024-03-04T23:59:59Z");
  EXPECT_EQ(data::Timestamp(endOfDay(at(march5 - 1, 3600))), "2024-03-05T23:59:59Z");
  // The end of day has no fraction, so an input in the last second comes back slightly earlier
  // than it went in.
  auto end = endOfDay(at(march5 + 86399, 0, 999999999));
  EXPECT_EQ(unixNanos(end), (march5 + 86399) * 1000000000);
}

// The first argument says whether the flag was given. That separates leaving a deadline alone from
// clearing it, since the text is empty in both cases.
TEST(Deadline, Edit) {
  auto kept = editDeadline(false, "");
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->deadline);
  EXPECT_FALSE(kept->clear);

  auto cleared = editDeadline(true, "");
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->deadline);
  EXPECT_TRUE(cleared->clear);

  auto set = editDeadline(true, "2024-03-05");
  ASSERT_TRUE(set);
  ASSERT_TRUE(set->deadline);
  EXPECT_EQ(data::Timestamp(*set->deadline), "2024-03-05T23:59:59Z");
  EXPECT_FALSE(set->clear);

  auto bad = editDeadline(true, "5/3/2024");
  ASSERT_FALSE(bad);
  EXPECT_EQ(clierr::ExitCode(bad.error()), 2);
}

}  // namespace
}  // namespace vn::app
