/*
 * Turns a run's lines into counts and worst values, writing nothing while lines arrive. Each
 * record line goes to its host or else to the current input's entry table; input_end writes that
 * table with the counts and empties it, and finish adds the hosts and then the totals.
 */
#include "summary_printer.h"

ExitStatus SummaryPrinter::record_line(OutputBuffer& /*out*/, const LineRecord& found,
                                       const LineLocator* locator) {
  if (!take_named_host(hosts_, found, locator))
    entries_.add(found, LineAt{0, locator != nullptr ? locator->line_number : 1});
  return kExitSuccess;  // counted by the run
}

ExitStatus SummaryPrinter::damaged_line(OutputBuffer& /*out*/, const LineRecord& found,
                                        const LineLocator* locator) {
  // A damaged line is never added to entries_, so whether a host took it does not matter here.
  take_named_host(hosts_, found, locator);
  return found.extracted.outcome == Extraction::kTooLong ? kExitTooLong : kExitTooShort;
}

void SummaryPrinter::input_end(OutputBuffer& out, const EndedInput& input, std::string_view json_file,
                               const DumpCounts& counts, std::string_view error) {
  append_input_summary(out, format_, charset_, input.name, json_file, counts, error, &entries_, filtered_);
  // The table holds one input at a time; left filled, it would carry these entries into the next
  // input's row.
  entries_.clear();
}

void SummaryPrinter::input_failed(OutputBuffer& out, const EndedInput& input, std::string_view reason,
                                  InputFailure failure) {
  // In text an unread input is told by its diagnostic alone: a summary line is a line of counts.
  if (failure == InputFailure::kBundle || format_ == SummaryFormat::kJson) {
    append_failure_summary(out, format_, charset_, input.name, reason);
  }
}

void SummaryPrinter::finish(OutputBuffer& out, const RunEnd& end) {
  if (hosts_ != nullptr) hosts_->append(out, format_, charset_, filtered_);
  // With a single finished input, its own row already stands for the run.
  if (end.totals != nullptr && end.inputs_finished > 1)
    append_total_summary(out, format_, *end.totals, filtered_);
}
