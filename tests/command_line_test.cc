// The filter options as read: what each asks for, and the usage errors.

#include "command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Checks how the command line is read, by handing argument lists to the parser and comparing the
// fields it fills in. Most tests are tables: a loop copies each row, passes its arguments through
// this helper and compares the mode, then either the option values or the exact error message. The
// helper builds the list of writable char pointers the parser takes, with no program name in
// front. Those pointers lead into the caller's own strings, so the vector must stay alive and
// unresized during the parse. The SOURCE_DATE_EPOCH table calls its function directly, since that
// takes plain text.
CommandLine parsed(std::vector<std::string>& args) {
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  return parse_command_line(pointers);
}

TEST(CommandLine, FilterOptions) {
  // The fields after the arguments are the whole filter expected, so a row also shows what an
  // option leaves alone: with no --weak, weak_db still holds its default. A bare --weak sets the
  // number afresh, so --weak=3 followed by --weak gives 6, not 3.
  const struct {
    std::vector<std::string> args;
    RecordChoice record;
    bool weak;
    int weak_db;
    bool failing;
  } cases[] = {
      {{"--dump"}, RecordChoice::kAny, false, kDefaultWeakDb, false},
      {{"--dump", "--weak"}, RecordChoice::kAny, true, 6, false},
      {{"--dump", "--weak=-3"}, RecordChoice::kAny, true, -3, false},
      {{"--dump", "--weak=+9"}, RecordChoice::kAny, true, 9, false},
      {{"--dump", "--weak=12"}, RecordChoice::kAny, true, 12, false},
      {{"--dump", "--weak=0"}, RecordChoice::kAny, true, 0, false},
      {{"--dump", "--weak=-0"}, RecordChoice::kAny, true, 0, false},
      {{"--dump", "--weak=007"}, RecordChoice::kAny, true, 7, false},
      // Past every margin, a larger number means the same; none can overflow.
      {{"--dump", "--weak=99999999999999999999"}, RecordChoice::kAny, true, 1000, false},
      {{"--dump", "--weak=-99999999999999999999"}, RecordChoice::kAny, true, -1000, false},
      {{"--dump", "--weak=3", "--weak"}, RecordChoice::kAny, true, 6, false},  // the last one given
      {{"--dump", "f", "--failing"}, RecordChoice::kAny, false, kDefaultWeakDb, true},
      {{"--dump", "--record=log"}, RecordChoice::kAgentLog, false, kDefaultWeakDb, false},
      {{"--dump", "--record=margin", "--failing", "--weak=3"}, RecordChoice::kAgentMargin, true, 3, true},
      {{"--dump", "--record=margin", "--record=log"}, RecordChoice::kAgentLog, false, kDefaultWeakDb, false},
  };
  // Copied by value because the table is const, while the parser needs writable strings.
  for (auto c : cases) {
    const std::string shown = c.args.back();
    const CommandLine command = parsed(c.args);
    // The parser's own message is printed on failure, to show why a row expected to pass was
    // refused.
    EXPECT_EQ(command.mode, Mode::kDump) << shown << ' ' << command.misplaced_option_message;
    EXPECT_EQ(command.filter.record, c.record) << shown;
    EXPECT_EQ(command.filter.weak, c.weak) << shown;
    EXPECT_EQ(command.filter.weak_db, c.weak_db) << shown;
    EXPECT_EQ(command.filter.failing, c.failing) << shown;
  }
}

