/*
 * Checks the pictures append_heat_report draws of Agent Margin and Agent Log records, without
 * colour and in both colour palettes. Two sample lines, built digit by digit from small helpers,
 * feed most tests: the uncoloured pictures are compared in full, and the coloured ones line by
 * line against strings put together from a palette table. Other tests bound the width of the lines
 * and the room a picture takes. For input that yields no picture, the text report of the same line
 * serves as the reference, for output and status alike. Times are shown in UTC, so the expected
 * dates do not depend on the machine's zone.
 */
#include "heat_report.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zones.h"

namespace {

// What a renderer left behind for one line: its whole output and the status it returned.
struct Picture {
  std::string text;
  ExitStatus status;
};

// Runs one line through a fresh finder and buffer, so no state passes from one picture to the
// next. A buffer error fails the test and names the line, but the picture still comes back for the
// caller's own checks. Without a locator, the output starts at the picture itself.
Picture picture_of(const std::string& line, TerminalColours colours, const LineLocator* locator = nullptr) {
  RecordFinder finder;
  ReportText out;
  const ExitStatus status =
      append_heat_report(out.buffer, colours, utc_zone(), find_record(finder, line), locator);
  EXPECT_EQ(out.buffer.error(), 0) << line;
  // The view is copied into a string because the buffer it shows ends with this function.
  return {std::string(out.view()), status};
}

// Takes the same steps as picture_of with the text renderer in place of the picture's, so a
// difference between the two results comes from the renderer alone.
Picture text_of(const std::string& line, const LineLocator* locator = nullptr) {
  RecordFinder finder;
  ReportText out;
  const ExitStatus status =
      append_line_report(out.buffer, ReportFormat::kText, utc_zone(), find_record(finder, line), locator);
  return {std::string(out.view()), status};
}

// Each line with its line feed.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  // A non-empty text has to end in a line feed: the loop moves on only by finding the next one. An
  // empty text gives no lines.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end + 1 - at));
    at = end + 1;
  }
  return lines;
}

// A 32-bit field as a record spells it: four bytes of two digits, the least significant first.
std::string field32(std::uint32_t value) {
  // Eight digits and the terminating zero. For example, 86400 is 0x00015180 and becomes
  // "80510100".
  char digits[9];
  std::snprintf(digits, sizeof digits, "%02X%02X%02X%02X", value & 0xFF, value >> 8 & 0xFF,
                value >> 16 & 0xFF, value >> 24);
  return digits;
}

// Spells an entry's 20 digits: 8 of handle, 4 of levels, 8 of failures. The levels run primary
// margin, primary strength, secondary margin, secondary strength: "0F5A" shows as margin -6/+9 and
// strength +6/-24, a margin being 3 * level - 6 dB and a strength 6 * level - 84 dB.
std::string log_entry(std::uint32_t handle, const std::string& levels, std::uint32_t failures) {
  return field32(handle) + levels + field32(failures);
}

// An Agent Log entry counts as unused when it is all zeros, whereas an Agent Margin entry does
// when it is all F.
const std::string kUnusedLogEntry(20, '0');

// Entry 1's primary margins are levels 0 to 11 and its secondary ones 4 to 15: every level in
// some cell; entry 10 differs from unused in its very last level.
const std::string kMarginLine = "Agent Margin = 0415263748596A7B8C9DAEBF" +
                                std::string(std::size_t{8} * 24, 'F') + std::string(23, 'F') + "E";

// Failures in the newest window only, the oldest only, all, three between, and none; a handle
// of -2^31; an unused entry among used ones.
const std::string kLogLine =
    "Agent Log = " + log_entry(1, "0F5A", 1) + log_entry(0x80000000, "FFFF", 0x80000000) + kUnusedLogEntry +
    log_entry(123456, "9876", 0xFFFFFFFF) + log_entry(5, "2345", 0x00010006) + log_entry(6, "ABCD", 0) +
    kUnusedLogEntry + kUnusedLogEntry + kUnusedLogEntry + kUnusedLogEntry + field32(86400);

