// Lines at the edges of what a command line can carry.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "decode_outcome.h"
#include "reference_report.h"
#include "zones.h"

namespace {

// Every byte an argument can hold, in every character of both records, written out in full
// and cut short by the completion marker just after it: the whole output must be what the
// reference model prints, in a zone with daylight saving.
TEST(Extremes, EveryByteInEveryPosition) {
  const ScopedZoneEnvironment environment("Australia/Sydney");  // the reference model's zone
  const ClearTimeZone sydney("Australia/Sydney", nullptr);
  std::string log_entries;
  for (int entry = 0; entry < 10; ++entry)
    log_entries +=
        "01000000"
        "5A3C"
        "02000000";
  const struct {
    std::string name;
    std::string text;  // each entry used, with one failure window; or each entry unused
  } records[] = {{"Agent Log", log_entries + "80510100"}, {"Agent Margin", std::string(240, 'F')}};
  for (const auto& record : records) {
    for (std::size_t position = 0; position < record.text.size(); ++position) {
      for (int byte = 1; byte <= 255; ++byte) {
        std::string value = record.text;
        value[position] = static_cast<char>(byte);
        std::string short_value = value.substr(0, position + 1) + "..";
        for (const std::string& line : {record.name + " = " + value, record.name + " = " + short_value}) {
          const Outcome outcome = decode(line, sydney);
          ASSERT_EQ(outcome.output, reference::output(line))
              << record.name << " position " << position << " byte " << byte << ": " << line;
        }
      }
    }
  }
}

TEST(Extremes, HundredsOfRecordNamesInOneLine) {
  std::string names;
  for (int i = 0; i < 500; ++i) names += "Agent Margin Agent Lo Agent ";
  const Outcome first_log = decode(names + "Agent Log = 00.. Agent Log = FF..");
  EXPECT_EQ(first_log.status, 0);
  EXPECT_EQ(first_log.output.substr(0, 31), "Agent Log:\nEntry 1:\n  Unused\nEn");

  // Without an "=" after the first Agent Log, that record is too short.
  const Outcome no_equals = decode("Agent Margin = FF.. " + names + "Agent Log");
  EXPECT_EQ(no_equals.status, 3);
}

TEST(Extremes, LongestArgumentWithTheRecordAtItsEnd) {
  const std::string record = "Agent Log = " + std::string(208, 'F');
  const std::string line = std::string(128 * 1024 - 1 - record.size(), 'A') + record;
  const Outcome outcome = decode(line);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output.substr(0, 34), "Agent Log:\nEntry 1:\n  Handle: -1\n ");
}

}  // namespace
