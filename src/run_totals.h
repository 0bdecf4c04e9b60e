#ifndef AGENT_REPORT_RUN_TOTALS_H_
#define AGENT_REPORT_RUN_TOTALS_H_

#include <array>
#include <cstdint>

#include "records.h"

// What a run adds up and ends with, whatever reads its inputs or prints them: the counts of
// each input and of the whole run, and the exit status.

/// The exit statuses: the process's only result besides standard output.
enum ExitStatus : int {
  kExitSuccess = 0,     ///< a record was reported, or none was found
  kExitUsage = 1,       ///< no input line was given, or the command line is wrong
  kExitTooLong = 2,     ///< the record's value is longer than the record
  kExitTooShort = 3,    ///< the record's value is shorter than the record, empty, or missing
  kExitWriteError = 4,  ///< standard output could not be written
  kExitInputError = 5,  ///< an input of a whole-dump run could not be opened or read
};

/// What one input, or a whole run, held.
struct DumpCounts {
  std::uint64_t lines = 0;
  std::array<std::uint64_t, kRecords.size()> reports{};  ///< per record, in kRecords order
  std::array<std::uint64_t, kRecords.size()> kept{};     ///< of them, those a filter kept
  std::uint64_t too_short = 0;
  std::uint64_t too_long = 0;
};

/// Adds `counts` to `total`.
void add_counts(DumpCounts& total, const DumpCounts& counts);

#endif  // AGENT_REPORT_RUN_TOTALS_H_
