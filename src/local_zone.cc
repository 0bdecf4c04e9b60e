#include "local_zone.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// A TZif header: "TZif", a version byte, 15 reserved bytes, then six 32-bit counts.
constexpr std::size_t kHeaderBytes = 44;

// TZif fields are big-endian; transition times are read often, so they load as one word.
template <typename Word>
Word read_be(const unsigned char* at) {
  Word value;
  std::memcpy(&value, at, sizeof value);
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof value == 8) value = __builtin_bswap64(value);
    if constexpr (sizeof value == 4) value = __builtin_bswap32(value);
  }
  return value;
}

struct Counts {
  std::size_t ut_indicators, standard_indicators, leaps, transitions, types, name_chars;
};

// The counts, in the order the header has them, after its first 20 bytes.
Counts read_counts(const unsigned char* header) {
  const auto count = [header](std::size_t i) {
    return std::size_t{read_be<std::uint32_t>(header + 20 + 4 * i)};
  };
  return {count(0), count(1), count(2), count(3), count(4), count(5)};
}

// The path of the file the C library reads for TZ; false where it would look elsewhere (TZDIR).
bool zone_path(char* path, std::size_t room, const char* tz, const char* tzdir) {
  if (tz == nullptr || *tz == '\0') tz = "/etc/localtime";  // for this tool an empty TZ means unset
  if (*tz == ':') ++tz;
  std::size_t used = 0;
  if (*tz != '/') {
    if (tzdir != nullptr && *tzdir != '\0') return false;
    constexpr std::string_view kZoneDirectory = "/usr/share/zoneinfo/";  // where Debian's C library looks
    std::memcpy(path, kZoneDirectory.data(), kZoneDirectory.size());
    used = kZoneDirectory.size();
  }
  const std::size_t length = std::strlen(tz);
  if (used + length + 1 > room) return false;
  std::memcpy(path + used, tz, length + 1);
  return true;
}

// The moment of transition i.
std::int64_t transition_time(const ZoneFile& zone, std::size_t i) {
  return static_cast<std::int64_t>(read_be<std::uint64_t>(zone.bytes.data() + zone.transitions_at + 8 * i));
}

UtcOffset type_offset(const ZoneFile& zone, std::size_t type) {
  const unsigned char* record = zone.bytes.data() + zone.types_at + 6 * type;
  return {static_cast<std::int32_t>(read_be<std::uint32_t>(record)), record[4] != 0};
}

// A cursor over a TZ rule string.
struct RuleReader {
  std::string_view text;
  std::size_t at = 0;

  [[nodiscard]] char peek() const { return at < text.size() ? text[at] : '\0'; }
  bool take(char c) {
    if (peek() != c) return false;
    ++at;
    return true;
  }
  [[nodiscard]] bool at_digit() const { return peek() >= '0' && peek() <= '9'; }

  // One to three decimal digits. The C library reads any number of them into an unsigned short,
  // which wraps past 65535; three keep clear of that and cover every zone of the tz database.
  std::optional<unsigned> number() {
    if (!at_digit()) return std::nullopt;
    unsigned value = 0;
    for (int digits = 0; at_digit(); ++digits) {
      if (digits == 3) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(text[at++] - '0');
    }
    return value;
  }

  // hh[:mm[:ss]] in seconds. The C library clamps the fields of an offset to 24 hours, 59 minutes
  // and 59 seconds, whatever the string says, and takes the fields of a change time as they are.
  std::optional<std::int64_t> clock(bool clamp) {
    const std::optional<unsigned> hours = number();
    if (!hours) return std::nullopt;
    unsigned minutes = 0;
    unsigned seconds = 0;
    if (take(':')) {
      const std::optional<unsigned> mm = number();
      if (!mm) return std::nullopt;
      minutes = *mm;
      if (take(':')) {
        const std::optional<unsigned> ss = number();
        if (!ss) return std::nullopt;
        seconds = *ss;
      }
    }
    if (clamp)
      return std::min(hours.value(), 24u) * 3600 + std::min(minutes, 59u) * 60 + std::min(seconds, 59u);
    return std::int64_t{*hours} * 3600 + std::int64_t{minutes} * 60 + seconds;
  }

