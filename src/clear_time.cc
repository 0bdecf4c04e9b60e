/*
 * Turns clear times and Unix times into local wall-clock times and writes them as text. The zone
 * is loaded on first use; its file answers where it settles the offset, and the C library answers
 * otherwise. Looked-up offsets, placed clear times and written dates are kept in small caches,
 * because neighbouring records tend to ask for the same ones. These caches change inside const
 * methods without a lock, so each thread needs a zone of its own.
 */
#include "clear_time.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>

#include "output_buffer.h"

namespace {

// Each name with the space after it: four bytes, copied as one.
constexpr std::string_view kWeekdayNames = "Sun Mon Tue Wed Thu Fri Sat ";
constexpr std::string_view kMonthNames = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec ";

// RFC 3339 offsets are whole minutes under 24 hours.
constexpr std::int32_t kLargestRfc3339Offset = 24 * 3600 - 60;

// Takes the value modulo 100, which lets a year pass its last two digits unreduced: 2024 gives
// 2024 / 100 = 20, then 24.
void put_two_digits(char* at, std::uint32_t value) {
  std::memcpy(at, TextCursor::kTwoDigits + std::size_t{2} * (value % 100), 2);
}

// A year of four digits (a clear time's is 2002 to 2138), in 32-bit steps.
void put_year(char* at, std::int64_t year) {
  const auto digits = static_cast<std::uint32_t>(year);
  put_two_digits(at, digits / 100);
  put_two_digits(at + 2, digits);
}

// "HH:MM:SS", 24-hour clock.
void put_time_of_day(char* at, const CalendarFields& fields) {
  put_two_digits(at, fields.hour);
  at[2] = ':';
  put_two_digits(at + 3, fields.minute);
  at[5] = ':';
  put_two_digits(at + 6, fields.second);
}

// "YYYY-MM-DDTHH:MM:SS"
void put_iso_date_time(char* at, const CalendarFields& fields) {
  put_year(at, fields.year);
  at[4] = '-';
  put_two_digits(at + 5, fields.month);
  at[7] = '-';
  put_two_digits(at + 8, fields.day);
  at[10] = 'T';
  put_time_of_day(at + 11, fields);
}

// Local standard-time midnight of 1 January 2002, from mktime: the daylight flag 0 makes
// it ignore daylight saving.
std::time_t base_from_c_library() {
  std::tm base_fields{};
  base_fields.tm_year = 2002 - 1900;
  base_fields.tm_mday = 1;
  base_fields.tm_isdst = 0;
  return std::mktime(&base_fields);
}

LocalClearTime local_time_from_c_library(std::time_t when) {
  std::tm local{};
  // When the C library can't convert the moment, it is shown in UTC with offset 0.
  if (localtime_r(&when, &local) == nullptr) return {when, calendar_fields(when), 0};
  return {when,
          {local.tm_year + std::int64_t{1900}, static_cast<unsigned>(local.tm_mon + 1),
           static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
           static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec),
           static_cast<unsigned>(local.tm_wday)},
          static_cast<std::int32_t>(local.tm_gmtoff)};
}

}  // namespace

void ClearTimeZone::load() const {
  // Set before the outcome is known, so a zone that can't be loaded isn't tried again on each
  // call.
  loaded_ = true;
  have_zone_ = load_local_zone(zone_, tz_, tzdir_);
  spans_ = {};
  const std::optional<std::int64_t> base = have_zone_ ? standard_midnight(zone_, 2002, 1, 1) : std::nullopt;
  // The base must come from the same zone as the offsets; mktime steps in when the file gives no
  // midnight.
  base_ = base ? *base : base_from_c_library();
}

const ZoneFile* ClearTimeZone::zone_file() const {
  if (!loaded_) load();
  return have_zone_ ? &zone_ : nullptr;
}

std::optional<UtcOffset> ClearTimeZone::file_offset_at(std::int64_t t) const {
  const std::optional<OffsetSpan> span = file_offset_span_at(t);
  if (!span) return std::nullopt;
  return span->offset;
}

std::optional<OffsetSpan> ClearTimeZone::file_offset_span_at(std::int64_t t) const {
  const ZoneFile* file = zone_file();
  if (file == nullptr) return std::nullopt;
  for (const OffsetSpan& kept : spans_) {
    // The end is exclusive, so a moment of change belongs to the later stretch, and the empty
    // spans of a new zone match nothing.
    if (t >= kept.from && t < kept.to) return kept;
  }
  const std::optional<OffsetSpan> span = offset_span_at(*file, t);
  if (!span) return std::nullopt;
  spans_[oldest_span_] = *span;
  // Walks round the four slots, overwriting the one filled longest ago.
  oldest_span_ = (oldest_span_ + 1) % spans_.size();
  return span;
}

std::int64_t ClearTimeZone::base() const {
  if (!loaded_) load();
  return base_;
}

namespace {

// The zone file answers when it alone decides the offset, and the C library answers the rest.
LocalClearTime local_time_with(std::time_t when, std::optional<UtcOffset> offset) {
  if (!offset) return local_time_from_c_library(when);
  // Shifting the moment by the offset and splitting it as if it were UTC gives the wall clock.
  return {when, calendar_fields(when + offset->seconds_east), offset->seconds_east};
}

}  // namespace

LocalClearTime local_clear_time(const ClearTimeZone& zone, std::uint32_t seconds) {
  // Clear times lie anywhere in 136 years: one looked up alone costs less than one kept.
  const auto when = static_cast<std::time_t>(zone.base() + static_cast<std::int64_t>(seconds));
  const ZoneFile* file = zone.zone_file();
  return local_time_with(when, file != nullptr ? offset_at(*file, when) : std::nullopt);
}

