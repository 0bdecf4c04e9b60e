#include "agent_log.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <tuple>

#include "compile_time_text.h"
#include "local_zone.h"
#include "record.h"
#include "records.h"

namespace {

constexpr const RecordDefinition& kRecord = record_definition(RecordKind::kAgentLog);
constexpr int kEntryCount = 10;
constexpr std::size_t kNumberDigits = 8;
constexpr std::size_t kLevelDigits = 1;
// What an unused entry leaves unread after its handle: four levels and the failures.
constexpr std::size_t kUnusedEntryRest = 4 * kLevelDigits + kNumberDigits;

// The four levels of an entry in record order; even positions use the margin scale, odd the strength scale.
constexpr std::array<std::string_view, 4> kLevelLabels = {"Primary Margin", "Primary Strength",
                                                          "Secondary Margin", "Secondary Strength"};

constexpr unsigned kWindowMinutes = 45;

constexpr std::string_view kWeekdayNames = "SunMonTueWedThuFriSat";
constexpr std::string_view kMonthNames = "JanFebMarAprMayJunJulAugSepOctNovDec";

// Each of the 32 windows written as FIRST, start minute, MIDDLE, end minute, LAST; formatted
// once at compile time, as a dump prints hundreds of thousands of them.
using WindowText = CompileTimeText<48>;

constexpr std::array<WindowText, 32> window_texts(std::string_view first, std::string_view middle,
                                                  std::string_view last) {
  std::array<WindowText, 32> texts{};
  for (unsigned k = 0; k < 32; ++k) {
    WindowText& text = texts[k];
    text.put(first);
    text.put_number(k * kWindowMinutes);
    text.put(middle);
    text.put_number((k + 1) * kWindowMinutes);
    text.put(last);
  }
  return texts;
}

constexpr std::array<WindowText, 32> kWindowTexts = window_texts("", "-", " minutes ago; ");
constexpr std::array<WindowText, 32> kWindowJson =
    window_texts("{\"from_minutes_ago\":", ",\"to_minutes_ago\":", "}");

// Bit k of the map means a failure between 45 × k and 45 × (k + 1) minutes ago.
void append_failures(ReportText& out, std::uint32_t failures) {
  out.append("  Failures: ");
  for (std::uint32_t bits = failures; bits != 0; bits &= bits - 1) {
    out.append(kWindowTexts[static_cast<std::size_t>(std::countr_zero(bits))].view());
  }
  out.append('\n');
}

void put_two_digits(char* at, std::int64_t value) {
  at[0] = static_cast<char>('0' + value / 10 % 10);
  at[1] = static_cast<char>('0' + value % 10);
}

// "HH:MM:SS", 24-hour clock.
void put_time_of_day(char* at, const CalendarFields& local) {
  put_two_digits(at, local.hour);
  at[2] = ':';
  put_two_digits(at + 3, local.minute);
  at[5] = ':';
  put_two_digits(at + 6, local.second);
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
  tzset();  // localtime_r need not notice that TZ changed since the last conversion
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return {when, calendar_fields(when), 0};
  return {when,
          {local.tm_year + std::int64_t{1900}, static_cast<unsigned>(local.tm_mon + 1),
           static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
           static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec),
           static_cast<unsigned>(local.tm_wday)},
          static_cast<std::int32_t>(local.tm_gmtoff)};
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

}  // namespace

LocalClearTime local_clear_time(std::uint32_t seconds) {
  static_assert(sizeof(std::time_t) >= 8, "clear times reach beyond 2038");
  const ClearTimeZone& zone = clear_time_zone();
  const std::time_t when = zone.base + static_cast<std::time_t>(seconds);
  // The zone file answers when it alone decides the offset, and the C library answers the rest.
  const std::optional<UtcOffset> offset = zone.have_zone ? offset_at(zone.zone, when) : std::nullopt;
  if (!offset) return local_time_from_c_library(when);
  return {when, calendar_fields(when + offset->seconds_east), offset->seconds_east};
}

ClearTimeText clear_time_text(std::uint32_t seconds) {
  const CalendarFields local = local_clear_time(seconds).local;

  ClearTimeText text{};
  char* at = text.chars.data();
  std::copy_n(kWeekdayNames.data() + std::size_t{local.weekday % 7} * 3, 3, at);
  at[3] = ' ';
  std::copy_n(kMonthNames.data() + std::size_t{(local.month + 11) % 12} * 3, 3, at + 4);
  at[7] = ' ';
  put_two_digits(at + 8, local.day);
  at[10] = ' ';
  put_time_of_day(at + 11, local);
  at[19] = ' ';
  put_two_digits(at + 20, local.year / 100);
  put_two_digits(at + 22, local.year % 100);
  at[24] = '\n';
  return text;
}

