// agent-report: prints the report of the diagnostic record in its first argument, or, with
// --dump, of every record line in its input files.

#include <unistd.h>

#include <cerrno>
#include <span>
#include <string_view>

#include "command_line.h"
#include "dump.h"
#include "line_report.h"
#include "output.h"
#include "report.h"

namespace {

// Static, so the report buffer costs nothing until it is written to.
constinit ReportText report{};

// The whole output goes out in one write; output that did not arrive is never a success.
int write_out(std::string_view text, int status) {
  if (!write_all(STDOUT_FILENO, text)) {
    print_error("write error", errno);
    return kExitWriteError;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine command =
      parse_command_line(std::span<char*>(argv, static_cast<std::size_t>(argc)).subspan(argc > 0 ? 1 : 0));
  const ReportFormat format = command.json ? ReportFormat::kJson : ReportFormat::kText;
  switch (command.mode) {
    case Mode::kUsageError:
      if (!command.unknown_option.empty()) {
        print_unknown_option(command.unknown_option);
      } else {
        print_error(command.misplaced_option_message);
      }
      return kExitUsage;
    case Mode::kHelp:
      return write_out(help_text(), kExitSuccess);
    case Mode::kVersion:
      return write_out(version_text(), kExitSuccess);
    case Mode::kDump:
      return decode_dump_files(command.operands, format,
                               command.summary ? DumpOutput::kSummary : DumpOutput::kReports, STDOUT_FILENO);
    case Mode::kLine:
      break;
  }
  const ExitStatus status = command.operands.empty() ? report_missing_argument(report, format)
                                                     : decode_line(command.operands[0], report, format);
  return write_out(report.view(), status);
}
