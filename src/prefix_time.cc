#include "prefix_time.h"

#include <algorithm>

#include "blank.h"
#include "local_zone.h"

namespace {

constexpr std::int64_t kDaySeconds = 86400;

// The moments a prefix's time may stand for: a day inside the years 0001 to 9999, so that it,
// its failure windows a day before it, and each in any zone, print with a year of four digits.
const std::int64_t kEarliestMoment = days_from_civil(1, 1, 2) * kDaySeconds;
const std::int64_t kLatestMoment = days_from_civil(9999, 12, 31) * kDaySeconds - 1;

// Reads a time's fields left to right; a read that fails moves nothing.
struct TimeReader {
  std::string_view text;
  std::size_t at = 0;

  [[nodiscard]] char peek(std::size_t ahead = 0) const {
    return at + ahead < text.size() ? text[at + ahead] : '\0';
  }
  bool take(char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  }
  // Exactly `count` decimal digits.
  bool number(std::size_t count, unsigned& value) {
    if (text.size() - at < count) return false;
    unsigned read = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text[at + i];
      if (c < '0' || c > '9') return false;
      read = read * 10 + static_cast<unsigned>(c - '0');
    }
    value = read;
    at += count;
    return true;
  }
  // Where a time may end: the end of the prefix, or a character that continues no word or number.
  [[nodiscard]] bool at_boundary() const {
    const char c = peek();
    const char lower = static_cast<char>(c | 0x20);
    return at >= text.size() || !((c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'z'));
  }
};

struct WallTime {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};

bool is_leap_year(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

bool is_real_date(std::int64_t year, unsigned month, unsigned day) {
  constexpr unsigned kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  return day <= kMonthDays[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
}

// hh:mm:ss, a leap second allowed.
bool read_clock(TimeReader& reader, WallTime& time) {
  return reader.number(2, time.hour) && reader.take(':') && reader.number(2, time.minute) &&
         reader.take(':') && reader.number(2, time.second) && time.hour < 24 && time.minute < 60 &&
         time.second <= 60;
}

// The wall-clock time counted as if it were universal time.
std::int64_t wall_seconds(const WallTime& time) {
  return days_from_civil(time.year, time.month, time.day) * kDaySeconds + time.hour * std::int64_t{3600} +
         time.minute * std::int64_t{60} + time.second;
}

std::int32_t offset_at_moment(const ClearTimeZone& zone, std::int64_t moment) {
  const std::optional<UtcOffset> offset = zone.file_offset_at(moment);
  return offset ? offset->seconds_east : local_time_at(zone, moment).utc_offset;
}

// The moment a wall-clock time of the zone stands for. The offsets a day before and after
// bracket any change near it (zones change at most twice a year): each is tried, and one holds
// unless the time falls in a gap; where both hold, the time occurs twice.
std::int64_t moment_of_local(const ClearTimeZone& zone, std::int64_t wall) {
  const std::int32_t before = offset_at_moment(zone, wall - kDaySeconds);
  const std::int32_t after = offset_at_moment(zone, wall + kDaySeconds);
  const bool before_holds = offset_at_moment(zone, wall - before) == before;
  const bool after_holds = offset_at_moment(zone, wall - after) == after;
  if (before_holds && after_holds) return std::min(wall - before, wall - after);
  if (after_holds) return wall - after;
  return wall - before;  // in a gap, read as if the clocks had not gone forward yet
}

std::optional<std::int64_t> within_years(std::int64_t moment) {
  if (moment < kEarliestMoment || moment > kLatestMoment) return std::nullopt;
  return moment;
}

// YYYY-MM-DDThh:mm:ss, a fraction, a zone.
std::optional<std::int64_t> read_iso_time(TimeReader reader, const ClearTimeZone& zone) {
  WallTime time{};
  unsigned year = 0;
  if (!reader.number(4, year) || !reader.take('-') || !reader.number(2, time.month) || !reader.take('-') ||
      !reader.number(2, time.day)) {
    return std::nullopt;
  }
  time.year = year;
  if (!reader.take('T') && !reader.take('t') && !reader.take(' ')) return std::nullopt;
  if (!read_clock(reader, time) || !is_real_date(time.year, time.month, time.day)) return std::nullopt;
  const char fraction = reader.peek();
  if ((fraction == '.' || fraction == ',') && reader.peek(1) >= '0' && reader.peek(1) <= '9') {
    // Whole seconds are all a record's time needs: the fraction is read past.
    ++reader.at;
    while (reader.peek() >= '0' && reader.peek() <= '9') ++reader.at;
  }
  std::optional<std::int64_t> offset;
  if (reader.take('Z') || reader.take('z')) {
    offset = 0;
  } else if (reader.peek() == '+' || reader.peek() == '-') {
    const bool west = reader.peek() == '-';
    ++reader.at;
    unsigned hours = 0;
    unsigned minutes = 0;
    if (!reader.number(2, hours)) return std::nullopt;
    reader.take(':');
    if (!reader.number(2, minutes) || hours > 23 || minutes > 59) return std::nullopt;
    offset = (west ? -1 : 1) * static_cast<std::int64_t>(hours * 3600 + minutes * 60);
  }
  if (!reader.at_boundary()) return std::nullopt;
  const std::int64_t wall = wall_seconds(time);
  return within_years(offset ? wall - *offset : moment_of_local(zone, wall));
}

// Mmm dd hh:mm:ss, the year chosen against the reference.
std::optional<std::int64_t> read_syslog_time(TimeReader reader, const ClearTimeZone& zone,
                                             std::int64_t reference) {
  constexpr std::string_view kMonthNames = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (reader.text.size() - reader.at < 3) return std::nullopt;
  const std::size_t name_at = kMonthNames.find(std::string_view(reader.text.data() + reader.at, 3));
  if (name_at == std::string_view::npos || name_at % 3 != 0) return std::nullopt;
  reader.at += 3;
  WallTime time{};
  time.month = static_cast<unsigned>(name_at / 3 + 1);
  if (!reader.take(' ')) return std::nullopt;
  const bool padded = reader.take(' ');
  if (!(padded ? reader.number(1, time.day) : reader.number(2, time.day) || reader.number(1, time.day)) ||
      !reader.take(' ') || !read_clock(reader, time) || !reader.at_boundary()) {
    return std::nullopt;
  }
  // Back from the year after the reference's, far enough to meet a 29 February.
  const std::int64_t reference_year = local_time_at(zone, reference).local.year;
  for (time.year = reference_year + 1; time.year >= reference_year - 8; --time.year) {
    if (!is_real_date(time.year, time.month, time.day)) continue;
    const std::int64_t moment = moment_of_local(zone, wall_seconds(time));
    if (moment <= reference + kDaySeconds) return within_years(moment);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> prefix_time(std::string_view prefix, const ClearTimeZone& zone,
                                        std::int64_t reference) {
  TimeReader reader{prefix};
  while (reader.at < prefix.size() && is_blank(prefix[reader.at])) ++reader.at;
  const char first = reader.peek();
  if (first >= '0' && first <= '9') return read_iso_time(reader, zone);
  return read_syslog_time(reader, zone, reference);
}

Rfc3339Text rfc3339_at(const ClearTimeZone& zone, std::int64_t unix_time) {
  return rfc3339_text(local_time_at(zone, unix_time));
}

void append_rfc3339(OutputBuffer& out, const ClearTimeZone& zone, std::int64_t unix_time) {
  out.append(rfc3339_at(zone, unix_time).view());
}
