#ifndef AGENT_REPORT_INPUTS_H_
#define AGENT_REPORT_INPUTS_H_

#include <span>

#include "clear_time.h"
#include "dump.h"
#include "line_report.h"
#include "reading_process.h"
#include "report.h"

/// What a whole-dump run reads and prints.
struct DumpOptions {
  ReportFormat format = ReportFormat::kText;
  DumpOutput what = DumpOutput::kReports;
  bool recursive = false;  ///< a directory operand stands for the regular files under it
  TerminalColours colours = TerminalColours::kNone;  ///< with ReportFormat::kHeat
  unsigned jobs = 1;                 ///< inputs decoded at once, each on a thread of its own past the first
  bool progress = false;             ///< a progress line on standard error, a terminal
  std::size_t terminal_columns = 0;  ///< its width; 0: unknown
  bool output_on_terminal = false;   ///< standard output is a terminal too: the line is erased before output
  ReaderServer* readers = nullptr;   ///< reads packed input; none: it cannot be read
  Charset charset =
      Charset::kOther;  ///< of the terminal: how text, the progress line and diagnostics escape names
};

/// Reads and decodes the files `names` ("-" is standard input; no name at all means standard
/// input), writing the output to `out_fd` as it goes, and before any read that may wait. Plain
/// text is decoded here; a compressed input or a bundle is read by `options.readers`, sandboxed.
/// An input that cannot be opened or read, or is damaged, is named on standard error and the
/// run goes on with the next; a write error ends the run with status 4. With several jobs,
/// inputs (operands, and files under a directory) are decoded on worker threads, the output
/// and diagnostics written in the same order and bytes as one job writes them; a page is
/// always made by one.
ExitStatus decode_dump_files(std::span<char* const> names, const DumpOptions& options,
                             const ClearTimeZone& zone, int out_fd);

#endif  // AGENT_REPORT_INPUTS_H_
