#ifndef AGENT_REPORT_DUMP_H_
#define AGENT_REPORT_DUMP_H_

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "growing_text.h"
#include "line_report.h"
#include "lines.h"
#include "record_finder.h"
#include "report.h"

// Whole-dump mode: every line of every input decoded as the one-line mode decodes it. A line
// that holds a record prints a "FILE:N:" locator line, then the bytes that `agent-report LINE`
// prints for it; in JSON, the object `agent-report --json LINE` prints, with "file" and "line"
// put first. Other lines print nothing: those without a record name, and those that only
// mention one, with no "=" after it (log chatter). With a summary, counts replace the reports.

/// What one input, or a whole run, held.
struct DumpCounts {
  std::uint64_t lines = 0;
  std::array<std::uint64_t, kRecords.size()> reports{};  ///< per record, in kRecords order
  std::uint64_t too_short = 0;
  std::uint64_t too_long = 0;
};

/// One input being read.
struct DumpInput {
  std::string_view name;  ///< as given; "-" for standard input
  LineSplitter lines;
  DumpCounts counts;
  GrowingText json_name;  ///< the name as a JSON string, once something has needed it
};

/// What a whole-dump run prints.
enum class DumpOutput {
  kReports,  ///< each record line's report or message
  kSummary,  ///< one line of counts per input, and the totals
};

/// A whole-dump run: the output not yet written, and what its exit status depends on.
struct DumpRun {
  ReportFormat format = ReportFormat::kText;
  DumpOutput what = DumpOutput::kReports;
  int out_fd = -1;      ///< where output goes once it grows large; -1 keeps it all in `output`
  int write_errno = 0;  ///< set when output could not be written or kept; nothing more is decoded then
  GrowingText output;
  ReportText report;  ///< scratch space for one line's report
  RecordFinder finder;
  DumpCounts totals;                  ///< of the inputs read to their end
  std::uint64_t inputs_finished = 0;  ///< read to their end or failed
  bool found_record = false;
  bool input_failed = false;
};

/// Writes out what the run holds to its out_fd; false (write_errno set) if it could not.
bool flush_dump_output(DumpRun& run);

/// Decodes every line that ends in `piece`, the next bytes of `input`, and keeps what a line
/// that goes on needs.
void decode_dump_piece(DumpRun& run, DumpInput& input, std::string_view piece);

/// At the end of an input: decodes its last line if that has no line feed, and adds the
/// input's summary.
void finish_dump_input(DumpRun& run, DumpInput& input);

/// When an input could not be opened or read on (errno `error`): in a JSON summary, an
/// object that says so; the diagnostic on standard error is the caller's.
void fail_dump_input(DumpRun& run, DumpInput& input, int error);

/// At the end of a run: the totals of a summary of several inputs, or "Nothing found to
/// process" if no line held a record (in text reports; JSON then has nothing to say); and
/// the status: 5 if an input failed, else 3 if a record was too short, else 2 if one was
/// too long, else 0.
ExitStatus finish_dump(DumpRun& run);

/// Reads and decodes the files `names` ("-" is standard input; no name at all means standard
/// input), writing the output to `out_fd` as it goes, and before any read that may wait. An
/// input that cannot be opened or read is named on standard error and skipped; a write error
/// ends the run with status 4.
ExitStatus decode_dump_files(std::span<char* const> names, ReportFormat format, DumpOutput what, int out_fd);

#endif  // AGENT_REPORT_DUMP_H_
