#ifndef AGENT_REPORT_AGENT_LOG_H_
#define AGENT_REPORT_AGENT_LOG_H_

#include <string_view>

#include "clear_time.h"
#include "output_buffer.h"
#include "report.h"

/// Appends the report of an Agent Log record text (208 characters), its last clear time shown
/// in `zone`: the text report, or the members of its JSON object that follow "prefix"
/// (,"entries":[...],"last_clear_time":...).
void print_agent_log(std::string_view text, const ClearTimeZone& zone, OutputBuffer& out,
                     ReportFormat format);

#endif  // AGENT_REPORT_AGENT_LOG_H_
