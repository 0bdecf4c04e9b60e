// The Agent Log's text report.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "agent_log.h"
#include "compile_time_text.h"
#include "record.h"
#include "record_facts.h"
#include "records.h"
#include "report.h"
#include "text_report.h"

namespace {

constexpr const RecordDefinition& kRecord = record_definition(RecordKind::kAgentLog);
constexpr unsigned kEntryCount = AgentLog::kEntries;
constexpr unsigned kWindowCount = AgentLog::kWindows;
constexpr const auto& kLevelFields = kAgentLogLevelFields;

using Piece = CompileTimeText<64>;

template <typename Text = Piece, typename Make>
constexpr std::array<Text, kEntryCount> per_entry(Make make) {
  // Calls the maker once per entry at compile time, so a report only copies finished headings
  // instead of formatting numbers.
  return per_entry_pieces<Text, kEntryCount>(make);
}

constexpr auto kUnusedEntryText = per_entry([](Piece& piece, unsigned number) {
  piece.append("Entry ");
  piece.append_decimal(number);
  piece.append(":\n  Unused\n");
});
constexpr auto kUsedEntryText = per_entry([](Piece& piece, unsigned number) {
  piece.append("Entry ");
  piece.append_decimal(number);
  piece.append(":\n  Handle: ");
});
// "0-45 minutes ago; " for each window.
constexpr auto kWindowText = [] {
  // Piece k belongs to bit k of an entry's failures, which is how the writer below finds it.
  std::array<Piece, kWindowCount> pieces{};
  for (unsigned k = 0; k < kWindowCount; ++k) {
    pieces[k].append(kFailureWindowWords[k].view());
    pieces[k].append("; ");
  }
  return pieces;
}();

// The end of the handle line and the four level lines, "  %s: %+3ddB", with the decibels blank.
struct LevelLines {
  CompileTimeText<128> text;
  // Offsets of the three blanks before each "dB", counted from the line feed that opens the text.
  // They hold only relative to where that text was copied.
  std::array<std::size_t, 4> db_at;
};
constexpr LevelLines kLevelLines = [] {
  LevelLines lines{};
  lines.text.append("\n");
  for (std::size_t j = 0; j < kLevelFields.size(); ++j) {
    lines.text.append("  ");
    lines.text.append(kLevelFields[j].label);
    lines.text.append(": ");
    // Noted before the blanks are appended, so it points at the first of them. With a label of 10
    // characters the first offset is 1 + 2 + 10 + 2 = 15.
    lines.db_at[j] = lines.text.size();
    lines.text.append("   dB\n");
  }
  return lines;
}();

constexpr auto kTextHeader = text_header(kRecord);
constexpr std::string_view kFailuresLabel = "  Failures: ";

constexpr std::size_t all_windows(const std::array<Piece, kWindowCount>& windows) {
  std::size_t size = 0;
  for (const Piece& window : windows) size += window.size();
  return size;
}

// The longest text report: every entry used, with the longest handle and every window. The
// padded copies may write up to a piece's capacity past the end.
constexpr std::size_t kLongestText =
    kTextHeader.size() +
    kEntryCount * (kUsedEntryText[kEntryCount - 1].size() + kLongestHandle + kLevelLines.text.size() +
                   kFailuresLabel.size() + all_windows(kWindowText) + 1) +
    kLongestClearTimeLines + std::max(Piece::capacity(), kLevelLines.text.capacity());

// The bound takes the last entry's heading as the longest, because its number has the most digits.
// Anyone who adds text to the report must add it to the bound too, since the writer reserves that
// much once and doesn't check again.
static_assert(kLongestText + kLongestLinePreamble <= kLineReportCapacity, "a one-line run holds any report");

}  // namespace

// Reserves the longest report once, writes through a bare cursor, and commits only up to where the
// cursor ended, so the slack for padded copies never becomes output.
void append_agent_log_text(const AgentLog& log, const ClearTimeZone& zone, OutputBuffer& out) {
  TextCursor text{out.reserve(kLongestText)};
  text.put(kTextHeader.view());
  for (unsigned e = 0; e < kEntryCount; ++e) {
    const AgentLogEntry& entry = log.entries[e];
    if (entry.handle == 0) {
      text.put_padded(kUnusedEntryText[e]);
      continue;
    }
    text.put_padded(kUsedEntryText[e]);
    text.put_decimal(static_cast<std::int32_t>(entry.handle));
    // Kept before the copy moves the cursor: the offsets in db_at count from here.
    char* const levels = text.at;
    text.put_padded(kLevelLines.text);
    for (std::size_t j = 0; j < kLevelFields.size(); ++j) {
      // Must follow the copy, which would otherwise put the blanks back over the decibels.
      patch_level_db(levels + kLevelLines.db_at[j], entry.levels[j], kLevelFields[j].scale);
    }
    if (entry.failures == 0) continue;
    text.put(kFailuresLabel);
    // Takes the lowest set bit each time and then clears it, so windows come out in ascending
    // order: 0b1010 gives window 1, then 3. No bit may lie at or above kWindowCount, as the lookup
    // isn't checked.
    for (std::uint32_t bits = entry.failures; bits != 0; bits &= bits - 1) {
      text.put_padded(kWindowText[static_cast<std::size_t>(std::countr_zero(bits))]);
    }
    text.put('\n');
  }
  put_clear_time_lines(text, log.last_clear, zone);
  out.commit(text.at);
}

// Zero means no clear time and never touches the zone. Both branches end their line themselves,
// the clear time's text carrying its own line feed, so the last put leaves an empty line after it.
void put_clear_time_lines(TextCursor& text, std::uint32_t last_clear, const ClearTimeZone& zone) {
  text.put("Last Clear Time: ");
  if (last_clear == 0) {
    text.put("Not Set\n");
  } else {
    text.put(clear_time_text(zone.clear_time(last_clear)).view());
  }
  text.put('\n');
}
