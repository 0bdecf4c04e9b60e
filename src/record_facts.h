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

#endif  // AGENT_REPORT_RECORD_FACTS_H_
