#include "html_printer.h"

void HtmlPrinter::start(OutputBuffer& out) {
  open_html_page(page_, out);
}

ExitStatus HtmlPrinter::record_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) {
  return append_html_line(page_, out, zone_, found, locator);
}

ExitStatus HtmlPrinter::damaged_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) {
  return append_html_line(page_, out, zone_, found, locator);
}

void HtmlPrinter::input_end(OutputBuffer& out, const InputName& name, std::string_view /*json_file*/,
                            const DumpCounts& counts, std::string_view error) {
  end_html_input(page_, out, zone_, name, counts, error);
}

void HtmlPrinter::input_failed(OutputBuffer& out, const InputName& name, std::string_view reason,
                               InputFailure /*failure*/) {
  fail_html_input(page_, out, name, reason);
}

void HtmlPrinter::finish(OutputBuffer& out, const RunEnd& end) {
  if (end.totals == nullptr) {
    // A line alone gets its own section, which says when it holds no record.
    if (!end.found_record) append_html_line(page_, out, zone_, {});
    close_html_page(page_, out, nullptr, true);
    return;
  }
  close_html_page(page_, out, end.totals, end.found_record);
}
