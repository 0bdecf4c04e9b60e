#ifndef AGENT_REPORT_HOST_SUMMARY_H_
#define AGENT_REPORT_HOST_SUMMARY_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "entry_worst.h"
#include "input_name.h"
#include "line_report.h"
#include "output_buffer.h"
#include "plain_array.h"
#include "prefix_host.h"
#include "quote.h"
#include "record_finder.h"
#include "records.h"
#include "summary_format.h"

// A summary by device where the device is the host a syslog prefix names (--by=host): its
// records, counted across every input that holds its lines (a log and its rotated copies, a
// central syslog of many devices), and the worst of each of its entries, each place named by its
// input and line. Summaries made on several workers merge into the one a single worker makes.

/// The memory a run's summaries by host hold together, at most, on every worker: their hosts,
/// the entries they track and the names of inputs their places point at. Past it a new host's
/// lines stay with their input; a summary's host that tracks the most entries leaves out its
/// healthier half; the names no place needs go, and then a name is kept by its end alone.
inline constexpr std::int64_t kHostSummaryBytes = std::int64_t{32} << 20;

/// What a run's summaries by host may still take, shared by its workers.
struct HostBudget {
  std::atomic<std::int64_t> left{kHostSummaryBytes};
};

/// What one host's lines held.
struct HostCounts {
  std::array<std::uint64_t, kRecords.size()> records{};  ///< whole records shown, per record
  std::uint64_t too_short = 0;
  std::uint64_t too_long = 0;
  std::uint64_t inputs = 0;  ///< inputs holding its lines
};

struct HostDevice;

/// One host as a summary lists it.
struct HostRow {
  std::string_view name;
  const HostCounts& counts;
  EntryWorstTable& entries;  ///< the worst of each of its entries, its places' inputs in the summary
};

/// Is shown each host of a summary, in turn.
class HostVisitor {
 public:
  virtual void host(const HostRow& row) = 0;

 protected:
  HostVisitor() = default;
  HostVisitor(const HostVisitor&) = default;
  HostVisitor& operator=(const HostVisitor&) = default;
  ~HostVisitor() = default;
};

/// Every host of a run, its counts and the worst of its entries.
class HostSummary final : public InputNames {
 public:
  /// Within `budget`, shared with the run's other summaries; none: a budget of its own.
  explicit HostSummary(HostBudget* budget = nullptr) : budget_(budget != nullptr ? budget : &own_budget_) {}
  HostSummary(const HostSummary&) = delete;
  HostSummary& operator=(const HostSummary&) = delete;
  ~HostSummary();

  /// Takes a line holding `found` (whole or damaged) of host `host` (1 to kLongestHost bytes),
  /// read at `at` of the input `name`. False when the host could not be told apart (past the
  /// budget, or for want of memory): the line is then its input's.
  bool add(std::string_view host, const LineRecord& found, const InputName& name, LineAt at);

  /// Takes in `other`'s hosts, as if their lines had been added here, and empties `other`.
  void merge(HostSummary& other);

  /// Appends each host's row, in the byte order of their names: in text "host NAME: A Agent Log,
  /// M Agent Margin, S too short, T too long, in N inputs" (records "kept" where `filtered`)
  /// and the worst of its entries; in JSON {"device":NAME,"inputs":N,"records":{...},
  /// "too_short":S,"too_long":T,"entries":[...]} ("kept" for "records" where `filtered`). Past
  /// the budget, a last line says how many lines of hosts were left out: "(N lines of hosts past
  /// the memory bound are counted with their inputs alone)", or {"hosts_complete":false,
  /// "host_lines_left_out":N}.
  void append(OutputBuffer& out, SummaryFormat format, Charset charset, bool filtered);

  /// Shows each host to `visitor`, in the byte order of their names.
  void visit(HostVisitor& visitor);

  /// Lines of hosts left out past the budget, which stayed with their inputs.
  [[nodiscard]] std::uint64_t lines_left_out() const { return lines_left_out_; }
  [[nodiscard]] bool empty() const { return hosts_.size == 0; }
  /// The budget it holds to, for the run's other summaries to share.
  [[nodiscard]] HostBudget* budget() const { return budget_; }

  [[nodiscard]] InputName name_of(std::uint64_t input) const override;

 private:
  struct NameRef {
    std::uint64_t input;
    std::size_t at;  ///< in names_
    std::uint32_t file_size;
    std::uint32_t member_size;
    bool in_bundle;
    bool cut;  ///< only the name's end is kept
  };
  HostDevice* find(std::string_view host);
  bool reindex(std::size_t slots);
  bool charge(std::int64_t bytes);
  void refund(std::int64_t bytes);
  void keep_input_name(const InputName& name, std::uint64_t input, bool cut);
  bool keep_name(const InputName& name, std::uint64_t input, bool cut);
  void drop_unused_names();
  void count_entries(HostDevice& device, std::size_t before);
  void sort_hosts();
  void clear();

  PlainArray<HostDevice*> hosts_;
  PlainArray<std::uint32_t> slots_;  // open addressing over hosts_: index plus one, 0 when free
  PlainArray<char> names_;
  PlainArray<NameRef> name_refs_;  // by input, ascending once sorted
  bool names_sorted_ = true;
  std::uint64_t last_input_ = ~std::uint64_t{0};  // the input whose name was kept last
  std::uint64_t lines_left_out_ = 0;
  HostBudget own_budget_;
  HostBudget* budget_;
  std::int64_t charged_ = 0;  // of the budget, by this summary
};

/// Counts the line holding `found`, at `locator`, with the host its syslog prefix names, if any,
/// in `hosts`; whether it went there (false without hosts, a locator or a host). A printer by
/// host leaves such a line out of its input's entries.
bool take_named_host(HostSummary* hosts, const LineRecord& found, const LineLocator* locator);

#endif  // AGENT_REPORT_HOST_SUMMARY_H_
