// Runs the agent-report executable and compares standard output byte for byte, standard
// error and the exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "dump_model.h"
#include "heat_report.h"
#include "report.h"
#include "run_tool.h"
#include "worked_examples.h"

namespace {

// Each row gives the whole argument list, the exact bytes of standard output and the exit status.
// Standard error must stay empty in every row, so messages such as "Argument required." and "Input
// line is too long" belong to standard output, as plain text or as one JSON object. Moving one of
// them to standard error would break callers that read only the output.
TEST(Cli, WholeOutputAndStatus) {
  // 208 digits are exactly a full Agent Log value, so one more character tips it over. The row
  // with a trailing space ends in status 2 because the space counts, and the row with one more
  // zero reports value_length 209 against expected_length 208.
  const std::string log_zeros = "Agent Log = " + std::string(208, '0');
  const struct {
    // An empty list and a list holding one empty string are different cases: the first gives no
    // argument and ends with status 1, the second gives an empty line, in which nothing is found,
    // and ends with status 0.
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {{kAgentLogLine}, agent_log_report(), 0},
      {{kAgentMarginLine}, agent_margin_report(), 0},
      {{kAgentMarginLine, kAgentLogLine}, agent_margin_report(), 0},  // later arguments are ignored
      {{}, "Argument required.\n", 1},
      {{""}, "Nothing found to process\n", 0},
      {{log_zeros + " "}, "Input line is too long\n", 2},
      {{"Agent Margin = FFFF"}, "Input line is too short\n", 3},
      // The same messages as JSON Lines.
      {{"--json"}, "{\"status\":1,\"message\":\"Argument required.\"}\n", 1},
      {{"--json", "x"}, "{\"status\":0,\"message\":\"Nothing found to process\"}\n", 0},
      {{"--json", "x " + log_zeros + "0"},
       "{\"status\":2,\"message\":\"Input line is too long\",\"record\":\"Agent Log\",\"prefix\":\"x \","
       "\"value_length\":209,\"expected_length\":208}\n",
       2},
      {{"--json", "--", "Agent Margin"},
       "{\"status\":3,\"message\":\"Input line is too short\",\"record\":\"Agent Margin\",\"prefix\":\"\","
       "\"value_length\":0,\"expected_length\":240}\n",
       3},
      {{"--json", "--dump"}, "", 0},  // a dump without records prints an empty stream
  };
  for (const auto& c : cases) {
    const RunResult result = run(c.args);
    // One row has no arguments at all, and args[0] on an empty vector is undefined, hence the
    // "(none)" label.
    EXPECT_EQ(result.out, c.out) << (c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, c.status);
  }
}

// Checks that a record is found and decoded however much text stands before it, up to the longest
// single argument the system lets through.
TEST(Cli, LongestArgumentWithTheRecordAtItsEnd) {
  // Linux takes single arguments up to 128 KiB including the terminating zero.
  const std::size_t longest = 128 * 1024 - 1;
  // The padding is the limit less the record's own length, so the argument comes to exactly 131071
  // bytes and the record's last character is also the argument's last. One byte more and exec
  // itself would refuse the argument, before the tool could run.
  const RunResult result = run({std::string(longest - kAgentMarginLine.size(), 'x') + kAgentMarginLine});
  EXPECT_EQ(result.out, agent_margin_report());
  EXPECT_EQ(result.status, 0);
}

TEST(Cli, LastClearTimeFollowsTz) {
  const std::string line = "Agent Log = " + std::string(200, '0') + "80510100";
  const auto last_line = [&line](const char* tz) {
    const std::string out = run({line}, Stdout::kPipe, tz).out;
    return out.substr(out.rfind("Last Clear Time: "));
  };
  EXPECT_EQ(last_line("Australia/Sydney"), "Last Clear Time: Wed Jan 02 01:00:00 2002\n\n");
  EXPECT_EQ(last_line("UTC"), "Last Clear Time: Wed Jan 02 00:00:00 2002\n\n");
  EXPECT_EQ(last_line(""), last_line(nullptr));  // empty TZ means the system's zone
  // Only TZ itself names the zone: not a variable that merely ends in "Z", standing before it.
  const std::string out =
      run({line}, Stdout::kPipe, nullptr, "", {"env", "-i", "AZ=Australia/Sydney", "TZ=UTC"}).out;
  EXPECT_EQ(out.substr(out.rfind("Last Clear Time: ")), "Last Clear Time: Wed Jan 02 00:00:00 2002\n\n");
}

// With no TZ, or an empty one, the system's zone applies: /etc/localtime, here another zone
// in a private mount namespace (which needs root), with a directory of our own bound over
// /etc. (Binding over /etc/localtime itself would follow its link and replace Etc/UTC, the
// zone the C library takes for an empty TZ.) Sydney's file is read by the tool itself; its
// leap-second twin is left to the C library.
TEST(Cli, EmptyTzMeansTheSystemZone) {
  // A trial run of the same kind of namespace. The last argument is a command put before the
  // tool's own command line; "true" ignores what follows it, so the tool does not start and the
  // status tells only whether unshare worked.
  if (run({}, Stdout::kPipe, "UTC", "", {"unshare", "--mount", "--", "true"}).status != 0) {
    GTEST_SKIP() << "no private mount namespace here (unshare --mount needs root)";
  }
  const std::string line = "Agent Log = " + std::string(200, '0') + "80510100";
  for (const std::string zone : {"Australia/Sydney", "right/Australia/Sydney"}) {
    // A fresh directory for each zone, holding nothing but localtime. While it is bound over /etc,
    // that one file is all the tool can find there.
    const ScratchDirectory etc;
    std::filesystem::copy_file("/usr/share/zoneinfo/" + zone, etc.path / "localtime");
    // After sh -c and its script, the first argument becomes $0, here the scratch directory, and
    // the rest, the tool with its arguments, becomes "$@". The && keeps the tool from running when
    // the bind fails, so such a failure shows as a wrong status and not as a report in the
    // machine's real zone. The mount belongs to the namespace that unshare made, so the machine's
    // /etc is left as it was.
    const std::vector<std::string> with_system_zone = {
        "unshare", "--mount", "--", "sh", "-c", "mount --bind \"$0\" /etc && exec \"$@\"", etc.path.string()};
    // The expected output comes from the tool itself, given the same zone by name through TZ and
    // run outside the namespace.
    const RunResult named = run({line}, Stdout::kPipe, zone.c_str());
    // Guards the comparison below: if the zone made no difference to the report, a tool that
    // ignored /etc/localtime and fell back to UTC would pass unnoticed.
    ASSERT_NE(named.out, run({line}).out) << zone << " should differ from UTC";
    // The cast is needed because the element type of the braced list is deduced, and a string
    // literal beside a bare nullptr would give two different types.
    for (const char* tz : {"", static_cast<const char*>(nullptr)}) {
      const RunResult result = run({line}, Stdout::kPipe, tz, "", with_system_zone);
      EXPECT_EQ(result.out, named.out) << zone << (tz == nullptr ? ", TZ unset" : ", TZ empty");
      EXPECT_EQ(result.status, 0) << result.err;
    }
  }
}

// A one-line page draws the line given first; what follows it is ignored, as in text.
TEST(Cli, OneLinePageDrawsTheFirstArgument) {
  const RunResult page = run({"--html", kAgentMarginLine, "Agent Log = 00"});
  EXPECT_EQ(page.status, 0);
  EXPECT_NE(page.out.find("Agent Margin"), std::string::npos);
  EXPECT_EQ(page.out.find("too short"), std::string::npos);
  EXPECT_EQ(page.out, run({"--html", kAgentMarginLine}).out);
}

// Each row makes standard output fail in some way and expects one line on standard error with the
// system's reason. Status 4 takes the place of whatever the input alone would have given: the row
// without arguments would otherwise end with status 1.
TEST(Cli, UnwrittenOutputIsAWriteError) {
  // Ten entries of 20 digits and 8 more digits give exactly 208, so the line counts as a complete
  // record and yields a full report, in text and in JSON, instead of a short length message that
  // could fit the small pipe.
  std::string all_failures_line = "Agent Log = ";
  for (int entry = 0; entry < 10; ++entry) all_failures_line += "01000000FFFFFFFFFFFF";
  all_failures_line += "00000000";
  const struct {
    Stdout mode;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {Stdout::kDevFull, {kAgentLogLine}, "agent-report: write error: No space left on device\n"},
      {Stdout::kDevFull, {}, "agent-report: write error: No space left on device\n"},
      {Stdout::kClosed, {kAgentMarginLine}, "agent-report: write error: Bad file descriptor\n"},
      // A pipe that takes only part of the report: never status 0 with half of it.
      {Stdout::kSmallPipe,
       {all_failures_line},
       "agent-report: write error: Resource temporarily unavailable\n"},
      {Stdout::kSmallPipe,
       {"--json", all_failures_line},
       "agent-report: write error: Resource temporarily unavailable\n"},
  };
  for (const auto& c : cases) {
    const RunResult result = run(c.args, c.mode);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 4);
  }
}

