#ifndef AGENT_REPORT_COMMAND_LINE_H_
#define AGENT_REPORT_COMMAND_LINE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "record_filter.h"

/// What a run was asked to do.
enum class Mode {
  kLine,        ///< decode the first operand, the input line
  kDump,        ///< decode every line of the operands, files ("-" or none: standard input)
  kHelp,        ///< print the usage text
  kVersion,     ///< print the version
  kUsageError,  ///< an unknown option, or one that does not fit the mode
};

/// When a terminal picture is drawn in colour.
enum class ColourChoice {
  kAuto,    ///< when standard output is a terminal that takes colour, and the user has not said no
  kAlways,  ///< always
  kNever,   ///< never: numbers and a character ramp
};

/// The arguments after the program name, read.
struct CommandLine {
  Mode mode = Mode::kLine;
  bool json = false;       ///< --json: one JSON object per decoded line
  bool summary = false;    ///< --summary: counts per input instead of reports (with --dump)
  bool recursive = false;  ///< -r, --recursive: directories stand for the files under them
  bool heat = false;       ///< --heat: records drawn for a terminal
  bool html = false;       ///< --html: one HTML page for the run
  ColourChoice colour = ColourChoice::kAuto;  ///< --color=WHEN, for --heat
  unsigned jobs = 0;                ///< -j N, --jobs=N: inputs decoded at once (with --dump); 0: not given
  bool no_progress = false;         ///< --no-progress: no progress line on a terminal (with --dump)
  RecordFilter filter;              ///< --weak, --failing, --record: the records shown (with --dump)
  bool by_host = false;             ///< --by=host: a summary's devices are syslog hosts, not inputs
  std::string_view unknown_option;  ///< the first unknown option, for kUsageError
  std::string_view misplaced_option_message;  ///< why an option does not fit, for kUsageError
  std::span<char* const> operands;            ///< the LINE, or the FILEs of a dump
};

/// Reads the options. An argument is an option while it looks like one: a "-" and at least
/// one more character, without whitespace, so no argument that could hold a record is taken
/// for one. In line mode the first other argument ends the options; with --dump (given before
/// it), options may also stand between and after the files, until "--". Moves the files of a
/// dump to the front of `arguments`, in order, so that `operands` views them.
CommandLine parse_command_line(std::span<char*> arguments);

/// The latest moment a dump may take its syslog times' year from: the end of the year 9999,
/// the last the tool writes.
inline constexpr std::int64_t kLatestSourceDate = 253402300799;

/// SOURCE_DATE_EPOCH's seconds since 1970: decimal digits alone, 0 to kLatestSourceDate;
/// nothing for anything else.
std::optional<std::int64_t> source_date_epoch(std::string_view text);

/// What a run says of a SOURCE_DATE_EPOCH it cannot take.
inline constexpr std::string_view kSourceDateEpochMessage =
    "SOURCE_DATE_EPOCH must be a whole number of seconds since 1970, from 0 to 253402300799";

/// The text of --help.
std::string_view help_text();

/// The text of --version: "agent-report VERSION" and a line feed.
std::string_view version_text();

#endif  // AGENT_REPORT_COMMAND_LINE_H_
