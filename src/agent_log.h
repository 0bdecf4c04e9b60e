#ifndef AGENT_REPORT_AGENT_LOG_H_
#define AGENT_REPORT_AGENT_LOG_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "record.h"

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

#endif  // AGENT_REPORT_AGENT_LOG_H_