TEST(Cli, Options) {
  const std::string unknown = "agent-report: unknown option '--bogus'; see 'agent-report --help'\n";
  const std::string one_format =
      "agent-report: options '--json', '--heat' and '--html' each choose the output; give one of them\n";
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {{"--version"}, "agent-report " AGENT_REPORT_VERSION "\n", "", 0},
      {{"--bogus"}, "", unknown, 1},
      {{"--bogus", "Agent Log = 00.."}, "", unknown, 1},
      {{"--help", "--bogus"}, "", unknown, 1},
      {{"--dump", "--bogus", "-"}, "", unknown, 1},
      {{"-x"}, "", "agent-report: unknown option '-x'; see 'agent-report --help'\n", 1},
      // "--" ends the options; a lone "-", or anything with whitespace, is never one.
      {{"--", "--help"}, "Nothing found to process\n", "", 0},
      {{"--", kAgentMarginLine}, agent_margin_report(), "", 0},
      {{"--"}, "Argument required.\n", "", 1},
      {{"-"}, "Nothing found to process\n", "", 0},
      {{"-x y"}, "Nothing found to process\n", "", 0},
      {{"-Agent Margin=A9FF.."}, agent_margin_report(), "", 0},
      {{"-\tAgent Log"}, "Input line is too short\n", "", 3},
      {{kAgentMarginLine, "--help"}, agent_margin_report(), "", 0},
      // In line mode the LINE ends the options, --dump included.
      {{kAgentMarginLine, "--dump"}, agent_margin_report(), "", 0},
      {{"--summary", kAgentMarginLine},
       "",
       "agent-report: option '--summary' needs --dump; see 'agent-report --help'\n",
       1},
      {{"--dump", "-", "--bogus"}, "", unknown, 1},
      // One output format a run; --summary is counts, not pictures; --color knows three words.
      {{"--json", "--html", kAgentMarginLine}, "", one_format, 1},
      {{"--dump", "--heat", "-", "--json"}, "", one_format, 1},
      {{"--heat", "--html", kAgentMarginLine}, "", one_format, 1},
      {{"--dump", "--summary", "--heat"},
       "",
       "agent-report: option '--summary' does not go with '--heat'\n",
       1},
      {{"--dump", "--html", "--summary"},
       "",
       "agent-report: option '--summary' does not go with '--html'\n",
       1},
      {{"--heat", "--color=sometimes", kAgentMarginLine},
       "",
       "agent-report: option '--color' takes 'auto', 'always' or 'never'\n",
       1},
      {{"--color=never", kAgentMarginLine}, agent_margin_report(), "", 0},  // colour alone changes no text
      // A number of jobs: in the option, or the next argument; 1 or more; with --dump.
      {{"--dump", "-j", "2", "-"}, "Nothing found to process\n", "", 0},
      {{"--dump", "-j3", "--jobs", "4", "--jobs=5", "-", "--no-progress"},
       "Nothing found to process\n",
       "",
       0},
      {{"--dump", "-j999999999", "-"}, "Nothing found to process\n", "", 0},
      {{"--dump", "-j0", "-"}, "", "agent-report: option '-j' takes a number of jobs, 1 or more\n", 1},
      {{"--dump", "-", "-j"}, "", "agent-report: option '-j' takes a number of jobs, 1 or more\n", 1},
      {{"--dump", "-jx"}, "", "agent-report: option '-j' takes a number of jobs, 1 or more\n", 1},
      {{"--dump", "--jobs=-1"}, "", "agent-report: option '--jobs' takes a number of jobs, 1 or more\n", 1},
      {{"--dump", "--jobs=1x"}, "", "agent-report: option '--jobs' takes a number of jobs, 1 or more\n", 1},
      {{"-j2", kAgentMarginLine},
       "",
       "agent-report: option '-j' needs --dump; see 'agent-report --help'\n",
       1},
      {{"--jobs", "2", kAgentMarginLine},
       "",
       "agent-report: option '--jobs' needs --dump; see 'agent-report --help'\n",
       1},
      {{"--no-progress", kAgentMarginLine},
       "",
       "agent-report: option '--no-progress' needs --dump; see 'agent-report --help'\n",
       1},
      // The filters: with --dump, a whole number of dB, one of two kinds.
      {{"--dump", "--weak", "--weak=-3", "--failing", "--record=log", "-", "--record=margin"},
       "Nothing found to process\n",
       "",
       0},
      {{"--dump", "--weak=x", "-"},
       "",
       "agent-report: option '--weak' takes a margin in dB, a whole number such as 6, -3 or +9\n",
       1},
      {{"--dump", "--record=all"}, "", "agent-report: option '--record' takes 'log' or 'margin'\n", 1},
      {{"--weak", kAgentMarginLine},
       "",
       "agent-report: option '--weak' needs --dump; see 'agent-report --help'\n",
       1},
      {{"--failing", kAgentMarginLine},
       "",
       "agent-report: option '--failing' needs --dump; see 'agent-report --help'\n",
       1},
      {{"--record=margin", kAgentMarginLine},
       "",
       "agent-report: option '--record' needs --dump; see 'agent-report --help'\n",
       1},
      {{"--bogus", "--other", "--help"}, "", unknown, 1},  // the first unknown option is the one named
      {{std::string("--\x1b[31m") + std::string(300, 'x')},
       "",
       "agent-report: unknown option '--'$'\\033''[31m" + std::string(256 - 7, 'x') +
           "'; see 'agent-report --help'\n",
       1},
  };
  for (const auto& c : cases) {
    const RunResult result = run(c.args);
    EXPECT_EQ(result.out, c.out) << c.args[0];
    EXPECT_EQ(result.err, c.err) << c.args[0];
    EXPECT_EQ(result.status, c.status) << c.args[0];
  }
}

