#ifndef AGENT_REPORT_RECORDS_H_
#define AGENT_REPORT_RECORDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "compile_time_text.h"

/// The records this tool knows.
enum class RecordKind : std::uint8_t { kAgentLog, kAgentMargin };

/// A record's name, as it stands in a line, and its length.
struct RecordDefinition {
  RecordKind kind;
  std::string_view name;
  std::size_t byte_count;
  /// The characters of its record text: two hexadecimal digits per byte.
  [[nodiscard]] constexpr std::size_t chars() const { return 2 * byte_count; }
};

/// Every record, in the order a line is searched for them: the first name found decides.
inline constexpr std::array<RecordDefinition, 2> kRecords = {{
    {RecordKind::kAgentLog, "Agent Log", 104},
    {RecordKind::kAgentMargin, "Agent Margin", 120},
}};

/// The definition of a record kind.
constexpr const RecordDefinition& record_definition(RecordKind kind) {
  return kRecords[static_cast<std::size_t>(kind)];
}

/// "NAME:" and a line feed: the first line of a record's text report.
constexpr CompileTimeText<32> text_header(const RecordDefinition& record) {
  CompileTimeText<32> header;
  header.append(record.name);
  header.append(":\n");
  return header;
}

/// What every record name starts with: a line without it holds no record.
inline constexpr std::string_view kRecordNamesStart = "Agent ";
// The lines' pre-filter looks for this alone: a record named otherwise must change it, or it
// would compile and never be found.
static_assert(
    [] {
      for (const RecordDefinition& record : kRecords) {
        if (!record.name.starts_with(kRecordNamesStart)) return false;
      }
      return true;
    }(),
    "every record name starts with kRecordNamesStart");

/// The longest record text and the longest name, for storage sized at compile time.
inline constexpr std::size_t kLongestRecordChars = 240;
inline constexpr std::size_t kLongestRecordName = 12;
static_assert(kRecords[0].chars() <= kLongestRecordChars && kRecords[1].chars() <= kLongestRecordChars);
static_assert(kRecords[0].name.size() <= kLongestRecordName && kRecords[1].name.size() <= kLongestRecordName);

#endif  // AGENT_REPORT_RECORDS_H_
