#ifndef AGENT_REPORT_RECORD_FACTS_H_
#define AGENT_REPORT_RECORD_FACTS_H_

#include <array>
#include <cstddef>
#include <string_view>

#include "agent_log.h"
#include "agent_margin.h"
#include "compile_time_text.h"
#include "record.h"

// What every printer of a record (text, --heat, the page) says or sizes alike, said once here,
// so that the outputs cannot drift apart.

/// Columns of the widest handle as "%d" writes its 32 bits: "-2147483648".
inline constexpr std::size_t kLongestHandle = 11;

/// The words for failure window `k` (0 the newest), "0-45 minutes ago" to "1395-1440 minutes ago".
using WindowWords = CompileTimeText<32>;
inline constexpr std::array<WindowWords, AgentLog::kWindows> kFailureWindowWords = [] {
  std::array<WindowWords, AgentLog::kWindows> words{};
  for (unsigned k = 0; k < AgentLog::kWindows; ++k) {
    words[k].append_decimal(k * AgentLog::kWindowMinutes);
    words[k].append("-");
    words[k].append_decimal((k + 1) * AgentLog::kWindowMinutes);
    words[k].append(" minutes ago");
  }
  return words;
}();

/// The hours that the failure windows cover together: the last 24.
inline constexpr unsigned kFailureHours = AgentLog::kWindows * AgentLog::kWindowMinutes / 60;
static_assert(kFailureHours * 60 == AgentLog::kWindows * AgentLog::kWindowMinutes);

/// What an unused Agent Margin entry is called: "Unused (deduced from all being +39dB)".
inline constexpr auto kUnusedMarginWords = [] {
  CompileTimeText<48> words;
  words.append("Unused (deduced from all being ");
  words.append(level_db_text(AgentMarginEntry::kUnusedLevel, Scale::kMargin));
  words.append("dB)");
  return words;
}();

/// The fixed pieces of the reports are laid out once at compile time, one per entry, by
/// `make(piece, entry number)`; a report copies them whole and patches the values in.
template <typename Text, unsigned Count, typename Make>
constexpr std::array<Text, Count> per_entry_pieces(Make make) {
  std::array<Text, Count> pieces{};
  for (unsigned entry = 0; entry < Count; ++entry) make(pieces[entry], entry + 1);
  return pieces;
}

/// An Agent Log entry's four levels, in record order: the text's label, the JSON key, the scale.
struct AgentLogLevelField {
  std::string_view label;
  std::string_view json_key;
  Scale scale;
};
inline constexpr std::array<AgentLogLevelField, 4> kAgentLogLevelFields = {{
    {"Primary Margin", "primary_margin_db", agent_log_level_scale(0)},
    {"Primary Strength", "primary_strength_db", agent_log_level_scale(1)},
    {"Secondary Margin", "secondary_margin_db", agent_log_level_scale(2)},
    {"Secondary Strength", "secondary_strength_db", agent_log_level_scale(3)},
}};

/// An Agent Margin slot's two levels in record order, both on the margin scale.
inline constexpr std::array<std::string_view, 2> kAgentMarginLevelLabels = {"Primary Margin",
                                                                            "Secondary Margin"};
static_assert(AgentMarginEntry::kLevels == AgentMargin::kSlots * kAgentMarginLevelLabels.size());

/// The hours of an Agent Margin slot.
inline constexpr unsigned kMarginSlotHours = 2;
static_assert(kMarginSlotHours * AgentMargin::kSlots == 24);

/// Appends "00:00-02:00" for Agent Margin slot `slot`, with `middle` between the two times.
template <std::size_t Capacity>
constexpr void append_slot_hours(CompileTimeText<Capacity>& text, unsigned slot, std::string_view middle) {
  text.append_decimal(slot * kMarginSlotHours, 2);
  text.append(":00");
  text.append(middle);
  text.append_decimal((slot + 1) * kMarginSlotHours, 2);
  text.append(":00");
}

#endif  // AGENT_REPORT_RECORD_FACTS_H_
