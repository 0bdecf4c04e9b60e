#ifndef AGENT_REPORT_ENTRY_WORST_H_
#define AGENT_REPORT_ENTRY_WORST_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "output_buffer.h"
#include "plain_array.h"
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

/// The entries an input's table tracks, at most: an Agent Log whose handles keep changing could
/// name any number of them. Past it the healthier half is left out, and counted.
inline constexpr std::size_t kMostTrackedEntries = 8192;

/// Whether `a` is worse than `b`, the order the summary lists them in: records with failures
/// first, then the lower of the two lowest margins, the more records with failures, the lower
/// other margin, and last the record, entry and handle (as the reports write it).
bool worse_entry(const EntryWorst& a, const EntryWorst& b);

/// The worst of each entry of one input.
class EntryWorstTable {
 public:
  /// Takes the whole record `found` (Extraction::kFound) on line `line`.
  void add(const LineRecord& found, std::uint64_t line);
  /// The entries in use, worst first.
  [[nodiscard]] std::span<const EntryWorst> entries();
  /// How many entries were left out, healthier than those kept, to stay within the bound (or
  /// for want of memory).
  [[nodiscard]] std::uint64_t left_out() const { return left_out_; }
  void clear();

 private:
  EntryWorst* find(RecordKind record, std::uint8_t entry, std::uint32_t handle);
  void index(std::size_t at);
  bool reindex(std::size_t slots);
  void keep_worst_half();

  PlainArray<EntryWorst> entries_;
  // Open addressing over entries_: each slot the index of an entry plus one, 0 when free.
  PlainArray<std::uint32_t> slots_;
  // The entry last found for each record's entry: a log's handles seldom change.
  std::array<std::array<std::uint32_t, 16>, 2> last_{};
  std::uint64_t left_out_ = 0;
  bool sorted_ = true;
};

/// Appends the entries' lines of a text summary, each "  RECORD ENTRY ...", or in JSON
/// ,"entries":[...] (and ,"entries_complete":false,"entries_left_out":N past the bound).
void append_entry_worst(OutputBuffer& out, ReportFormat format, EntryWorstTable& table);

#endif  // AGENT_REPORT_ENTRY_WORST_H_