TEST(Cli, HelpNamesEveryOptionAndStatus) {
  for (const std::string option : {"--help", "-h"}) {
    const RunResult result = run({option, "Agent Log = 00.."});
    EXPECT_EQ(result.out.rfind("Usage: agent-report ", 0), 0u) << result.out;
    for (const std::string text :
         {"--dump", "--help", "-h,", "--version", "--heat", "--html", "--color", "NO_COLOR", "--weak[=DB]",
          "--failing", "--record=KIND", "--", "  4  ", "  5  "}) {
      EXPECT_NE(result.out.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

// Each case of a table, once as text and once as JSON.
template <typename Case, std::size_t N>
std::vector<std::pair<const Case&, ReportFormat>> cases_in_both_formats(const Case (&cases)[N]) {
  // The pairs hold references into the caller's array, not copies, so the array must outlive the
  // returned vector. The element type and the length N are deduced, which lets callers pass tables
  // of unnamed local structs.
  std::vector<std::pair<const Case&, ReportFormat>> both;
  for (const Case& c : cases) {
    both.emplace_back(c, ReportFormat::kText);
    both.emplace_back(c, ReportFormat::kJson);
  }
  return both;
}

// A dump prints what `agent-report LINE` prints for each of its lines, in order, each after
// its locator (or, as JSON, with "file" and "line" first); the model works that out line by line.
TEST(Cli, DumpPrintsTheOneLineOutputOfEachRecordLine) {
  const std::string log_zeros = "Agent Log = " + std::string(208, '0');
  // 1 << 20, or 1048576, characters without a line feed: enough to show that a line's length has
  // no small limit in a dump, both when it holds no record and when a record stands at its far
  // end.
  const std::string megabyte(1 << 20, 'x');
  const struct {
    std::string name;
    std::vector<DumpModelInput> files;  // "-" is standard input
  } cases[] = {
      {"lines of every kind",
       {{"a.txt", "boot\n" + kAgentLogLine + "\n\n" + kAgentMarginLine + "\nAgent Log = 00\n" + log_zeros +
                      "0\nagent log = 00..\n"}}},
      {"CRLF, and a last line without a line feed",
       {{"crlf.txt", "noise\r\n" + kAgentMarginLine + "\r\n" + log_zeros + "\r\r\n" + kAgentLogLine + "\r"}}},
      {"zero bytes end a line's text",
       {{"nul.txt", kAgentMarginLine + std::string(1, '\0') + "FF\n" + std::string(1, '\0') + kAgentLogLine +
                        "\nAgent Log = " + std::string(1, '\0') + "\n"}}},
      {"empty lines only", {{"empty.txt", "\n\n\r\n\n"}}},
      {"chatter that mentions a record, and records whose \"=\" stands far away",
       {{"chatter.log",
         "Dec 14 10:00:01 host agent: reading Agent Log from NVRAM...\n"
         "Agent Margin table refreshed\r\n"
         "Agent Margin = FF.. and then Agent Log\n"
         "Agent Log mentioned" +
             std::string(5000, ' ') +
             "x=1\n"
             "Agent Margin, see below\n=" +
             kAgentMarginLine +
             "\n"
             "Agent Log"}}},
      {"full-length values ending in a carriage return",
       {{"full.txt", log_zeros + "\r\n" + log_zeros + "\r"}, {"-", log_zeros + "\r\r"}}},
      {"an empty file and no records", {{"none.txt", ""}, {"-", "just text\nmore text"}}},
      {"a megabyte-long line", {{"long.txt", megabyte + "\n" + megabyte + kAgentMarginLine + "\nx\n"}}},
      {"several files and standard input, each numbered from 1",
       {{"one.txt", kAgentLogLine + "\n"},
        {"-", "x\n" + kAgentMarginLine + "\n"},
        {"two.txt", "Agent Margin = FF\n"},
        {"one.txt", kAgentLogLine + "\n"}}},
  };
  for (const auto& [c, format] : cases_in_both_formats(cases)) {
    // A new directory for each case and format, so files of the same name from different cases
    // cannot mix.
    const ScratchDirectory scratch;
    std::vector<std::string> args = {"--dump"};
    if (format == ReportFormat::kJson) args.push_back("--json");
    std::string input;
    // The model must be given the same names as the tool, because they appear in the output: the
    // full scratch path for a file, and "-" for standard input. The order follows the operands, so
    // a file listed twice is also reported twice.
    std::vector<DumpModelInput> named;
    for (const DumpModelInput& file : c.files) {
      if (file.name == "-") {
        // The bytes for "-" go in through the run's standard input, which is a single stream, so a
        // case can hold at most one such entry with content.
        input = file.bytes;
        args.push_back("-");
        named.push_back(file);
      } else {
        args.push_back(scratch.write(file.name, file.bytes));
        named.push_back({args.back(), file.bytes});
      }
    }
    // Output and status are both taken from the model, so a new case needs only its files and no
    // expected text written by hand.
    const DumpModelResult expected = dump_model(named, format);
    const RunResult result = run(args, Stdout::kPipe, "Australia/Sydney", input);
    EXPECT_EQ(result.out, expected.output) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_EQ(result.status, expected.status) << c.name;
  }
}

// Compares parsed values and not bytes, so the order of members and the spacing do not matter
// here; the pinned JSON Lines in SampleDumpOutputIsPinned cover those.
TEST(Cli, JsonLines) {
  const RunResult margin = run({"--json", kAgentMarginLine});
  const nlohmann::json object = nlohmann::json::parse(margin.out);
  EXPECT_EQ(object["record"], "Agent Margin");
  EXPECT_EQ(object["entries"][0]["slots"][0],
            nlohmann::json::parse(
                R"({"from":"00:00","to":"02:00","primary_margin_db":24,"secondary_margin_db":21})"));
  // Equality with the whole object also shows that an unused entry carries no slots or other
  // members.
  EXPECT_EQ(object["entries"][1], nlohmann::json::parse(R"({"entry":2,"unused":true})"));

  const std::string line = "Agent Log = " + std::string(200, '0') + "80510100";
  const RunResult sydney = run({"--json", line}, Stdout::kPipe, "Australia/Sydney");
  // The three members must name one moment. Sydney's standard midnight of 1 January 2002 is 14:00
  // UTC on the day before, 1009807200 in Unix time; adding 86400 gives 1009893600, which is 01:00
  // on 2 January at +11:00.
  EXPECT_EQ(nlohmann::json::parse(sydney.out)["last_clear_time"],
            nlohmann::json::parse(
                R"({"seconds":86400,"unix_time":1009893600,"local":"2002-01-02T01:00:00+11:00"})"));
}

// File names become valid JSON strings whatever bytes they hold.
TEST(Cli, JsonDumpFileNames) {
  const ScratchDirectory scratch;
  // Quotes, a backslash and control characters must come back unchanged after decoding, and so
  // must valid UTF-8. The lone byte e9 is not valid UTF-8 and cannot stand in JSON, so it is
  // expected as U+FFFD, the bytes ef bf bd.
  const struct {
    std::string name;
    std::string in_json;  // the "file" member, decoded, after the scratch directory's path
  } cases[] = {
      {"quote\"and\\back", "quote\"and\\back"},
      {"line\nfeed\x01", "line\nfeed\x01"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"latin1-caf\xe9", "latin1-caf\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    const std::string path = scratch.write(c.name, "Agent Log = 00\n");
    const RunResult result = run({"--json", "--dump", path});
    const nlohmann::json object = nlohmann::json::parse(result.out);
    EXPECT_EQ(object["file"], scratch.path.string() + "/" + c.in_json);
    EXPECT_EQ(object["line"], 1);
    // The file's one record is cut short, hence status 3 although the name was handled well.
    EXPECT_EQ(result.status, 3);
  }
}

// Without operands a dump reads standard input and names it "-" in the locators, just as if "-"
// had been given. The record stands on the second line, so a wrong line count would show as well.
TEST(Cli, DumpReadsStandardInputWithoutOperands) {
  const std::string dump = "x\n" + kAgentLogLine + "\n";
  const RunResult result = run({"--dump"}, Stdout::kPipe, "UTC", dump);
  EXPECT_EQ(result.out, dump_model({{"-", dump}}).output);
  EXPECT_EQ(result.status, 0);
}

TEST(Cli, DumpNamesUnreadableInputsAndGoesOn) {
  const ScratchDirectory scratch;
  const std::string good = scratch.write("good.txt", "Agent Log = 00\n");
  const std::string missing = (scratch.path / "missing.txt").string();
  const std::string directory = scratch.path.string();
  // Two bad inputs stand among two good ones, so the run has to go on after a failure twice, once
  // to a file and once to standard input. A directory counts as unreadable here because -r is not
  // given.
  const RunResult result =
      run({"--dump", missing, good, directory, "-"}, Stdout::kPipe, "UTC", kAgentLogLine);
  EXPECT_EQ(result.out, dump_model({{good, "Agent Log = 00\n"}, {"-", kAgentLogLine}}).output);
  EXPECT_EQ(result.err, "agent-report: " + missing + ": No such file or directory\nagent-report: " +
                            directory + ": Is a directory; add -r to read the files under it\n");
  EXPECT_EQ(result.status, 5);  // over the too-short record's 3

  // When no input could be read, the output is the same as for a dump without records, and only
  // status 5 tells the two apart.
  const RunResult nothing = run({"--dump", missing});
  EXPECT_EQ(nothing.out, "Nothing found to process\n");
  EXPECT_EQ(nothing.status, 5);
}

// With --dump, options may stand between and after the files, until "--".
TEST(Cli, DumpOptionsMayFollowTheFiles) {
  const ScratchDirectory scratch;
  const std::string dump = "boot\n" + kAgentLogLine + "\nAgent Margin = FF\n";
  const std::string file = scratch.write("dump.txt", dump);
  const std::string json_named = scratch.write("--json", "x\n" + kAgentMarginLine + "\n");
  const std::string json = dump_model({{file, dump}}, ReportFormat::kJson).output;
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--dump", file, "--json"}, json},
      {{"--dump", "--json", file}, json},
      {{"--dump", file, "--summary", file, "--json"},
       summary_model({{file, dump}, {file, dump}}, ReportFormat::kJson)},
      {{"--dump", file, "--", "--json"},
       dump_model({{file, dump}, {"--json", "x\n" + kAgentMarginLine + "\n"}}).output},
  };
  for (const auto& c : cases) {
    const ScratchDirectory cwd;  // "--json" after "--" is a file, found in the scratch directory
    const std::vector<std::string> in_scratch = {"sh", "-c", "cd \"$0\" && exec \"$@\"",
                                                 scratch.path.string()};
    const RunResult result = run(c.args, Stdout::kPipe, "UTC", "", in_scratch);
    const bool summary = std::find(c.args.begin(), c.args.end(), "--summary") != c.args.end();
    EXPECT_EQ(summary ? counts_only(result.out) : result.out, c.out) << c.args[2];
    EXPECT_EQ(result.status, 3) << c.args[2];
  }
  (void)json_named;
}

// --summary counts what --dump would print: per input, and the totals of several.
TEST(Cli, DumpSummaryCountsEachInput) {
  const ScratchDirectory scratch;
  const std::vector<DumpModelInput> files = {
      {"a.log",
       "boot\n" + kAgentLogLine + "\nreading Agent Log\n" + kAgentMarginLine + "\r\nAgent Margin = FF\n"},
      {"-", kAgentLogLine + "\n" + kAgentLogLine + "0000" + std::string(208, '0')},
      {"b.log", ""},
  };
  for (const ReportFormat format : {ReportFormat::kText, ReportFormat::kJson}) {
    std::vector<std::string> args = {"--dump", "--summary"};
    if (format == ReportFormat::kJson) args.push_back("--json");
    std::vector<DumpModelInput> named;
    for (const DumpModelInput& file : files) {
      args.push_back(file.name == "-" ? "-" : scratch.write(file.name, file.bytes));
      named.push_back({args.back(), file.bytes});
    }
    const RunResult result = run(args, Stdout::kPipe, "UTC", files[1].bytes);
    EXPECT_EQ(counts_only(result.out), summary_model(named, format));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 3);

    // One input alone has no totals.
    std::vector<std::string> one_args(args.begin(), args.end() - 3);
    one_args.push_back(named[0].name);
    EXPECT_EQ(counts_only(run(one_args).out), summary_model({named[0]}, format));
  }
  // An input that cannot be read is named on standard error and, in JSON only, in the stream
  // where its summary would stand.
  const std::string missing = (scratch.path / "missing").string();
  const RunResult text = run({"--dump", "--summary", missing});
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, "agent-report: " + missing + ": No such file or directory\n");
  EXPECT_EQ(text.status, 5);
  const RunResult failed = run({"--dump", "--summary", "--json", missing, "-"}, Stdout::kPipe, "UTC", "");
  EXPECT_EQ(
      counts_only(failed.out),
      "{\"file\":\"" + missing + "\",\"error\":\"No such file or directory\"}\n" +
          "{\"file\":\"-\",\"device\":\"-\",\"lines\":0,\"records\":{\"Agent Log\":0,\"Agent Margin\":0},"
          "\"too_short\":0,\"too_long\":0}\n"
          "{\"lines\":0,\"records\":{\"Agent Log\":0,\"Agent Margin\":0},"
          "\"too_short\":0,\"too_long\":0}\n");
  EXPECT_EQ(failed.status, 5);
}

// A sparse file's holes are passed over, as the zeros they read as: a hole of 2 TiB inside a
// line decodes at once (read, it would outlast the time limit), with the lines and bytes of a
// file holding one zero byte in its place.
TEST(Cli, AHoleInAFileIsPassedOver) {
  const ScratchDirectory scratch;
  const std::string before = kAgentLogLine + "\nabc Agent Log = 01";
  const std::string after = "tail " + kAgentLogLine + "\n" + kAgentLogLine + "\nAgent Lo";
  std::filesystem::create_directories(scratch.path / "small");
  std::filesystem::create_directories(scratch.path / "sparse");
  scratch.write("small/x.log", before + std::string(1, '\0') + after + std::string(1, '\0'));
  const std::string sparse = scratch.write("sparse/x.log", before);
  std::filesystem::resize_file(sparse, before.size() + (std::uintmax_t{2} << 40));
  std::ofstream(sparse, std::ios::binary | std::ios::app) << after;
  std::filesystem::resize_file(sparse, std::filesystem::file_size(sparse) + (std::uintmax_t{1} << 30));
  for (const char* format : {"--summary", "--json"}) {
    const RunResult small = run({"--dump", format, (scratch.path / "small/x.log").string()});
    const RunResult holes = run({"--dump", format, sparse});
    std::string expected = small.out;
    for (std::size_t at = expected.find("/small/"); at != std::string::npos; at = expected.find("/small/"))
      expected.replace(at, 7, "/sparse/");
    EXPECT_EQ(holes.out, expected) << format;
    EXPECT_EQ(holes.status, small.status) << format;
  }
}

// A SOURCE_DATE_EPOCH the tool cannot take is a usage error, said once, before any output.
TEST(Cli, ASourceDateEpochThatIsNoTimeIsAUsageError) {
  for (const char* value : {"9223372036854775807", "-1", "junk", "0x5"}) {
    const RunResult result =
        run({"--dump", "--json"}, Stdout::kPipe, "UTC", "Dec 14 10:00:01 " + kAgentLogLine + "\n",
            {"env", std::string("SOURCE_DATE_EPOCH=") + value});
    EXPECT_EQ(result.status, 1) << value;
    EXPECT_EQ(result.out, "") << value;
    EXPECT_EQ(result.err,
              "agent-report: SOURCE_DATE_EPOCH must be a whole number of seconds since 1970, from 0 to "
              "253402300799\n")
        << value;
  }
  const RunResult empty =
      run({"--dump"}, Stdout::kPipe, "UTC", kAgentLogLine + "\n", {"env", "SOURCE_DATE_EPOCH="});
  EXPECT_EQ(empty.status, 0);  // empty is unset
}

// A name that holds a line feed or an escape sequence still makes one line of diagnostic,
// quoted as coreutils quotes it; the locator keeps the name as given.
TEST(Cli, DiagnosticsQuoteNames) {
  const ScratchDirectory scratch;
  const std::string base = scratch.path.string() + "/";
  // Neither name exists, so both must be quoted in a diagnostic. The line feed becomes $'\n'
  // between quoted pieces, as in 'a'$'\n''b', the escape byte becomes $'\033', and the plain space
  // needs no more than the quotes.
  const RunResult result = run({"--dump", base + "a\nb", base + "c d\x1b[0m"});
  EXPECT_EQ(result.err, "agent-report: '" + base + "a'$'\\n''b': No such file or directory\n" +
                            "agent-report: '" + base + "c d'$'\\033''[0m': No such file or directory\n");
  EXPECT_EQ(result.status, 5);
}

// A report already decoded reaches standard output before the run waits for more: on a pipe
// that stays open and silent (blocking, or non-blocking as a caller may hand it over), and on a
// FIFO whose opening waits for a writer.
TEST(Cli, DumpWritesReportsBeforeWaitingForInput) {
  enum class Wait { kPipe, kNonBlockingPipe, kFifoAfterAFile };
  for (const Wait wait : {Wait::kPipe, Wait::kNonBlockingPipe, Wait::kFifoAfterAFile}) {
    const ScratchDirectory scratch;
    const std::string file = scratch.write("first.txt", kAgentMarginLine + "\n");
    const std::string fifo = (scratch.path / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int in_pipe[2];
    int out_pipe[2];
    ASSERT_EQ(pipe(in_pipe), 0);
    ASSERT_EQ(pipe(out_pipe), 0);
    // Set before the fork: the flag belongs to the open pipe end and not to the descriptor number,
    // so the child's standard input, a duplicate of it, is non-blocking too. Reads on an empty
    // pipe then fail at once instead of waiting, and the tool must not take that for the end of
    // input.
    if (wait == Wait::kNonBlockingPipe) fcntl(in_pipe[0], F_SETFL, O_NONBLOCK);
    // The child is started by hand because the test has to read its output, and decide when its
    // input ends, while it is still running.
    const pid_t child = fork();
    if (child == 0) {
      dup2(in_pipe[0], STDIN_FILENO);
      dup2(out_pipe[1], STDOUT_FILENO);
      // The child must give up its copy of in_pipe[1] above all. While any process holds the
      // writing end open, a reader gets no end of file, and the child would wait for itself
      // forever.
      for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
      setenv("TZ", "UTC", 1);
      if (wait == Wait::kFifoAfterAFile) {
        execl(AGENT_REPORT_BINARY, AGENT_REPORT_BINARY, "--dump", file.c_str(), fifo.c_str(),
              static_cast<char*>(nullptr));
      } else {
        execl(AGENT_REPORT_BINARY, AGENT_REPORT_BINARY, "--dump", static_cast<char*>(nullptr));
      }
      // Reached only when exec fails. _exit ends the copy of the test process without running its
      // exit handlers or flushing its buffers a second time, and 127 then fails the status check
      // below.
      _exit(127);
    }
    close(in_pipe[0]);
    // The parent's copy of the writing end has to go as well, or the read up to end of file
    // further down would not finish after the child has exited.
    close(out_pipe[1]);
    std::string expected = file + ":1:\n" + agent_margin_report();
    if (wait != Wait::kFifoAfterAFile) {
      const std::string line = kAgentMarginLine + "\n";
      // One complete line is sent and in_pipe[1] stays open, so the child has a report to print
      // but no sign that its input is over.
      ASSERT_EQ(write(in_pipe[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
      expected = "-:1:\n" + agent_margin_report();
    }
    std::string out;
    // The deadline only keeps a broken build from hanging the suite; the report comes at once.
    pollfd readable{out_pipe[0], POLLIN, 0};
    // Reads until the expected length has arrived, since a pipe may hand the report over in
    // pieces. Running out of time, end of file or an error also ends the loop, and the comparison
    // that follows then shows what was missing.
    while (out.size() < expected.size() && poll(&readable, 1, 10000) > 0) {
      char chunk[4096];
      const ssize_t got = read(out_pipe[0], chunk, sizeof chunk);
      if (got <= 0) break;
      out.append(chunk, static_cast<std::size_t>(got));
    }
    // This check has to come before the input is closed below. After that point the child would
    // write its report in any case, and the test would no longer show that it came early.
    EXPECT_EQ(out, expected) << "the report should arrive while the run waits, case "
                             << static_cast<int>(wait);
    close(in_pipe[1]);
    // Opening the FIFO for writing meets the child's waiting open and lets both go on; closing it
    // at once gives the child an empty input.
    if (wait == Wait::kFifoAfterAFile) close(open(fifo.c_str(), O_WRONLY));  // a writer comes and goes
    out += read_all(out_pipe[0]);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    // Compared a second time with what came after the input ended: nothing may be added or
    // repeated.
    EXPECT_EQ(out, expected);
    EXPECT_EQ(WEXITSTATUS(wait_status), 0);
  }
}

// Reads a whole file without translating line ends. A file that cannot be opened gives an empty
// string, not an error, so a missing golden file shows up as a difference from the tool's output.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The times a dump's JSON gives where a line's prefix starts with one.
const std::regex kTimes(R"(,"(from_|to_)?time":"[^"]*")");

// The sample dump shipped with the tool prints what the README shows, byte for byte; the model
// agrees with the pinned bytes, where there is one (not for the pictures).
TEST(Cli, SampleDumpOutputIsPinned) {
  const std::filesystem::path source = AGENT_REPORT_SOURCE_DIR;
  const std::string sample = "samples/device.log";
  const std::vector<DumpModelInput> inputs = {{sample, file_bytes(source / sample)}};
  const struct {
    std::vector<std::string> args;
    std::string golden;
    std::optional<std::string> model;
  } cases[] = {
      {{"--dump", sample}, "device.log.txt", dump_model(inputs).output},
      {{"--dump", "--json", sample}, "device.log.jsonl", dump_model(inputs, ReportFormat::kJson).output},
      {{"--dump", "--summary", sample}, "device.log.summary", summary_model(inputs, ReportFormat::kText)},
      {{"--heat", "--color=never", "--dump", sample}, "device.log.heat", std::nullopt},
      {{"--dump", "--html", sample}, "device.log.html", std::nullopt},
  };
  const std::vector<std::string> in_source = {"sh", "-c", "cd \"$0\" && exec \"$@\"", source.string()};
  for (const auto& c : cases) {
    const RunResult result = run(c.args, Stdout::kPipe, "UTC", "", in_source);
    EXPECT_EQ(result.out, file_bytes(source / "tests/golden" / c.golden)) << c.golden;
    if (c.model) {
      // The model knows neither the worst of each entry nor the clock.
      const std::string modelled = c.golden.ends_with(".summary") ? counts_only(result.out)
                                   : c.golden.ends_with(".jsonl") ? std::regex_replace(result.out, kTimes, "")
                                                                  : result.out;
      EXPECT_EQ(modelled, *c.model) << c.golden;
    }
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 3) << c.golden;  // line 16 is cut short
  }
}

// A page keeps its records aside in a temporary file, so that the summary comes first in its
// bytes, as a browser paints them; without the file, or when it stops growing (a full disk),
// the same page comes with its summary last, nothing lost.
TEST(Cli, APageWritesItsSummaryFirstWhereItCanKeepItsRecordsAside) {
  const ScratchDirectory scratch;
  const std::filesystem::path source = AGENT_REPORT_SOURCE_DIR;
  std::string dump;
  for (int i = 0; i < 40; ++i) dump += file_bytes(source / "samples/device.log");
  const std::string input = scratch.write("many.log", dump);
  const std::string temporary = (scratch.path / "tmp").string();
  std::filesystem::create_directories(temporary);
  const std::vector<std::string> args = {"--dump", "--html", input};
  const RunResult first = run(args, Stdout::kPipe, "UTC", "", {"env", "TMPDIR=" + temporary});
  const RunResult last =
      run(args, Stdout::kPipe, "UTC", "", {"env", "TMPDIR=" + (scratch.path / "no-such-directory").string()});
  // Files past 64 KiB fail to grow (EFBIG, the signal ignored).
  const RunResult full =
      run(args, Stdout::kPipe, "UTC", "",
          {"sh", "-c", "trap '' XFSZ; ulimit -f 128; TMPDIR=\"$0\" exec \"$@\"", temporary});
  ASSERT_GT(first.out.size(), std::size_t{4} << 17);
  const auto summary_at = [](const std::string& page) { return page.find("<section id=\"summary\">"); };
  const auto records_at = [](const std::string& page) { return page.find("<main>"); };
  EXPECT_LT(summary_at(first.out), records_at(first.out));
  EXPECT_GT(summary_at(last.out), records_at(last.out));
  // The same page but for where its summary stands.
  const std::size_t start = summary_at(first.out);
  const std::size_t end = first.out.find("</section>\n", start) + 11;
  std::string moved = first.out;
  const std::string summary = moved.substr(start, end - start);
  moved.erase(start, end - start);
  moved.insert(moved.find("</body>"), summary);
  EXPECT_TRUE(moved == last.out);
  EXPECT_TRUE(full.out == last.out) << full.out.size() << " against " << last.out.size();
  for (const RunResult* result : {&first, &last, &full}) {
    EXPECT_EQ(result->status, 3);
    EXPECT_EQ(result->err, "");
  }
  EXPECT_TRUE(std::filesystem::is_empty(temporary));
}

// What --heat prints for a line, decoded in-process.
std::string heat_picture(const std::string& line, TerminalColours colours) {
  RecordFinder finder;
  // The buffer lives only as long as this object, so the picture is copied into a string before
  // the function returns.
  ReportText out;
  append_heat_report(out.buffer, colours, ClearTimeZone("UTC", nullptr), find_record(finder, line));
  return std::string(out.view());
}

// --color chooses; auto colours only a terminal whose TERM takes colour, unless NO_COLOR says
// no; COLORTERM chooses 24-bit colour.
TEST(Cli, HeatColoursFollowTheOptionTerminalAndEnvironment) {
  const std::string none = heat_picture(kAgentMarginLine, TerminalColours::kNone);
  const std::string palette = heat_picture(kAgentMarginLine, TerminalColours::k256);
  const std::string rgb = heat_picture(kAgentMarginLine, TerminalColours::kTrueColour);
  // If two of the pictures were equal, the table below could not tell a right choice of colours
  // from a wrong one, so the test stops here.
  ASSERT_NE(none, palette);
  ASSERT_NE(palette, rgb);
  const struct {
    bool terminal;
    std::vector<std::string> environment;
    std::string option;  // empty: none given, auto
    // A reference to one of the three pictures above, which outlive the table. The rows show that
    // NO_COLOR counts only when it is not empty, that an explicit "always" overrides it, that
    // "--color" alone means "always", and that COLORTERM must be "truecolor" or "24bit" to have an
    // effect.
    const std::string& out;
  } cases[] = {
      {false, {}, "--color=always", palette},
      {false, {"COLORTERM=truecolor"}, "--color=always", rgb},
      {false, {"COLORTERM=24bit"}, "--color", rgb},
      {false, {"COLORTERM=yes"}, "--color", palette},
      {false, {"TERM=xterm", "COLORTERM=truecolor"}, "", none},
      {false, {"TERM=xterm", "COLORTERM=truecolor"}, "--color=never", none},
      {true, {"TERM=xterm"}, "", palette},
      {true, {"TERM=xterm", "COLORTERM=truecolor"}, "--color=auto", rgb},
      {true, {"TERM=xterm", "NO_COLOR="}, "", palette},
      {true, {"TERM=xterm", "NO_COLOR=1"}, "", none},
      {true, {"TERM=xterm", "NO_COLOR=1"}, "--color=always", palette},
      {true, {"TERM=dumb"}, "", none},
      {true, {"TERM="}, "", none},
      {true, {}, "", none},
      {true, {"TERM=xterm"}, "--color=never", none},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--heat"};
    if (!c.option.empty()) args.push_back(c.option);
    args.push_back(kAgentMarginLine);
    std::string environment_text;
    for (const std::string& variable : c.environment) environment_text += variable + " ";
    if (c.terminal) {
      EXPECT_EQ(run_on_terminal(args, c.environment).terminal, c.out)
          << "terminal, " << environment_text << c.option;
    } else {
      // env -i starts from an empty environment, so a TERM, COLORTERM or NO_COLOR set where the
      // suite runs cannot change the result; the case's own variables are then added.
      std::vector<std::string> in_environment = {"env", "-i"};
      in_environment.insert(in_environment.end(), c.environment.begin(), c.environment.end());
      const RunResult result = run(args, Stdout::kPipe, "UTC", "", in_environment);
      EXPECT_EQ(result.out, c.out) << "pipe, " << environment_text << c.option;
      EXPECT_EQ(result.status, 0);
    }
  }
  // A dump's pictures take the same colours.
  const RunResult dump =
      run({"--heat", "--color=always", "--dump"}, Stdout::kPipe, "UTC", kAgentMarginLine, {"env", "-i"});
  EXPECT_EQ(dump.out, "-:1:\n" + palette);
}

// An input's error stands where the input failed: what came before it is written first.
TEST(Cli, DumpErrorsStandWhereTheInputFailed) {
  const ScratchDirectory scratch;
  const std::string before = scratch.write("before.txt", kAgentMarginLine + "\n");
  const std::string after = scratch.write("after.txt", kAgentLogLine + "\n");
  const std::string missing = (scratch.path / "missing.txt").string();
  // Joins standard error to standard output, so both arrive in one stream and their order can be
  // compared; captured apart, they would not show which came first. The final "sh" only fills $0.
  const std::vector<std::string> merged = {"sh", "-c", "exec \"$@\" 2>&1", "sh"};
  const RunResult result = run({"--dump", before, missing, after}, Stdout::kPipe, "UTC", "", merged);
  EXPECT_EQ(result.out, before + ":1:\n" + agent_margin_report() + "agent-report: " + missing +
                            ": No such file or directory\n" + after + ":1:\n" + agent_log_report());
  EXPECT_EQ(result.status, 5);
}

// Once output cannot be written there is no point in reading on. A thousand records give a large
// output, and the missing file after them is bait: had the run gone on to it, a second diagnostic
// would follow.
TEST(Cli, DumpStopsAtAWriteError) {
  const ScratchDirectory scratch;
  std::string dump;
  for (int i = 0; i < 1000; ++i) dump += kAgentMarginLine + "\n";
  const std::string file = scratch.write("dump.txt", dump);
  for (const Stdout mode : {Stdout::kDevFull, Stdout::kClosed}) {
    const RunResult result = run({"--dump", file, "/no/such/file"}, mode);
    // Only the start of the message is compared, because the reason after it differs between a
    // full device and a closed descriptor.
    EXPECT_EQ(result.err.rfind("agent-report: write error: ", 0), 0u) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;  // one line, nothing after it
    EXPECT_EQ(result.status, 4);
  }
}

// With -r, a tree deeper than a path may name is read all the same, under the files' whole names.
TEST(Cli, DumpReadsATreeDeeperThanAPathMayName) {
  const ScratchDirectory scratch;
  // 250 characters fit within Linux's limit of 255 for one name. Twenty levels with their slashes
  // add 20 * 251 = 5020 bytes, more than the 4096 a path may have there.
  const std::string name(250, 'd');
  std::string path = scratch.path.string();
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < 20 && fd >= 0; ++level) {
    // Each directory is made and opened relative to the one above, because the absolute path would
    // be refused before the last level. Only one descriptor is held at a time, and a failed open
    // leaves -1, which ends the loop and is caught by the assertion after it.
    mkdirat(fd, name.c_str(), 0755);
    const int below = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = below;
    path += "/" + name;
  }
  ASSERT_GE(fd, 0);
  const std::string line = kAgentLogLine + "\n";
  const int file = openat(fd, "deep.log", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  close(fd);
  ASSERT_EQ(write(file, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  close(file);
  path += "/deep.log";
  // Proves that the tree does what the test needs: if the whole path could be opened directly, a
  // tool that simply opened files by path would pass. errno is checked in the very next statement,
  // before another call can change it.
  ASSERT_EQ(open(path.c_str(), O_RDONLY | O_CLOEXEC), -1);
  ASSERT_EQ(errno, ENAMETOOLONG);

  const RunResult result = run({"--dump", "-r", scratch.path.string()});
  // The locator must carry the complete path, although no single open call could have used it.
  EXPECT_EQ(result.out, dump_model({{path, line}}).output);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

}  // namespace
