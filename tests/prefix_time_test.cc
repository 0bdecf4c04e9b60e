// The time at the start of a record line's prefix, and the failure windows placed on the clock.
// Expected moments are seconds since 1970 UTC, worked out beforehand.

#include "prefix_time.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "report.h"
#include "zones.h"

namespace {

constexpr std::int64_t k20260329T021500Z = 1774750500;
constexpr std::int64_t k20260329T011500Z = 1774746900;
constexpr std::int64_t k20260329T005959Z = 1774745999;
constexpr std::int64_t k20260329T010000Z = 1774746000;
constexpr std::int64_t k20261025T003000Z = 1792888200;
constexpr std::int64_t k20261025T020000Z = 1792893600;
constexpr std::int64_t k20260701T100000Z = 1782900000;
constexpr std::int64_t k20260701T120000Z = 1782907200;
constexpr std::int64_t k20260101T003000Z = 1767227400;
constexpr std::int64_t k20251231T235000Z = 1767225000;
constexpr std::int64_t k20260101T002000Z = 1767226800;
constexpr std::int64_t k20251231T230000Z = 1767222000;
constexpr std::int64_t k20260101T100000Z = 1767261600;
constexpr std::int64_t k20260101T230000Z = 1767308400;
constexpr std::int64_t k20250101T230001Z = 1735772401;
constexpr std::int64_t k20251214T100001Z = 1765706401;
constexpr std::int64_t k20240229T120000Z = 1709208000;
constexpr std::int64_t k20260305T120000Z = 1772712000;
constexpr std::int64_t k20260301T000000Z = 1772323200;
constexpr std::int64_t k20260401T000000Z = 1775001600;
constexpr std::int64_t k00010102T000000Z = -62135510400;
constexpr std::int64_t k99991230T235959Z = 253402214399;

const std::optional<std::int64_t> kNoTime;

struct Case {
  std::string prefix;
  std::optional<std::int64_t> moment;
  std::int64_t reference = k20260401T000000Z;
};

void expect_cases(const ClearTimeZone& zone, const Case* cases, std::size_t count, const char* zone_name) {
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(prefix_time(cases[i].prefix, zone, cases[i].reference), cases[i].moment)
        << zone_name << " '" << cases[i].prefix << "'";
  }
}

TEST(PrefixTime, Rfc3339AndIsoForms) {
  const Case cases[] = {
      {"2026-03-29T02:15:00Z agentd[412]: ", k20260329T021500Z},
      {"2026-03-29t02:15:00z", k20260329T021500Z},
      {"2026-03-29 02:15:00 rack7-sw2 agentd: ", k20260329T021500Z},  // local, here UTC
      {"2026-03-29T02:15:00", k20260329T021500Z},
      {" \t 2026-03-29T02:15:00Z ", k20260329T021500Z},
      // Fractions, of any length, dropped: the time is its whole second.
      {"2026-03-29T02:15:00.999999999Z x", k20260329T021500Z},
      {"2026-03-29 02:15:00,123 - agent - ", k20260329T021500Z},
      {"2026-03-29T02:15:00.5", k20260329T021500Z},
      {"2026-03-29T02:15:00+02:00", k20260329T021500Z - 7200},
      {"2026-03-29T02:15:00+0200", k20260329T021500Z - 7200},
      {"2026-03-29T02:15:00.25-05:30 x", k20260329T021500Z + 19800},
      {"2026-03-29T02:15:00-00:00", k20260329T021500Z},
      {"2026-03-29T02:15:00+23:59", k20260329T021500Z - 86340},
      // Where the time may end: any character that continues no word or number.
      {"2026-03-29T02:15:00Z: ", k20260329T021500Z},
      {"2026-03-29T02:15:00,host", k20260329T021500Z},
      {"2026-03-29T02:15:00.", k20260329T021500Z},
      {"2026-03-29T02:15:60Z", k20260329T021500Z + 60},  // a leap second
      {"2024-02-29T12:00:00Z", k20240229T120000Z},
      {"0001-01-02T00:00:00Z", k00010102T000000Z},
      {"9999-12-30T23:59:59Z", k99991230T235959Z},
      // Bad dates and times.
      {"2026-02-30T00:00:00Z", kNoTime},
      {"2025-02-29T00:00:00Z", kNoTime},
      {"1900-02-29T00:00:00Z", kNoTime},
      {"2026-04-31T00:00:00Z", kNoTime},
      {"2026-13-01T00:00:00Z", kNoTime},
      {"2026-00-01T00:00:00Z", kNoTime},
      {"2026-03-00T00:00:00Z", kNoTime},
      {"2026-03-29T24:00:00Z", kNoTime},
      {"2026-03-29T02:60:00Z", kNoTime},
      {"2026-03-29T02:15:61Z", kNoTime},
      {"0000-06-01T00:00:00Z", kNoTime},
      {"0001-01-01T23:59:59Z", kNoTime},
      {"9999-12-31T00:00:00Z", kNoTime},
      // Bad zones: a zone begun must be whole.
      {"2026-03-29T02:15:00+02", kNoTime},
      {"2026-03-29T02:15:00+2:00", kNoTime},
      {"2026-03-29T02:15:00+24:00", kNoTime},
      {"2026-03-29T02:15:00+02:60", kNoTime},
      {"2026-03-29T02:15:00Zulu", kNoTime},
      {"2026-03-29T02:15:00 +0200", k20260329T021500Z},  // apart: not the time's zone
      // Cut short, run on, or not quite this shape.
      {"2026-03-29T02:15", kNoTime},
      {"2026-03-29", kNoTime},
      {"2026-03-29T", kNoTime},
      {"2026-03-29T02:15:001", kNoTime},
      {"2026-03-29T02:15:00x", kNoTime},
      {"2026-03-29X02:15:00Z", kNoTime},
      {"2026-03-29  02:15:00Z", kNoTime},
      {"20260329T021500Z", kNoTime},
      {"26-03-29T02:15:00Z", kNoTime},
      {"2026/03/29 02:15:00", kNoTime},
      {"12026-03-29T02:15:00Z", kNoTime},
      // Leading text is no time, nor is a prefix without one.
      {"[2026-03-29T02:15:00Z] ", kNoTime},
      {"agentd: 2026-03-29T02:15:00Z ", kNoTime},
      {"x2026-03-29T02:15:00Z", kNoTime},
      {"", kNoTime},
      {"   ", kNoTime},
      {"rack7-sw2 agentd[412]: ", kNoTime},
  };
  expect_cases(utc_zone(), cases, std::size(cases), "UTC");
}

