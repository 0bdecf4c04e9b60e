#include "line_report.h"

#include <gtest/gtest.h>

#include <string>

#include "decode_outcome.h"
#include "json_report.h"
#include "report.h"
#include "text_report.h"
#include "worked_examples.h"
#include "zones.h"

namespace {

TEST(DecodeLine, WorkedExamples) {
  const Outcome log = decode(kAgentLogLine);
  EXPECT_EQ(log.output, agent_log_report());
  EXPECT_EQ(log.status, 0);
  const Outcome margin = decode(kAgentMarginLine);
  EXPECT_EQ(margin.output, agent_margin_report());
  EXPECT_EQ(margin.status, 0);
}

TEST(DecodeLine, MalformedOrMissingRecords) {
  const std::string log_zeros = "Agent Log = " + std::string(208, '0');
  const struct {
    std::string line;
    std::string output;
    int status;
  } cases[] = {
      {"", "Nothing found to process\n", 0},
      {"agent log = 00.. agent margin = FF..", "Nothing found to process\n", 0},
      {"Agent Log", "Input line is too short\n", 3},
      {"Agent Log =  \t ", "Input line is too short\n", 3},
      {log_zeros.substr(0, log_zeros.size() - 1), "Input line is too short\n", 3},
      {log_zeros + "0", "Input line is too long\n", 2},
      {log_zeros + " ", "Input line is too long\n", 2},
      {"Agent Margin = " + std::string(241, 'F'), "Input line is too long\n", 2},
      {"Agent Margin = " + std::string(239, 'F'), "Input line is too short\n", 3},
      // One dot is no completion marker.
      {"Agent Margin = A9.", "Input line is too short\n", 3},
      {"Agent Log = 0.0.0.", "Input line is too short\n", 3},
      // A malformed Agent Log wins over a good Agent Margin record.
      {"Agent Margin = FF.. Agent Log", "Input line is too short\n", 3},
      // Both names: the Agent Log value runs to the end of the line.
      {"Agent Log = 0000 Agent Margin = " + std::string(240, 'F'), "Input line is too long\n", 2},
      {"Agent Log = 0000 Agent Margin = FFFF", "Input line is too short\n", 3},
  };
  for (const auto& c : cases) {
    const Outcome outcome = decode(c.line);
    EXPECT_EQ(outcome.output, c.output) << '"' << c.line << '"';
    EXPECT_EQ(outcome.status, c.status) << '"' << c.line << '"';
  }
}

TEST(DecodeLine, AgentLogGoesFirstWhenBothNamesOccur) {
  for (const std::string line :
       {"Agent Margin = FF.. Agent Log = 05000000..", "Agent Log = 05000000.. Agent Margin = FF..",
        "Agent Log = 05000000 Agent Margin = 00.."}) {
    const Outcome outcome = decode(line);
    EXPECT_EQ(outcome.output.substr(0, 31), "Agent Log:\nEntry 1:\n  Handle: 5") << line;
    EXPECT_EQ(outcome.status, 0) << line;
  }
}

// The longest reports there are: each fits the room its printer reserves for it, or the run
// would stop rather than write past it.
TEST(DecodeLine, LongestReportsFitTheirRoom) {
  std::string log_value;
  for (int entry = 0; entry < 10; ++entry)
    log_value +=
        "00000080"
        "0F0F"
        "FFFFFFFF";  // handle -2^31, every window
  const struct {
    std::string line;
    std::size_t text_size;  // of the text report, at least
  } cases[] = {
      {"Agent Log = " + log_value + "FFFFFFFF", 8000},
      {"Agent Margin = " + std::string(240, '0'), 7000},
  };
  for (const auto& c : cases) {
    for (const auto decode : {decode_text_line, decode_json_line}) {
      ReportText out;
      EXPECT_EQ(decode(c.line, out.buffer, utc_zone()), kExitSuccess);
      EXPECT_EQ(out.buffer.error(), 0);
      EXPECT_GT(out.view().size(), c.text_size);
    }
  }
}

TEST(DecodeLine, MissingArgument) {
  ReportText out;
  EXPECT_EQ(append_text_missing_argument(out.buffer), kExitUsage);
  EXPECT_EQ(out.view(), "Argument required.\n");
}

}  // namespace
