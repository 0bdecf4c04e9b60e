#ifndef AGENT_REPORT_DUMP_H_
#define AGENT_REPORT_DUMP_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "driver.h"
#include "growing_text.h"
#include "report.h"

// Whole-dump mode: every line of every input decoded exactly as the one-line mode decodes it.
// A line that holds a record name prints a "FILE:N:" locator line, then the bytes that
// `agent-report LINE` prints for it; other lines print nothing. In JSON, such a line prints the
// object `agent-report --json LINE` prints, with "file" and "line" put first.

/// One input being read: its name, its line count, and the line that continues in the next piece.
struct DumpInput {
  std::string_view name;          ///< as given; "-" for standard input
  std::uint64_t line_number = 0;  ///< of the last line decoded
  GrowingText unfinished;         ///< the bytes after the last line feed seen so far
  GrowingText json_name;          ///< the name as a JSON string, once a line has needed it
  bool out_of_memory = false;     ///< a line too long for memory ended the input early
};

/// A whole-dump run: the output not yet written, and what its exit status depends on.
struct DumpRun {
  ReportFormat format = ReportFormat::kText;
  int out_fd = -1;      ///< where output goes once it grows large; -1 keeps it all in `output`
  int write_errno = 0;  ///< set when writing to out_fd failed; nothing more is decoded then
  GrowingText output;
  ReportText report;  ///< scratch space for one line's report
  bool found_record = false;
  bool too_long = false;
  bool too_short = false;
  bool input_failed = false;
};

/// Writes out what the run holds to its out_fd; false (write_errno set) if it could not.
bool flush_dump_output(DumpRun& run);

/// Decodes every line that ends in `piece`, the next bytes of `input`; keeps the rest for later.
/// Stops early, with input.out_of_memory set, when a line does not fit in memory.
void decode_dump_piece(DumpRun& run, DumpInput& input, std::string_view piece);

/// At the end of an input: decodes its last line if that has no line feed.
void finish_dump_input(DumpRun& run, DumpInput& input);

/// At the end of a run: says "Nothing found to process" if no line held a record name (in
/// text; JSON then has nothing to say), and
/// returns the status: 5 if an input failed, else 3 if a record was too short, else 2 if one
/// was too long, else 0.
ExitStatus finish_dump(DumpRun& run);

/// Reads and decodes the files `names` ("-" is standard input; no name at all means standard
/// input), writing the output to `out_fd` as it goes. An input that cannot be opened or read
/// is named on standard error and skipped; a write error ends the run with status 4.
ExitStatus decode_dump_files(std::span<char* const> names, ReportFormat format, int out_fd);

#endif  // AGENT_REPORT_DUMP_H_
