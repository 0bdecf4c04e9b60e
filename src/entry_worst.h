#ifndef AGENT_REPORT_ENTRY_WORST_H_
#define AGENT_REPORT_ENTRY_WORST_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "input_name.h"
#include "output_buffer.h"
#include "plain_array.h"
#include "record_finder.h"
#include "records.h"
#include "summary_format.h"

// The worst of each entry over an input: per entry seen in use (an Agent Log's told apart by
// entry and handle, an Agent Margin's by entry), its lowest primary and secondary margin with
// the line where each first occurs, and for an Agent Log entry the records with failures and
// the first and last of them.

/// Where a value was read: the input, by its place in the run's order, and its line there. Of
/// two equal values the earlier place is kept, however the inputs were split among workers.
struct LineAt {
  std::uint64_t input = 0;
  std::uint64_t line = 0;  ///< from 1; 0: nowhere
  friend constexpr auto operator<=>(const LineAt&, const LineAt&) = default;
};

/// One entry's worst over the records read so far.
struct EntryWorst {
  RecordKind record = RecordKind::kAgentLog;
  std::uint8_t entry = 0;     ///< from 1
  std::uint32_t handle = 0;   ///< an Agent Log entry's; 0 for an Agent Margin entry
  int lowest_primary_db = 0;  ///< on the margin scale
  LineAt lowest_primary_at;   ///< where it first occurs
  int lowest_secondary_db = 0;
  LineAt lowest_secondary_at;
  std::uint64_t records_with_failures = 0;  ///< Agent Log only
  LineAt first_failure_at;                  ///< line 0: none
  LineAt last_failure_at;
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
  /// Takes the whole record `found` (Extraction::kFound) read at `at`.
  void add(const LineRecord& found, LineAt at);
  /// Takes in what `other` holds, as if its records had been added here: in whichever order
  /// tables are merged, the result is the same (within the bound).
  void merge(EntryWorstTable& other);
  /// The entries tracked.
  [[nodiscard]] std::size_t size() const { return entries_.size; }
  /// The entries in use, worst first.
  [[nodiscard]] std::span<const EntryWorst> entries();
  /// How many entries were left out, healthier than those kept, to stay within the bound (or
  /// for want of memory).
  [[nodiscard]] std::uint64_t left_out() const { return left_out_; }
  void clear();
  /// Leaves out the healthier half, and counts it: for a bound over several tables.
  void keep_worst_half();

 private:
  EntryWorst* find(RecordKind record, std::uint8_t entry, std::uint32_t handle);
  void index(std::size_t at);
  bool reindex(std::size_t slots);

  PlainArray<EntryWorst> entries_;
  // Open addressing over entries_: each slot the index of an entry plus one, 0 when free.
  PlainArray<std::uint32_t> slots_;
  // The entry last found for each record's entry: a log's handles seldom change.
  std::array<std::array<std::uint32_t, 16>, 2> last_{};
  std::uint64_t left_out_ = 0;
  bool sorted_ = true;
};

/// The names of the inputs a table's places are in, for a table over several inputs.
class InputNames {
 public:
  /// The name of input `input` (as LineAt counts them).
  [[nodiscard]] virtual InputName name_of(std::uint64_t input) const = 0;

 protected:
  InputNames() = default;
  InputNames(const InputNames&) = default;
  InputNames& operator=(const InputNames&) = default;
  ~InputNames() = default;
};

/// Appends the entries' lines of a text summary, each "  RECORD ENTRY ...", or in JSON
/// ,"entries":[...] (and ,"entries_complete":false,"entries_left_out":N past the bound). With
/// `names`, each place names its input too: "(FILE:N)" for "(line N)" in text, and an object
/// "..._input" after each "..._line" in JSON. Names in text are escaped for `charset`.
void append_entry_worst(OutputBuffer& out, SummaryFormat format, EntryWorstTable& table,
                        const InputNames* names = nullptr, Charset charset = Charset::kOther);

#endif  // AGENT_REPORT_ENTRY_WORST_H_
