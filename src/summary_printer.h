#ifndef AGENT_REPORT_SUMMARY_PRINTER_H_
#define AGENT_REPORT_SUMMARY_PRINTER_H_

#include "entry_worst.h"
#include "host_summary.h"
#include "printer.h"
#include "quote.h"
#include "summary_format.h"

/// --summary: a line of counts per input in place of the reports, with the worst of each of
/// its entries, then, by host, each host's; then the totals of a run of several; as text or as
/// JSON Lines.
class SummaryPrinter final : public Printer {
 public:
  /// Names in text are escaped for `charset`.
  /// `filtered`: a filter chooses the records, and the counts say how many it kept. With
  /// `hosts`, a line whose prefix names a host is counted there, and not in its input's entries.
  SummaryPrinter(SummaryFormat format, Charset charset, bool filtered, HostSummary* hosts = nullptr)
      : format_(format), charset_(charset), filtered_(filtered), hosts_(hosts) {}
  ExitStatus record_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) override;
  ExitStatus damaged_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) override;
  void input_end(OutputBuffer& out, const EndedInput& input, std::string_view json_file,
                 const DumpCounts& counts, std::string_view error) override;
  void input_failed(OutputBuffer& out, const EndedInput& input, std::string_view reason,
                    InputFailure failure) override;
  void finish(OutputBuffer& out, const RunEnd& end) override;

 private:
  SummaryFormat format_;
  Charset charset_;
  bool filtered_;
  HostSummary* hosts_;
  EntryWorstTable entries_;  ///< of the input being read, its lines without a host
};

#endif  // AGENT_REPORT_SUMMARY_PRINTER_H_