// Every month ends where the next begins: its last day is a date, the day after it is none.
TEST(PrefixTime, EveryMonthHasItsDays) {
  const auto date = [](int year, int month, int day) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT00:00:00Z", year, month, day);
    return prefix_time(text, utc_zone(), 0);
  };
  const struct {
    int year;
    int february;
    int days;
  } years[] = {{2026, 28, 365}, {2024, 29, 366}, {1900, 28, 365}, {2000, 29, 366}};
  for (const auto& y : years) {
    int days = 0;
    for (int month = 1; month <= 12; ++month) {
      const std::optional<std::int64_t> first = date(y.year, month, 1);
      const std::optional<std::int64_t> next =
          month < 12 ? date(y.year, month + 1, 1) : date(y.year + 1, 1, 1);
      ASSERT_TRUE(first && next) << y.year << '-' << month;
      const auto length = static_cast<int>((*next - *first) / 86400);
      ASSERT_GE(length, 28);
      ASSERT_LE(length, 31);
      if (month == 2) {
        EXPECT_EQ(length, y.february) << y.year;
      }
      EXPECT_EQ(date(y.year, month, length), *first + (length - 1) * std::int64_t{86400})
          << y.year << '-' << month;
      EXPECT_EQ(date(y.year, month, length + 1), kNoTime) << y.year << '-' << month;
      days += length;
    }
    EXPECT_EQ(days, y.days) << y.year;
  }
}

// The syslog form has no year: the latest that puts the time at most a day after the reference.
TEST(PrefixTime, SyslogTakesTheYearThatFitsTheReference) {
  const Case cases[] = {
      {"Dec 14 10:00:01 rack7-sw2 agentd[412]: ", k20251214T100001Z},
      {"Mar  5 12:00:00 host", k20260305T120000Z},
      {"Mar 5 12:00:00 host", k20260305T120000Z},
      {"Mar 05 12:00:00", k20260305T120000Z},
      {"  Mar  5 12:00:00:", k20260305T120000Z},
      // Around New Year: the last lines of the old year stay in it, a clock a little ahead is forgiven.
      {"Dec 31 23:50:00 host", k20251231T235000Z, k20260101T003000Z},
      {"Jan  1 00:20:00 host", k20260101T002000Z, k20260101T003000Z},
      {"Jan  1 10:00:00 host", k20260101T100000Z, k20251231T230000Z},
      {"Jan  1 23:00:00 host", k20260101T230000Z, k20251231T230000Z},  // a day ahead, exactly
      {"Jan  1 23:00:01 host", k20250101T230001Z, k20251231T230000Z},
      // 29 February: the latest leap year that fits.
      {"Feb 29 12:00:00", k20240229T120000Z, k20260301T000000Z},
      // Bad shapes, dates and times.
      {"Mar  15 12:00:00", kNoTime},
      {"Mar 123 12:00:00", kNoTime},
      {"Mar   5 12:00:00", kNoTime},
      {"Mar5 12:00:00", kNoTime},
      {"Mar  0 12:00:00", kNoTime},
      {"Mar 32 12:00:00", kNoTime},
      {"Apr 31 12:00:00", kNoTime},
      {"Mar  5 24:00:00", kNoTime},
      {"Mar  5 12:00", kNoTime},
      {"Mar  5 12:00:00x", kNoTime},
      {"Mar  5 12:00:001", kNoTime},
      {"mar  5 12:00:00", kNoTime},
      {"MAR  5 12:00:00", kNoTime},
      {"Foo  5 12:00:00", kNoTime},
      {"anF  5 12:00:00", kNoTime},
      {"Ma", kNoTime},
      {"Dec 14", kNoTime},
      {"<13>Dec 14 10:00:01 host", kNoTime},
  };
  expect_cases(utc_zone(), cases, std::size(cases), "UTC");
}