// Without colour, a character after each number stands in for the shade, and two neighbouring
// levels share one: levels 4 and 5, +6 and +9 dB, both get "%".
TEST(HeatReport, AgentMarginWithoutColour) {
  const Picture picture = picture_of(kMarginLine, TerminalColours::kNone);
  EXPECT_EQ(picture.text,
            "Agent Margin: margin in dB per two-hour slot; P primary, S secondary\n"
            "entry    00h  02h  04h  06h  08h  10h  12h  14h  16h  18h  20h  22h\n"
            "    1 P   -6@  -3@  +0#  +3#  +6%  +9% +12* +15* +18o +21o +24; +27;\n"
            "      S   +6%  +9% +12* +15* +18o +21o +24; +27; +30: +33: +36. +39.\n"
            "    2   unused\n"
            "    3   unused\n"
            "    4   unused\n"
            "    5   unused\n"
            "    6   unused\n"
            "    7   unused\n"
            "    8   unused\n"
            "    9   unused\n"
            "   10 P  +39. +39. +39. +39. +39. +39. +39. +39. +39. +39. +39. +39.\n"
            "      S  +39. +39. +39. +39. +39. +39. +39. +39. +39. +39. +39. +36.\n"
            "scale dB  -6  -3  +0  +3  +6  +9 +12 +15 +18 +21 +24 +27 +30 +33 +36 +39\n"
            "ramp       @   @   #   #   %   %   *   *   o   o   ;   ;   :   :   .   .\n"
            "           ^ low margin: alarming                 high margin: healthy ^\n");
  EXPECT_EQ(picture.status, kExitSuccess);
}

// The strip's 32 cells of 45 minutes make up 24 hours, with bit 31 on the left and bit 0 on the
// right. Entry 5's 0x00010006 has bits 16, 2 and 1 set, so its X marks stand in columns 15, 29 and
// 30, counted from 0.
TEST(HeatReport, AgentLogWithoutColour) {
  const Picture picture = picture_of(kLogLine, TerminalColours::kNone);
  EXPECT_EQ(picture.text,
            "Agent Log: levels in dB, primary/secondary; a cell per 45 minutes, X a failure\n"
            "entry      handle  margin   strength  24h ago                      now\n"
            "    1           1   -6/ +9   +6/-24  |...............................X|\n"
            "    2 -2147483648  +39/+39   +6/ +6  |X...............................|\n"
            "    3      unused\n"
            "    4      123456  +21/+15  -36/-48  |XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX|\n"
            "    5           5   +0/ +6  -66/-54  |...............X.............XX.|\n"
            "    6           6  +24/+30  -18/ -6  |................................|\n"
            "    7      unused\n"
            "    8      unused\n"
            "    9      unused\n"
            "   10      unused\n"
            "Last Clear Time: Wed Jan 02 00:00:00 2002\n"
            "\n");
  EXPECT_EQ(picture.status, kExitSuccess);
  // A clear time of 0 is not set, as in text.
  const std::string unset = kLogLine.substr(0, kLogLine.size() - 8) + field32(0);
  const std::string unset_picture = picture_of(unset, TerminalColours::kNone).text;
  // Comparing from "Last" to the end also holds the picture to the empty line that closes it.
  EXPECT_EQ(unset_picture.substr(unset_picture.rfind("Last")), "Last Clear Time: Not Set\n\n");
}

// Indexed by level, at 3 * level - 6 dB: level 11 is +27. Each text is three characters wide,
// which keeps the columns aligned.
const std::array<std::string, 16> kDb = {" -6", " -3", " +0", " +3", " +6", " +9", "+12", "+15",
                                         "+18", "+21", "+24", "+27", "+30", "+33", "+36", "+39"};

