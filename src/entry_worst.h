#ifndef AGENT_REPORT_ENTRY_WORST_H_
#define AGENT_REPORT_ENTRY_WORST_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "output_buffer.h"
#include "record_finder.h"
#include "records.h"
#include "report.h"

// The worst of each entry over an input: per entry seen in use (an Agent Log's told apart by
// entry and handle, an Agent Margin's by entry), its lowest primary and secondary margin with
// the line where each first occurs, and for an Agent Log entry the records with failures and
// the first and last of them.

/// One entry's worst over the records read so far.
struct EntryWorst {
  RecordKind record = RecordKind::kAgentLog;
  std::uint8_t entry = 0;     ///< from 1
  std::uint32_t handle = 0;   ///< an Agent Log entry's; 0 for an Agent Margin entry
  int lowest_primary_db = 0;  ///< on the margin scale
  std::uint64_t lowest_primary_line = 0;
  int lowest_secondary_db = 0;
  std::uint64_t lowest_secondary_line = 0;
  std::uint64_t records_with_failures = 0;  ///< Agent Log only
  std::uint64_t first_failure_line = 0;     ///< 0: none
  std::uint64_t last_failure_line = 0;
};

/// The entries an input's summary lists, at most: an Agent Log whose handles keep changing
/// could name any number of them.
inline constexpr std::size_t kMostWorstEntries = 64;

/// The worst of each entry of one input.
class EntryWorstTable {
 public:
  /// Takes the whole record `found` (Extraction::kFound) on line `line`.
  void add(const LineRecord& found, std::uint64_t line);
  /// The entries seen in use, by record, entry and handle.
  [[nodiscard]] std::span<const EntryWorst> entries();
  /// Whether more entries were seen in use than the kMostWorstEntries listed.
  [[nodiscard]] bool cut() const { return cut_; }
  void clear() {
    count_ = 0;
    cut_ = false;
    sorted_ = true;
  }

 private:
  EntryWorst* find(RecordKind record, std::uint8_t entry, std::uint32_t handle);

  std::array<EntryWorst, kMostWorstEntries> entries_{};
  std::size_t count_ = 0;
  bool cut_ = false;
  bool sorted_ = true;
};

/// Appends the entries' lines of a text summary, each "  RECORD ENTRY ...", or in JSON
/// ,"entries":[...] (and ,"entries_complete":false past the most).
void append_entry_worst(OutputBuffer& out, ReportFormat format, EntryWorstTable& table);

#endif  // AGENT_REPORT_ENTRY_WORST_H_