// Local times in a zone with daylight saving: 2026-03-29 skips 02:00-03:00 in Berlin, and
// 2026-10-25 repeats 02:00-03:00. Read from its zone file, and through the C library from an
// equivalent rule string, both give the same moments.
TEST(PrefixTime, LocalTimesAcrossDaylightSaving) {
  const Case cases[] = {
      {"2026-03-29 01:59:59", k20260329T005959Z},
      {"2026-03-29 02:15:00", k20260329T011500Z},  // never on the clock: as 03:15 CEST
      {"2026-03-29 03:00:00", k20260329T010000Z},
      {"Mar 29 02:15:00 host", k20260329T011500Z},
      {"2026-10-25 02:30:00", k20261025T003000Z},  // twice on the clock: the first, in CEST
      {"2026-10-25 03:00:00", k20261025T020000Z},
      {"2026-07-01T12:00:00", k20260701T100000Z},
      {"Jul  1 12:00:00", k20260701T100000Z, k20260701T100000Z},
      {"2026-07-01T12:00:00Z", k20260701T120000Z},  // a zone of its own: the run's plays no part
      {"2026-07-01T12:00:00+02:00", k20260701T100000Z},
  };
  {
    const ClearTimeZone berlin("Europe/Berlin", nullptr);
    ASSERT_NE(berlin.zone_file(), nullptr);
    expect_cases(berlin, cases, std::size(cases), "Europe/Berlin");
  }
  {
    const char* rule = "CET-1CEST,M3.5.0,M10.5.0/3";
    const ScopedZoneEnvironment environment(rule);
    const ClearTimeZone zone(rule, nullptr);
    ASSERT_EQ(zone.zone_file(), nullptr);
    expect_cases(zone, cases, std::size(cases), rule);
  }
}

TEST(PrefixTime, Rfc3339InTheRunsZone) {
  const struct {
    const char* zone;
    std::int64_t moment;
    std::string text;
  } cases[] = {
      {"UTC", k20260329T021500Z, "2026-03-29T02:15:00+00:00"},
      {"Europe/Berlin", k20260329T005959Z, "2026-03-29T01:59:59+01:00"},
      {"Europe/Berlin", k20260329T010000Z, "2026-03-29T03:00:00+02:00"},
      {"Europe/Berlin", k20261025T003000Z, "2026-10-25T02:30:00+02:00"},
      {"Europe/Berlin", k20261025T003000Z + 3600, "2026-10-25T02:30:00+01:00"},
      {"Asia/Kathmandu", k20260329T021500Z, "2026-03-29T08:00:00+05:45"},
      {"America/St_Johns", k20260101T003000Z, "2025-12-31T21:00:00-03:30"},
      {"UTC", k00010102T000000Z - 86400, "0001-01-01T00:00:00+00:00"},
      {"UTC", k99991230T235959Z, "9999-12-30T23:59:59+00:00"},
  };
  for (const auto& c : cases) {
    const ClearTimeZone zone(c.zone, nullptr);
    EXPECT_EQ(rfc3339_at(zone, c.moment).view(), c.text) << c.zone << ' ' << c.moment;
    ReportText out;
    append_rfc3339(out.buffer, zone, c.moment);
    EXPECT_EQ(out.view(), c.text);
  }
}

TEST(PrefixTime, FailureWindowsOnTheClock) {
  const struct {
    unsigned window;
    std::int64_t from, to;
  } cases[] = {
      {0, k20260329T021500Z - 2700, k20260329T021500Z},
      {1, k20260329T021500Z - 5400, k20260329T021500Z - 2700},
      {31, k20260329T021500Z - 86400, k20260329T021500Z - 83700},
  };
  for (const auto& c : cases) {
    const ClockInterval interval = failure_window_interval(k20260329T021500Z, c.window);
    EXPECT_EQ(interval.from, c.from) << c.window;
    EXPECT_EQ(interval.to, c.to) << c.window;
  }
}

}  // namespace
