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
  /// Records placed on the clock by their prefixes' times (JSON gives the times, a page draws
  /// failures and trends by them); text shows a prefix as it stands.
  bool clock = false;
};

/// An input as the run ends it: its name, and its place in the run's order (as LineLocator's).
struct EndedInput {
  const InputName& name;
  std::uint64_t order = 0;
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
  virtual void input_end(OutputBuffer& /*out*/, const EndedInput& /*input*/, std::string_view /*json_file*/,
                         const DumpCounts& /*counts*/, std::string_view /*error*/) {}
  /// An input without counts of its own, for `reason`.
  virtual void input_failed(OutputBuffer& /*out*/, const EndedInput& /*input*/, std::string_view /*reason*/,
                            InputFailure /*failure*/) {}
  /// The run's end.
  virtual void finish(OutputBuffer& /*out*/, const RunEnd& /*end*/) {}

  // Inputs decoded on worker threads go through printers of their own, made from the same
  // choice; the run's printer then starts and finishes the run, and takes in what they gathered.

  /// Where the workers' output goes, input by input in the run's order: `run_output`, unless
  /// this printer keeps the inputs' output aside to write after what it learns at the end.
  virtual OutputSink& inputs_output(OutputSink& run_output) { return run_output; }
  /// Adds what `worker` (a printer made from this one's choice, done with its inputs) gathered
  /// across them; any split of the inputs over workers adds up to what one printer gathers.
  virtual void merge(Printer& /*worker*/) {}

 protected:
  Printer() = default;
  Printer(const Printer&) = default;
  Printer& operator=(const Printer&) = default;
  ~Printer() = default;
};

#endif  // AGENT_REPORT_PRINTER_H_
