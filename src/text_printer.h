#ifndef AGENT_REPORT_TEXT_PRINTER_H_
#define AGENT_REPORT_TEXT_PRINTER_H_

#include "clear_time.h"
#include "printer.h"

/// The readable report of each record line, each after its "FILE:N:" locator in a dump; a run
/// in which no line held a record says "Nothing found to process".
class TextPrinter final : public Printer {
 public:
  explicit TextPrinter(const ClearTimeZone& zone) : zone_(zone) {}
  ExitStatus record_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) override;
  ExitStatus damaged_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) override;
  void finish(OutputBuffer& out, const RunEnd& end) override;

 private:
  const ClearTimeZone& zone_;
};

#endif  // AGENT_REPORT_TEXT_PRINTER_H_
