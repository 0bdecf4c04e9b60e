#ifndef AGENT_REPORT_HEAT_PRINTER_H_
#define AGENT_REPORT_HEAT_PRINTER_H_

#include "clear_time.h"
#include "printer.h"
#include "report.h"

/// Terminal pictures (--heat): each record drawn in place of its text report, the locators
/// and messages as text writes them.
class HeatPrinter final : public Printer {
 public:
  HeatPrinter(TerminalColours colours, const ClearTimeZone& zone) : colours_(colours), zone_(zone) {}
  ExitStatus record_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) override;
  ExitStatus damaged_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) override;
  void finish(OutputBuffer& out, const RunEnd& end) override;

 private:
  TerminalColours colours_;
  const ClearTimeZone& zone_;
};

#endif  // AGENT_REPORT_HEAT_PRINTER_H_
