// agent-report: prints the report of the diagnostic record in its first argument, or, with
// --dump, of every record line in its input files.

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <span>
#include <string_view>

#include "clear_time.h"
#include "command_line.h"
#include "dump.h"
#include "line_report.h"
#include "output.h"
#include "output_buffer.h"
#include "printers.h"
#include "progress.h"
#include "reading_process.h"
#include "report.h"
#include "run.h"

namespace {

// Static, so that neither costs anything until it is used: most runs print no clear time.
constinit std::array<char, kLineReportCapacity> report_chars{};
constinit ClearTimeZone zone;
constinit HtmlPage page;
// For the whole process: workers may read on after a failure until it exits.
constinit ReaderPath reader_path{};
constinit ReaderServer readers(reader_path.data());

// Past this many processors, more workers by default mostly wait for the disk.
constexpr unsigned kDefaultMostJobs = 64;

// Standard output, for a page: it is written as it is made.
class StandardOutput final : public OutputSink {
 public:
  bool write(std::string_view text) override { return write_all(STDOUT_FILENO, text); }
};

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

// The colours of a terminal picture: with --color=auto, none unless standard output is a
// terminal, TERM names one that takes colour, and NO_COLOR is unset or empty (no-color.org);
// 24-bit colour where COLORTERM says the terminal has it.
TerminalColours select_colours(ColourChoice choice) {
  if (choice == ColourChoice::kNever) return TerminalColours::kNone;
  if (choice == ColourChoice::kAuto) {
    const char* no_colour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    if ((no_colour != nullptr && *no_colour != '\0') || term == nullptr || *term == '\0' ||
        std::strcmp(term, "dumb") == 0 || isatty(STDOUT_FILENO) != 1) {
      return TerminalColours::kNone;
    }
  }
  const char* colour_term = std::getenv("COLORTERM");
  if (colour_term != nullptr &&
      (std::strcmp(colour_term, "truecolor") == 0 || std::strcmp(colour_term, "24bit") == 0)) {
    return TerminalColours::kTrueColour;
  }
  return TerminalColours::k256;
}

// agent-report-reader, which reads compressed input and bundles: found from the tool's own
// path, never from the environment.
void find_reader_path(ReaderPath& reader) {
  reader[0] = '\0';
  std::array<char, 4096> tool{};
  const ssize_t size = readlink("/proc/self/exe", tool.data(), tool.size());
  if (size > 0 && static_cast<std::size_t>(size) < tool.size()) {
    find_reader({tool.data(), static_cast<std::size_t>(size)}, reader);
  }
}

// The character set of the user's terminal, as the user's locale names it: the first of
// LC_ALL, LC_CTYPE and LANG that is set and not empty, as "language_TERRITORY.CODESET@modifier".
// Only names shown for a UTF-8 one keep their characters from 0x80 up. The codeset is read from
// the name, as the C library compares codesets (case and punctuation aside): the tool's own
// locale stays C, and a static binary cannot load the user's to ask it.
Charset select_charset() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    if (name != nullptr && *name != '\0') break;
  }
  if (name == nullptr) return Charset::kOther;
  const char* codeset = std::strchr(name, '.');
  if (codeset == nullptr) return Charset::kOther;
  constexpr std::string_view kUtf8 = "utf8";
  std::size_t matched = 0;
  for (const char* c = codeset + 1; *c != '\0' && *c != '@'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c)) == 0) continue;
    if (matched == kUtf8.size() || std::tolower(static_cast<unsigned char>(*c)) != kUtf8[matched]) {
      return Charset::kOther;
    }
    ++matched;
  }
  return matched == kUtf8.size() ? Charset::kUtf8 : Charset::kOther;
}

// Where a run keeps the output of the inputs decoded ahead of their turn, once it outgrows
// memory: TMPDIR when it is set and not empty, as for every tool, else /tmp.
const char* temporary_directory() {
  const char* directory = std::getenv("TMPDIR");
  return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

// The moment a dump's syslog times take their year from: now, or SOURCE_DATE_EPOCH where it is
// set, so that a run can be repeated exactly (reproducible-builds.org); nothing when it is set
// to anything but seconds the tool can write.
std::optional<std::int64_t> clock_reference() {
  const char* fixed = std::getenv("SOURCE_DATE_EPOCH");
  if (fixed != nullptr && *fixed != '\0') return source_date_epoch(fixed);
  return static_cast<std::int64_t>(std::time(nullptr));
}

// The processors this process may run on, as nproc counts them.
unsigned processors() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

ReportFormat format_of(const CommandLine& command) {
  if (command.json) return ReportFormat::kJson;
  if (command.heat) return ReportFormat::kHeat;
  if (command.html) return ReportFormat::kHtml;
  return ReportFormat::kText;
}

// The printer the command line asks for, for a terminal of `charset`; the picture options read
// the terminal's settings.
PrinterChoice printer_choice(const CommandLine& command, Charset charset,
                             const char* temporary_directory = nullptr) {
  const ReportFormat format = format_of(command);
  return {format,
          command.summary,
          format == ReportFormat::kHeat ? select_colours(command.colour) : TerminalColours::kNone,
          charset,
          &zone,
          &page,
          !keeps_every_record(command.filter),
          temporary_directory};
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine command =
      parse_command_line(std::span<char*>(argv, static_cast<std::size_t>(argc)).subspan(argc > 0 ? 1 : 0));
  const ReportFormat format = format_of(command);
  switch (command.mode) {
    case Mode::kUsageError:
      if (!command.unknown_option.empty()) {
        print_unknown_option(command.unknown_option, select_charset());
      } else {
        print_error(command.misplaced_option_message);
      }
      return kExitUsage;
    case Mode::kHelp:
      return write_out(help_text(), kExitSuccess);
    case Mode::kVersion:
      return write_out(version_text(), kExitSuccess);
    case Mode::kDump: {
      const std::optional<std::int64_t> now = clock_reference();
      if (!now) {
        print_error(kSourceDateEpochMessage);
        return kExitUsage;
      }
      select_zone();
      find_reader_path(reader_path);
      return decode_dump_files(
          command.operands,
          {printer_choice(command, select_charset(), temporary_directory()), command.recursive,
           command.jobs != 0 ? command.jobs : std::min(processors(), kDefaultMostJobs),
           progress_wanted(STDERR_FILENO, command.no_progress), terminal_columns(STDERR_FILENO),
           isatty(STDOUT_FILENO) == 1, &readers, temporary_directory(), command.filter, *now,
           command.by_host},
          STDOUT_FILENO);
    }
    case Mode::kLine:
      break;
  }
  select_zone();
  // A line's report fits the buffer, and goes out in one write; a page is written as it is made.
  StandardOutput standard_output;
  OutputBuffer report(report_chars, &standard_output);
  PrinterRoom room;
  // A line's report shows no names: the terminal's character set does not matter.
  Printer& printer = make_printer(printer_choice(command, Charset::kOther), room);
  const ExitStatus status = command.operands.empty()
                                ? run_without_line(printer, report, format == ReportFormat::kJson)
                                : run_line(printer, report, command.operands[0]);
  if (!report.flush()) {
    print_error("write error", report.error());
    return kExitWriteError;
  }
  return status;
}