// Each level's colours: viridis in 16 stops, under white or black text, whichever reads better.
const struct {
  TerminalColours colours;
  // Each sequence sets the text colour and the background together, so one cell can follow another
  // without a reset. Black text starts at level 6 with 256 colours but at level 7 in true colour.
  // With 256 colours some neighbours, such as levels 0 and 1, look alike, and only the printed
  // number tells them apart.
  std::array<std::string, 16> levels;
  std::string failure;
} kPalettes[] = {
    {TerminalColours::k256,
     {"\x1b[38;5;231;48;5;53m", "\x1b[38;5;231;48;5;53m", "\x1b[38;5;231;48;5;61m", "\x1b[38;5;231;48;5;61m",
      "\x1b[38;5;231;48;5;60m", "\x1b[38;5;231;48;5;24m", "\x1b[38;5;16;48;5;31m", "\x1b[38;5;16;48;5;30m",
      "\x1b[38;5;16;48;5;30m", "\x1b[38;5;16;48;5;36m", "\x1b[38;5;16;48;5;35m", "\x1b[38;5;16;48;5;78m",
      "\x1b[38;5;16;48;5;113m", "\x1b[38;5;16;48;5;148m", "\x1b[38;5;16;48;5;184m", "\x1b[38;5;16;48;5;220m"},
     "\x1b[38;5;16;48;5;166m"},
    {TerminalColours::kTrueColour,
     {"\x1b[38;2;255;255;255;48;2;68;1;84m", "\x1b[38;2;255;255;255;48;2;72;26;108m",
      "\x1b[38;2;255;255;255;48;2;71;47;125m", "\x1b[38;2;255;255;255;48;2;65;68;135m",
      "\x1b[38;2;255;255;255;48;2;57;86;140m", "\x1b[38;2;255;255;255;48;2;49;104;142m",
      "\x1b[38;2;255;255;255;48;2;42;120;142m", "\x1b[38;2;0;0;0;48;2;35;136;142m",
      "\x1b[38;2;0;0;0;48;2;31;152;139m", "\x1b[38;2;0;0;0;48;2;34;168;132m",
      "\x1b[38;2;0;0;0;48;2;53;183;121m", "\x1b[38;2;0;0;0;48;2;84;197;104m",
      "\x1b[38;2;0;0;0;48;2;122;209;81m", "\x1b[38;2;0;0;0;48;2;165;219;54m",
      "\x1b[38;2;0;0;0;48;2;210;226;27m", "\x1b[38;2;0;0;0;48;2;253;231;37m"},
     "\x1b[38;2;0;0;0;48;2;213;94;0m"},
};

constexpr std::string_view kReset = "\x1b[0m";

TEST(HeatReport, ColourOfEveryLevelAndFailure) {
  for (const auto& palette : kPalettes) {
    // A coloured cell has a space on both sides of its number and no ramp character; the legend's
    // cells leave out the second space.
    const auto cell = [&palette](std::size_t level) {
      return palette.levels[level] + " " + kDb[level] + " ";
    };
    std::string primary = "    1 P ";
    std::string secondary = "      S ";
    for (std::size_t slot = 0; slot < 12; ++slot) {
      primary += cell(slot);
      secondary += cell(slot + 4);
    }
    std::string legend = "scale dB";
    for (std::size_t level = 0; level < 16; ++level) legend += palette.levels[level] + " " + kDb[level];
    const std::vector<std::string> margin = lines_of(picture_of(kMarginLine, palette.colours).text);
    // Title, heading, two rows for each of the used entries 1 and 10, eight unused rows, the scale
    // and one closing line. The uncoloured picture has one line more, its ramp.
    ASSERT_EQ(margin.size(), 16u);
    EXPECT_EQ(margin[2], primary + "\x1b[0m\n");
    EXPECT_EQ(margin[3], secondary + "\x1b[0m\n");
    EXPECT_EQ(margin[4], "\x1b[2m    2   unused\x1b[0m\n");
    std::string last_row = "      S ";
    for (std::size_t slot = 0; slot < 11; ++slot) last_row += cell(15);
    EXPECT_EQ(margin[13], last_row + cell(14) + "\x1b[0m\n");
    EXPECT_EQ(margin[14], legend + "\x1b[0m\n");

    // A failure resets the colour straight after its X, so that the dots beside it stay plain. The
    // end of the line then adds a reset of its own, even when an X was just before it.
    const std::string x = palette.failure + "X" + std::string(kReset);
    const std::vector<std::string> log = lines_of(picture_of(kLogLine, palette.colours).text);
    ASSERT_EQ(log.size(), 14u);
    EXPECT_EQ(log[2], "    1           1   -6/ +9   +6/-24  |" + std::string(31, '.') + x + "|\x1b[0m\n");
    EXPECT_EQ(log[3], "    2 -2147483648  +39/+39   +6/ +6  |" + x + std::string(31, '.') + "|\x1b[0m\n");
    EXPECT_EQ(log[4], "\x1b[2m    3      unused\x1b[0m\n");
    EXPECT_EQ(log[6], "    5           5   +0/ +6  -66/-54  |" + std::string(15, '.') + x +
                          std::string(13, '.') + x + x + ".|\x1b[0m\n");
    // With no failure nothing on the line is coloured, so it carries no reset either.
    EXPECT_EQ(log[7], "    6           6  +24/+30  -18/ -6  |................................|\n");
  }
}

