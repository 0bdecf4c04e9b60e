#ifndef AGENT_REPORT_HEAT_REPORT_H_
#define AGENT_REPORT_HEAT_REPORT_H_

#include "clear_time.h"
#include "line_report.h"
#include "output_buffer.h"
#include "record_finder.h"
#include "report.h"

// The terminal picture of a record: an Agent Margin as a heatmap of its entries' margins by
// two-hour slot, an Agent Log as its entries' numbers, their margins on the same colours, and a
// 24-hour strip of their failures, newest on the right; an empty line after each picture.
// Without colour the numbers stay and, in the heatmap, a character ramp stands in for the
// colours; with colour, every line that holds an escape ends with a reset before its line feed.

/// Appends what a line holding `found` prints under --heat, and returns the line's status: the
/// locator and the messages exactly as text writes them, and a record's picture in place of
/// its text report.
ExitStatus append_heat_report(OutputBuffer& out, TerminalColours colours, const ClearTimeZone& zone,
                              const LineRecord& found, const LineLocator* locator = nullptr);

#endif  // AGENT_REPORT_HEAT_REPORT_H_
