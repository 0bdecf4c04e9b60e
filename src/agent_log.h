#ifndef AGENT_REPORT_AGENT_LOG_H_
#define AGENT_REPORT_AGENT_LOG_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "fixed_text.h"
#include "record.h"

/// Finds the "Agent Log" record in `line` and, when it is well-formed, appends its report.
Extraction decode_agent_log(std::string_view line, ReportText& out);

/// A last clear time as text: "Www Mmm DD HH:MM:SS YYYY" and a line feed.
struct ClearTimeText {
  std::array<char, 25> chars;
  [[nodiscard]] std::string_view view() const { return {chars.data(), chars.size()}; }
};

/// Renders a nonzero last clear time, seconds since local standard-time midnight of
/// 1 January 2002, in the local time zone (TZ, or the system's zone when TZ is unset or empty).
ClearTimeText clear_time_text(std::uint32_t seconds);

#endif  // AGENT_REPORT_AGENT_LOG_H_
