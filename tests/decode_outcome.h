#ifndef AGENT_REPORT_TESTS_DECODE_OUTCOME_H_
#define AGENT_REPORT_TESTS_DECODE_OUTCOME_H_

#include <string>

#include "line_report.h"
#include "report.h"
#include "text_report.h"
#include "zones.h"

// What a run prints and the status it ends with, decoded in-process.
struct Outcome {
  std::string output;
  int status;
};

inline Outcome decode(const std::string& line, const ClearTimeZone& zone = utc_zone()) {
  ReportText out;
  const ExitStatus status = decode_text_line(line, out.buffer, zone);
  return {std::string(out.view()), status};
}

#endif  // AGENT_REPORT_TESTS_DECODE_OUTCOME_H_
