#include "json_printer.h"

ExitStatus JsonPrinter::record_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) {
  return append_line_report(out, ReportFormat::kJson, zone_, found, locator);
}

ExitStatus JsonPrinter::damaged_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) {
  return append_line_report(out, ReportFormat::kJson, zone_, found, locator);
}

void JsonPrinter::finish(OutputBuffer& out, const RunEnd& end) {
  if (end.totals == nullptr && !end.found_record) append_line_report(out, ReportFormat::kJson, zone_, {});
}
