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
#include "run_totals.h"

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

/// Appends ,"device":NAME for an input that is a device of its own (a summary by input, or an
/// input's lines that name no host): its file, and for a bundle's member ":" and the member, as
/// one JSON string (the exact bytes are in "file_bytes" and "member_bytes").
void append_json_input_device(OutputBuffer& out, const InputName& name);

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

/// What a line whose record is missing or damaged says in place of a report, text and JSON
/// alike, and its status.
struct LineMessage {
  ExitStatus status;
  std::string_view text;
};

/// The message of a line that holds no whole record ("Nothing found to process" when no record
/// name occurs; a name without "=" after it is too short); nothing for a whole record.
constexpr std::optional<LineMessage> line_message(Extraction outcome) {
  switch (outcome) {
    case Extraction::kAbsent:
      return LineMessage{kExitSuccess, "Nothing found to process"};
    case Extraction::kTooLong:
      return LineMessage{kExitTooLong, "Input line is too long"};
    case Extraction::kNoEquals:
    case Extraction::kTooShort:
      return LineMessage{kExitTooShort, "Input line is too short"};
    case Extraction::kFound:
      break;
  }
  return std::nullopt;
}

/// What a run without an input line says.
inline constexpr LineMessage kMissingArgument{kExitUsage, "Argument required."};

#endif  // AGENT_REPORT_LINE_REPORT_H_
