// The zone-file reader must agree with the C library on every zone installed here, and on small
// zone files made here for each way the C library reads a file, a rule string or mktime's search;
// where it cannot agree, it must decline.

#include "local_zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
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

// Midnight at the start of a date, read as universal time.
std::int64_t moment(std::int64_t year, unsigned month = 1, unsigned day = 1) {
  return days_from_civil(year, month, day) * 86400;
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

// mktime's answer for 00:00:00 of a date with the daylight flag 0 under the TZ set last, as the
// first call of a process gives it: mktime starts from the offset its previous call found, and a
// call in UTC makes that zero, where a first call starts.
std::time_t first_mktime(int year, unsigned month, unsigned day) {
  const auto call = [&] {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = static_cast<int>(month) - 1;
    fields.tm_mday = static_cast<int>(day);
    fields.tm_isdst = 0;
    return std::mktime(&fields);
  };
  {
    const ScopedZoneEnvironment utc("UTC");
    static_cast<void>(call());
  }
  return call();
}

// How a moment reads locally: its offset, daylight flag and local date and time, the last counted
// as seconds from 1970 are.
struct Reading {
  std::int64_t offset;
  bool daylight;
  std::int64_t clock;
  bool operator==(const Reading&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reading& reading) {
  return out << "{offset " << reading.offset << (reading.daylight ? ", daylight" : ", standard") << ", clock "
             << reading.clock << '}';
}

// localtime_r's reading of t under the TZ set last; leap seconds show in its clock alone.
Reading c_library_reading(std::int64_t t) {
  const auto when = static_cast<std::time_t>(t);
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return {0, false, 0};
  return {local.tm_gmtoff, local.tm_isdst > 0,
          moment(local.tm_year + std::int64_t{1900}, static_cast<unsigned>(local.tm_mon + 1),
                 static_cast<unsigned>(local.tm_mday)) +
              std::int64_t{local.tm_hour} * 3600 + std::int64_t{local.tm_min} * 60 + local.tm_sec};
}

// The reading of t that an offset of the reader's gives.
Reading reading(std::int64_t t, const UtcOffset& offset) {
  return {offset.seconds_east, offset.daylight, t + offset.seconds_east};
}

// Where the reader's offsets first disagree with localtime_r's from `from` to `to`, under the TZ
// set last: checked every two weeks and on both sides of every change of offset, found to the
// second. Empty if nowhere.
std::string first_disagreement(const std::function<std::optional<UtcOffset>(std::int64_t)>& ours,
                               std::int64_t from, std::int64_t to) {
  const auto agrees = [&](std::int64_t t) {
    const std::optional<UtcOffset> offset = ours(t);
    return offset && reading(t, *offset) == c_library_reading(t);
  };
  const auto same_offset = [](const Reading& a, const Reading& b) {
    return a.offset == b.offset && a.daylight == b.daylight;
  };
  if (!agrees(from)) return "at " + std::to_string(from);
  Reading before = c_library_reading(from);
  const std::int64_t step = 14 * 86400 + 3599;
  for (std::int64_t t = from; t < to; t += step) {
    const std::int64_t next = std::min(t + step, to);
    const Reading after = c_library_reading(next);
    if (!agrees(next)) return "at " + std::to_string(next);
    if (!same_offset(before, after)) {
      std::int64_t low = t;  // the last second with the old offset
      std::int64_t high = next;
      while (high - low > 1) {
        const std::int64_t middle = low + (high - low) / 2;
        (same_offset(c_library_reading(middle), before) ? low : high) = middle;
      }
      if (!agrees(low) || !agrees(high)) return "at the change at " + std::to_string(high);
    }
    before = after;
  }
  return "";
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
      EXPECT_EQ(*ours, first_mktime(date.year, date.month, date.day))
          << name << ' ' << date.year << '-' << date.month << '-' << date.day;
    }
  }
}

