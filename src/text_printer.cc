#include "text_printer.h"

ExitStatus TextPrinter::record_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) {
  return append_line_report(out, ReportFormat::kText, zone_, found, locator);
}

ExitStatus TextPrinter::damaged_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) {
  return append_line_report(out, ReportFormat::kText, zone_, found, locator);
}

void TextPrinter::finish(OutputBuffer& out, const RunEnd& end) {
  if (!end.found_record) out.append("Nothing found to process\n");
}