  // A zone abbreviation: three or more letters, or <three or more of letters, digits, + and ->.
  bool name() {
    const std::size_t start = at;
    while ((peek() >= 'a' && peek() <= 'z') || (peek() >= 'A' && peek() <= 'Z')) ++at;
    if (at - start >= 3) return true;
    at = start;
    if (!take('<')) return false;
    const std::size_t quoted = at;
    while ((peek() >= 'a' && peek() <= 'z') || (peek() >= 'A' && peek() <= 'Z') || at_digit() ||
           peek() == '+' || peek() == '-') {
      ++at;
    }
    return at - quoted >= 3 && take('>');
  }

  // POSIX writes offsets west of Greenwich as positive; the result counts east.
  std::optional<std::int32_t> offset() {
    const bool east = take('-');
    if (!east) take('+');
    const std::optional<std::int64_t> seconds = clock(true);
    if (!seconds) return std::nullopt;
    return static_cast<std::int32_t>(east ? *seconds : -*seconds);
  }

  std::optional<ChangeRule> change() {
    ChangeRule rule{};
    if (!take('M')) return std::nullopt;
    const std::optional<unsigned> month = number();
    const std::optional<unsigned> week = month && take('.') ? number() : std::nullopt;
    const std::optional<unsigned> weekday = week && take('.') ? number() : std::nullopt;
    if (!weekday || *month < 3 || *month > 12 || *week < 1 || *week > 5 || *weekday > 6) return std::nullopt;
    rule = {*month, *week, *weekday, 0};
    rule.seconds = std::int64_t{2} * 3600;  // 02:00 unless the rule says otherwise, as POSIX has it
    if (take('/')) {
      const bool negative = take('-');
      const std::optional<std::int64_t> seconds = clock(false);
      if (!seconds) return std::nullopt;
      rule.seconds = negative ? -*seconds : *seconds;
    }
    return rule;
  }
};

// The moment of a change in `year`, its time of day read at `offset`. The day is the calendar's,
// placed as the C library places it: it counts the days to 1 January only for years after 1970 and
// starts any earlier year at 1970-01-01 itself, with that year's own months and weekdays. So before
// 1970 every change falls in 1970, after each moment of the year, and one offset holds all year.
std::int64_t change_time(const ChangeRule& rule, std::int64_t year, std::int32_t offset) {
  const std::int64_t first = days_from_civil(year, rule.month, 1);
  const std::int64_t next =
      rule.month < 12 ? days_from_civil(year, rule.month + 1, 1) : days_from_civil(year + 1, 1, 1);
  std::int64_t first_weekday = (first + 4) % 7;  // 1970-01-01 was a Thursday
  if (first_weekday < 0) first_weekday += 7;
  std::int64_t day = std::int64_t{rule.weekday} - first_weekday;  // of the month, from 0
  if (day < 0) day += 7;
  // The w-th such weekday, or the last where the month has fewer: week 5 means the last.
  for (unsigned week = 1; week < rule.week && day + 7 < next - first; ++week) day += 7;
  const std::int64_t placed = year > 1970 ? first : first - days_from_civil(year, 1, 1);
  return (placed + day) * 86400 - offset + rule.seconds;
}

}  // namespace

std::optional<ZoneRule> parse_zone_rule(std::string_view text) {
  RuleReader reader{text};
  ZoneRule rule{};
  if (!reader.name()) return std::nullopt;
  const std::optional<std::int32_t> standard = reader.offset();
  if (!standard) return std::nullopt;
  rule.standard_offset = *standard;
  rule.daylight_offset = *standard;
  if (reader.at == text.size()) return rule;

  if (!reader.name()) return std::nullopt;
  // One hour ahead unless the string says otherwise, as POSIX has it.
  rule.daylight_offset = *standard + 3600;
  if (reader.peek() != ',') {
    const std::optional<std::int32_t> daylight = reader.offset();
    if (!daylight) return std::nullopt;
    rule.daylight_offset = *daylight;
  }
  // Without change rules the C library reads them from another file: leave that to it.
  if (!reader.take(',')) return std::nullopt;
  const std::optional<ChangeRule> start = reader.change();
  if (!start || !reader.take(',')) return std::nullopt;
  const std::optional<ChangeRule> end = reader.change();
  if (!end || reader.at != text.size()) return std::nullopt;
  rule.has_daylight = true;
  rule.start = *start;
  rule.end = *end;
  return rule;
}

