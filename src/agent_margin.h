#ifndef AGENT_REPORT_AGENT_MARGIN_H_
#define AGENT_REPORT_AGENT_MARGIN_H_

#include <string_view>

#include "record.h"
#include "report.h"

/// Finds the "Agent Margin" record in `line` and, when it is well-formed, appends its report.
Extraction decode_agent_margin(std::string_view line, ReportText& out,
                               ReportFormat format = ReportFormat::kText);

#endif  // AGENT_REPORT_AGENT_MARGIN_H_
