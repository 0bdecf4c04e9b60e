#ifndef AGENT_REPORT_AGENT_LOG_H_
#define AGENT_REPORT_AGENT_LOG_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "clear_time.h"
#include "output_buffer.h"
#include "record.h"
#include "report.h"

/// An Agent Log entry as read.
struct AgentLogEntry {
  std::uint32_t handle;  ///< 0: the entry is unused, and nothing else of it is read (nor set)
  /// Primary margin, primary strength, secondary margin, secondary strength: levels 0 to 15.
  std::array<std::uint32_t, 4> levels;
  std::uint32_t failures;  ///< bit k: a failure between 45 × k and 45 × (k + 1) minutes ago
};

/// An Agent Log record as read, field by field.
struct AgentLog {
  static constexpr unsigned kEntries = 10;
  static constexpr unsigned kWindows = 32;        ///< failure windows, newest first
  static constexpr unsigned kWindowMinutes = 45;  ///< 32 of them: the last 24 hours
  std::array<AgentLogEntry, kEntries> entries;
  std::uint32_t last_clear;  ///< seconds since 2002-01-01 00:00 local standard time; 0: not set
};

/// The scale of an entry's level `index` (0 to 3): margins at 0 and 2, strengths at 1 and 3.
constexpr Scale agent_log_level_scale(std::size_t index) {
  return index % 2 == 0 ? Scale::kMargin : Scale::kStrength;
}

/// Reads an Agent Log record text (208 characters; characters past the end read as 0).
AgentLog read_agent_log(std::string_view text);

/// The longest text `put_clear_time_lines` puts.
inline constexpr std::size_t kLongestClearTimeLines =
    std::string_view("Last Clear Time: ").size() + sizeof(ClearTimeText) + 1;

/// Puts the lines that end an Agent Log's text report: "Last Clear Time: " and the time in
/// `zone` (or "Not Set"), a line feed, and an empty line.
void put_clear_time_lines(TextCursor& text, std::uint32_t last_clear, const ClearTimeZone& zone);

/// Appends the report of an Agent Log, its last clear time shown in `zone`: the text report, or
/// the members of its JSON object that follow "prefix" (,"entries":[...],"last_clear_time":...).
void print_agent_log(const AgentLog& log, const ClearTimeZone& zone, OutputBuffer& out, ReportFormat format);

/// As print_agent_log's JSON, for a record its line says was written at `record_time` (seconds
/// since 1970-01-01 00:00:00 UTC): each failure window also gives "from_time" and "to_time",
/// its start and its end on the clock, in RFC 3339 in `zone`.
void print_agent_log_json_on_clock(const AgentLog& log, const ClearTimeZone& zone, std::int64_t record_time,
                                   OutputBuffer& out);

#endif  // AGENT_REPORT_AGENT_LOG_H_
