#ifndef AGENT_REPORT_AGENT_LOG_H_
#define AGENT_REPORT_AGENT_LOG_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "local_zone.h"
#include "report.h"

/// Appends the report of an Agent Log record text (208 characters): the text report, or the
/// members of its JSON object that follow "prefix" (",\"entries\":[...],\"last_clear_time\":...").
void print_agent_log(std::string_view text, ReportText& out, ReportFormat format);

/// A last clear time as text: "Www Mmm DD HH:MM:SS YYYY" and a line feed.
struct ClearTimeText {
  std::array<char, 25> chars;
  [[nodiscard]] std::string_view view() const { return {chars.data(), chars.size()}; }
};

/// A nonzero last clear time placed in time.
struct LocalClearTime {
  std::int64_t unix_time;   ///< the moment, in seconds since 1970-01-01 00:00:00 UTC
  CalendarFields local;     ///< the wall-clock time in the local zone then
  std::int32_t utc_offset;  ///< the local zone's offset from UTC then, in seconds east
};

/// Places a nonzero last clear time, seconds since local standard-time midnight of
/// 1 January 2002, in the local time zone (TZ, or the system's zone when TZ is unset or empty).
/// The zone is read once for each value of TZ, so a run sees the zone as it was at its start.
LocalClearTime local_clear_time(std::uint32_t seconds);

/// Renders a nonzero last clear time, seconds since local standard-time midnight of
/// 1 January 2002, in the local time zone (TZ, or the system's zone when TZ is unset or empty).
ClearTimeText clear_time_text(std::uint32_t seconds);

#endif  // AGENT_REPORT_AGENT_LOG_H_
