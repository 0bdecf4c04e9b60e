/*
 * Turns the program's arguments into one CommandLine, or into the message for a refusal, without
 * printing or exiting itself. A single pass from left to right records options and flags bad
 * values; checks between options wait until the pass is over, so an option may come before the
 * --dump it needs. The number readers signal malformed text with 0 or nothing, which the parser
 * turns into a message. The result holds views of the arguments and of string literals, so the
 * arguments must outlive it. The reader of SOURCE_DATE_EPOCH shares no state with the parser.
 */
#include "command_line.h"

#include <algorithm>
#include <optional>

#include "blank.h"

namespace {

// A number of jobs past this is read as this, so that it stays small; the run caps the workers
// lower still (kMostJobs in run.h).
constexpr unsigned kMostJobs = 256;

// A number of jobs: decimal digits, at least 1; 0 if it is not one.
unsigned jobs_of(std::string_view text) {
  // Nine digits at most make 999999999, which fits a 32-bit unsigned, so the sum below cannot
  // wrap. The length counts leading zeros too.
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // 0 is free to mean a refusal because it is no valid number of jobs: the text "0" passes this
    // test, adds up to 0 and is refused by the caller in the same way.
    return 0;
  }
  unsigned value = 0;
  for (const char digit : text) value = value * 10 + static_cast<unsigned>(digit - '0');
  // The cap comes after the whole number is read: "300" gives 256, and "12" stays 12.
  return std::min(value, kMostJobs);
}

// Past this, every margin (-6 to +39 dB) compares the same: larger values mean this.
constexpr int kLargestWeakDb = 1000;

// A margin for --weak: decimal digits after an optional sign; nothing if it is not one.
std::optional<int> weak_db_of(std::string_view text) {
  const bool negative = text.starts_with('-');
  // Only one sign is dropped: "+-3" leaves "-3", whose '-' fails the digit test, and a lone "-"
  // leaves nothing, which is refused as empty.
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int value = 0;
  // Capping at each digit, not at the end, lets the text be of any length: the value before a step
  // is at most 1000, so a step reaches at most 10009 and cannot overflow. "1005" goes 1, 10, 100,
  // then 1005 cut to 1000.
  for (const char digit : text) value = std::min(value * 10 + (digit - '0'), kLargestWeakDb);
  return negative ? -value : value;
}

// Looks at the first characters before measuring: a record line may be long.
bool looks_like_option(const char* argument) {
  // The second character is read only once the first is '-', so an empty argument is not read past
  // its terminator. A lone "-" is an operand, since a dump takes it for standard input.
  if (argument[0] != '-' || argument[1] == '\0') return false;
  const std::string_view text(argument);
  // One blank anywhere makes the argument an operand, even if it starts like an option: "--weak 3"
  // passed as a single argument is not read as --weak.
  return std::none_of(text.begin(), text.end(), is_blank);
}

