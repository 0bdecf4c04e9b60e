#ifndef AGENT_REPORT_AGENT_MARGIN_H_
#define AGENT_REPORT_AGENT_MARGIN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

/// An Agent Margin entry as read: its 24 levels (0 to 15 on the margin scale), slot by slot,
/// primary first, and whether any of them tells that the entry is in use (an entry whose
/// levels all read 15, +39 dB, is unused).
struct AgentMarginEntry {
  static constexpr std::size_t kLevels = 24;
  static constexpr std::uint8_t kUnusedLevel = 15;  ///< the level all 24 of an unused entry's hold
  std::array<std::uint8_t, kLevels> levels;
  bool in_use;
  /// The primary and the secondary margin's level in a two-hour slot (0: 00:00-02:00).
  [[nodiscard]] std::uint8_t primary(std::size_t slot) const { return levels[2 * slot]; }
  [[nodiscard]] std::uint8_t secondary(std::size_t slot) const { return levels[2 * slot + 1]; }
};

/// An Agent Margin record as read: ten entries of twelve two-hour slots.
struct AgentMargin {
  static constexpr unsigned kEntries = 10;
  static constexpr unsigned kSlots = 12;
  std::array<AgentMarginEntry, kEntries> entries;
};

/// Reads an Agent Margin record text (240 characters; characters past the end read as level 0).
AgentMargin read_agent_margin(std::string_view text);

#endif  // AGENT_REPORT_AGENT_MARGIN_H_
