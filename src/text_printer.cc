/*
 * Writes each line's report or message at once, keeping nothing between lines.
 */
#include "text_printer.h"

#include "text_report.h"

ExitStatus TextPrinter::record_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) {
  return append_text_line_report(out, zone_, found, locator);
}

ExitStatus TextPrinter::damaged_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) {
  return append_text_line_report(out, zone_, found, locator);
}

void TextPrinter::finish(OutputBuffer& out, const RunEnd& end) {
  // A default LineRecord, without a locator, stands for the run that held no record.
  if (!end.found_record) append_text_line_report(out, zone_, {});
}