// The option names, defaults and exit statuses here are plain text that nothing ties to the
// parser. The default of 6 dB, for one, is kDefaultWeakDb in the code, so a change to either needs
// the other.
constexpr std::string_view kHelp =
    "Usage: agent-report [OPTION]... LINE\n"
    "  or:  agent-report --dump [OPTION]... [FILE]...\n"
    "Print a readable report of the Agent Log or Agent Margin record in LINE, a line\n"
    "copied out of a device's diagnostic dump: a record name, '=', and the record's\n"
    "bytes as hexadecimal digits. Arguments after LINE are ignored.\n"
    "\n"
    "  --dump      decode every line of each FILE in turn (standard input when there\n"
    "              is no FILE, or for -); each line that holds a record prints\n"
    "              FILE:N: and then what 'agent-report LINE' prints for that line.\n"
    "              A line whose record name has no '=' after it only mentions the\n"
    "              record and prints nothing. Options may also follow the FILEs.\n"
    "              A FILE compressed with gzip, xz, zstd, bzip2, lzip or lzma is\n"
    "              decompressed; each regular member of a tar or zip bundle is\n"
    "              decoded as an input of its own, named BUNDLE:MEMBER (so\n"
    "              BUNDLE:MEMBER:N:)\n"
    "  -r, --recursive  with --dump: decode every regular file under each directory\n"
    "              FILE, in the byte order of their paths; links met are not followed\n"
    "  --summary   with --dump: print, per input, its lines, reports per record,\n"
    "              too-short and too-long records, and the worst of each entry in\n"
    "              use, worst first; with several inputs, the totals\n"
    "  --by=WHAT   with --summary or --html: what a device is, 'input' (the\n"
    "              default: each input) or 'host': the host that a syslog line's\n"
    "              prefix names, across every input (lines without one stay with\n"
    "              their input)\n"
    "  --weak[=DB]  with --dump: show only the records with a used entry whose\n"
    "              primary or secondary margin (in any slot, for an Agent Margin)\n"
    "              is at most DB dB, a whole number such as 3, -3 or +9 (default 6)\n"
    "  --failing   with --dump: show only the Agent Logs with a used entry that\n"
    "              has a failure window; with --weak, a record either one picks\n"
    "  --record=KIND  with --dump: show only the records of KIND, 'log' (Agent\n"
    "              Log) or 'margin' (Agent Margin), with --weak or --failing only\n"
    "              those they pick. A line too short or too long always shows\n"
    "  --json      print each decoded line as one JSON object on one line (JSON\n"
    "              Lines); with --dump, objects start with \"file\" (and \"member\"\n"
    "              for a bundle's member) and \"line\", and lines without a record\n"
    "              print nothing\n"
    "  --heat      draw each record for a terminal: an Agent Margin as a heatmap of\n"
    "              its margins by entry and two-hour slot, an Agent Log as its\n"
    "              entries with a 24-hour strip of their failures (newest right)\n"
    "  --color[=WHEN]  with --heat: colour the picture 'always', 'never', or 'auto'\n"
    "              (the default): when standard output is a terminal, TERM is set\n"
    "              and not 'dumb', and NO_COLOR is unset or empty\n"
    "  --html      write one self-contained HTML page: the summary, each record\n"
    "              drawn, and each input's trends (with --dump)\n"
    "  -j, --jobs=N  with --dump: decode up to N inputs at once (the files given,\n"
    "              and those under a directory), on N cores; the output is that of\n"
    "              -j 1, in the same order. The default is the number of processors\n"
    "              the tool may use; a page (--html) is made by one job\n"
    "  --no-progress  with --dump: show no progress line; one is shown on standard\n"
    "              error, when it is a terminal, once a run has lasted a second\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version and exit\n"
    "  --          end the options, so that LINE or FILE may start with -\n"
    "\n"
    "Exit status:\n"
    "  0  a report was printed, or no record name was found\n"
    "  1  LINE is missing, or an option is unknown or misplaced\n"
    "  2  a record's value is longer than the record\n"
    "  3  a record's value is shorter than the record, empty, or missing\n"
    "     (with --dump: 3 when some record was too short, else 2 when some was too long)\n"
    "  4  standard output could not be written\n"
    "  5  with --dump: an input could not be opened or read, or was damaged\n"
    "\n"
    "The last clear time of an Agent Log is shown in the zone TZ names, or in the\n"
    "system's zone when TZ is unset or empty. See agent-report(1).\n";

// AGENT_REPORT_VERSION must expand to a string literal, because the three pieces are joined as
// adjacent literals.
constexpr std::string_view kVersion = "agent-report " AGENT_REPORT_VERSION "\n";

}  // namespace

