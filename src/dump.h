#ifndef AGENT_REPORT_DUMP_H_
#define AGENT_REPORT_DUMP_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "line_report.h"
#include "lines.h"
#include "packed_input.h"
#include "printer.h"
#include "record_filter.h"
#include "record_finder.h"
#include "report.h"
#include "summary.h"
#include "utf16_text.h"

// Whole-dump mode, in-process: every line of every input decoded as the one-line mode decodes
// it, and handed to the run's printer with its locator (FILE:N, FILE:MEMBER:N for a member of
// a bundle). Lines without a record name, and those that only mention one, with no "=" after
// it (log chatter), are passed over. The run over one line alone is run_line.

/// One input being read.
struct DumpInput {
  explicit DumpInput(std::string_view file) : name{file, {}, false} {}
  DumpInput(std::string_view file, std::string_view member) : name{file, member, true} {}
  DumpInput(const DumpInput&) = delete;
  DumpInput& operator=(const DumpInput&) = delete;

  InputName name;
  Utf16Text text;  ///< the bytes as UTF-8, whatever the mark at the start says they are
  LineSplitter lines;
  DumpCounts counts;
  std::uint64_t order = 0;  ///< its place in the run's order, taken at its first record line or its end
  bool ordered = false;
  /// The first line of the last stretch that a check covers (a compressed stream's, from the
  /// reader), and whether that check did not pass.
  std::uint64_t checked_from_line = 1;
  bool unchecked = false;
  // The name as each format writes it, worked out once for all its lines (a longer one is
  // written anew each time).
  bool names_kept = false;
  std::array<char, kLongestNameInPlace> shown_name_chars;
  OutputBuffer shown_name{shown_name_chars};
  std::array<char, kLongestJsonNameInPlace> json_name_chars;
  OutputBuffer json_name{json_name_chars};
};

/// Output is handed to the sink in pieces of about this size, and before a read that may wait.
inline constexpr std::size_t kDumpFlushAt = std::size_t{1} << 16;

/// A whole-dump run: the output not yet written, and what its exit status depends on.
struct DumpRun {
  DumpRun(Printer& run_printer, OutputSink& sink) : printer(run_printer), output(output_chars, &sink) {}
  DumpRun(const DumpRun&) = delete;
  DumpRun& operator=(const DumpRun&) = delete;

  Printer& printer;
  /// Room for a flush's worth and the largest report; once the sink fails, nothing more is decoded.
  std::array<char, kDumpFlushAt + kLineReportCapacity> output_chars;
  OutputBuffer output;
  RecordFinder finder;
  DumpCounts totals;
  std::uint64_t inputs_finished = 0;  ///< read to their end, or not
  bool found_record = false;
  bool input_failed = false;
  /// The place in the run's order that the next input takes (at its first record line, or at
  /// its end); a file's inputs take places after every earlier file's, before every later one's.
  std::uint64_t next_input = 0;
  bool tell_failures = true;  ///< name each input that fails on standard error, after the output before it
  Charset charset = Charset::kOther;  ///< of the terminal that text and diagnostics are for
  RecordFilter filter;                ///< the records shown (and counted as kept)
  /// For JSON and HTML: the moment a syslog time's year is judged from (see LineLocator).
  std::optional<std::int64_t> clock_reference;
  OutputSink* diagnostics = nullptr;  ///< where failures are told, each line whole; standard error when null
  std::atomic<std::uint64_t>* bytes_decoded = nullptr;  ///< counts every piece's bytes, for a progress line
};

/// At the start of a run: the printer's start.
void start_dump(DumpRun& run);

/// Decodes every line that ends in `piece`, the next bytes of `input`, and keeps what a line
/// that goes on needs.
void decode_dump_piece(DumpRun& run, DumpInput& input, std::string_view piece);

/// At the end of an input: decodes its last line if that has no line feed, and adds the
/// input's counts (and its summary).
void finish_dump_input(DumpRun& run, DumpInput& input);

/// When an input broke off, for `reason`: the line it cut is dropped; the lines before stay
/// decoded and counted, and the summary says why it broke off.
void fail_dump_input(DumpRun& run, DumpInput& input, std::string_view reason);

/// When a bundle's member was cut short by damage to the bundle: as fail_dump_input, but the
/// failure is the bundle's, reported by fail_unread_input.
void cut_dump_input(DumpRun& run, DumpInput& input);

/// When an input could not be opened or read at all, for `reason`: named on standard error,
/// and in a JSON summary by an object of its own.
void fail_unread_input(DumpRun& run, const InputName& name, std::string_view reason);

/// When a bundle was damaged as a whole, after its members' counts, for `reason`: named on
/// standard error, and in a summary (text and JSON) by a line of its own.
void fail_bundle(DumpRun& run, const InputName& name, std::string_view reason);

/// At the end of a run: the printer's end, and the status: 5 if an input failed, else 3 if a
/// record was too short, else 2 if one was too long, else 0.
ExitStatus finish_dump(DumpRun& run);

/// The run over one line alone: what `printer` prints for it, and the line's status.
ExitStatus run_line(Printer& printer, OutputBuffer& out, std::string_view line);

/// The run without an input line: "Argument required.", as JSON if `json`, within what the
/// printer starts and ends a run with; status 1.
ExitStatus run_without_line(Printer& printer, OutputBuffer& out, bool json);

/// The most bytes of a reader's reason for a failure that are shown, escaped.
inline constexpr std::size_t kLongestReason = 512;

/// Decodes the events of reading a packed input named `file`: its text, or each member of a
/// bundle as an input of its own. The events come from another process and are checked as
/// any input is: out of their order, they fail the input (what came before stays decoded).
class PackedInputDecoder final : public PackedSink {
 public:
  PackedInputDecoder(DumpRun& run, std::string_view file) : run_(run), file_(file) {}
  /// False once the output has failed, the input has ended, or its events broke their order.
  bool take(PackedEvent event, std::string_view bytes) override;

 private:
  enum class State { kFirst, kText, kMember, kBetweenMembers, kEnded };
  void end_open_input(std::string_view reason);
  bool break_off(std::string_view reason);
  /// The bundle's `reason` and, where its own stream failed its check, how many members came from it.
  std::string_view with_unchecked_members(std::string_view reason);

  DumpRun& run_;
  std::string_view file_;
  State state_ = State::kFirst;
  std::optional<DumpInput> input_;
  std::array<char, kLongestNameInPlace * 16> member_chars_;  // the open member's path
  std::array<char, kLongestReason + 96> reason_chars_;       // and the lines a failed check covers
  std::uint64_t members_ = 0;                                // the members begun
  bool bundle_unchecked_ = false;  // the bundle's own stream failed its check: its members came from it
};

#endif  // AGENT_REPORT_DUMP_H_
