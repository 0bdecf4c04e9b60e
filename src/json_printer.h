#ifndef AGENT_REPORT_JSON_PRINTER_H_
#define AGENT_REPORT_JSON_PRINTER_H_

#include "clear_time.h"
#include "json_report.h"
#include "printer.h"

/// JSON Lines: an object per record line, "file", "member" and "line" first in a dump. A dump
/// without records writes nothing; a line alone without one, its object that says so.
class JsonPrinter final : public Printer {
 public:
  explicit JsonPrinter(const ClearTimeZone& zone) : clock_(zone) {}
  [[nodiscard]] PrinterNeeds needs() const override { return {.clock = true}; }
  ExitStatus record_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) override;
  ExitStatus damaged_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) override;
  void finish(OutputBuffer& out, const RunEnd& end) override;

 private:
  // Kept for the run: its times come close together.
  JsonClock clock_;
};

#endif  // AGENT_REPORT_JSON_PRINTER_H_
