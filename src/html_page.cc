#include "html_page.h"

void open_html_page(HtmlPage& /*page*/, OutputBuffer& out) {
  out.append("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>agent-report</title>\n</head>\n<body>\n<pre>\n");
}

ExitStatus append_html_line(HtmlPage& page, OutputBuffer& out, const ClearTimeZone& zone, const LineRecord& found,
                            const LineLocator* locator) {
  ++page.lines_shown;
  return append_line_report(out, ReportFormat::kText, zone, found, locator);
}

void end_html_input(HtmlPage& /*page*/, OutputBuffer& /*out*/, const InputName& /*name*/,
                    const DumpCounts& /*counts*/, std::string_view /*error*/) {}

void fail_html_input(HtmlPage& /*page*/, OutputBuffer& /*out*/, const InputName& /*name*/,
                     std::string_view /*reason*/) {}

void close_html_page(HtmlPage& /*page*/, OutputBuffer& out, const DumpCounts* /*totals*/, bool found_record) {
  if (!found_record) out.append("Nothing found to process\n");
  out.append("</pre>\n</body>\n</html>\n");
}
