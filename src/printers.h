#ifndef AGENT_REPORT_PRINTERS_H_
#define AGENT_REPORT_PRINTERS_H_

#include <array>
#include <cstddef>

#include "clear_time.h"
#include "heat_printer.h"
#include "host_summary.h"
#include "html_printer.h"
#include "json_printer.h"
#include "printer.h"
#include "quote.h"
#include "report.h"
#include "summary_printer.h"
#include "text_printer.h"

// The output formats, and the choice among them: the one place that knows them all.

/// The output format the command line chose.
enum class ReportFormat {
  kText,  ///< the readable report, or the message, each line ending in a line feed
  kJson,  ///< one JSON object on one line, ending in a line feed
  kHeat,  ///< as text, with each record drawn for a terminal: heatmaps and failure strips
  kHtml,  ///< one self-contained HTML page for the whole run
};

/// What the command line chose, and what the formats need from outside.
struct PrinterChoice {
  ReportFormat format = ReportFormat::kText;
  bool summary = false;  ///< counts in place of reports (text or JSON)
  TerminalColours colours = TerminalColours::kNone;
  Charset charset = Charset::kOther;
  const ClearTimeZone* zone = nullptr;
  HtmlPage* page = nullptr;  ///< for an HTML page: its memory
  bool filtered = false;     ///< a filter chooses the records: a summary counts those kept too
  /// Where a page may keep its records aside, to write its summary first; none: as it goes.
  const char* temporary_directory = nullptr;
  /// For a summary or a page by host (--by=host): where its hosts are counted; none: by input.
  HostSummary* hosts = nullptr;
};

/// Room for any printer (make_printer checks that each fits); the printer placed in it is
/// destroyed with it, or when another takes its place.
struct PrinterRoom {
  PrinterRoom() = default;
  PrinterRoom(const PrinterRoom&) = delete;
  PrinterRoom& operator=(const PrinterRoom&) = delete;
  ~PrinterRoom() { empty(); }
  /// Destroys the printer placed here, if any.
  void empty() {
    if (destroy != nullptr) destroy(bytes.data());
    destroy = nullptr;
  }

  alignas(std::max_align_t) std::array<std::byte, 8192> bytes;
  void (*destroy)(std::byte* placed) = nullptr;
};

/// Makes the printer `choice` asks for in `room`.
Printer& make_printer(const PrinterChoice& choice, PrinterRoom& room);

#endif  // AGENT_REPORT_PRINTERS_H_
