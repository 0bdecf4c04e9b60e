/*
 * Sends record lines and damaged lines alike to append_heat_report, which writes text for a line
 * without a found record; finish reports a run that found none.
 */
#include "heat_printer.h"

#include "heat_report.h"
#include "text_report.h"

ExitStatus HeatPrinter::record_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) {
  return append_heat_report(out, colours_, zone_, found, locator);
}

ExitStatus HeatPrinter::damaged_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) {
  return append_heat_report(out, colours_, zone_, found, locator);
}

void HeatPrinter::finish(OutputBuffer& out, const RunEnd& end) {
  if (!end.found_record) append_text_line_report(out, zone_, {});
}