CommandLine parse_command_line(std::span<char*> arguments) {
  CommandLine command;
  bool help = false;
  bool version = false;
  bool options_ended = false;
  // The spelling last used, -r or --recursive, so that the message names what the user typed.
  std::string_view recursive_option;
  bool bad_colour = false;
  std::string_view jobs_option;  // the last -j or --jobs, for its message
  bool bad_jobs = false;
  bool bad_weak = false;
  bool bad_record = false;
  bool by_given = false;
  bool bad_by = false;
  std::size_t operand_count = 0;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    char* const argument = arguments[at];
    if (options_ended || !looks_like_option(argument)) {
      // Operands are packed to the front of the same array. operand_count never exceeds the index
      // being read, so a write cannot overwrite an argument still to be looked at.
      arguments[operand_count++] = argument;
      // In line mode the LINE ends the options: what follows it is ignored, options included.
      if (command.mode != Mode::kDump) options_ended = true;
      continue;
    }
    const std::string_view option = argument;
    if (option == "--") {
      // Everything after this is an operand, even "--dump"; the "--" itself is not kept as one.
      options_ended = true;
    } else if (option == "--dump") {
      command.mode = Mode::kDump;
    } else if (option == "--json") {
      command.json = true;
    } else if (option == "--heat") {
      command.heat = true;
    } else if (option == "--html") {
      command.html = true;
    } else if (option == "--color" || option == "--color=always") {
      // A bare --color means always and takes no following argument. The kAuto default applies
      // when the option is not given at all.
      command.colour = ColourChoice::kAlways;
    } else if (option == "--color=auto") {
      command.colour = ColourChoice::kAuto;
    } else if (option == "--color=never") {
      command.colour = ColourChoice::kNever;
    } else if (option.starts_with("--color=")) {
      // The flag stays set even if a valid --color follows, so one bad value refuses the run.
      bad_colour = true;
    } else if (option == "--summary") {
      command.summary = true;
    } else if (option == "--recursive" || option == "-r") {
      command.recursive = true;
      recursive_option = option;
    } else if (option == "-j" || option == "--jobs" || option.starts_with("--jobs=") ||
               (option.starts_with("-j") && !option.starts_with("--"))) {
      // Any argument that starts with "-j" lands here, so "-json" is read as -j with the number
      // "son" and gets the message about -j, not one about an unknown option.
      jobs_option = option.starts_with("--") ? "--jobs" : "-j";
      std::string_view number;
      // The next argument is taken whatever it looks like: in "-j --dump", "--dump" is used up as
      // the number and refused. With no argument left, number stays empty, which jobs_of also
      // turns into 0.
      if (option == "-j" || option == "--jobs") {
        // The number is the next argument.
        if (at + 1 < arguments.size()) number = arguments[++at];
      } else {
        number = option;
        // 7 is the length of "--jobs=" and 2 that of "-j", so "--jobs=8" and "-j8" both leave "8".
        number.remove_prefix(option.starts_with("--") ? 7 : 2);
      }
      command.jobs = jobs_of(number);
      // Set anew by each -j, so the last one decides: "-j x -j 4" is accepted with 4 jobs.
      bad_jobs = command.jobs == 0;
    } else if (option == "--no-progress") {
      command.no_progress = true;
    } else if (option == "--weak" || option.starts_with("--weak=")) {
      std::string_view value = option;
      // A bare "--weak" has 6 characters and the prefix 7. The minimum keeps remove_prefix within
      // the view, as going past its end is undefined behaviour.
      value.remove_prefix(std::min(value.size(), std::string_view("--weak=").size()));
      // A bare --weak takes the default, while "--weak=" leaves an empty value, which weak_db_of
      // refuses.
      const std::optional<int> db =
          option == "--weak" ? std::optional<int>(kDefaultWeakDb) : weak_db_of(value);
      command.filter.weak = true;
      if (db) {
        command.filter.weak_db = *db;
      } else {
        bad_weak = true;
      }
    } else if (option == "--failing") {
      command.filter.failing = true;
    } else if (option == "--record=log") {
      command.filter.record = RecordChoice::kAgentLog;
    } else if (option == "--record=margin") {
      command.filter.record = RecordChoice::kAgentMargin;
    } else if (option == "--record" || option.starts_with("--record=")) {
      // The two valid values were matched before this branch, so whatever reaches it is wrong, a
      // bare --record included.
      bad_record = true;
    } else if (option == "--by=input" || option == "--by=host") {
      // Assigned from the comparison, not just set to true, so that a later --by=input undoes an
      // earlier --by=host.
      command.by_host = option == "--by=host";
      by_given = true;
    } else if (option == "--by" || option.starts_with("--by=")) {
      bad_by = true;
    } else if (option == "--help" || option == "-h") {
      help = true;
    } else if (option == "--version") {
      version = true;
    } else if (command.unknown_option.empty()) {
      // Only the first unknown option is kept. An empty view can stand for none because an option
      // has at least two characters. Short options do not combine: "-rh" ends up here.
      command.unknown_option = option;
    }
  }
  // Views the packed front of the caller's array; the slots behind it still hold leftover pointers
  // and are not operands.
  command.operands = arguments.first(operand_count);
  // True when at least two of the three are given: --json with --html clashes through the first
  // arm, --heat with --html through the second, and one alone passes.
  const bool formats_clash = command.json ? command.heat || command.html : command.heat && command.html;
  if (formats_clash) {
    // The chain stops at its first match, so a run with several mistakes reports one, and the
    // order of the branches decides which.
    command.misplaced_option_message =
        "options '--json', '--heat' and '--html' each choose the output; give one of them";
  } else if (bad_colour) {
    command.misplaced_option_message = "option '--color' takes 'auto', 'always' or 'never'";
  } else if (command.summary && (command.heat || command.html)) {
    // Exactly one of --heat and --html is set here, as both together were caught above. --summary
    // with --json is allowed.
    command.misplaced_option_message = command.heat ? "option '--summary' does not go with '--heat'"
                                                    : "option '--summary' does not go with '--html'";
  } else if (bad_jobs) {
    command.misplaced_option_message = jobs_option == "-j"
                                           ? "option '-j' takes a number of jobs, 1 or more"
                                           : "option '--jobs' takes a number of jobs, 1 or more";
  } else if (bad_weak) {
    command.misplaced_option_message =
        "option '--weak' takes a margin in dB, a whole number such as 6, -3 or +9";
  } else if (bad_record) {
    command.misplaced_option_message = "option '--record' takes 'log' or 'margin'";
  } else if (bad_by) {
    command.misplaced_option_message = "option '--by' takes 'input' or 'host'";
  } else if (by_given && !command.summary && !command.html) {
    // by_given, not by_host, is tested, so that an explicit --by=input is refused as well, though
    // it asks for the default.
    command.misplaced_option_message = "option '--by' needs --summary or --html; see 'agent-report --help'";
  } else if (command.summary && command.mode != Mode::kDump) {
    // During the pass, mode changes only from kLine to kDump; help, version and errors are applied
    // further down. Anything but kDump here therefore means that no --dump was read as an option.
    command.misplaced_option_message = "option '--summary' needs --dump; see 'agent-report --help'";
  } else if (command.recursive && command.mode != Mode::kDump) {
    command.misplaced_option_message = recursive_option == "-r"
                                           ? "option '-r' needs --dump; see 'agent-report --help'"
                                           : "option '--recursive' needs --dump; see 'agent-report --help'";
  } else if (!jobs_option.empty() && command.mode != Mode::kDump) {
    command.misplaced_option_message = jobs_option == "-j"
                                           ? "option '-j' needs --dump; see 'agent-report --help'"
                                           : "option '--jobs' needs --dump; see 'agent-report --help'";
  } else if (command.no_progress && command.mode != Mode::kDump) {
    command.misplaced_option_message = "option '--no-progress' needs --dump; see 'agent-report --help'";
  } else if (command.filter.weak && command.mode != Mode::kDump) {
    command.misplaced_option_message = "option '--weak' needs --dump; see 'agent-report --help'";
  } else if (command.filter.failing && command.mode != Mode::kDump) {
    command.misplaced_option_message = "option '--failing' needs --dump; see 'agent-report --help'";
  } else if (command.filter.record != RecordChoice::kAny && command.mode != Mode::kDump) {
    command.misplaced_option_message = "option '--record' needs --dump; see 'agent-report --help'";
  }
  if (!command.unknown_option.empty() || !command.misplaced_option_message.empty()) {
    // An error wins over --help and --version: "--help --bogus" is a usage error. The other fields
    // keep what was read, and both texts may be set at once.
    command.mode = Mode::kUsageError;
  } else if (help) {
    // With both --help and --version given, help wins, whatever their order.
    command.mode = Mode::kHelp;
  } else if (version) {
    command.mode = Mode::kVersion;
  }
  return command;
}

std::optional<std::int64_t> source_date_epoch(std::string_view text) {
  // The latest second allowed has 12 digits, so longer text is refused at once, and the sum stays
  // far below the limit of a 64-bit integer.
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::int64_t seconds = 0;
  for (const char digit : text) {
    // A sign, a blank or a decimal point fails here too, so no negative time gets through.
    if (digit < '0' || digit > '9') return std::nullopt;
    seconds = seconds * 10 + (digit - '0');
  }
  // Twelve digits can still be too many seconds: 253402300799 is accepted and 253402300800 is not.
  if (seconds > kLatestSourceDate) return std::nullopt;
  return seconds;
}

// The view is of static storage, so it stays valid for the whole run.
std::string_view help_text() {
  return kHelp;
}

std::string_view version_text() {
  return kVersion;
}
