#include "agent_log.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "local_zone.h"

namespace {

constexpr std::string_view kRecordName = "Agent Log";
constexpr std::size_t kRecordBytes = 104;
constexpr int kEntryCount = 10;
constexpr std::size_t kNumberDigits = 8;
constexpr std::size_t kLevelDigits = 1;
// What an unused entry leaves unread after its handle: four levels and the failures.
constexpr std::size_t kUnusedEntryRest = 4 * kLevelDigits + kNumberDigits;

// The four levels of an entry in record order; even positions use the margin scale, odd the strength scale.
constexpr std::array<std::string_view, 4> kLevelLabels = {"Primary Margin", "Primary Strength",
                                                          "Secondary Margin", "Secondary Strength"};

constexpr int kWindowMinutes = 45;

constexpr std::string_view kWeekdayNames = "SunMonTueWedThuFriSat";
constexpr std::string_view kMonthNames = "JanFebMarAprMayJunJulAugSepOctNovDec";

// Bit k of the map means a failure between 45 × k and 45 × (k + 1) minutes ago.
void append_failures(ReportText& out, std::uint32_t failures) {
  out.append("  Failures: ");
  int window_start = 0;
  for (std::uint32_t bits = failures; bits != 0; bits >>= 1, window_start += kWindowMinutes) {
    if ((bits & 1u) == 0) continue;
    out.append_decimal(window_start);
    out.append('-');
    out.append_decimal(window_start + kWindowMinutes);
    out.append(" minutes ago; ");
  }
  out.append('\n');
}

// The C library reads an empty TZ as UTC; for this tool it means the system's zone, as unset does.
void treat_empty_tz_as_unset() {
  const char* tz = std::getenv("TZ");
  if (tz != nullptr && *tz == '\0') unsetenv("TZ");
}

void put_two_digits(char* at, std::int64_t value) {
  at[0] = static_cast<char>('0' + value / 10 % 10);
  at[1] = static_cast<char>('0' + value % 10);
}

// The local calendar time of a nonzero last clear time, as the C library finds it.
CalendarFields local_time_from_c_library(std::uint32_t seconds) {
  // Standard-time midnight: the daylight flag 0 makes mktime ignore daylight saving.
  std::tm base_fields{};
  base_fields.tm_year = 2002 - 1900;
  base_fields.tm_mday = 1;
  base_fields.tm_isdst = 0;
  const std::time_t when = std::mktime(&base_fields) + static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return calendar_fields(when);
  return {local.tm_year + std::int64_t{1900},   static_cast<unsigned>(local.tm_mon + 1),
          static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
          static_cast<unsigned>(local.tm_min),  static_cast<unsigned>(local.tm_sec),
          static_cast<unsigned>(local.tm_wday)};
}

// The same from the zone file directly, when it alone decides the answer.
std::optional<CalendarFields> local_time_from_zone_file(std::uint32_t seconds) {
  ZoneFile zone;
  if (!load_local_zone(zone)) return std::nullopt;
  const std::optional<std::int64_t> base = standard_midnight(zone, 2002, 1, 1);
  if (!base) return std::nullopt;
  const std::int64_t when = *base + seconds;
  const std::optional<UtcOffset> offset = offset_at(zone, when);
  if (!offset) return std::nullopt;
  return calendar_fields(when + offset->seconds_east);
}

}  // namespace

ClearTimeText clear_time_text(std::uint32_t seconds) {
  static_assert(sizeof(std::time_t) >= 8, "clear times reach beyond 2038");
  treat_empty_tz_as_unset();
  const std::optional<CalendarFields> from_file = local_time_from_zone_file(seconds);
  const CalendarFields local = from_file ? *from_file : local_time_from_c_library(seconds);

  ClearTimeText text{};
  char* at = text.chars.data();
  std::copy_n(kWeekdayNames.data() + std::size_t{local.weekday % 7} * 3, 3, at);
  at[3] = ' ';
  std::copy_n(kMonthNames.data() + std::size_t{(local.month + 11) % 12} * 3, 3, at + 4);
  at[7] = ' ';
  put_two_digits(at + 8, local.day);
  at[10] = ' ';
  put_two_digits(at + 11, local.hour);
  at[13] = ':';
  put_two_digits(at + 14, local.minute);
  at[16] = ':';
  put_two_digits(at + 17, local.second);
  at[19] = ' ';
  put_two_digits(at + 20, local.year / 100);
  put_two_digits(at + 22, local.year % 100);
  at[24] = '\n';
  return text;
}

Extraction decode_agent_log(std::string_view line, ReportText& out) {
  std::array<char, 2 * kRecordBytes> completion;
  const ExtractedRecord record = extract_record(line, kRecordName, kRecordBytes, completion);
  if (record.outcome != Extraction::kFound) return record.outcome;

  out.append(kRecordName);
  out.append(":\n");
  FieldCursor cursor{record.text};
  for (int entry = 1; entry <= kEntryCount; ++entry) {
    const std::uint32_t handle = read_field(cursor, kNumberDigits);
    out.append("Entry ");
    out.append_decimal(entry);
    out.append(":\n");
    if (handle == 0) {
      out.append("  Unused\n");
      skip_field(cursor, kUnusedEntryRest);
      continue;
    }
    out.append("  Handle: ");
    out.append_decimal(static_cast<std::int32_t>(handle));
    out.append('\n');
    for (unsigned j = 0; j < kLevelLabels.size(); ++j) {
      out.append("  ");
      out.append(kLevelLabels[j]);
      out.append(": ");
      out.append(level_db_text(read_field(cursor, kLevelDigits), j % 2));
      out.append("dB\n");
    }
    const std::uint32_t failures = read_field(cursor, kNumberDigits);
    if (failures != 0) append_failures(out, failures);
  }

  const std::uint32_t last_clear = read_field(cursor, kNumberDigits);
  out.append("Last Clear Time: ");
  out.append(last_clear == 0 ? std::string_view("Not Set\n") : clear_time_text(last_clear).view());
  out.append('\n');
  return Extraction::kFound;
}
