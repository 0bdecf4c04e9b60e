// agent-report: prints the report of the diagnostic record in its first argument, or, with
// --dump, of every record line in its input files.

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "clear_time.h"
#include "command_line.h"
#include "inputs.h"
#include "line_report.h"
#include "output.h"
#include "output_buffer.h"
#include "report.h"

namespace {

// Static, so that neither costs anything until it is used: most runs print no clear time.
constinit std::array<char, kLineReportCapacity> report_chars{};
constinit ClearTimeZone zone;

// The whole output goes out in one write; output that did not arrive is never a success.
int write_out(std::string_view text, int status) {
  if (!write_all(STDOUT_FILENO, text)) {
    print_error("write error", errno);
    return kExitWriteError;
  }
  return status;
}

// The zone of the run: TZ's, or the system's when TZ is unset or empty, with zone files under
// TZDIR's directory when it is set.
void select_zone() {
  // Both in one pass over the environment: getenv would walk it twice, and a one-line run is
  // mostly start-up. The first of two equal names counts, as for getenv.
  const char* tz = nullptr;
  const char* tzdir = nullptr;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* variable = *entry;
    if (variable[0] != 'T' || variable[1] != 'Z') continue;
    if (variable[2] == '=') {
      if (tz == nullptr) tz = variable + 3;
    } else if (tzdir == nullptr && std::strncmp(variable + 2, "DIR=", 4) == 0) {
      tzdir = variable + 6;
    }
  }
  if (tz != nullptr && *tz == '\0') {
    // The C library reads an empty TZ as UTC; for this tool it means the system's zone, as an
    // unset one does. Its conversions, where the zone file alone does not settle them, then agree.
    unsetenv("TZ");
    tz = nullptr;
  }
  zone.select(tz, tzdir);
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
      select_zone();
      return decode_dump_files(
          command.operands,
          {format, command.summary ? DumpOutput::kSummary : DumpOutput::kReports, command.recursive}, zone,
          STDOUT_FILENO);
    case Mode::kLine:
      break;
  }
  select_zone();
  OutputBuffer report(report_chars);
  const ExitStatus status = command.operands.empty() ? report_missing_argument(report, format)
                                                     : decode_line(command.operands[0], report, format, zone);
  if (report.error() != 0) {
    // Every report fits, as the printers prove; this would be a bug, not a short report.
    print_error("report too long", report.error());
    return kExitWriteError;
  }
  return write_out(report.view(), status);
}