LocalClearTime ClearTimeZone::clear_time(std::uint32_t seconds) const {
  // Fibonacci hashing: the top bits of the product spread neighbouring seconds apart.
  static_assert(std::tuple_size_v<decltype(clear_times_)> == 64);
  // The shift leaves 32 - 26 = 6 bits, an index from 0 to 63. Seconds 1, 2 and 3 land in slots 39,
  // 15 and 54.
  KeptClearTime& kept = clear_times_[(seconds * 2654435769U) >> 26];
  // Zero marks an empty slot, so the caller must handle 0 itself: it would match an empty slot 0
  // and return a blank time.
  if (kept.seconds != seconds) {
    kept.time = local_clear_time(*this, seconds);
    kept.seconds = seconds;
  }
  return kept.time;
}

LocalClearTime local_time_at(const ClearTimeZone& zone, std::int64_t unix_time) {
  const auto when = static_cast<std::time_t>(unix_time);
  return local_time_with(when, zone.file_offset_at(when));
}

ClearTimeText clear_time_text(const LocalClearTime& time) {
  const CalendarFields& local = time.local;
  ClearTimeText text{};
  char* at = text.chars.data();
  std::memcpy(at, kWeekdayNames.data() + std::size_t{local.weekday % 7} * 4, 4);
  // Months run from 1, and adding 11 modulo 12 makes the index: January gives 12 % 12 = 0,
  // December 23 % 12 = 11.
  std::memcpy(at + 4, kMonthNames.data() + std::size_t{(local.month + 11) % 12} * 4, 4);
  put_two_digits(at + 8, local.day);
  at[10] = ' ';
  put_time_of_day(at + 11, local);
  at[19] = ' ';
  put_year(at + 20, local.year);
  at[24] = '\n';
  return text;
}

// Gives the text by the cheapest path open: a kept offset and date need only the time of day, a
// new day needs its date worked out, and a new stretch needs its offset looked up first.
Rfc3339Text Rfc3339Writer::at(std::int64_t unix_time) {
  constexpr std::int64_t kDaySeconds = 86400;
  if (unix_time < span_.from || unix_time >= span_.to) {
    const std::optional<OffsetSpan> span = zone_.file_offset_span_at(unix_time);
    const std::int32_t east = span ? span->offset.seconds_east : 0;
    const std::int32_t size = east < 0 ? -east : east;
    // Offsets from the C library, and those RFC 3339 cannot write, take the long way.
    if (!span || size % 60 != 0 || size > kLargestRfc3339Offset) {
      return rfc3339_text(local_time_at(zone_, unix_time));
    }
    span_ = *span;
    offset_text_[0] = east < 0 ? '-' : '+';
    put_two_digits(offset_text_.data() + 1, static_cast<std::uint32_t>(size / 3600));
    offset_text_[3] = ':';
    // An offset of 19800 seconds gives 19800 / 3600 = 5 and 19800 / 60 % 60 = 30, so "+05:30".
    put_two_digits(offset_text_.data() + 4, static_cast<std::uint32_t>(size / 60 % 60));
  }
  const std::int64_t wall = unix_time + span_.offset.seconds_east;
  // Rounds down, where plain division would round towards zero: a wall time of -1 gives -86400 /
  // 86400 = -1, the last day of 1969, not day 0.
  const std::int64_t day = wall >= 0 ? wall / kDaySeconds : (wall - kDaySeconds + 1) / kDaySeconds;
  if (!dates_[latest_].known || dates_[latest_].day != day) {
    // Turns to the other date, which either is the day wanted or is the older of the two and gets
    // replaced. A date depends on the local day alone, so it stays good when the offset changes.
    latest_ = 1 - latest_;
    Date& date = dates_[latest_];
    if (!date.known || date.day != day) {
      const Rfc3339Text text = rfc3339_text({unix_time, calendar_fields(wall), span_.offset.seconds_east});
      std::copy_n(text.chars.data(), date.text.size(), date.text.data());
      date.day = day;
      date.known = true;
      return text;
    }
  }
  // Between 0 and 86399, as the day was rounded down.
  const auto second_of_day = static_cast<std::uint32_t>(wall - day * kDaySeconds);
  Rfc3339Text text;  // every character written below
  char* at = std::copy_n(dates_[latest_].text.data(), dates_[latest_].text.size(), text.chars.data());
  put_two_digits(at, second_of_day / 3600);
  at[2] = ':';
  put_two_digits(at + 3, second_of_day / 60 % 60);
  at[5] = ':';
  put_two_digits(at + 6, second_of_day % 60);
  // The date's 11 characters and the time's 8 come first, so the offset fills the last 6 of 25.
  std::copy_n(offset_text_.data(), offset_text_.size(), at + 8);
  return text;
}

Rfc3339Text rfc3339_text(const LocalClearTime& time) {
  Rfc3339Text text{};
  const std::int32_t offset = time.utc_offset < 0 ? -time.utc_offset : time.utc_offset;
  char* zone = text.chars.data() + 19;
  // An offset of -17762 seconds, 4:56:02 west, has 2 seconds over and is written in UTC instead.
  // The fields are then worked out afresh from unix_time, since time.local holds the wall clock.
  if (offset % 60 != 0 || offset > kLargestRfc3339Offset) {
    put_iso_date_time(text.chars.data(), calendar_fields(time.unix_time));
    std::copy_n("-00:00", 6, zone);
    return text;
  }
  put_iso_date_time(text.chars.data(), time.local);
  zone[0] = time.utc_offset < 0 ? '-' : '+';
  put_two_digits(zone + 1, static_cast<std::uint32_t>(offset / 3600));
  zone[3] = ':';
  put_two_digits(zone + 4, static_cast<std::uint32_t>(offset / 60 % 60));
  return text;
}
