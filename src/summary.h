#ifndef AGENT_REPORT_SUMMARY_H_
#define AGENT_REPORT_SUMMARY_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "entry_worst.h"
#include "line_report.h"
#include "output_buffer.h"
#include "records.h"
#include "run_totals.h"
#include "summary_format.h"

/// Appends a count per record, in kRecords order, as the JSON member that follows another:
/// ,"KEY":{"Agent Log":A,"Agent Margin":M}.
void append_json_record_counts(OutputBuffer& out, std::string_view key,
                               const std::array<std::uint64_t, kRecords.size()>& counts);

/// The most bytes of an error a summary row shows: a longer one is cut between characters,
/// with kCutMark after it.
inline constexpr std::size_t kLongestSummaryError = 256;

/// Appends an input's summary: "NAME: L lines, A Agent Log, M Agent Margin, S too short, T too
/// long", or as JSON {"file":NAME,"lines":L,"records":{"Agent Log":A,"Agent Margin":M},
/// "too_short":S,"too_long":T}; for an input that broke off, "; error: WHY" or ,"error":WHY
/// after the counts. `json_file` is the file's name as a JSON string, or empty to escape anew.
/// In text, names and errors are escaped for a terminal of `charset`, and shortened past
/// kLongestSummaryName and kLongestSummaryError bytes; JSON keeps both whole. Where a filter
/// chose the records (`filtered`), the records kept follow those read: "A Agent Log (K kept)",
/// or ,"kept":{...} after "records".
/// With `entries`, the worst of each of its entries follows the counts (see entry_worst.h).
void append_input_summary(OutputBuffer& out, SummaryFormat format, Charset charset, const InputName& name,
                          std::string_view json_file, const DumpCounts& counts, std::string_view error,
                          EntryWorstTable* entries = nullptr, bool filtered = false);

/// Appends the totals of a run: "total: ..." as an input's summary, or a JSON object without "file".
void append_total_summary(OutputBuffer& out, SummaryFormat format, const DumpCounts& totals,
                          bool filtered = false);

/// Appends what stands for an input without counts of its own, a bundle damaged as a whole:
/// "NAME: error: WHY", or as JSON {"file":NAME,"error":WHY}; shown as an input's summary.
void append_failure_summary(OutputBuffer& out, SummaryFormat format, Charset charset, const InputName& name,
                            std::string_view error);

#endif  // AGENT_REPORT_SUMMARY_H_
