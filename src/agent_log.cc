#include "agent_log.h"

#include <cstdint>

#include "record.h"
#include "records.h"

namespace {

constexpr const RecordDefinition& kRecord = record_definition(RecordKind::kAgentLog);
// What an unused entry leaves unread after its handle: four levels and the failures.
constexpr std::size_t kUnusedEntryRest = 4 * kLevelChars + kNumberChars;

// The fields in record order, through either cursor.
template <typename Cursor>
AgentLog read_fields(Cursor cursor) {
  AgentLog log;  // an unused entry's levels and failures are never read, nor set
  for (AgentLogEntry& entry : log.entries) {
    entry.handle = read_number(cursor);
    if (entry.handle == 0) {
      // The cursor still has to pass the rest of the entry, or the next handle would be read from
      // this one's levels.
      skip_field(cursor, kUnusedEntryRest);
      continue;
    }
    for (std::uint32_t& level : entry.levels) level = read_level(cursor);
    entry.failures = read_number(cursor);
  }
  log.last_clear = read_number(cursor);
  return log;
}

}  // namespace

AgentLog read_agent_log(std::string_view text) {
  HexDigits<kRecord.chars()> digits;
  // If the digits cannot be converted together, the array is left aside and the fields are read
  // from the text itself, from its start.
  if (read_hex_digits(text, digits)) return read_fields(DigitCursor<kRecord.chars()>{digits});
  return read_fields(FieldCursor{text});
}
