#include "agent_margin.h"

#include <cstdint>
#include <cstring>

#include "record.h"
#include "records.h"

namespace {

constexpr const RecordDefinition& kRecord = record_definition(RecordKind::kAgentMargin);
constexpr std::size_t kLevelsPerEntry = AgentMarginEntry::kLevels;
constexpr std::uint32_t kUnusedLevel = AgentMarginEntry::kUnusedLevel;

// The levels in record order, through either cursor.
template <typename Cursor>
AgentMargin read_fields(Cursor cursor) {
  AgentMargin margin;
  // Every level is read, used entry or not: the cursor moves 24 characters per entry.
  for (AgentMarginEntry& entry : margin.entries) {
    read_levels(cursor, entry.levels);
    // Eight levels at a time, against the unused level in every byte.
    static_assert(kLevelsPerEntry % 8 == 0);
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < kLevelsPerEntry; i += 8) {
      std::uint64_t levels = 0;
      std::memcpy(&levels, entry.levels.data() + i, 8);
      differ |= levels ^ (kUnusedLevel * 0x0101010101010101u);
    }
    entry.in_use = differ != 0;
  }
  return margin;
}

}  // namespace

AgentMargin read_agent_margin(std::string_view text) {
  HexDigits<kRecord.chars()> digits;
  if (read_hex_digits(text, digits)) return read_fields(DigitCursor<kRecord.chars()>{digits});
  return read_fields(FieldCursor{text});
}
