/*
 * Sound and damaged lines share one writer, which picks report or message by the extraction's
 * outcome.
 */
#include "json_printer.h"

#include "json_report.h"

ExitStatus JsonPrinter::record_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) {
  return append_json_line_report(out, clock_, found, locator);
}

ExitStatus JsonPrinter::damaged_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) {
  return append_json_line_report(out, clock_, found, locator);
}

void JsonPrinter::finish(OutputBuffer& out, const RunEnd& end) {
  // With no locator passed, this object opens with "status".
  if (end.totals == nullptr && !end.found_record) append_json_line_report(out, clock_, {});
}
