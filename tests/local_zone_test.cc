// The zone-file reader must agree with the C library on every zone installed here.

#include "local_zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "clear_time.h"
#include "zones.h"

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
    const ScopedZoneEnvironment environment(name.c_str());  // for the C library, ours and the fallback's
    const ClearTimeZone clear_time_zone(name.c_str(), nullptr);
    if (name.rfind("right/", 0) != 0) ++without_leap_seconds;
    ZoneFile zone;
    if (load_local_zone(zone, name.c_str(), nullptr) && standard_midnight(zone, 2002, 1, 1)) ++read_directly;
    for (const std::uint32_t seconds : values) {
      ASSERT_EQ(clear_time_text(local_clear_time(clear_time_zone, seconds)).view(),
                c_library_clear_time(seconds))
          << name << ' ' << seconds;
    }
  }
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
    const ScopedZoneEnvironment environment(name.c_str());
    ZoneFile zone;
    if (!load_local_zone(zone, name.c_str(), nullptr)) continue;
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
}

// localtime_r's offset and daylight flag, under the TZ set last.
UtcOffset c_library_offset(std::int64_t t) {
  const auto when = static_cast<std::time_t>(t);
  std::tm local{};
  localtime_r(&when, &local);
  return {static_cast<std::int32_t>(local.tm_gmtoff), local.tm_isdst > 0};
}

bool same(const UtcOffset& a, const UtcOffset& b) {
  return a.seconds_east == b.seconds_east && a.daylight == b.daylight;
}