// The TZ rule string a zone file ends with: its last line.
std::string rule_string_of(const std::string& zone) {
  std::ifstream file(kZoneDirectory / zone, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t end = bytes.size() - 1;
  return bytes.substr(bytes.rfind('\n', end - 1) + 1, end - bytes.rfind('\n', end - 1) - 1);
}

// Past its last transition a zone follows its TZ rule string. For one zone of each distinct string,
// offset_at must agree with localtime_r from 2000 to 2140.
TEST(LocalZone, RuleStringsChangeAtTheSameSecondAsTheCLibrary) {
  std::map<std::string, std::string> zone_of_rule;
  for (const std::string& name : installed_zones()) {
    if (name.rfind("right/", 0) == 0) continue;
    const std::string rule = rule_string_of(name);
    if (!rule.empty()) zone_of_rule.emplace(rule, name);
  }
  ASSERT_GT(zone_of_rule.size(), 50u);

  for (const auto& [rule, name] : zone_of_rule) {
    const ScopedZoneEnvironment environment(name.c_str());
    ZoneFile zone;
    ASSERT_TRUE(load_local_zone(zone, name.c_str(), nullptr)) << name;
    ASSERT_TRUE(zone_rule(zone).has_value())
        << name << " ends with a rule string this reader does not read: " << rule;
    EXPECT_EQ(
        first_disagreement([&](std::int64_t t) { return offset_at(zone, t); }, moment(2000), moment(2140)),
        "")
        << name;
  }
}

// The offset a zone keeps for the stretch it holds agrees with localtime_r, in and out of the
// stretch, through the zone's transitions and past them where its rule decides: for every
// fifth zone and one of each distinct rule string, 1900 to 2140; and each stretch holds its
// offset at both ends.
TEST(LocalZone, KeptOffsetsAgreeWithTheCLibrary) {
  std::map<std::string, std::string> zone_of_rule;
  std::vector<std::string> names;
  const std::vector<std::string> zones = installed_zones();
  for (std::size_t i = 0; i < zones.size(); ++i) {
    if (zones[i].rfind("right/", 0) == 0) continue;
    if (i % 5 == 0) names.push_back(zones[i]);
    const std::string rule = rule_string_of(zones[i]);
    if (!rule.empty() && zone_of_rule.emplace(rule, zones[i]).second && i % 5 != 0) names.push_back(zones[i]);
  }
  std::size_t checked = 0;
  for (const std::string& name : names) {
    const ScopedZoneEnvironment environment(name.c_str());
    const ClearTimeZone zone(name.c_str(), nullptr);
    const ZoneFile* file = zone.zone_file();
    if (file == nullptr) continue;
    ++checked;
    EXPECT_EQ(first_disagreement([&](std::int64_t t) { return zone.file_offset_at(t); }, moment(1900),
                                 moment(2140)),
              "")
        << name;
    for (std::int64_t t = moment(1900); t < moment(2140); t += 86400 * 61 + 7) {
      const std::optional<OffsetSpan> span = offset_span_at(*file, t);
      ASSERT_TRUE(span.has_value()) << name << ' ' << t;
      ASSERT_TRUE(span->from <= t && t < span->to) << name << ' ' << t;
      for (const std::int64_t end : {span->from, span->to - 1}) {
        const std::optional<UtcOffset> offset = offset_at(*file, end);
        if (end < moment(1800) || end > moment(2300)) continue;  // an open end
        ASSERT_TRUE(offset && offset->seconds_east == span->offset.seconds_east &&
                    offset->daylight == span->offset.daylight)
            << name << ' ' << t << ' ' << end;
      }
    }
  }
  EXPECT_GT(checked, 100u);
}

// Rule strings set as TZ itself, against localtime_r from 1960 to 2140: offset fields past the
// limits the C library clamps them to, and changes whose day the calendar decides, in years up to
// 1970 too, which the C library starts at 1970-01-01.
TEST(LocalZone, RuleStringsAgreeWithTheCLibraryUnderTz) {
  const char* const rules[] = {
      "XST25XDT-24,M3.2.0,M11.1.0",                   // hours: 25 clamps to 24, 24 stays
      "XST5:60XDT4:59,M3.2.0,M11.1.0",                // minutes: 60 clamps to 59, 59 stays
      "XST5:30:60XDT4:30:59,M3.2.0,M11.1.0",          // seconds: the same
      "<-99>999:99:99<+99>-99:99:99,M3.2.0,M11.1.0",  // every field past its limit
      "XST-10XDT,M10.1.0,M4.1.0/3",                   // daylight saving over the new year
      "XST5XDT,M4.1.0,M4.1.1",                        // their order hangs on the weekday
      "XST3XDT,M3.5.0/-1,M12.5.6/49",                 // last weeks, times before and past a day
  };
  for (const char* text : rules) {
    const ScopedZoneEnvironment environment(text);
    const std::optional<ZoneRule> rule = parse_zone_rule(text);
    ASSERT_TRUE(rule.has_value()) << text;
    EXPECT_EQ(first_disagreement([&](std::int64_t t) { return rule_offset_at(*rule, t); }, moment(1960),
                                 moment(2140)),
              "")
        << text;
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
      // Abbreviations as the C library reads them: three or more letters, or between < and >,
      // three or more of letters, digits, '+' and '-'.
      {"<UTC+1>-1<utc-2>,M3.5.0,M10.5.0/3", true, 3600, 7200},
      {"<UTC_1>-1", false, 0, 0},
      {"<AB>5", false, 0, 0},
      {"AB-3", false, 0, 0},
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
  // A rule string, no such file, leap seconds, and files that are no zone at all.
  for (const char* tz :
       {"AEST-10AEDT,M10.1.0,M4.1.0/3", "No/Such_Zone", "right/UTC", "zone1970.tab", "/etc/passwd"}) {
    EXPECT_FALSE(load_local_zone(zone, tz, nullptr)) << tz;
  }
  EXPECT_TRUE(load_local_zone(zone, ":Australia/Sydney", nullptr));
  EXPECT_FALSE(load_local_zone(zone, ":Australia/Sydney", "/usr/share/zoneinfo"))
      << "TZDIR is the C library's";
}

// One type of a TZif file as written: offset, daylight flag byte, abbreviation index.
struct ZoneType {
  std::int32_t offset;
  unsigned char daylight = 0;
  unsigned char name = 0;
};

// A TZif file of version 2 with an empty version 1 block: transitions (moment, type index), types,
// abbreviations, then the TZ rule string. The counts are those of the data, except the indicators,
// which are counted alone, and the leap seconds, one each from 1972 on.
struct Tzif {
  std::vector<std::pair<std::int64_t, unsigned char>> transitions{};
  std::vector<ZoneType> types{};
  std::string rule{};
  std::string names = std::string("AAA\0BBB\0CCC\0", 12);
  std::uint32_t leaps = 0;
  std::uint32_t standard_indicators = 0;
  std::uint32_t ut_indicators = 0;
};

std::string tzif_bytes(const Tzif& zone) {
  const auto be = [](std::uint64_t value, int bytes) {
    std::string text;
    for (int i = bytes - 1; i >= 0; --i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
    return text;
  };
  const auto header = [&](std::size_t ut, std::size_t standard, std::size_t leaps, std::size_t transitions,
                          std::size_t types, std::size_t chars) {
    std::string text = "TZif2" + std::string(15, '\0');
    for (const std::size_t count : {ut, standard, leaps, transitions, types, chars}) text += be(count, 4);
    return text;
  };
  std::string file =
      header(0, 0, 0, 0, 0, 0) + header(zone.ut_indicators, zone.standard_indicators, zone.leaps,
                                        zone.transitions.size(), zone.types.size(), zone.names.size());
  for (const auto& transition : zone.transitions) file += be(static_cast<std::uint64_t>(transition.first), 8);
  for (const auto& transition : zone.transitions) file += static_cast<char>(transition.second);
  for (const ZoneType& type : zone.types) {
    file += be(static_cast<std::uint32_t>(type.offset), 4) + static_cast<char>(type.daylight) +
            static_cast<char>(type.name);
  }
  file += zone.names;
  for (std::uint32_t i = 0; i < zone.leaps; ++i) file += be(78796800 + i, 8) + be(i + 1, 4);
  file += std::string(zone.standard_indicators + zone.ut_indicators, '\0');
  return file + '\n' + zone.rule + '\n';
}

// A zone file that TZ names by its absolute path, so that the C library reads the very file the
// reader reads: each in a new directory, removed with it, as the C library reloads a zone only when
// TZ changes.
class ZoneFileOnDisk {
 public:
  explicit ZoneFileOnDisk(const Tzif& zone) {
    char directory[] = "/tmp/agent-report-zone-XXXXXX";
    if (mkdtemp(directory) == nullptr) return;
    directory_ = directory;
    path_ = (directory_ / "zone").string();
    std::ofstream(path_, std::ios::binary) << tzif_bytes(zone);
  }
  ~ZoneFileOnDisk() {
    if (!directory_.empty()) std::filesystem::remove_all(directory_);
  }
  ZoneFileOnDisk(const ZoneFileOnDisk&) = delete;
  ZoneFileOnDisk& operator=(const ZoneFileOnDisk&) = delete;
  [[nodiscard]] const char* path() const { return path_.c_str(); }

 private:
  std::filesystem::path directory_;
  std::string path_;
};

// Each way the C library reads a TZif file: where the reader accepts the file, its offsets must be
// the C library's; where the C library reads the file otherwise than plainly, or rejects it and
// keeps universal time, the reader must decline it.
TEST(LocalZone, ReadsZoneFilesAsTheCLibraryDoesOrDeclines) {
  const std::int64_t change = 1000000000;  // 2001-09-09
  const std::int64_t later = 2000000000;   // 2033-05-18
  const std::vector<ZoneType> two_types = {{3600}, {7200, 0, 4}};
  std::vector<ZoneType> many_types(300, ZoneType{3600});
  many_types[1] = {7200, 0, 4};
  // Rule strings past their last transition: one whose order of changes hangs on the weekday of 1
  // April, which the C library computes otherwise for years before 0, and one whose changes it
  // cannot place after 5881580, where its count of days overflows.
  const std::string weekday_rule = "XST5XDT,M4.1.5,M4.1.4";
  const Tzif weekday_file = {.transitions = {{moment(-100), 0}}, .types = {{-18000}}, .rule = weekday_rule};
  const std::string northern_rule = "XST5XDT,M3.2.0,M11.1.0";
  const Tzif northern_file = {.transitions = {{change, 0}}, .types = {{-18000}}, .rule = northern_rule};
  const auto calendar = [](const std::string& rule, std::int64_t t) {
    return rule_offset_at(*parse_zone_rule(rule), t);
  };

  const struct {
    const char* what;
    Tzif file;
    std::int64_t t;
    // Nothing: the reader must answer as the C library does. Else how the reader would read the
    // file plainly, which is not how the C library reads it: the reader must decline.
    std::optional<UtcOffset> plain;
  } cases[] = {
      {"a name index at the NUL that ends the names",
       {.transitions = {{change, 1}}, .types = {{3600}, {7200, 0, 12}}},
       later,
       std::nullopt},
      {"as many indicators as types",
       {.transitions = {{change, 1}}, .types = two_types, .standard_indicators = 2, .ut_indicators = 2},
       later,
       std::nullopt},
      {"more types than a transition can name",
       {.transitions = {{change, 1}}, .types = many_types},
       later,
       std::nullopt},
      {"two transitions at one moment: the later one counts",
       {.transitions = {{change, 1}, {change, 2}}, .types = {{3600}, {7200, 0, 4}, {10800, 0, 8}}},
       change,
       std::nullopt},
      {"the rule in year 0", weekday_file, moment(0, 7), std::nullopt},
      {"the rule in year 5881580", northern_file, moment(5881580, 7), std::nullopt},

      {"a daylight flag above 1",
       {.transitions = {{change, 1}}, .types = {{3600}, {7200, 2, 4}}},
       later,
       UtcOffset{7200, true}},
      {"a name index past the names",
       {.transitions = {{change, 1}}, .types = {{3600}, {7200, 0, 13}}},
       later,
       UtcOffset{7200, false}},
      {"a transition to a type past the types: the names read as one",
       {.transitions = {{change, 2}}, .types = two_types},
       later,
       UtcOffset{0x41414100, true}},
      {"more standard-time indicators than types",
       {.transitions = {{change, 1}}, .types = two_types, .standard_indicators = 3},
       later,
       UtcOffset{7200, false}},
      {"more UT indicators than types",
       {.transitions = {{change, 1}}, .types = two_types, .ut_indicators = 3},
       later,
       UtcOffset{7200, false}},
      // The C library reads the names as a type too, in its own byte order.
      {"no types", {.names = std::string("ABCD\0\0", 6)}, 0, UtcOffset{0x41424344, false}},
      // Its search finds the first transition, ours the third.
      {"transitions out of order",
       {.transitions = {{0, 1}, {2000000000, 2}, {500000000, 0}, {3000000000, 1}},
        .types = {{3600}, {7200, 0, 4}, {10800, 0, 8}}},
       1000000000,
       UtcOffset{3600, false}},
      // The C library takes the first type of standard time.
      {"daylight saving before the first transition",
       {.transitions = {{change, 1}}, .types = {{7200, 1}, {3600, 0, 4}}},
       0,
       UtcOffset{7200, true}},
      // The C library's clock is a second behind.
      {"a leap second",
       {.transitions = {{change, 1}}, .types = two_types, .leaps = 1},
       later,
       UtcOffset{7200, false}},
      {"the rule in year -1", weekday_file, moment(-1, 7), calendar(weekday_rule, moment(-1, 7))},
      {"the rule in year 5881581", northern_file, moment(5881581, 7),
       calendar(northern_rule, moment(5881581, 7))},
  };
  for (const auto& c : cases) {
    const ZoneFileOnDisk file(c.file);
    ASSERT_NE(*file.path(), '\0');
    const ScopedZoneEnvironment environment(file.path());
    ZoneFile zone;
    const std::optional<UtcOffset> ours =
        load_local_zone(zone, file.path(), nullptr) ? offset_at(zone, c.t) : std::nullopt;
    const Reading theirs = c_library_reading(c.t);
    if (!c.plain) {
      ASSERT_TRUE(ours.has_value()) << c.what << ": declined";
      EXPECT_EQ(reading(c.t, *ours), theirs) << c.what;
    } else {
      EXPECT_FALSE(ours.has_value()) << c.what << ": not declined";
      EXPECT_NE(reading(c.t, *c.plain), theirs) << c.what << ": the C library reads it plainly";
    }
  }
}

// mktime's search for standard-time midnight of 2002-01-01, step by step: standard_midnight must
// find what a process's first mktime finds, and decline where mktime fails.
TEST(LocalZone, StandardMidnightFollowsMktimeStepByStep) {
  const std::int64_t midnight = moment(2002);
  const std::int64_t stride = 601200;
  // Daylight saving, two hours ahead of universal time, over midnight, with standard time half an
  // hour ahead before it and an hour and a half ahead after it.
  const std::int64_t found = midnight - 7200;  // where the first search ends
  const auto daylight_saving = [&](std::int64_t from, std::int64_t until) {
    return Tzif{.transitions = {{from, 1}, {until, 2}}, .types = {{1800}, {7200, 1, 4}, {5400, 0, 8}}};
  };
  // Offsets of n, n - 1, ..., 1 hours, an hour apart around midnight: each probe lands an hour
  // earlier than the one before, under an offset an hour more, until the n-th hour.
  const auto descending = [&](int n) {
    Tzif zone{.types = {{n * 3600}}};
    for (int hours = n - 1; hours >= 1; --hours) {
      zone.transitions.emplace_back(midnight - std::int64_t{hours} * 3600 + 1800,
                                    static_cast<unsigned char>(zone.types.size()));
      zone.types.push_back({hours * 3600});
    }
    return zone;
  };
  const struct {
    const char* what;
    Tzif file;
  } cases[] = {
      {"standard time a stride before and six days after: the stride decides",
       daylight_saving(found - 600000, found + 500000)},
      {"standard time 381 strides before: the last probe finds it",
       daylight_saving(found - (381 * stride - 1000), found + 300000000)},
      {"standard time a little further: an hour of daylight saving assumed",
       daylight_saving(found - (381 * stride + 1000), found + 300000000)},
      {"midnight in a gap, the probes repeating in daylight saving first",
       {.transitions = {{midnight + 16200, 1}}, .types = {{-18000}, {-14400, 1, 4}}}},
      {"midnight in a gap, the probes repeating in standard time first",
       {.transitions = {{midnight - 5400, 1}}, .types = {{3600}, {7200, 1, 4}}}},
      // The second probe lands in daylight saving, the third and fourth in standard time.
      {"a probe in daylight saving on the way, not oscillating",
       {.transitions = {{midnight - 7200, 1}, {midnight - 1800, 2}},
        .types = {{14400}, {10800, 1, 4}, {3600}}}},
      {"offsets that take all six probes", descending(5)},
      {"offsets that take a seventh: mktime fails", descending(6)},
  };
  for (const auto& c : cases) {
    const ZoneFileOnDisk file(c.file);
    ASSERT_NE(*file.path(), '\0');
    const ScopedZoneEnvironment environment(file.path());
    ZoneFile zone;
    ASSERT_TRUE(load_local_zone(zone, file.path(), nullptr)) << c.what;
    const std::time_t theirs = first_mktime(2002, 1, 1);
    const std::optional<std::int64_t> ours = standard_midnight(zone, 2002, 1, 1);
    if (theirs == -1) {
      EXPECT_FALSE(ours.has_value()) << c.what;
    } else {
      EXPECT_EQ(ours, std::optional<std::int64_t>(theirs)) << c.what;
    }
  }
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

// Every day of 800,000 years either side of 1970, its first and last seconds and one between, as
// days_from_civil counts them back: negative moments and the edges of each 400-year era included.
TEST(LocalZone, CalendarFieldsAreDaysFromCivilBackwards) {
  for (std::int64_t day = -146097 * 2000; day <= 146097 * 2000; day += day % 2 == 0 ? 1461 : 1459) {
    for (const std::int64_t second : {std::int64_t{0}, std::int64_t{45296}, std::int64_t{86399}}) {
      const CalendarFields f = calendar_fields(day * 86400 + second);
      ASSERT_EQ(days_from_civil(f.year, f.month, f.day), day) << day;
      ASSERT_EQ(f.hour * 3600 + f.minute * 60 + f.second, second) << day;
      ASSERT_LT(f.minute, 60u);
      ASSERT_EQ(f.weekday, static_cast<unsigned>(((day + 4) % 7 + 7) % 7)) << day;
    }
  }
  for (const std::int64_t day : {std::int64_t{-719468}, std::int64_t{-719469}, std::int64_t{-719468 + 146097},
                                 std::int64_t{-719468 - 146097}, std::int64_t{10957}}) {
    const CalendarFields f = calendar_fields(day * 86400);
    EXPECT_EQ(days_from_civil(f.year, f.month, f.day), day) << day;
  }
}

}  // namespace
