#ifndef AGENT_REPORT_PRINTER_H_
#define AGENT_REPORT_PRINTER_H_

#include <cstdint>
#include <string_view>

#include "input_name.h"
#include "line_report.h"
#include "output_buffer.h"
#include "record_finder.h"
#include "summary.h"

// An output format: one printer receives a run's events, in the order the run meets them, and
// appends what the format writes for each. The run alone knows how many inputs there are, how
// they are read and on which threads; a printer only says what it needs of it.

/// What a printer needs of the run that drives it.
struct PrinterNeeds {
  /// Every input through this one printer, in order: the output is one stream with state
  /// across inputs (a page), so the inputs are not decoded on several threads.
  bool one_stream = false;
  /// Records placed on the clock by their prefixes' times (JSON gives the times, a page draws
  /// failures and trends by them); text shows a prefix as it stands.
  bool clock = false;
};

/// Why an input has no counts of its own.
enum class InputFailure : std::uint8_t {
  kUnread,  ///< it could not be opened or read at all
  kBundle,  ///< a bundle damaged as a whole, after its members' counts
};

/// How a run ended, for its last output.
struct RunEnd {
  const DumpCounts* totals = nullptr;  ///< of a dump; null for a one-line run
  std::uint64_t inputs_finished = 0;   ///< read to their end, or not, or unread
  bool found_record = false;           ///< some line held a record, whole or damaged
};

/// A run's events, as one output format prints them.
class Printer {
 public:
  /// What the run must give this printer.
  [[nodiscard]] virtual PrinterNeeds needs() const { return {}; }
  /// The run's start.
  virtual void start(OutputBuffer& /*out*/) {}
  /// A line holding a whole record; `locator` names it in a dump, null in a one-line run.
  /// Returns the line's status.
  virtual ExitStatus record_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) = 0;
  /// A line whose record is too short or too long (or, alone, has no "=" after its name).
  virtual ExitStatus damaged_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) = 0;
  /// An input's end, read whole or, for `error`, broken off; `json_file` is its file's name as
  /// a JSON string, or empty to escape anew.
  virtual void input_end(OutputBuffer& /*out*/, const InputName& /*name*/, std::string_view /*json_file*/,
                         const DumpCounts& /*counts*/, std::string_view /*error*/) {}
  /// An input without counts of its own, for `reason`.
  virtual void input_failed(OutputBuffer& /*out*/, const InputName& /*name*/, std::string_view /*reason*/,
                            InputFailure /*failure*/) {}
  /// The run's end.
  virtual void finish(OutputBuffer& /*out*/, const RunEnd& /*end*/) {}

 protected:
  Printer() = default;
  Printer(const Printer&) = default;
  Printer& operator=(const Printer&) = default;
  ~Printer() = default;
};

#endif  // AGENT_REPORT_PRINTER_H_
