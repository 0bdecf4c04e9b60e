#include "agent_log.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <tuple>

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

// "%d-%d minutes ago; " for each of the 32 windows, formatted once at compile time: a dump
// prints hundreds of thousands of them.
struct WindowText {
  std::array<char, 24> chars;
  std::size_t length;
};

constexpr std::array<WindowText, 32> kWindowTexts = [] {
  std::array<WindowText, 32> texts{};
  for (int k = 0; k < 32; ++k) {
    WindowText& text = texts[static_cast<std::size_t>(k)];
    const auto put_number = [&text](int number) {
      char digits[4] = {};
      int count = 0;
      do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
      } while (number != 0);
      while (count > 0) text.chars[text.length++] = digits[--count];
    };
    put_number(k * kWindowMinutes);
    text.chars[text.length++] = '-';
    put_number((k + 1) * kWindowMinutes);
    for (const char c : std::string_view(" minutes ago; ")) text.chars[text.length++] = c;
  }
  return texts;
}();

// Bit k of the map means a failure between 45 × k and 45 × (k + 1) minutes ago.
void append_failures(ReportText& out, std::uint32_t failures) {
  out.append("  Failures: ");
  for (std::uint32_t bits = failures; bits != 0; bits &= bits - 1) {
    const WindowText& window = kWindowTexts[static_cast<std::size_t>(std::countr_zero(bits))];
    out.append(std::string_view(window.chars.data(), window.length));
  }
  out.append('\n');
}

void put_two_digits(char* at, std::int64_t value) {
  at[0] = static_cast<char>('0' + value / 10 % 10);
  at[1] = static_cast<char>('0' + value % 10);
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

CalendarFields local_time_from_c_library(std::time_t when) {
  tzset();  // localtime_r need not notice that TZ changed since the last conversion
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return calendar_fields(when);
  return {local.tm_year + std::int64_t{1900},   static_cast<unsigned>(local.tm_mon + 1),
          static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
          static_cast<unsigned>(local.tm_min),  static_cast<unsigned>(local.tm_sec),
          static_cast<unsigned>(local.tm_wday)};
}

// The local zone and the clear times' base in it, worked out once for each value of TZ: a
// dump converts thousands of clear times, and the zone is read from disk once for all of them.
struct ClearTimeZone {
  bool known = false;          ///< the fields below belong to the TZ in `tz`
  bool tz_set = false;         ///< whether TZ is set at all
  std::array<char, 256> tz{};  ///< its value, with its terminating zero
  bool have_zone = false;
  ZoneFile zone;
  std::time_t base = 0;
};

// Initialised at compile time: a function-local static would bring in a run-time guard.
constinit ClearTimeZone cache;

const ClearTimeZone& clear_time_zone() {
  const char* tz = std::getenv("TZ");
  if (tz != nullptr && *tz == '\0') {
    // The C library reads an empty TZ as UTC; for this tool it means the system's zone, as unset does.
    unsetenv("TZ");
    tz = nullptr;
  }
  const std::size_t tz_length = tz == nullptr ? 0 : std::strlen(tz);
  const bool same_tz = tz == nullptr ? !cache.tz_set
                                     : cache.tz_set && tz_length < cache.tz.size() &&
                                           std::memcmp(cache.tz.data(), tz, tz_length + 1) == 0;
  if (cache.known && same_tz) return cache;

  // A TZ too long to keep is worked out afresh on every call.
  cache.known = tz_length < cache.tz.size();
  cache.tz_set = tz != nullptr;
  if (tz != nullptr && cache.known) std::memcpy(cache.tz.data(), tz, tz_length + 1);
  cache.have_zone = load_local_zone(cache.zone, tz);
  const std::optional<std::int64_t> base =
      cache.have_zone ? standard_midnight(cache.zone, 2002, 1, 1) : std::nullopt;
  cache.base = base ? *base : base_from_c_library();
  return cache;
}

// The local calendar time of a nonzero last clear time. The zone file answers each of the two
// conversions when it alone decides it, and the C library answers the rest.
CalendarFields local_clear_time(std::uint32_t seconds) {
  const ClearTimeZone& local = clear_time_zone();
  const std::time_t when = local.base + static_cast<std::time_t>(seconds);
  const std::optional<UtcOffset> offset = local.have_zone ? offset_at(local.zone, when) : std::nullopt;
  return offset ? calendar_fields(when + offset->seconds_east) : local_time_from_c_library(when);
}

}  // namespace

ClearTimeText clear_time_text(std::uint32_t seconds) {
  static_assert(sizeof(std::time_t) >= 8, "clear times reach beyond 2038");
  const CalendarFields local = local_clear_time(seconds);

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