DaylightChanges daylight_changes(const ZoneRule& rule, std::int64_t year) {
  return {change_time(rule.start, year, rule.standard_offset),
          change_time(rule.end, year, rule.daylight_offset)};
}

namespace {

// The calendar of days_from_civil the other way: a moment's day in its era of 400 years and its
// year of the era, the year from March, whose last day is February's leap day, so that the
// months' lengths repeat.
struct EraDate {
  std::int64_t era;
  unsigned day_of_era;   // 0 to 146096
  unsigned year_of_era;  // 0 to 399
  unsigned day_of_year;  // from 1 March, 0 to 365
  std::uint32_t second_of_day;
};

// The days from 1 March to 1 January.
constexpr unsigned kMarchToJanuary = 306;

EraDate era_date(std::int64_t seconds) {
  // Divisions toward zero, then a step back for a negative remainder: floor division.
  std::int64_t days = seconds / 86400;
  std::int64_t second_of_day = seconds % 86400;
  if (second_of_day < 0) {
    second_of_day += 86400;
    --days;
  }
  const std::int64_t shifted = days + 719468;  // days from 0000-03-01
  std::int64_t era = shifted / 146097;
  std::int64_t day_of_era = shifted % 146097;
  if (day_of_era < 0) {
    day_of_era += 146097;
    --era;
  }
  const auto day = static_cast<unsigned>(day_of_era);
  const unsigned year_of_era = (day - day / 1460 + day / 36524 - day / 146096) / 365;
  return {era, day, year_of_era, day - (365 * year_of_era + year_of_era / 4 - year_of_era / 100),
          static_cast<std::uint32_t>(second_of_day)};
}

// The calendar year: January and February close the year from March.
std::int64_t calendar_year(const EraDate& date) {
  return static_cast<std::int64_t>(date.year_of_era) + date.era * 400 +
         (date.day_of_year >= kMarchToJanuary ? 1 : 0);
}

// The offset in force at t, given the year's changes.
UtcOffset offset_between(const ZoneRule& rule, const DaylightChanges& changes, std::int64_t t) {
  const bool daylight = changes.start > changes.end ? (t < changes.end || t >= changes.start)
                                                    : (t >= changes.start && t < changes.end);
  return {daylight ? rule.daylight_offset : rule.standard_offset, daylight};
}

}  // namespace

UtcOffset rule_offset_at(const ZoneRule& rule, std::int64_t t) {
  if (!rule.has_daylight) return {rule.standard_offset, false};
  return offset_between(rule, daylight_changes(rule, calendar_year(era_date(t))), t);
}

// Years counted from March, in eras of 400 years (146097 days); 1970-01-01 is day 719468 from
// 0000-03-01.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

CalendarFields calendar_fields(std::int64_t seconds) {
  const EraDate date = era_date(seconds);
  const unsigned month_from_march = (5 * date.day_of_year + 2) / 153;
  return {calendar_year(date), month_from_march < 10 ? month_from_march + 3 : month_from_march - 9,
          date.day_of_year - (153 * month_from_march + 2) / 5 + 1, date.second_of_day / 3600,
          date.second_of_day / 60 % 60, date.second_of_day % 60,
          // An era is a whole number of weeks, and 0000-03-01, where each starts, was a Wednesday.
          (date.day_of_era + 3) % 7};
}

