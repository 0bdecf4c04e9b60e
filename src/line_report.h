#ifndef AGENT_REPORT_LINE_REPORT_H_
#define AGENT_REPORT_LINE_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "clear_time.h"
#include "input_name.h"
#include "output_buffer.h"
#include "record_finder.h"
#include "report.h"

/// The exit statuses: the process's only result besides standard output.
enum ExitStatus : int {
  kExitSuccess = 0,     ///< a record was reported, or none was found
  kExitUsage = 1,       ///< no input line was given, or the command line is wrong
  kExitTooLong = 2,     ///< the record's value is longer than the record
  kExitTooShort = 3,    ///< the record's value is shorter than the record, empty, or missing
  kExitWriteError = 4,  ///< standard output could not be written
  kExitInputError = 5,  ///< an input of a whole-dump run could not be opened or read
};

/// The longest input name a locator writes in one piece with the rest (PATH_MAX), and the
/// longest JSON string of such a name: each byte takes at most six characters escaped.
inline constexpr std::size_t kLongestNameInPlace = 4096;
inline constexpr std::size_t kLongestJsonNameInPlace = 6 * kLongestNameInPlace + 2;

/// Appends the input's name as text output shows it, "FILE" or "FILE:MEMBER", each part as
/// append_shown_name shows it for a terminal of `charset`.
void append_shown_input_name(OutputBuffer& out, const InputName& name, Charset charset);

/// The most bytes of an input's name that a summary row shows, so that no name can crowd out
/// the counts: a longer one is shown as kCutMark and the name's end.
inline constexpr std::size_t kLongestSummaryName = 256;

/// As append_shown_input_name, but of a name longer than `most` bytes only kCutMark and its end.
void append_shown_name_end(OutputBuffer& out, const InputName& name, Charset charset, std::size_t most);

/// Appends "file":NAME, and ,"member":PATH for a bundle's member, each followed by its exact
/// bytes in base64 ("file_bytes", "member_bytes") where it is not UTF-8; `json_file` is the
/// file's part already written so (append_json_exact_string), or empty to write it anew.
void append_json_input_name(OutputBuffer& out, const InputName& name, std::string_view json_file = {});

/// Where a line of a dump comes from, as its output names it.
struct LineLocator {
  InputName name;
  std::string_view shown_name;        ///< the name as text shows it, kept; empty: written anew
  std::string_view json_file;         ///< the file's name as JSON writes it, kept; empty: written anew
  std::uint64_t line_number;          ///< counting the input's lines from 1
  Charset charset = Charset::kOther;  ///< of the terminal text output is for
  /// For a dump's JSON and HTML: when set, a report whose prefix starts with a time gives it as
  /// "time", and an Agent Log's failure windows their times (a page draws them on the clock), a
  /// syslog time taking the year that puts it at most a day after this moment (the run's start,
  /// in seconds since 1970 UTC).
  std::optional<std::int64_t> clock_reference = std::nullopt;
  /// The input's place in the run's order: later inputs have larger ones.
  std::uint64_t input_order = 0;
};

/// Appends a line's locator as text writes it: "FILE:N:" or "FILE:MEMBER:N:", and a line feed.
void append_text_locator(OutputBuffer& out, const LineLocator& locator);

/// Appends what a line holding `found` prints, after the locator when there is one ("FILE:N:",
/// or "FILE:MEMBER:N:", in text; "file", "member" and "line" first in JSON), and returns the line's status:
/// the report, or the message ("Nothing found to process" when no record name occurs; a name without "="
/// after it is too short).
ExitStatus append_line_report(OutputBuffer& out, ReportFormat format, const ClearTimeZone& zone,
                              const LineRecord& found, const LineLocator* locator = nullptr);

/// Decodes one input line: appends to `out` the report or the one-line message, returns the status.
/// On a malformed record `out` holds the message alone.
ExitStatus decode_line(std::string_view line, OutputBuffer& out, ReportFormat format,
                       const ClearTimeZone& zone);

/// What a run without an input line prints, and its status.
ExitStatus report_missing_argument(OutputBuffer& out, ReportFormat format);

#endif  // AGENT_REPORT_LINE_REPORT_H_
