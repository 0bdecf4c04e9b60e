#include "agent_margin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "line_report.h"
#include "report.h"
#include "text_report.h"
#include "zones.h"

namespace {

std::string report_of(const std::string& line) {
  ReportText out;
  EXPECT_EQ(decode_text_line(line, out.buffer, utc_zone()), kExitSuccess) << line;
  return std::string(out.view());
}

std::string first_entry_of(const std::string& line) {
  const std::string report = report_of(line);
  const std::size_t start = report.find("Entry 1:\n") + 9;
  return report.substr(start, report.find("Entry 2:\n") - start);
}

TEST(DecodeAgentMargin, AllLevelsFifteenMeansUnused) {
  std::string expected = "Agent Margin:\n";
  for (int entry = 1; entry <= 10; ++entry) {
    expected += "Entry " + std::to_string(entry) + ":\n  Unused (deduced from all being +39dB)\n";
  }
  EXPECT_EQ(report_of("Agent Margin = FF.."), expected);
  EXPECT_EQ(report_of("Agent Margin = ff.."), expected);
}

// One level other than 15, at any of an entry's 24 places, puts the entry in use: read whole
// (a text of digits) or field by field (a text with a character that is no digit, in entry 10).
TEST(ReadAgentMargin, OneOtherLevelAnywhereMeansInUse) {
  for (const bool field_by_field : {false, true}) {
    std::string text(240, 'F');
    if (field_by_field) text[239] = 'z';
    EXPECT_FALSE(read_agent_margin(text).entries[0].in_use);
    for (std::size_t at = 0; at < 24; ++at) {
      text[24 + at] = 'E';
      const AgentMargin margin = read_agent_margin(text);
      EXPECT_FALSE(margin.entries[0].in_use) << at;
      EXPECT_TRUE(margin.entries[1].in_use) << at;
      EXPECT_EQ(margin.entries[1].levels[at], 14) << at;
      EXPECT_EQ(margin.entries[9].in_use, field_by_field) << at;
      text[24 + at] = 'F';
    }
  }
}

TEST(DecodeAgentMargin, AnyOtherLevelPrintsAllTwelveSlots) {
  const struct {
    std::string line;
    std::string first_slot;
    std::string last_slot;
  } cases[] = {
      // The very last level of the entry differs.
      {"Agent Margin = " + std::string(23, 'F') + "EFF..",
       "  00:00-02:00 : Primary Margin:+39dB Secondary Margin:+39dB \n",
       "  22:00-24:00 : Primary Margin:+39dB Secondary Margin:+36dB \n"},
      // Level 5 is +9, one digit wide; level 2 is +0.
      {"Agent Margin = 52FF..", "  00:00-02:00 : Primary Margin: +9dB Secondary Margin: +0dB \n",
       "  22:00-24:00 : Primary Margin:+39dB Secondary Margin:+39dB \n"},
      // A character that is no hexadecimal digit reads as level 0.
      {"Agent Margin = G2FF..", "  00:00-02:00 : Primary Margin: -6dB Secondary Margin: +0dB \n",
       "  22:00-24:00 : Primary Margin:+39dB Secondary Margin:+39dB \n"},
  };
  for (const auto& c : cases) {
    const std::string entry = first_entry_of(c.line);
    EXPECT_EQ(entry.substr(0, 61), c.first_slot) << c.line;
    EXPECT_EQ(entry.substr(11 * 61), c.last_slot) << c.line;
  }
}

// All twelve slot lines, in order, each with its hours and both margins.
TEST(DecodeAgentMargin, PrintsEverySlotOfAnEntry) {
  std::string levels;
  std::string expected;
  for (int slot = 0; slot < 12; ++slot) {
    const int primary = slot;
    const int secondary = 15 - slot;
    levels += "0123456789ABCDEF"[primary];
    levels += "0123456789ABCDEF"[secondary];
    char line[80];
    std::snprintf(line, sizeof line, "  %02d:00-%02d:00 : Primary Margin:%+3ddB Secondary Margin:%+3ddB \n",
                  2 * slot, 2 * slot + 2, 3 * primary - 6, 3 * secondary - 6);
    expected += line;
  }
  EXPECT_EQ(first_entry_of("Agent Margin = " + levels + "FF.."), expected);
}

TEST(DecodeAgentMargin, EntriesFollowEachOtherIn24Characters) {
  // Entry 1 unused, entry 2 with one level 0 in its seventh slot.
  const std::string line = "Agent Margin = " + std::string(24 + 12, 'F') + "0FF..";
  const std::string report = report_of(line);
  EXPECT_NE(report.find("Entry 1:\n  Unused (deduced from all being +39dB)\nEntry 2:\n  00:00-02:00"),
            std::string::npos);
  EXPECT_NE(report.find("  12:00-14:00 : Primary Margin: -6dB Secondary Margin:+39dB \n"), std::string::npos);
  EXPECT_NE(report.find("Entry 3:\n  Unused"), std::string::npos);
}

}  // namespace