bool parse_zone_file(ZoneFile& zone, std::size_t size) {
  const unsigned char* data = zone.bytes.data();
  // Files of version 1, with 32-bit times alone, are left to the C library.
  if (size < kHeaderBytes || std::memcmp(data, "TZif", 4) != 0 || data[4] < '2') return false;
  // The version 1 block, skipped: 32-bit times, 6-byte types, 8-byte leap records.
  const Counts v1 = read_counts(data);
  const std::size_t v2_header = kHeaderBytes + v1.transitions * 5 + v1.types * 6 + v1.name_chars +
                                v1.leaps * 8 + v1.standard_indicators + v1.ut_indicators;
  if (v2_header + kHeaderBytes > size || std::memcmp(data + v2_header, "TZif", 4) != 0) return false;

  const Counts v2 = read_counts(data + v2_header);
  // Leap seconds change every conversion; the C library handles them. Without types there is
  // nothing to read, and the C library reads what follows as a type, in its own byte order.
  if (v2.leaps != 0 || v2.types == 0) return false;
  // The C library rejects these and reads universal time instead.
  if (v2.standard_indicators > v2.types || v2.ut_indicators > v2.types) return false;
  zone.transition_count = v2.transitions;
  zone.type_count = v2.types;
  zone.transitions_at = v2_header + kHeaderBytes;
  zone.type_indexes_at = zone.transitions_at + 8 * v2.transitions;
  zone.types_at = zone.type_indexes_at + v2.transitions;
  const std::size_t footer_at = zone.types_at + 6 * v2.types + v2.name_chars + 12 * v2.leaps +
                                v2.standard_indicators + v2.ut_indicators;
  // The file ends with its TZ rule string between two line feeds. The C library takes
  // whatever lies between the first and the last byte; anything but one line is left to it.
  if (footer_at + 2 > size || data[footer_at] != '\n' || data[size - 1] != '\n') return false;
  const std::string_view rule_text(reinterpret_cast<const char*>(data + footer_at + 1), size - footer_at - 2);
  if (rule_text.find('\n') != std::string_view::npos) return false;
  zone.has_rule = !rule_text.empty();
  zone.rule_at = footer_at + 1;
  zone.rule_length = rule_text.size();
  zone.rule_read = false;
  if (zone.rule_years_used) zone.rule_years = {};
  zone.rule_years_used = false;
  zone.rule.reset();

  // The C library's checks, which make it read universal time instead, and ordered transitions,
  // which its search takes for granted: out of order, its search and ours find different ones.
  // Equal times are in order: every search takes the last of them. Two plain loops: every run
  // pays for them, and the compiler vectorises the first.
  unsigned char highest_type = 0;
  for (std::size_t i = 0; i < v2.transitions; ++i)
    highest_type = std::max(highest_type, data[zone.type_indexes_at + i]);
  if (v2.transitions > 0 && highest_type >= v2.types) return false;
  std::int64_t previous = v2.transitions > 0 ? transition_time(zone, 0) : 0;
  for (std::size_t i = 1; i < v2.transitions; ++i) {
    const std::int64_t next = transition_time(zone, i);
    if (next < previous) return false;
    previous = next;
  }
  // A daylight flag is 0 or 1; a name index may point at the NUL that ends the names, not past it.
  for (std::size_t type = 0; type < v2.types; ++type) {
    const unsigned char* record = data + zone.types_at + 6 * type;
    if (record[4] > 1 || record[5] > v2.name_chars) return false;
  }
  // Before its first transition a zone keeps type 0, unless type 0 is daylight time, where the
  // C library takes the first type of standard time; no zone of the tz database starts so.
  return !type_offset(zone, 0).daylight;
}

const std::optional<ZoneRule>& zone_rule(const ZoneFile& zone) {
  if (!zone.rule_read) {
    const std::string_view text(reinterpret_cast<const char*>(zone.bytes.data() + zone.rule_at),
                                zone.rule_length);
    zone.rule = zone.has_rule ? parse_zone_rule(text) : std::nullopt;
    zone.rule_read = true;
  }
  return zone.rule;
}

