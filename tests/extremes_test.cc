// Lines at the edges of what a command line can carry.

#include <gtest/gtest.h>

#include <string>

#include "decode_outcome.h"

namespace {

// Every byte an argument can hold, in every character of both records: the record is
// always reported, except that whitespace opening the value is skipped and leaves it short.
TEST(Extremes, EveryByteInEveryFieldPosition) {
  const struct {
    std::string name;
    std::size_t chars;
  } records[] = {{"Agent Log", 208}, {"Agent Margin", 240}};
  for (const auto& record : records) {
    const std::string header = record.name + ":\n";
    for (std::size_t position = 0; position < record.chars; ++position) {
      for (int byte = 1; byte <= 255; ++byte) {
        std::string value(record.chars, '1');
        value[position] = static_cast<char>(byte);
        const Outcome outcome = decode(record.name + " = " + value);
        const bool skipped =
            position == 0 && std::string(" \t\n\v\f\r").find(static_cast<char>(byte)) != std::string::npos;
        if (skipped) {
          EXPECT_EQ(outcome.status, 3);
          continue;
        }
        ASSERT_EQ(outcome.status, 0) << record.name << " position " << position << " byte " << byte;
        ASSERT_EQ(outcome.output.substr(0, header.size()), header);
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
