#ifndef AGENT_REPORT_TESTS_DUMP_MODEL_H_
#define AGENT_REPORT_TESTS_DUMP_MODEL_H_

#include <string>
#include <string_view>
#include <vector>

#include "driver.h"
#include "json.h"

// What a whole-dump run must print, worked out the plain way: split each input into lines,
// decode each line alone as `agent-report LINE` would, and keep the outputs of the lines in
// which a record name occurs, each after its "FILE:N:" locator; or, as JSON, each with
// "file" and "line" put first in its object.

struct DumpModelInput {
  std::string name;
  std::string bytes;
};

struct DumpModelResult {
  std::string output;
  int status = 0;  ///< 3 if a record was too short, else 2 if one was too long, else 0
};

inline DumpModelResult dump_model(const std::vector<DumpModelInput>& inputs,
                                  ReportFormat format = ReportFormat::kText) {
  DumpModelResult result;
  bool too_long = false;
  bool too_short = false;
  for (const DumpModelInput& input : inputs) {
    std::size_t start = 0;
    for (int number = 1; start < input.bytes.size(); ++number) {
      const std::size_t feed = input.bytes.find('\n', start);
      const std::size_t end = feed == std::string::npos ? input.bytes.size() : feed;
      std::string line = input.bytes.substr(start, end - start);
      start = end + 1;
      if (feed != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
      line = line.substr(0, line.find('\0'));  // as an argument, the line ends at a zero byte

      ReportText alone;
      const ExitStatus status = decode_line(line, alone, format);
      if (format == ReportFormat::kJson) {
        if (alone.view() == "{\"status\":0,\"message\":\"Nothing found to process\"}\n") continue;
        ReportText name;
        append_json_string(name, input.name);
        result.output += "{\"file\":" + std::string(name.view()) + ",\"line\":" + std::to_string(number) +
                         "," + std::string(alone.view().substr(1));
      } else {
        if (alone.view() == "Nothing found to process\n") continue;
        result.output += input.name + ":" + std::to_string(number) + ":\n" + std::string(alone.view());
      }
      too_long = too_long || status == kExitTooLong;
      too_short = too_short || status == kExitTooShort;
    }
  }
  if (result.output.empty() && format == ReportFormat::kText) result.output = "Nothing found to process\n";
  result.status = too_short ? 3 : too_long ? 2 : 0;
  return result;
}

#endif  // AGENT_REPORT_TESTS_DUMP_MODEL_H_