TEST(CommandLine, FilterOptionErrors) {
  // Messages are compared whole, so a change of wording in the parser must be made here too.
  const std::string weak_takes = "option '--weak' takes a margin in dB, a whole number such as 6, -3 or +9";
  const std::string record_takes = "option '--record' takes 'log' or 'margin'";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--dump", "--weak="}, weak_takes},
      {{"--dump", "--weak=x"}, weak_takes},
      {{"--dump", "--weak=3x"}, weak_takes},
      {{"--dump", "--weak=-"}, weak_takes},
      {{"--dump", "--weak=+-3"}, weak_takes},
      {{"--dump", "--weak=3.5"}, weak_takes},
      {{"--dump", "--weak=0x10"}, weak_takes},
      {{"--dump", "--weak=x", "--weak=3"}, weak_takes},  // garbage anywhere
      {{"--dump", "--record"}, record_takes},
      {{"--dump", "--record="}, record_takes},
      {{"--dump", "--record=logs"}, record_takes},
      {{"--dump", "--record=Log"}, record_takes},
      {{"--dump", "--record=all"}, record_takes},
      {{"--weak", "Agent Log = 00.."}, "option '--weak' needs --dump; see 'agent-report --help'"},
      {{"--weak=3", "Agent Log = 00.."}, "option '--weak' needs --dump; see 'agent-report --help'"},
      {{"--failing", "Agent Log = 00.."}, "option '--failing' needs --dump; see 'agent-report --help'"},
      {{"--record=log", "Agent Log = 00.."}, "option '--record' needs --dump; see 'agent-report --help'"},
      {{"--record=log", "--weak=x"}, weak_takes},  // a wrong value before a missing --dump
  };
  for (auto c : cases) {
    // The label reads two arguments, so each row must have at least two. A third, as in the row
    // ending in --weak=3, is not shown.
    const std::string shown = c.args[0] + ' ' + c.args[1];
    const CommandLine command = parsed(c.args);
    EXPECT_EQ(command.mode, Mode::kUsageError) << shown;
    EXPECT_EQ(command.misplaced_option_message, c.message) << shown;
    // An option that is known but misused is reported only through the message; this field must
    // stay empty.
    EXPECT_EQ(command.unknown_option, "") << shown;
  }
}

// --by says what a summary's device is; the last one given holds, and it needs --summary.
TEST(CommandLine, ByChoosesTheDevice) {
  // In the third row --by comes before --summary and is still accepted, so whether --by is allowed
  // can be decided only once all the arguments are read.
  const struct {
    std::vector<std::string> args;
    bool by_host;
  } cases[] = {
      {{"--dump", "--summary"}, false},
      {{"--dump", "--summary", "--by=host"}, true},
      {{"--dump", "--by=host", "--summary", "--by=input"}, false},
      {{"--dump", "f.log", "--summary", "--by=host"}, true},
      {{"--dump", "--html", "--by=host"}, true},
  };
  for (auto c : cases) {
    const CommandLine command = parsed(c.args);
    EXPECT_EQ(command.mode, Mode::kDump) << c.args.back() << ' ' << command.misplaced_option_message;
    EXPECT_EQ(command.by_host, c.by_host) << c.args.back();
  }
  const std::string by_takes = "option '--by' takes 'input' or 'host'";
  const std::string needs_summary = "option '--by' needs --summary or --html; see 'agent-report --help'";
  // A wrong value is paired with --summary here, so that only the value can be at fault. In the
  // last row both --summary and --by lack --dump, and the error names --summary.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } errors[] = {
      {{"--dump", "--summary", "--by"}, by_takes},
      {{"--dump", "--summary", "--by="}, by_takes},
      {{"--dump", "--summary", "--by=HOST"}, by_takes},
      {{"--dump", "--summary", "--by=hosts"}, by_takes},
      {{"--dump", "--by=host"}, needs_summary},
      {{"--dump", "--json", "--by=input"}, needs_summary},
      {{"--summary", "--by=host", "Agent Log = 00.."},
       "option '--summary' needs --dump; see 'agent-report --help'"},
  };
  for (auto c : errors) {
    const CommandLine command = parsed(c.args);
    EXPECT_EQ(command.mode, Mode::kUsageError) << c.args.back();
    EXPECT_EQ(command.misplaced_option_message, c.message) << c.args.back();
  }
}

// SOURCE_DATE_EPOCH: seconds in decimal digits, within the years the tool writes.
TEST(CommandLine, SourceDateEpoch) {
  // An optional keeps a valid 0 apart from a refusal: "0" gives 0, while "" gives nullopt. The two
  // rows around kLatestSourceDate pin the limit as inclusive, since one second more is refused.
  const struct {
    std::string text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"0", 0},
      {"1797724800", 1797724800},
      {"253402300799", kLatestSourceDate},
      {"253402300800", std::nullopt},
      {"9223372036854775807", std::nullopt},  // multiplied, it would overflow
      {"-1", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"0x10", std::nullopt},
      {"12abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(source_date_epoch(c.text), c.seconds) << c.text;
}

// In line mode the LINE ends the options: a filter option after it is ignored, as any is.
TEST(CommandLine, FilterOptionsAfterTheLineAreIgnored) {
  // Before the line, --record=x would be a usage error. Getting kLine here shows that later
  // arguments are not even checked for bad values.
  std::vector<std::string> args = {"Agent Log = 00..", "--weak", "--record=x"};
  const CommandLine command = parsed(args);
  EXPECT_EQ(command.mode, Mode::kLine);
  EXPECT_FALSE(command.filter.weak);
}

}  // namespace