bool load_local_zone(ZoneFile& zone, const char* tz, const char* tzdir) {
  // Zone paths are short; a longer one is left to the C library, and the stack stays small.
  char path[512];
  if (!zone_path(path, sizeof path, tz, tzdir)) return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t size = 0;
  ssize_t got = 0;
  while (size < zone.bytes.size() &&
         (got = read(fd, zone.bytes.data() + size, zone.bytes.size() - size)) > 0) {
    size += static_cast<std::size_t>(got);
  }
  close(fd);
  if (got < 0 || size == zone.bytes.size()) return false;  // a larger file is left to the C library
  return parse_zone_file(zone, size);
}

namespace {

constexpr std::size_t kBeforeFirstTransition = static_cast<std::size_t>(-1);

// The index of the last transition at or before t, or kBeforeFirstTransition.
std::size_t last_transition_until(const ZoneFile& zone, std::int64_t t) {
  if (zone.transition_count == 0 || t < transition_time(zone, 0)) return kBeforeFirstTransition;
  // Past the last transition, where the zone's rule takes over, as most clear times after 2037 are.
  if (t >= transition_time(zone, zone.transition_count - 1)) return zone.transition_count - 1;
  std::size_t low = 0;
  std::size_t high = zone.transition_count;
  while (high - low > 1) {
    const std::size_t middle = low + (high - low) / 2;
    if (transition_time(zone, middle) <= t) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return low;
}

// The same, walking from `index`, the answer for a moment near t: cheap when few transitions
// lie between the two.
std::size_t last_transition_until(const ZoneFile& zone, std::int64_t t, std::size_t index) {
  if (zone.transition_count == 0 || t < transition_time(zone, 0)) return kBeforeFirstTransition;
  if (index == kBeforeFirstTransition) index = 0;
  while (index > 0 && transition_time(zone, index) > t) --index;
  while (index + 1 < zone.transition_count && transition_time(zone, index + 1) <= t) ++index;
  return index;
}

// The years whose changes the C library works out as the calendar has them. It counts the days from
// 1970 to 1 January in an int, which overflows after 5881580, and before year 0 its weekday formula
// divides negative years toward zero; moments of other years are left to it.
constexpr std::int64_t kFirstRuleYear = 0;
constexpr std::int64_t kLastRuleYear = 5881580;

// The offset at t, given the last transition at or before it.
std::optional<UtcOffset> offset_after(const ZoneFile& zone, std::int64_t t, std::size_t transition) {
  if (transition == kBeforeFirstTransition) return type_offset(zone, 0);  // standard time, as read
  if (transition == zone.transition_count - 1 && zone.has_rule) {
    const std::optional<ZoneRule>& rule = zone_rule(zone);
    if (!rule) return std::nullopt;
    if (!rule->has_daylight) return UtcOffset{rule->standard_offset, false};
    // The year's changes are worked out once for all the moments that fall in it.
    const std::int64_t year = calendar_year(era_date(t));
    if (year < kFirstRuleYear || year > kLastRuleYear) return std::nullopt;
    ZoneFile::RuleYear& cached = zone.rule_years[static_cast<std::size_t>(year) % zone.rule_years.size()];
    if (cached.year_plus_one != year + 1) {
      const DaylightChanges changes = daylight_changes(*rule, year);
      cached = {year + 1, changes.start, changes.end};
      zone.rule_years_used = true;
    }
    return offset_between(*rule, {cached.start, cached.end}, t);
  }
  return type_offset(zone, zone.bytes[zone.type_indexes_at + transition]);
}

}  // namespace

std::optional<UtcOffset> offset_at(const ZoneFile& zone, std::int64_t t) {
  return offset_after(zone, t, last_transition_until(zone, t));
}

std::optional<OffsetSpan> offset_span_at(const ZoneFile& zone, std::int64_t t) {
  constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
  const std::size_t transition = last_transition_until(zone, t);
  const std::optional<UtcOffset> offset = offset_after(zone, t, transition);
  if (!offset) return std::nullopt;
  if (transition == kBeforeFirstTransition) {
    return OffsetSpan{*offset, kEarliest, zone.transition_count > 0 ? transition_time(zone, 0) : kLatest};
  }
  OffsetSpan span{*offset, transition_time(zone, transition),
                  transition + 1 < zone.transition_count ? transition_time(zone, transition + 1) : kLatest};
  if (transition + 1 < zone.transition_count || !zone.has_rule) return span;
  // Past the last transition the rule decides, a year at a time: the stretch ends at the year's
  // bounds and at its changes, as offset_after worked them out (and cached them) just now.
  const std::optional<ZoneRule>& rule = zone_rule(zone);
  if (!rule->has_daylight) return span;
  const std::int64_t year = calendar_year(era_date(t));
  span.from = std::max(span.from, days_from_civil(year, 1, 1) * 86400);
  span.to = std::min(span.to, days_from_civil(year + 1, 1, 1) * 86400);
  const ZoneFile::RuleYear& cached = zone.rule_years[static_cast<std::size_t>(year) % zone.rule_years.size()];
  for (const std::int64_t change : {cached.start, cached.end}) {
    if (change <= t) {
      span.from = std::max(span.from, change);
    } else {
      span.to = std::min(span.to, change);
    }
  }
  return span;
}

// mktime's search, step for step, with offset_at as its conversion: first the moment whose
// local time reads as the requested midnight, then, if that moment keeps daylight saving,
// the nearest probe in standard time, whose offset turns the requested time into the result.
// It starts as a process's first mktime does, from the local time read as universal time (later
// calls start from the offset the call before found).
std::optional<std::int64_t> standard_midnight(const ZoneFile& zone, int year, unsigned month, unsigned day) {
  const std::int64_t requested = days_from_civil(year, month, day) * 86400;
  std::int64_t t = requested;
  std::int64_t t1 = t;
  std::int64_t t2 = t;
  UtcOffset offset{};
  // mktime's allowance of conversions, enough for any mix of zone changes and of oscillation
  // around a gap; past it, it fails, and so the C library must answer.
  for (int remaining_probes = 6;;) {
    const std::optional<UtcOffset> probe = offset_at(zone, t);
    if (!probe) return std::nullopt;
    offset = *probe;
    const std::int64_t error = requested - (t + offset.seconds_east);
    if (error == 0) break;
    // Back at the probe before last, not at the last: oscillating around a gap in local time,
    // mktime settles on the moment it has if its daylight flag differs from the one asked for.
    if (t == t1 && t != t2 && offset.daylight) return t;
    if (--remaining_probes == 0) return std::nullopt;
    t1 = t2;
    t2 = t;
    t += error;
  }
  if (!offset.daylight) return t;

  // mktime's stride, the smaller of the shortest period of daylight saving in the tz database of
  // 2003 (601200 s, Recife from 2000-10-08) and the shortest of standard time between two of
  // daylight saving (694800 s, Tunis 1943), so that no probe steps over either.
  constexpr std::int64_t kStride = 601200;
  // It looks both ways up to half the longest period of daylight saving, or of standard time, whose
  // difference is not one hour in the tz database of 2021 (457243200 s, Cambridge Bay 1965-1980),
  // plus a stride against stopping one probe short.
  constexpr std::int64_t kDeltaBound = 457243200 / 2 + kStride;
  // At each distance, earlier first. The probes move away from t on both sides, so each side walks
  // the transitions from the last.
  std::array<std::size_t, 2> nearest;
  nearest.fill(last_transition_until(zone, t));
  for (std::int64_t delta = kStride; delta < kDeltaBound; delta += kStride) {
    for (const std::int64_t direction : {-1, 1}) {
      const std::int64_t moment = t + delta * direction;
      std::size_t& transition = nearest[direction < 0 ? 0 : 1];
      transition = last_transition_until(zone, moment, transition);
      const std::optional<UtcOffset> probe = offset_after(zone, moment, transition);
      if (!probe) return std::nullopt;
      if (!probe->daylight) {
        const std::int64_t guess = requested - probe->seconds_east;
        if (!offset_at(zone, guess)) return std::nullopt;
        return guess;
      }
    }
  }
  return t + 3600;  // no standard time that near: mktime takes daylight saving as one hour ahead
}
