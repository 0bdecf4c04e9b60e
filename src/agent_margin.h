#ifndef AGENT_REPORT_AGENT_MARGIN_H_
#define AGENT_REPORT_AGENT_MARGIN_H_

#include <string_view>

#include "clear_time.h"
#include "output_buffer.h"
#include "report.h"

/// Appends the report of an Agent Margin record text (240 characters): the text report, or the
/// members of its JSON object that follow "prefix" (,"entries":[...]). The zone is not used:
/// the parameter gives both records' printers one shape.
void print_agent_margin(std::string_view text, const ClearTimeZone& zone, OutputBuffer& out,
                        ReportFormat format);

#endif  // AGENT_REPORT_AGENT_MARGIN_H_