// The TZ rule string a zone file ends with: its last line.
std::string rule_string_of(const std::string& zone) {
  std::ifstream file(kZoneDirectory / zone, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t end = bytes.size() - 1;
  return bytes.substr(bytes.rfind('\n', end - 1) + 1, end - bytes.rfind('\n', end - 1) - 1);
}

// Past its last transition a zone follows its TZ rule string. For one zone of each distinct
// string, every change of offset from 2000 to 2140 is found to the second with localtime_r,
// and offset_at must agree on both sides of it and every two weeks in between.
TEST(LocalZone, RuleStringsChangeAtTheSameSecondAsTheCLibrary) {
  std::map<std::string, std::string> zone_of_rule;
  for (const std::string& name : installed_zones()) {
    if (name.rfind("right/", 0) == 0) continue;
    const std::string rule = rule_string_of(name);
    if (!rule.empty()) zone_of_rule.emplace(rule, name);
  }
  ASSERT_GT(zone_of_rule.size(), 50u);

  const std::int64_t from = days_from_civil(2000, 1, 1) * 86400;
  const std::int64_t to = days_from_civil(2140, 1, 1) * 86400;
  const std::int64_t step = 14 * 86400 + 3599;
  for (const auto& [rule, name] : zone_of_rule) {
    const ScopedZoneEnvironment environment(name.c_str());
    ZoneFile zone;
    ASSERT_TRUE(load_local_zone(zone, name.c_str(), nullptr)) << name;
    ASSERT_TRUE(zone_rule(zone).has_value())
        << name << " ends with a rule string this reader does not read: " << rule;
    UtcOffset before = c_library_offset(from);
    for (std::int64_t t = from; t < to; t += step) {
      const std::int64_t next = std::min(t + step, to);
      const UtcOffset after = c_library_offset(next);
      const std::optional<UtcOffset> ours = offset_at(zone, next);
      ASSERT_TRUE(ours && same(*ours, after)) << name << " at " << next;
      if (!same(before, after)) {
        std::int64_t low = t;  // the last second with the old offset
        std::int64_t high = next;
        while (high - low > 1) {
          const std::int64_t middle = low + (high - low) / 2;
          (same(c_library_offset(middle), before) ? low : high) = middle;
        }
        const std::optional<UtcOffset> at_low = offset_at(zone, low);
        const std::optional<UtcOffset> at_high = offset_at(zone, high);
        ASSERT_TRUE(at_low && same(*at_low, before)) << name << " just before the change at " << high;
        ASSERT_TRUE(at_high && same(*at_high, c_library_offset(high)))
            << name << " at the change at " << high;
      }
      before = after;
    }
  }
}

TEST(LocalZone, ParsesRuleStrings) {
  const struct {
    std::string text;
    bool parses;
    std::int32_t standard_offset;
    std::int32_t daylight_offset;
  } cases[] = {
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", true, 36000, 39600},
      {"<-03>3<-02>,M3.2.0,M11.1.0", true, -10800, -7200},
      {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", true, 45900, 49500},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", true, 3600, 0},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", true, -7200, -3600},
      // Forms no zone of the tz database uses are left to the C library: day numbers and
      // changes in January or February.
      {"EST5EDT,J60/2,300", false, 0, 0},
      {"EST5EDT,M3.2.0,300", false, 0, 0},
      {"EST5EDT,M2.2.0,M11.1.0", false, 0, 0},
      {"EST5EDT,M3.2.0,M1.1.0", false, 0, 0},
      {"IST-5:30", true, 19800, 19800},
      {"EST5EDT", false, 0, 0},         // the change rules would come from another file
      {"EST5EDT,M3.2.0", false, 0, 0},  // one change only
      {"EST5EDT,M13.1.0,M11.1.0", false, 0, 0},
      {"EST5EDT,M3.2.0,M11.1.0x", false, 0, 0},
      {"<AB>5", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    const std::optional<ZoneRule> rule = parse_zone_rule(c.text);
    ASSERT_EQ(rule.has_value(), c.parses) << c.text;
    if (!rule) continue;
    EXPECT_EQ(rule->standard_offset, c.standard_offset) << c.text;
    EXPECT_EQ(rule->daylight_offset, c.daylight_offset) << c.text;
  }
}

TEST(LocalZone, DeclinesWhatTheCLibraryMustAnswer) {
  ZoneFile zone;
  for (const char* tz : {"AEST-10AEDT,M10.1.0,M4.1.0/3", "No/Such_Zone", "right/UTC", "zone.tab"}) {
    EXPECT_FALSE(load_local_zone(zone, tz, nullptr)) << tz;
  }
  EXPECT_TRUE(load_local_zone(zone, ":Australia/Sydney", nullptr));
  EXPECT_FALSE(load_local_zone(zone, ":Australia/Sydney", "/usr/share/zoneinfo"))
      << "TZDIR is the C library's";
}

// A small TZif file: version 2, an empty version 1 block, one transition at `transition`
// from type 0 to type 1, and `leaps` leap-second records.
std::string tzif(std::int32_t offset0, bool daylight0, std::int32_t offset1, bool daylight1,
                 std::int64_t transition, std::uint32_t leaps = 0) {
  const auto be = [](std::uint64_t value, int bytes) {
    std::string text;
    for (int i = bytes - 1; i >= 0; --i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
    return text;
  };
  const auto header = [&](std::uint32_t leap_count, std::uint32_t transitions, std::uint32_t types,
                          std::uint32_t chars) {
    return "TZif2" + std::string(15, '\0') + be(0, 4) + be(0, 4) + be(leap_count, 4) + be(transitions, 4) +
           be(types, 4) + be(chars, 4);
  };
  std::string file = header(0, 0, 0, 0) + header(leaps, 1, 2, 8);
  file += be(static_cast<std::uint64_t>(transition), 8) + std::string(1, '\1');
  file += be(static_cast<std::uint32_t>(offset0), 4) + std::string(1, daylight0 ? '\1' : '\0') +
          std::string(1, '\0');
  file += be(static_cast<std::uint32_t>(offset1), 4) + std::string(1, daylight1 ? '\1' : '\0') +
          std::string(1, '\4');
  file += std::string("AAA\0BBB\0", 8);
  for (std::uint32_t i = 0; i < leaps; ++i) file += be(78796800 + i, 8) + be(i + 1, 4);
  return file + "\n\n";
}

bool parses(const std::string& bytes) {
  ZoneFile zone;
  std::copy(bytes.begin(), bytes.end(), zone.bytes.begin());
  return parse_zone_file(zone, bytes.size());
}

// Files of shapes no zone of the tz database has, which the C library reads its own way.
TEST(LocalZone, DeclinesFilesTheCLibraryReadsItsOwnWay) {
  EXPECT_TRUE(parses(tzif(3600, false, 7200, true, 1000000000)));
  EXPECT_FALSE(parses(tzif(3600, false, 7200, true, 1000000000, 1))) << "leap seconds";
  EXPECT_FALSE(parses(tzif(7200, true, 3600, false, 1000000000)))
      << "daylight time before the first transition";
}

// TZDIR moves the C library's zone directory; the reader leaves such zones to it.
TEST(LocalZone, FollowsTzdirAsTheCLibraryDoes) {
  char directory[] = "/tmp/agent-report-tzdir-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::filesystem::path zone_directory = std::filesystem::path(directory) / "Australia";
  std::filesystem::create_directories(zone_directory);
  std::filesystem::copy_file(kZoneDirectory / "Asia/Kolkata", zone_directory / "Sydney");
  {
    const ScopedZoneEnvironment environment(":Australia/Sydney", directory);
    const ClearTimeZone zone(":Australia/Sydney", directory);
    for (const std::uint32_t seconds : {86400u, 15724800u, 0xFFFFFFFFu}) {
      EXPECT_EQ(clear_time_text(local_clear_time(zone, seconds)).view(), c_library_clear_time(seconds))
          << seconds;
    }
    // Kolkata's, not Sydney's.
    EXPECT_EQ(clear_time_text(local_clear_time(zone, 86400)).view(), "Wed Jan 02 00:00:00 2002\n");
  }
  std::filesystem::remove_all(directory);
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
