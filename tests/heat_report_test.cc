#include "heat_report.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "colour_science.h"
#include "record.h"
#include "report.h"
#include "text_report.h"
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

Picture text_of(const std::string& line, const LineLocator* locator = nullptr) {
  RecordFinder finder;
  ReportText out;
  const ExitStatus status =
      append_text_line_report(out.buffer, utc_zone(), find_record(finder, line), locator);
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
            "           ^ low margin: alarming                 high margin: healthy ^\n"
            "\n");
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

constexpr std::string_view kReset = "\x1b[0m";
constexpr TerminalColours kColourModes[] = {TerminalColours::k256, TerminalColours::kTrueColour};

// What the legend paints each level with: the escape before each of its numbers, in order.
std::array<std::string, 16> legend_escapes(TerminalColours colours) {
  const std::vector<std::string> margin = lines_of(picture_of(kMarginLine, colours).text);
  std::string legend = margin.at(14);
  EXPECT_EQ(legend.substr(0, 8), "scale dB");
  std::array<std::string, 16> escapes;
  std::size_t at = 8;
  for (std::size_t level = 0; level < 16; ++level) {
    const std::size_t end = legend.find('m', at) + 1;
    escapes[level] = legend.substr(at, end - at);
    EXPECT_EQ(legend.substr(end, 4), " " + kDb[level]) << level;
    at = end + 4;
  }
  EXPECT_EQ(legend.substr(at), std::string(kReset) + "\n");
  return escapes;
}

// Every cell is painted as the legend paints its level: the heatmap's, and the Agent Log's
// margins (but not its strengths), which keep the columns they have without colour; a failure
// has a paint of its own.
TEST(HeatReport, EveryMarginIsPaintedAsTheLegendPaintsItsLevel) {
  for (const TerminalColours colours : kColourModes) {
    const std::array<std::string, 16> paint = legend_escapes(colours);
    const auto cell = [&paint](std::size_t level) { return paint[level] + " " + kDb[level] + " "; };
    const auto margin = [&paint](std::size_t level) {
      return paint[level] + kDb[level] + std::string(kReset);
    };
    std::string primary = "    1 P ";
    std::string secondary = "      S ";
    for (std::size_t slot = 0; slot < 12; ++slot) {
      primary += cell(slot);
      secondary += cell(slot + 4);
    }
    const std::vector<std::string> margins = lines_of(picture_of(kMarginLine, colours).text);
    ASSERT_EQ(margins.size(), 17u);
    EXPECT_EQ(margins[2], primary + "\x1b[0m\n");
    EXPECT_EQ(margins[3], secondary + "\x1b[0m\n");
    EXPECT_EQ(margins[4], "\x1b[2m    2   unused\x1b[0m\n");
    std::string last_row = "      S ";
    for (std::size_t slot = 0; slot < 11; ++slot) last_row += cell(15);
    EXPECT_EQ(margins[13], last_row + cell(14) + "\x1b[0m\n");

    const std::vector<std::string> log = lines_of(picture_of(kLogLine, colours).text);
    ASSERT_EQ(log.size(), 14u);
    const std::string& newest = log[2];
    const std::string failure = newest.substr(newest.rfind("\x1b[", newest.rfind("X")));
    const std::string x = failure.substr(0, failure.find('X') + 1) + std::string(kReset);
    for (const std::string& level : paint) EXPECT_NE(x.substr(0, x.find('X')), level);
    EXPECT_EQ(log[2], "    1           1  " + margin(0) + "/" + margin(5) + "   +6/-24  |" +
                          std::string(31, '.') + x + "|\x1b[0m\n");
    EXPECT_EQ(log[3], "    2 -2147483648  " + margin(15) + "/" + margin(15) + "   +6/ +6  |" + x +
                          std::string(31, '.') + "|\x1b[0m\n");
    EXPECT_EQ(log[4], "\x1b[2m    3      unused\x1b[0m\n");
    EXPECT_EQ(log[6], "    5           5  " + margin(2) + "/" + margin(4) + "  -66/-54  |" +
                          std::string(15, '.') + x + std::string(13, '.') + x + x + ".|\x1b[0m\n");
    EXPECT_EQ(log[7], "    6           6  " + margin(10) + "/" + margin(12) + "  -18/ -6  |" +
                          std::string(32, '.') + "|\x1b[0m\n");
  }
}

// The colours that each mode paints, as a terminal shows them: the scale grows lighter (CIELAB
// L*) with the margin, level by level, each level a colour of its own; its alarming low end (to
// +0 dB) is no dark colour but a strong one, clear on a black terminal and on a white one; every
// number reads on its cell; and a failure is as clear on either terminal.
TEST(HeatReport, ScaleGrowsLighterWithTheMarginAndItsLowEndShowsOnAnyTerminal) {
  for (const TerminalColours colours : kColourModes) {
    std::string escapes;
    for (const std::string& escape : legend_escapes(colours)) escapes += escape;
    const std::vector<Painted> legend = colour_escapes(escapes);
    ASSERT_EQ(legend.size(), 16u);
    for (std::size_t level = 0; level < legend.size(); ++level) {
      const Painted& cell = legend[level];
      ASSERT_TRUE(cell.set_text && cell.set_background) << level;
      EXPECT_GE(contrast(cell.text, cell.background), 4.5) << level;
      if (level == 0) continue;
      EXPECT_GT(lightness(cell.background), lightness(legend[level - 1].background)) << level;
      EXPECT_FALSE(cell.background == legend[level - 1].background) << level;
    }
    for (std::uint32_t level = 0; level_to_db(level, Scale::kMargin) <= 0; ++level) {
      const Rgb low = legend[level].background;
      EXPECT_GE(lightness(low), 40.0) << level;
      EXPECT_GE(chroma(low), 50.0) << level;
      EXPECT_GE(contrast(low, kBlack), 3.0) << level;
      EXPECT_GE(contrast(low, kWhite), 3.0) << level;
    }
    // Entry 1's newest window failed: the escape before its X.
    const std::string newest = lines_of(picture_of(kLogLine, colours).text).at(2);
    const std::vector<Painted> failures =
        colour_escapes(newest.substr(newest.rfind("\x1b[", newest.rfind('X'))));
    ASSERT_FALSE(failures.empty());
    const Painted failure = failures.front();
    EXPECT_GE(contrast(failure.text, failure.background), 4.5);
    EXPECT_GE(contrast(failure.background, kBlack), 3.0);
    EXPECT_GE(contrast(failure.background, kWhite), 3.0);
  }
}

// Each record's picture ends with an empty line, as the Agent Log's text report does, so that
// the next line's locator stands apart; in every mode.
TEST(HeatReport, EachPictureEndsWithAnEmptyLine) {
  for (const TerminalColours colours :
       {TerminalColours::kNone, TerminalColours::k256, TerminalColours::kTrueColour}) {
    for (const std::string& line : {kMarginLine, kLogLine}) {
      const std::string picture = picture_of(line, colours).text;
      ASSERT_GE(picture.size(), 2u);
      EXPECT_EQ(picture.substr(picture.size() - 2), "\n\n") << line;
      EXPECT_NE(picture.substr(picture.size() - 3), "\n\n\n") << line;
    }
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
