#ifndef AGENT_REPORT_AGENT_MARGIN_H_
#define AGENT_REPORT_AGENT_MARGIN_H_

#include <string_view>

#include "report.h"

/// Appends the report of an Agent Margin record text (240 characters): the text report, or the
/// members of its JSON object that follow "prefix" (",\"entries\":[...]").
void print_agent_margin(std::string_view text, ReportText& out, ReportFormat format);

#endif  // AGENT_REPORT_AGENT_MARGIN_H_
