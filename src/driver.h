#ifndef AGENT_REPORT_DRIVER_H_
#define AGENT_REPORT_DRIVER_H_

#include <optional>
#include <string_view>

#include "report.h"

/// The exit statuses: the process's only result besides standard output.
enum ExitStatus : int {
  kExitSuccess = 0,     ///< a record was reported, or none was found
  kExitNoArgument = 1,  ///< no input line was given, or an option is unknown
  kExitTooLong = 2,     ///< the record's value is longer than the record
  kExitTooShort = 3,    ///< the record's value is shorter than the record, empty, or missing
  kExitWriteError = 4,  ///< standard output could not be written
  kExitInputError = 5,  ///< an input of a whole-dump run could not be opened or read
};

/// Decodes one input line: appends to `out` the report or the one-line message, returns the status.
/// On a malformed record `out` holds the message alone.
ExitStatus decode_line(std::string_view line, ReportText& out, ReportFormat format = ReportFormat::kText);

/// Like decode_line, but for a line in which no record name occurs: appends nothing and
/// returns nothing, where decode_line says "Nothing found to process".
std::optional<ExitStatus> decode_record(std::string_view line, ReportText& out,
                                        ReportFormat format = ReportFormat::kText);

/// What a run without an input line prints, and its status.
ExitStatus report_missing_argument(ReportText& out, ReportFormat format = ReportFormat::kText);

#endif  // AGENT_REPORT_DRIVER_H_
