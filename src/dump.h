#ifndef AGENT_REPORT_DUMP_H_
#define AGENT_REPORT_DUMP_H_

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "byte_source.h"
#include "clear_time.h"
#include "line_report.h"
#include "lines.h"
#include "record_finder.h"
#include "report.h"

// Whole-dump mode: every line of every input decoded as the one-line mode decodes it. An input
// is a file, standard input, or a regular member of a tar or zip bundle ("FILE:MEMBER"), each
// decompressed first if it is compressed. A line that holds a record prints a "FILE:N:" locator line, then
// the bytes that `agent-report LINE` prints for it; in JSON, the object `agent-report --json LINE` prints,
// with "file" and "line" put first. Other lines print nothing: those without a record name, and those that
// only mention one, with no "=" after it (log chatter). With a summary, counts replace the reports.

/// What one input, or a whole run, held.
struct DumpCounts {
  std::uint64_t lines = 0;
  std::array<std::uint64_t, kRecords.size()> reports{};  ///< per record, in kRecords order
  std::uint64_t too_short = 0;
  std::uint64_t too_long = 0;
};

/// One input being read.
struct DumpInput {
  explicit DumpInput(std::string_view input_name, std::string_view member_path = {})
      : name(input_name), member(member_path) {}
  DumpInput(const DumpInput&) = delete;
  DumpInput& operator=(const DumpInput&) = delete;

  std::string_view name;    ///< as given; "-" for standard input
  std::string_view member;  ///< a bundle member's path; empty for a whole file
  LineSplitter lines;
  DumpCounts counts;
  bool json_name_kept = false;  ///< json_name holds the name as a JSON string (a longer one is escaped anew)
  std::array<char, kLongestJsonNameInPlace> json_name_chars;
  OutputBuffer json_name{json_name_chars};
};

/// What a whole-dump run prints.
enum class DumpOutput {
  kReports,  ///< each record line's report or message
  kSummary,  ///< one line of counts per input, and the totals
};

/// Output is handed to the sink in pieces of about this size, and before a read that may wait.
inline constexpr std::size_t kDumpFlushAt = std::size_t{1} << 16;

/// A whole-dump run: the output not yet written, and what its exit status depends on.
struct DumpRun {
  DumpRun(ReportFormat run_format, DumpOutput run_output, const ClearTimeZone& run_zone, OutputSink sink)
      : format(run_format), what(run_output), zone(run_zone), output(output_chars, sink) {}
  DumpRun(const DumpRun&) = delete;
  DumpRun& operator=(const DumpRun&) = delete;

  ReportFormat format;
  DumpOutput what;
  const ClearTimeZone& zone;
  /// Room for a flush's worth and the largest report; once the sink fails, nothing more is decoded.
  std::array<char, kDumpFlushAt + kLineReportCapacity> output_chars;
  OutputBuffer output;
  RecordFinder finder;
  DumpCounts totals;                  ///< of the inputs read to their end
  std::uint64_t inputs_finished = 0;  ///< read to their end or failed
  bool found_record = false;
  bool input_failed = false;
  bool tell_failures = true;  ///< name each input that fails on standard error
};

/// Decodes every line that ends in `piece`, the next bytes of `input`, and keeps what a line
/// that goes on needs.
void decode_dump_piece(DumpRun& run, DumpInput& input, std::string_view piece);

/// At the end of an input: decodes its last line if that has no line feed, and adds the
/// input's summary.
void finish_dump_input(DumpRun& run, DumpInput& input);

/// When an input could not be opened or read on, for `reason`: in a JSON summary, an object
/// that says so; the diagnostic on standard error is the caller's. Lines that ended before stay
/// decoded; the line that was cut short is dropped.
void fail_dump_input(DumpRun& run, DumpInput& input, std::string_view reason);

/// At the end of a run: the totals of a summary of several inputs, or "Nothing found to
/// process" if no line held a record (in text reports; JSON then has nothing to say); and
/// the status: 5 if an input failed, else 3 if a record was too short, else 2 if one was
/// too long, else 0.
ExitStatus finish_dump(DumpRun& run);

/// Decodes an input that is compressed or a bundle, read from `raw` by a child process: its
/// lines, or each regular member's as an input of its own. Damage fails the input or member it
/// is in. When reading `raw` `may_wait`, the output decoded is written before waiting for more.
/// False once the output has failed.
bool decode_packed_input(DumpRun& run, std::string_view name, ByteSource raw, bool may_wait = false);

/// What a whole-dump run reads and prints.
struct DumpOptions {
  ReportFormat format = ReportFormat::kText;
  DumpOutput what = DumpOutput::kReports;
  bool recursive = false;  ///< a directory operand stands for the regular files under it
};

/// Reads and decodes the files `names` ("-" is standard input; no name at all means standard
/// input), writing the output to `out_fd` as it goes, and before any read that may wait. An
/// input that cannot be opened or read, or is damaged, is named on standard error and the run
/// goes on with the next; a write error ends the run with status 4.
ExitStatus decode_dump_files(std::span<char* const> names, const DumpOptions& options,
                             const ClearTimeZone& zone, int out_fd);

#endif  // AGENT_REPORT_DUMP_H_
