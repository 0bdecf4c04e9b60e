#ifndef AGENT_REPORT_LOCAL_ZONE_H_
#define AGENT_REPORT_LOCAL_ZONE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

// The local time zone read straight from its TZif file. The C library's conversions answer
// any question about any zone, and pay for that on every call: loading the zone, and for a zone
// on daylight saving in January, some twenty probing conversions inside mktime. Whatever this
// reader cannot answer exactly as the C library would, it declines, and the caller asks the
// C library instead.

/// How local time relates to universal time at one moment.
struct UtcOffset {
  std::int32_t seconds_east;
  bool daylight;
};

/// When daylight saving starts or ends in a year, as a TZ rule string writes it: Mm.w.d, the
/// d-th weekday of week w of month m. Only months from March on are read: no zone of the tz
/// database changes in January or February, nor by day number (Jn, n), and those forms are
/// left to the C library.
struct ChangeRule {
  unsigned month, week;
  unsigned weekday;      ///< 0 is Sunday
  std::int64_t seconds;  ///< local time of day of the change; may be negative or past 24 hours
};

/// A TZ rule string such as "AEST-10AEDT,M10.1.0,M4.1.0/3", offsets counted east.
struct ZoneRule {
  std::int32_t standard_offset;
  std::int32_t daylight_offset;
  bool has_daylight;
  ChangeRule start, end;  ///< of daylight saving
};

/// Reads the TZ rule strings of zone files, as the C library reads them; nothing for any
/// string outside the common forms, so that the C library is asked instead.
std::optional<ZoneRule> parse_zone_rule(std::string_view text);

/// The offset a rule gives at moment `t`, the C library's way: the changes of the universal-time
/// year of `t`, with daylight saving spanning the new year when it starts after it ends, and
/// every year up to 1970 taking its changes in 1970. Exact for the years 0 to 5881580, where the
/// C library's own arithmetic holds; offset_at declines moments of other years.
UtcOffset rule_offset_at(const ZoneRule& rule, std::int64_t t);

/// When daylight saving starts and ends in a year under a rule, as moments.
struct DaylightChanges {
  std::int64_t start, end;
};
DaylightChanges daylight_changes(const ZoneRule& rule, std::int64_t year);

/// A TZif file (version 2 or later, without leap seconds) in memory, checked.
struct ZoneFile {
  // The small fields first: a run touches the pages it uses, and these share one with the
  // start of the file's bytes.
  std::size_t transition_count = 0;
  std::size_t type_count = 0;
  std::size_t transitions_at = 0;   ///< transition_count big-endian 64-bit times
  std::size_t type_indexes_at = 0;  ///< transition_count bytes
  std::size_t types_at = 0;         ///< type_count records: 32-bit offset, daylight flag, name index
  bool has_rule = false;            ///< the footer's TZ rule string is not empty
  std::size_t rule_at = 0;          ///< where that string starts
  std::size_t rule_length = 0;
  // The string read by parse_zone_rule, the first time a moment past the last transition
  // needs it: most clear times never do, and a run need not pay for reading it.
  mutable bool rule_read = false;
  mutable std::optional<ZoneRule> rule;
  mutable bool rule_years_used = false;  ///< a file read anew clears the cache only if it was used
  // The C library reads files of any size; every zone of the tz database fits in 8 KiB.
  std::array<unsigned char, 16384> bytes{};
  // The moments daylight saving starts and ends in recent years, as the rule gives them: clear
  // times past the last transition fall in a century of years, each worked out once.
  struct RuleYear {
    std::int64_t year_plus_one = 0;  ///< 0: not worked out yet, so that a new file's cache is all zeros
    std::int64_t start, end;
  };
  mutable std::array<RuleYear, 256> rule_years{};
};

/// Reads the zone the C library would use: the file `tz` (the value of TZ) names when it is
/// set and not empty, else /etc/localtime. False when that is not a file this reader handles
/// exactly, or when `tzdir` (the value of TZDIR) sends the C library to another directory.
bool load_local_zone(ZoneFile& zone, const char* tz, const char* tzdir);

/// The zone's TZ rule string as parse_zone_rule reads it; nothing if it has none or is not read.
const std::optional<ZoneRule>& zone_rule(const ZoneFile& zone);

/// Checks and indexes TZif data already in zone.bytes; false if this reader does not handle it.
bool parse_zone_file(ZoneFile& zone, std::size_t size);

/// The offset at moment `t` as the C library's localtime finds it, or nothing when only the
/// file's TZ rule string decides it (moments after the last transition).
std::optional<UtcOffset> offset_at(const ZoneFile& zone, std::int64_t t);

/// An offset and the stretch of moments [from, to) it holds for, all of it: a caller may keep
/// it for any moment in the stretch. The ends may be the int64 extremes.
struct OffsetSpan {
  UtcOffset offset;
  std::int64_t from;
  std::int64_t to;
};

/// offset_at's answer for `t`, with a stretch around `t` that has the same one.
std::optional<OffsetSpan> offset_span_at(const ZoneFile& zone, std::int64_t t);

/// What mktime returns for 00:00:00 local time of a date with the daylight flag 0, the
/// midnight of local standard time; nothing where it would need a moment offset_at declines.
std::optional<std::int64_t> standard_midnight(const ZoneFile& zone, int year, unsigned month, unsigned day);

/// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

/// The calendar fields of a count of seconds from 1970-01-01 00:00:00, read without any offset.
struct CalendarFields {
  std::int64_t year;
  unsigned month;  ///< 1 to 12
  unsigned day, hour, minute, second;
  unsigned weekday;  ///< 0 is Sunday
};
CalendarFields calendar_fields(std::int64_t seconds);

#endif  // AGENT_REPORT_LOCAL_ZONE_H_
