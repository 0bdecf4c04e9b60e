// The last clear time: its base, local standard-time midnight of 1 January 2002, and how it is
// shown in the text report and in JSON.

#include "clear_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zones.h"

namespace {

TEST(ClearTimeText, StandardMidnightBaseRenderedInLocalTime) {
  const struct {
    const char* zone;
    std::uint32_t seconds;
    const char* text;
  } cases[] = {
      {"UTC", 86400, "Wed Jan 02 00:00:00 2002\n"},
      {"UTC", 1, "Tue Jan 01 00:00:01 2002\n"},
      // Daylight saving in January: the base is standard-time midnight, the rendering applies it.
      {"Australia/Sydney", 86400, "Wed Jan 02 01:00:00 2002\n"},
      {"Australia/Adelaide", 86400, "Wed Jan 02 01:00:00 2002\n"},
      {"Asia/Kolkata", 86400, "Wed Jan 02 00:00:00 2002\n"},
      {"Asia/Kathmandu", 1, "Tue Jan 01 00:00:01 2002\n"},
      {"America/New_York", 15724800, "Tue Jul 02 01:00:00 2002\n"},
      {"America/St_Johns", 15552000, "Sun Jun 30 01:00:00 2002\n"},
      {"Europe/London", 0x0F000000, "Tue Dec 22 17:04:00 2009\n"},
      // The largest offset reaches past 2038 and ends in 2138.
      {"UTC", 0xFFFFFFFF, "Fri Feb 07 06:28:15 2138\n"},
      {"Australia/Sydney", 0xFFFFFFFF, "Fri Feb 07 07:28:15 2138\n"},
      {"America/New_York", 0xFFFFFFFF, "Fri Feb 07 06:28:15 2138\n"},
  };
  for (const auto& c : cases) {
    const ClearTimeZone zone(c.zone, nullptr);
    EXPECT_EQ(clear_time_text(local_clear_time(zone, c.seconds)).view(), c.text)
        << c.zone << ' ' << c.seconds;
  }
}

TEST(ClearTimeText, EmptyTzMeansTheSystemZoneAsUnsetDoes) {
  for (const std::uint32_t seconds : {1u, 15724800u, 0xFFFFFFFFu}) {
    const ClearTimeZone unset(nullptr, nullptr);
    const ClearTimeZone empty("", nullptr);
    EXPECT_EQ(clear_time_text(local_clear_time(empty, seconds)).view(),
              clear_time_text(local_clear_time(unset, seconds)).view())
        << seconds;
  }
}

// RFC 3339 writes offsets in whole minutes under 24 hours; a TZ rule string can set others,
// and the moment is then written in UTC with "-00:00", so that strict parsers still read it.
TEST(Rfc3339Text, AlwaysWhatStrictParsersRead) {
  const struct {
    const char* zone;
    std::string local;
  } cases[] = {
      {"UTC", "2002-01-02T00:00:00+00:00"},
      {"Asia/Kathmandu", "2002-01-02T00:00:00+05:45"},
      {"America/St_Johns", "2002-01-02T00:00:00-03:30"},
      {"Australia/Sydney", "2002-01-02T01:00:00+11:00"},
      // Base and moment both move with the offset, so the moment in UTC is 86400 s after the base.
      {"XXX-10:00:30", "2002-01-01T13:59:30-00:00"},
      {"XXX+10:00:30", "2002-01-02T10:00:30-00:00"},
      {"XXX-24:30", "2001-12-31T23:30:00-00:00"},
      {"XXX-24", "2002-01-01T00:00:00-00:00"},
      {"XXX-23:59", "2002-01-02T00:00:00+23:59"},
  };
  for (const auto& c : cases) {
    // Rule strings are the C library's to read: it takes TZ from the environment.
    const ScopedZoneEnvironment environment(c.zone);
    const ClearTimeZone zone(c.zone, nullptr);
    EXPECT_EQ(rfc3339_text(local_clear_time(zone, 86400)).view(), c.local) << c.zone;
  }
}

// A writer keeps offsets and dates between moments: each text must still be the one worked
// out alone. The moments step back 45 minutes at a time over days, daylight-saving changes and
// years, come back to a later day as a dump's next record does, and jump far away.
TEST(Rfc3339Writer, EachTextIsTheOneWorkedOutAlone) {
  constexpr std::int64_t k20260329T000000Z = 1774742400;  // Europe's change to summer time that day
  constexpr std::int64_t k20261004T000000Z = 1791072000;  // Sydney's change to summer time that day
  std::vector<std::int64_t> moments;
  for (const std::int64_t record : {k20260329T000000Z + 3 * 3600, k20261004T000000Z + 5 * 3600,
                                    std::int64_t{1798761599}, std::int64_t{0}, std::int64_t{-1}}) {
    for (int again = 0; again < 2; ++again) {
      for (std::int64_t k = 0; k <= 32; ++k) moments.push_back(record - k * 2700);
    }
  }
  for (const std::int64_t far :
       {std::int64_t{4102444800}, std::int64_t{946684799}, std::int64_t{-2208988800}}) {
    moments.push_back(far);
    moments.push_back(far + 86400);
    moments.push_back(far);
  }
  for (const char* name : {"UTC", "Europe/Berlin", "Australia/Sydney", "America/St_Johns", "Asia/Kathmandu",
                           "Europe/Dublin", "XXX-10:00:30"}) {
    const ScopedZoneEnvironment environment(name);
    const ClearTimeZone zone(name, nullptr);
    Rfc3339Writer writer(zone);
    for (const std::int64_t moment : moments) {
      ASSERT_EQ(writer.at(moment).view(), rfc3339_text(local_time_at(zone, moment)).view())
          << name << " at " << moment;
    }
  }
}

// The zone keeps the clear times it placed last: a repeat, a new one, many sharing the room
// kept, and a zone chosen anew each give the time worked out alone.
TEST(ClearTimeZone, TheClearTimeKeptIsThatOfTheSecondsAndZoneAsked) {
  const ScopedZoneEnvironment environment("UTC");
  ClearTimeZone zone("UTC", nullptr);
  const ClearTimeZone sydney("Australia/Sydney", nullptr);
  const ClearTimeZone utc("UTC", nullptr);
  const auto text = [](const LocalClearTime& time) { return std::string(rfc3339_text(time).view()); };
  for (const std::uint32_t seconds : {86400U, 86400U, 1U, 86400U}) {
    EXPECT_EQ(text(zone.clear_time(seconds)), text(local_clear_time(utc, seconds))) << seconds;
  }
  // A fleet's clear times, more than are kept, each asked twice, interleaved.
  for (int round = 0; round < 2; ++round) {
    for (std::uint32_t seconds = 1000; seconds < 1000 + 200 * 7919; seconds += 7919) {
      ASSERT_EQ(text(zone.clear_time(seconds)), text(local_clear_time(utc, seconds))) << seconds;
    }
  }
  EXPECT_EQ(text(zone.clear_time(86400)), text(local_clear_time(utc, 86400)));
  zone.select("Australia/Sydney", nullptr);
  EXPECT_EQ(text(zone.clear_time(86400)), text(local_clear_time(sydney, 86400)));
}

}  // namespace