// The largest pictures: every entry used, every level 0, every failure, the longest handle.
std::string largest_log_line() {
  // Ten entries of 20 digits and a clear time of 8 make the full 208 digits of an Agent Log.
  std::string line = "Agent Log = ";
  for (int entry = 0; entry < 10; ++entry) line += log_entry(0x80000000, "0000", 0xFFFFFFFF);
  return line + "FFFFFFFF";
}

TEST(HeatReport, EveryLineReadsOnEightyColumnsAndEndsUncoloured) {
  for (const TerminalColours colours :
       {TerminalColours::kNone, TerminalColours::k256, TerminalColours::kTrueColour}) {
    for (const std::string& line :
         {kMarginLine, kLogLine, "Agent Margin = " + std::string(240, '0'), largest_log_line()}) {
      // What one line prints, besides its preamble, fits a one-line run's room.
      std::array<char, kLineReportCapacity - kLongestLinePreamble> storage;
      OutputBuffer out(storage);
      RecordFinder finder;
      append_heat_report(out, colours, utc_zone(), find_record(finder, line));
      ASSERT_EQ(out.error(), 0) << line;
      for (const std::string& shown : lines_of(std::string(out.view()))) {
        std::string visible;
        for (std::size_t at = 0; at < shown.size(); ++at) {
          if (shown[at] == '\x1b') {
            // Jumps to the "m" that ends a colour sequence, and the loop's own step then passes
            // it, so only what takes up a column is collected.
            at = shown.find('m', at);
          } else {
            visible += shown[at];
          }
        }
        // 80 columns and the line feed.
        EXPECT_LE(visible.size(), 81u) << shown;
        if (colours == TerminalColours::kNone) {
          EXPECT_EQ(visible, shown);
        } else if (visible != shown) {
          // A line with any colour in it must end in a reset directly before its line feed, or the
          // colour would run on into the next line.
          EXPECT_EQ(shown.substr(shown.size() - 5), "\x1b[0m\n") << shown;
        }
      }
    }
  }
}

// What is not a record prints as text does, after the same locator, with the same status; a
// record's picture follows that locator too.
TEST(HeatReport, MessagesAndLocatorsAsText) {
  const LineLocator locator{{"dump.log", {}, false}, "dump.log", "\"dump.log\"", 7};
  const std::string lines[] = {
      "no record here",
      "Agent Log mentioned",
      "Agent Log = 00",
      "Agent Log = " + std::string(209, '0'),
      "Agent Margin = " + std::string(241, 'F'),
  };
  for (const std::string& line : lines) {
    // The cast gives both list elements one type; a bare nullptr beside &locator would leave the
    // list's type undeducible.
    for (const LineLocator* where : {static_cast<const LineLocator*>(nullptr), &locator}) {
      const Picture text = text_of(line, where);
      for (const TerminalColours colours :
           {TerminalColours::kNone, TerminalColours::k256, TerminalColours::kTrueColour}) {
        const Picture picture = picture_of(line, colours, where);
        EXPECT_EQ(picture.text, text.text) << line;
        EXPECT_EQ(picture.status, text.status) << line;
      }
    }
  }
  // A record's picture is the same with a locator as without, apart from the line put before it.
  EXPECT_EQ(picture_of(kMarginLine, TerminalColours::k256, &locator).text,
            "dump.log:7:\n" + picture_of(kMarginLine, TerminalColours::k256).text);
}

}  // namespace
