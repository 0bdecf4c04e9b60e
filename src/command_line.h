#ifndef AGENT_REPORT_COMMAND_LINE_H_
#define AGENT_REPORT_COMMAND_LINE_H_

#include <span>
#include <string_view>

/// What a run was asked to do.
enum class Mode {
  kLine,        ///< decode the first operand, the input line
  kDump,        ///< decode every line of the operands, files ("-" or none: standard input)
  kHelp,        ///< print the usage text
  kVersion,     ///< print the version
  kUsageError,  ///< an unknown option was given
};

/// The arguments after the program name, read.
struct CommandLine {
  Mode mode = Mode::kLine;
  bool json = false;                ///< --json: one JSON object per decoded line
  std::string_view unknown_option;  ///< the first unknown option, for kUsageError
  std::span<char* const> operands;  ///< what follows the options
};

/// Reads options while the arguments look like options: a "-" and at least one more
/// character, without whitespace. So no argument that could hold a record is taken for one.
CommandLine parse_command_line(std::span<char* const> arguments);

/// The text of --help.
std::string_view help_text();

/// The text of --version: "agent-report VERSION" and a line feed.
std::string_view version_text();

#endif  // AGENT_REPORT_COMMAND_LINE_H_
