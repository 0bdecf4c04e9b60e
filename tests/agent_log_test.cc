/*
 * Decodes whole "Agent Log" lines in-process and compares the printed text exactly, spaces and
 * line feeds included. Both tests go through report_of, which fixes the zone to UTC so that
 * expected times hold on any machine. One cuts out the first entry's text, the other the report's
 * end, so each pins only its own part.
 */
#include "agent_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "line_report.h"
#include "report.h"
#include "text_report.h"
#include "zones.h"

namespace {

std::string report_of(const std::string& line) {
  ReportText out;
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
  EXPECT_EQ(decode_text_line(line, out.buffer, utc_zone()), kExitSuccess) << line;
  return std::string(out.view());
}

// One 20-character entry followed by zeros: how it prints between "Entry 1:" and "Entry 2:".
TEST(DecodeAgentLog, PrintsEachEntryField) {
  // All 32 failure bits set: one 45-minute range per bit, 32 * 45 = 1440 minutes. Bit 31 alone
  // gives 31 * 45 = 1395, hence "1395-1440" below.
  std::string all_windows = "  Failures: ";
  for (int start = 0; start < 1440; start += 45) {
    all_windows += std::to_string(start) + "-" + std::to_string(start + 45) + " minutes ago; ";
  }
  const struct {
    // Eight digits of handle, lowest byte first ("01000000" is 1), four level digits, then eight
    // of failures.
    std::string entry;
    std::string printed;
  } cases[] = {
      {"FFFFFFFF"
       "0FF0"
       "00000000",
       "  Handle: -1\n"
       "  Primary Margin:  -6dB\n"
       "  Primary Strength:  +6dB\n"
       "  Secondary Margin: +39dB\n"
       "  Secondary Strength: -84dB\n"},
      {"00000080"
       "2222"
       "00000080",
       "  Handle: -2147483648\n"
       "  Primary Margin:  +0dB\n"
       "  Primary Strength: -72dB\n"
       "  Secondary Margin:  +0dB\n"
       "  Secondary Strength: -72dB\n"
       "  Failures: 1395-1440 minutes ago; \n"},
      {"ffffff7f"
       "zz-9"
       "FFFFFFFF",
       "  Handle: 2147483647\n"
       "  Primary Margin:  -6dB\n"
       "  Primary Strength: -84dB\n"
       "  Secondary Margin:  -6dB\n"
       "  Secondary Strength: -30dB\n" +
           all_windows + "\n"},
      // Level 5 on the margin scale is +9, one digit wide: " +9", never "+09".
      {"01000000"
       "5A5A"
       "00000000",
       "  Handle: 1\n"
       "  Primary Margin:  +9dB\n"
       "  Primary Strength: -24dB\n"
       "  Secondary Margin:  +9dB\n"
       "  Secondary Strength: -24dB\n"},
      // An unused entry skips its levels and failures unread.
      {"00000000"
       "ZZZZ"
       "FFFFFFFF",
       "  Unused\n"},
  };
  for (const auto& c : cases) {
    const std::string report = report_of("Agent Log = " + c.entry + "00..");
    // Without an "Entry 2:" the find gives npos, and the whole report is compared and shown.
    EXPECT_EQ(report.substr(0, report.find("Entry 2:\n")), "Agent Log:\nEntry 1:\n" + c.printed) << c.entry;
  }
}

std::string tail_of(const std::string& text, std::size_t count) {
  // The min keeps the unsigned subtraction from wrapping when the text is shorter than count.
  return text.substr(text.size() - std::min(count, text.size()));
}

TEST(DecodeAgentLog, EndsWithLastClearTimeAndAnEmptyLine) {
  const std::string not_set = "  Unused\nLast Clear Time: Not Set\n\n";
  EXPECT_EQ(tail_of(report_of("Agent Log = 00.."), not_set.size()), not_set);

  // Counts of 2^31 and more are unsigned, reaching past 2038 to 2138.
  const struct {
    // Lowest byte first: "80510100" is 0x00015180, 86400 seconds, one day after the base.
    std::string bytes;
    std::string time;
  } cases[] = {
      {"80510100", "Wed Jan 02 00:00:00 2002"},
      {"00000080", "Sun Jan 19 03:14:08 2070"},
      {"FFFFFFFF", "Fri Feb 07 06:28:15 2138"},
  };
  for (const auto& c : cases) {
    const std::string cleared = "  Unused\nLast Clear Time: " + c.time + "\n\n";
    // The 200 zeros are ten unused entries of 20 characters, which puts the bytes in the last
    // eight places.
    EXPECT_EQ(tail_of(report_of("Agent Log = " + std::string(200, '0') + c.bytes), cleared.size()), cleared);
  }
}

}  // namespace