namespace {

// An Agent Log record as read, field by field.
struct AgentLogEntry {
  std::uint32_t handle;  ///< 0: the entry is unused, and nothing else of it is read
  std::array<std::uint32_t, 4> levels;
  std::uint32_t failures;
};

struct AgentLog {
  std::array<AgentLogEntry, kEntryCount> entries;
  std::uint32_t last_clear;  ///< 0: not set
};

AgentLog read_agent_log(std::string_view text) {
  AgentLog log;  // an unused entry's levels and failures are never read, nor set
  FieldCursor cursor{text};
  for (AgentLogEntry& entry : log.entries) {
    entry.handle = read_field(cursor, kNumberDigits);
    if (entry.handle == 0) {
      skip_field(cursor, kUnusedEntryRest);
      continue;
    }
    for (std::uint32_t& level : entry.levels) level = read_field(cursor, kLevelDigits);
    entry.failures = read_field(cursor, kNumberDigits);
  }
  log.last_clear = read_field(cursor, kNumberDigits);
  return log;
}

void append_text(const AgentLog& log, ReportText& out) {
  out.append(kRecord.name);
  out.append(":\n");
  int number = 0;
  for (const AgentLogEntry& entry : log.entries) {
    out.append("Entry ");
    out.append_decimal(++number);
    out.append(":\n");
    if (entry.handle == 0) {
      out.append("  Unused\n");
      continue;
    }
    out.append("  Handle: ");
    out.append_decimal(static_cast<std::int32_t>(entry.handle));
    out.append('\n');
    for (unsigned j = 0; j < kLevelLabels.size(); ++j) {
      out.append("  ");
      out.append(kLevelLabels[j]);
      out.append(": ");
      out.append(level_db_text(entry.levels[j], j % 2));
      out.append("dB\n");
    }
    if (entry.failures != 0) append_failures(out, entry.failures);
  }
  out.append("Last Clear Time: ");
  out.append(log.last_clear == 0 ? std::string_view("Not Set\n") : clear_time_text(log.last_clear).view());
  out.append('\n');
}

// The JSON keys of the four levels, in field order.
constexpr std::array<std::string_view, 4> kLevelKeys = {
    ",\"primary_margin_db\":", ",\"primary_strength_db\":", ",\"secondary_margin_db\":",
    ",\"secondary_strength_db\":"};

// "YYYY-MM-DDTHH:MM:SS" of calendar fields.
void append_iso_date_time(const CalendarFields& fields, ReportText& out) {
  std::array<char, 19> text{};
  char* at = text.data();
  put_two_digits(at, fields.year / 100);
  put_two_digits(at + 2, fields.year % 100);
  at[4] = '-';
  put_two_digits(at + 5, fields.month);
  at[7] = '-';
  put_two_digits(at + 8, fields.day);
  at[10] = 'T';
  put_time_of_day(at + 11, fields);
  out.append({text.data(), text.size()});
}

// RFC 3339 offsets are whole minutes under 24 hours.
constexpr std::int32_t kLargestRfc3339Offset = 24 * 3600 - 60;

// "2002-01-02T01:00:00+11:00": the wall-clock time the text shows and the offset in force. An
// offset RFC 3339 cannot write (seconds, or 24 hours or more, from a TZ rule string) gives the
// same moment in UTC with "-00:00", RFC 3339's "local offset unknown".
void append_iso_local_time(const LocalClearTime& time, ReportText& out) {
  const std::int32_t offset = time.utc_offset < 0 ? -time.utc_offset : time.utc_offset;
  if (offset % 60 != 0 || offset > kLargestRfc3339Offset) {
    append_iso_date_time(calendar_fields(time.unix_time), out);
    out.append("-00:00");
    return;
  }
  append_iso_date_time(time.local, out);
  std::array<char, 6> zone{};
  zone[0] = time.utc_offset < 0 ? '-' : '+';
  put_two_digits(zone.data() + 1, offset / 3600);
  zone[3] = ':';
  put_two_digits(zone.data() + 4, offset / 60 % 60);
  out.append({zone.data(), zone.size()});
}

void append_json(const AgentLog& log, ReportText& out) {
  out.append(",\"entries\":[");
  int number = 0;
  for (const AgentLogEntry& entry : log.entries) {
    out.append(number == 0 ? "{\"entry\":" : ",{\"entry\":");
    out.append_decimal(++number);
    if (entry.handle == 0) {
      out.append(",\"unused\":true}");
      continue;
    }
    out.append(",\"unused\":false,\"handle\":");
    out.append_decimal(static_cast<std::int32_t>(entry.handle));
    for (unsigned j = 0; j < kLevelKeys.size(); ++j) {
      out.append(kLevelKeys[j]);
      out.append_decimal(level_to_db(entry.levels[j], j % 2));
    }
    out.append(",\"failures\":[");
    for (std::uint32_t bits = entry.failures; bits != 0; bits &= bits - 1) {
      if (bits != entry.failures) out.append(',');
      out.append(kWindowJson[static_cast<std::size_t>(std::countr_zero(bits))].view());
    }
    out.append("]}");
  }
  out.append("],\"last_clear_time\":");
  if (log.last_clear == 0) {
    out.append("null");
    return;
  }
  const LocalClearTime time = local_clear_time(log.last_clear);
  out.append("{\"seconds\":");
  out.append_decimal(log.last_clear);
  out.append(",\"unix_time\":");
  out.append_decimal(time.unix_time);
  out.append(",\"local\":\"");
  append_iso_local_time(time, out);
  out.append("\"}");
}

}  // namespace

void print_agent_log(std::string_view text, ReportText& out, ReportFormat format) {
  const AgentLog log = read_agent_log(text);
  if (format == ReportFormat::kJson) {
    append_json(log, out);
  } else {
    append_text(log, out);
  }
}
