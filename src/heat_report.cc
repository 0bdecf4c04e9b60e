#include "heat_report.h"

ExitStatus append_heat_report(OutputBuffer& out, TerminalColours /*colours*/, const ClearTimeZone& zone,
                              const LineRecord& found, const LineLocator* locator) {
  return append_line_report(out, ReportFormat::kText, zone, found, locator);
}
