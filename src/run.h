#ifndef AGENT_REPORT_RUN_H_
#define AGENT_REPORT_RUN_H_

#include <cstddef>
#include <span>

#include "line_report.h"
#include "printers.h"
#include "reading_process.h"
#include "record_filter.h"

// A whole-dump run: the one room that knows its inputs' order, its jobs, its progress line,
// its counts and its status. Its printer sees the events of each input in the order the
// inputs were named, whether they are decoded one after the other or several at once.

/// What a whole-dump run reads and prints.
struct DumpOptions {
  PrinterChoice printer;
  bool recursive = false;            ///< a directory operand stands for the regular files under it
  unsigned jobs = 1;                 ///< inputs decoded at once, at most
  bool progress = false;             ///< a progress line on standard error, a terminal
  std::size_t terminal_columns = 0;  ///< its width; 0: unknown
  bool output_on_terminal = false;   ///< standard output is a terminal too: the line is erased before output
  ReaderServer* readers = nullptr;   ///< reads packed input; none: it cannot be read
  const char* temporary_directory = nullptr;  ///< for output decoded ahead of its turn; none: it waits
  RecordFilter filter;                        ///< the records shown
  std::int64_t clock_reference = 0;  ///< the run's start, for times in JSON and HTML (see LineLocator)
  bool by_host = false;  ///< a summary's devices are the hosts that syslog prefixes name (--by=host)
};

/// The most inputs decoded at once, whatever is asked: more only wait for the disk and cost
/// memory.
inline constexpr unsigned kMostJobs = 64;
/// For a page, whose every worker holds a page's memory (about half a MiB): the run stays
/// within 64 MiB with the output its inputs keep.
inline constexpr unsigned kMostPageJobs = 8;

/// The descriptors an input in flight may hold: its file, its reader's pipe and a temporary file.
inline constexpr std::uint64_t kDescriptorsPerInput = 3;

/// The inputs decoded at once, and the inputs in flight (begun and not all written), that
/// `limit` open descriptors allow when `in_use` are open already. Jobs of 1 mean one after the
/// other. A walk holds a directory a level on top: inputs in flight are fewer while it is deep.
struct JobShape {
  unsigned jobs = 1;
  std::size_t in_flight = 1;
  std::uint64_t descriptors_free = 0;  ///< for the inputs in flight and the walk
};
JobShape shape_jobs(unsigned jobs_asked, std::uint64_t limit, std::uint64_t in_use);

/// Reads and decodes the files `names` ("-" is standard input; no name at all means standard
/// input), writing the output to `out_fd` as it goes, and before any read that may wait. An
/// input that cannot be opened or read, or is damaged, is named on standard error and the run
/// goes on with the next; a write error ends the run with status 4.
ExitStatus decode_dump_files(std::span<char* const> names, const DumpOptions& options, int out_fd);

#endif  // AGENT_REPORT_RUN_H_
