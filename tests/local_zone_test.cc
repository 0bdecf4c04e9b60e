// The zone-file reader must agree with the C library on every zone installed here.

#include "local_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent_log.h"

namespace {

const std::filesystem::path kZoneDirectory = "/usr/share/zoneinfo";

// Every TZif file of the tz database, by the name TZ gives it.
std::vector<std::string> installed_zones() {
  std::vector<std::string> zones;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kZoneDirectory)) {
    if (!entry.is_regular_file()) continue;
    char magic[4] = {};
    std::ifstream(entry.path(), std::ios::binary).read(magic, sizeof magic);
    if (std::memcmp(magic, "TZif", 4) == 0) {
      zones.push_back(entry.path().lexically_relative(kZoneDirectory).string());
    }
  }
  return zones;
}

// The last clear time as the C library renders it: mktime, localtime_r, strftime in the C locale.
std::string c_library_clear_time(std::uint32_t seconds) {
  std::tm base{};
  base.tm_year = 2002 - 1900;
  base.tm_mday = 1;
  base.tm_isdst = 0;
  const std::time_t when = std::mktime(&base) + static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y\n", &local);
  return text;
}

TEST(LocalZone, ClearTimesAgreeWithTheCLibraryInEveryZone) {
  const std::vector<std::string> zones = installed_zones();
  ASSERT_GT(zones.size(), 300u) << "is tzdata installed?";
  const std::uint32_t values[] = {1,          86400,      15724800,   0x0F000000, 123456789,  0x7FFFFFFF,
                                  0x80000000, 3000000000, 0xFFFFFF00, 0xFFFFFFFF, 0x12345678, 987654321};
  std::size_t without_leap_seconds = 0;
  std::size_t read_directly = 0;
  for (const std::string& name : zones) {
    setenv("TZ", name.c_str(), 1);
    ZoneFile zone;
    if (name.rfind("right/", 0) != 0) ++without_leap_seconds;
    if (load_local_zone(zone) && standard_midnight(zone, 2002, 1, 1)) ++read_directly;
    for (const std::uint32_t seconds : values) {
      ASSERT_EQ(clear_time_text(seconds).view(), c_library_clear_time(seconds)) << name << ' ' << seconds;
    }
  }
  unsetenv("TZ");
  // Most zones without leap seconds are answered from the file, not by the fallback.
  EXPECT_GT(read_directly, without_leap_seconds * 3 / 4);
}

TEST(LocalZone, StandardMidnightAgreesWithMktime) {
  const struct {
    int year;
    unsigned month;
    unsigned day;
  } dates[] = {{2002, 1, 1}, {2002, 7, 1}, {1995, 1, 1}, {2005, 10, 30}, {1980, 4, 6}};
  for (const std::string& name : installed_zones()) {
    setenv("TZ", name.c_str(), 1);
    ZoneFile zone;
    if (!load_local_zone(zone)) continue;
    for (const auto& date : dates) {
      const std::optional<std::int64_t> ours = standard_midnight(zone, date.year, date.month, date.day);
      if (!ours) continue;
      std::tm fields{};
      fields.tm_year = date.year - 1900;
      fields.tm_mon = static_cast<int>(date.month) - 1;
      fields.tm_mday = static_cast<int>(date.day);
      fields.tm_isdst = 0;
      EXPECT_EQ(*ours, std::mktime(&fields))
          << name << ' ' << date.year << '-' << date.month << '-' << date.day;
    }
  }
  unsetenv("TZ");
}

TEST(LocalZone, DeclinesWhatTheCLibraryMustAnswer) {
  ZoneFile zone;
  for (const char* tz : {"AEST-10AEDT,M10.1.0,M4.1.0/3", "No/Such_Zone", "right/UTC", "zone.tab"}) {
    setenv("TZ", tz, 1);
    EXPECT_FALSE(load_local_zone(zone)) << tz;
  }
  setenv("TZ", ":Australia/Sydney", 1);
  EXPECT_TRUE(load_local_zone(zone));
  unsetenv("TZ");
}

TEST(LocalZone, CalendarFields) {
  const struct {
    std::int64_t seconds;
    CalendarFields fields;
  } cases[] = {
      {0, {1970, 1, 1, 0, 0, 0, 4}},
      {-1, {1969, 12, 31, 23, 59, 59, 3}},
      {951782400, {2000, 2, 29, 0, 0, 0, 2}},
      {1009843200 + 0xFFFFFFFFLL, {2138, 2, 7, 6, 28, 15, 5}},
  };
  for (const auto& c : cases) {
    const CalendarFields f = calendar_fields(c.seconds);
    EXPECT_EQ(f.year, c.fields.year) << c.seconds;
    EXPECT_EQ(f.month, c.fields.month) << c.seconds;
    EXPECT_EQ(f.day, c.fields.day) << c.seconds;
    EXPECT_EQ(f.hour * 3600 + f.minute * 60 + f.second,
              c.fields.hour * 3600 + c.fields.minute * 60 + c.fields.second)
        << c.seconds;
    EXPECT_EQ(f.weekday, c.fields.weekday) << c.seconds;
  }
}

}  // namespace
