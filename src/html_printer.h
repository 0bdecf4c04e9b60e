#ifndef AGENT_REPORT_HTML_PRINTER_H_
#define AGENT_REPORT_HTML_PRINTER_H_

#include "clear_time.h"
#include "html_page.h"
#include "printer.h"

/// One self-contained HTML page for the whole run (--html), written as the run goes. The page
/// counts across inputs, so it takes them in one stream.
class HtmlPrinter final : public Printer {
 public:
  HtmlPrinter(HtmlPage& page, const ClearTimeZone& zone) : page_(page), zone_(zone) {}
  [[nodiscard]] PrinterNeeds needs() const override { return {.one_stream = true}; }
  void start(OutputBuffer& out) override;
  ExitStatus record_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) override;
  ExitStatus damaged_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) override;
  void input_end(OutputBuffer& out, const InputName& name, std::string_view json_file,
                 const DumpCounts& counts, std::string_view error) override;
  void input_failed(OutputBuffer& out, const InputName& name, std::string_view reason,
                    InputFailure failure) override;
  void finish(OutputBuffer& out, const RunEnd& end) override;

 private:
  HtmlPage& page_;
  const ClearTimeZone& zone_;
};

#endif  // AGENT_REPORT_HTML_PRINTER_H_
