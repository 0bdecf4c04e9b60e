#include "local_zone.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kHeaderBytes = 44;

std::int64_t read_be(const unsigned char* at, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value << 8 | at[i];
  // Sign-extend a 32-bit field.
  if (count == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  return static_cast<std::int64_t>(value);
}

struct Counts {
  std::size_t ut_indicators, standard_indicators, leaps, transitions, types, name_chars;
};

Counts read_counts(const unsigned char* header) {
  const auto count = [header](std::size_t i) {
    return static_cast<std::size_t>(static_cast<std::uint32_t>(read_be(header + 20 + 4 * i, 4)));
  };
  return {count(0), count(1), count(2), count(3), count(4), count(5)};
}

// The path the C library opens for TZ (or for no TZ); empty if it would look elsewhere.
bool zone_path(char* path, std::size_t room) {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr || *tz == '\0') tz = "/etc/localtime";  // empty TZ is handled by the caller
  if (*tz == ':') ++tz;
  std::size_t used = 0;
  if (*tz != '/') {
    const char* tzdir = std::getenv("TZDIR");
    if (tzdir != nullptr && *tzdir != '\0') return false;
    constexpr std::string_view kZoneDirectory = "/usr/share/zoneinfo/";
    kZoneDirectory.copy(path, kZoneDirectory.size());
    used = kZoneDirectory.size();
  }
  const std::size_t length = std::strlen(tz);
  if (used + length + 1 > room) return false;
  std::memcpy(path + used, tz, length + 1);
  return true;
}

// The moment of transition i and the type in force from it.
std::int64_t transition_time(const ZoneFile& zone, std::size_t i) {
  return read_be(zone.bytes.data() + zone.transitions_at + 8 * i, 8);
}

UtcOffset type_offset(const ZoneFile& zone, std::size_t type) {
  const unsigned char* record = zone.bytes.data() + zone.types_at + 6 * type;
  return {static_cast<std::int32_t>(read_be(record, 4)), record[4] != 0};
}

}  // namespace

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

CalendarFields calendar_fields(std::int64_t seconds) {
  const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const auto second_of_day = static_cast<unsigned>(seconds - days * 86400);
  const std::int64_t shifted = days + 719468;  // days from 0000-03-01
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(shifted - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned month_from_march = (5 * day_of_year + 2) / 153;
  const unsigned month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  const std::int64_t weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
  return {static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0),
          month,
          day_of_year - (153 * month_from_march + 2) / 5 + 1,
          second_of_day / 3600,
          second_of_day / 60 % 60,
          second_of_day % 60,
          static_cast<unsigned>(weekday < 0 ? weekday + 7 : weekday)};
}

bool parse_zone_file(ZoneFile& zone, std::size_t size) {
  const unsigned char* data = zone.bytes.data();
  if (size < kHeaderBytes || std::memcmp(data, "TZif", 4) != 0 || data[4] < '2') return false;
  const Counts v1 = read_counts(data);
  const std::size_t v2_header = kHeaderBytes + v1.transitions * 5 + v1.types * 6 + v1.name_chars +
                                v1.leaps * 8 + v1.standard_indicators + v1.ut_indicators;
  if (v2_header + kHeaderBytes > size || std::memcmp(data + v2_header, "TZif", 4) != 0) return false;

  const Counts v2 = read_counts(data + v2_header);
  // Leap seconds change every conversion; the C library handles them.
  if (v2.leaps != 0 || v2.types == 0 || v2.types > 256) return false;
  zone.transition_count = v2.transitions;
  zone.type_count = v2.types;
  zone.transitions_at = v2_header + kHeaderBytes;
  zone.type_indexes_at = zone.transitions_at + 8 * v2.transitions;
  zone.types_at = zone.type_indexes_at + v2.transitions;
  const std::size_t footer_at =
      zone.types_at + 6 * v2.types + v2.name_chars + v2.standard_indicators + v2.ut_indicators;
  if (footer_at + 2 > size || data[footer_at] != '\n') return false;
  zone.has_rule = data[footer_at + 1] != '\n';

  // The same checks the C library makes before it trusts a file.
  for (std::size_t i = 0; i < v2.transitions; ++i) {
    if (data[zone.type_indexes_at + i] >= v2.types) return false;
  }
  for (std::size_t type = 0; type < v2.types; ++type) {
    const unsigned char* record = data + zone.types_at + 6 * type;
    if (record[4] > 1 || record[5] > v2.name_chars) return false;
  }
  return true;
}

bool load_local_zone(ZoneFile& zone) {
  char path[4096];
  if (!zone_path(path, sizeof path)) return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t size = 0;
  ssize_t got = 0;
  while (size < zone.bytes.size() &&
         (got = read(fd, zone.bytes.data() + size, zone.bytes.size() - size)) > 0) {
    size += static_cast<std::size_t>(got);
  }
  close(fd);
  if (got < 0 || size == zone.bytes.size()) return false;
  return parse_zone_file(zone, size);
}

std::optional<UtcOffset> offset_at(const ZoneFile& zone, std::int64_t t) {
  if (zone.transition_count == 0 || t < transition_time(zone, 0)) {
    // Before any transition: the first standard-time type, or the first type if all are daylight.
    std::size_t type = 0;
    while (type < zone.type_count && type_offset(zone, type).daylight) ++type;
    return type_offset(zone, type == zone.type_count ? 0 : type);
  }
  const std::size_t last = zone.transition_count - 1;
  if (t >= transition_time(zone, last) && zone.has_rule) return std::nullopt;

  // The last transition at or before t.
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
  return type_offset(zone, zone.bytes[zone.type_indexes_at + low]);
}

// mktime's search, step for step, with offset_at as its conversion: first the moment whose
// local time reads as the requested midnight, then, if that moment keeps daylight saving,
// the nearest probe in standard time, whose offset turns the requested time into the result.
std::optional<std::int64_t> standard_midnight(const ZoneFile& zone, int year, unsigned month, unsigned day) {
  const std::int64_t requested = days_from_civil(year, month, day) * 86400;
  std::int64_t t = requested;
  std::int64_t t1 = t;
  std::int64_t t2 = t;
  UtcOffset offset{};
  for (int remaining_probes = 6;;) {
    const std::optional<UtcOffset> probe = offset_at(zone, t);
    if (!probe) return std::nullopt;
    offset = *probe;
    const std::int64_t error = requested - (t + offset.seconds_east);
    if (error == 0) break;
    // Oscillating around a gap in local time: mktime settles on the moment it has.
    if (t == t1 && t != t2 && offset.daylight) return t;
    if (--remaining_probes == 0) return std::nullopt;
    t1 = t2;
    t2 = t;
    t += error;
  }
  if (!offset.daylight) return t;

  constexpr std::int64_t kStride = 601200;
  constexpr std::int64_t kDeltaBound = 457243200 / 2 + kStride;
  for (std::int64_t delta = kStride; delta < kDeltaBound; delta += kStride) {
    for (const std::int64_t direction : {-1, 1}) {
      const std::optional<UtcOffset> probe = offset_at(zone, t + delta * direction);
      if (!probe) return std::nullopt;
      if (!probe->daylight) {
        const std::int64_t guess = requested - probe->seconds_east;
        if (!offset_at(zone, guess)) return std::nullopt;
        return guess;
      }
    }
  }
  return t + 3600;  // no standard time nearby: mktime assumes one hour of daylight saving
}
