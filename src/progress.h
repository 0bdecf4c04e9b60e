#ifndef AGENT_REPORT_PROGRESS_H_
#define AGENT_REPORT_PROGRESS_H_

#include <cstddef>
#include <cstdint>
#include <limits>

#include "input_name.h"
#include "output_buffer.h"

// The progress line of a long whole-dump run, on standard error when that is a terminal:
// "3/17 inputs, 1.2 GiB read, 409.6 MiB/s, logs/app.log.3.gz", redrawn in place. Time is an
// argument everywhere, so that nothing here reads a clock but monotonic_ns().

/// How far a run has come.
struct ProgressCounts {
  std::uint64_t inputs_done = 0;
  std::uint64_t inputs_known = 0;  ///< the inputs found so far, done or not
  std::uint64_t bytes_read = 0;    ///< decoded text bytes, over all inputs
  /// No more inputs are to be found; false while a walk may still add some ("9/10+ inputs").
  bool inputs_all_known = true;
};

/// A run's progress line and when it may be drawn next. The default one is disabled: it never
/// writes.
struct ProgressLine {
  int fd = -1;
  std::size_t columns = 0;  ///< the terminal's width; 0: unknown
  std::uint64_t started_ns = 0;
  /// The earliest time of the next drawing: the only thing an update looks at while not due.
  std::uint64_t due_ns = std::numeric_limits<std::uint64_t>::max();
  bool shown = false;                 ///< the line is on the screen
  Charset charset = Charset::kOther;  ///< of the terminal: how names are escaped
};

/// Whether a run draws a progress line: standard error (`stderr_fd`) is a terminal, and the
/// user did not turn it off.
bool progress_wanted(int stderr_fd, bool no_progress_option);

/// The width of the terminal on `fd` in columns; 0 when it is not a terminal or does not say.
std::size_t terminal_columns(int fd);

/// CLOCK_MONOTONIC in nanoseconds.
std::uint64_t monotonic_ns();

/// The progress line of a run started at `now_ns`, drawn on `fd` `columns` wide for a terminal
/// of `charset`; when not `enabled`, one that never writes.
ProgressLine start_progress(int fd, bool enabled, std::size_t columns, Charset charset, std::uint64_t now_ns);

/// Appends the line's text, "DONE/KNOWN inputs, SIZE read, SIZE/s, NAME" ("KNOWN+" while not
/// all are known), the name being the input read now (`current`, null for none), escaped as text
/// shows names for a terminal of `charset`. The text stays narrower than `columns` (0: 80): the
/// name is shortened from the left, down to a short end, then left out; then the size read;
/// then the word "inputs"; then the rate. Every piece shown but the name is whole.
void append_progress_text(OutputBuffer& out, const ProgressCounts& counts, std::uint64_t elapsed_ns,
                          const InputName* current, std::size_t columns, Charset charset);

/// Draws the line if due at `now_ns`: the run has lasted more than a second, and 250 ms have
/// passed since the last drawing. Not due, it costs one comparison and no system call.
void update_progress(ProgressLine& line, const ProgressCounts& counts, const InputName* current,
                     std::uint64_t now_ns);

/// Erases the line if it is on the screen, so that other text on standard error, or the end of
/// the run, leaves no trace of it.
void erase_progress(ProgressLine& line);

#endif  // AGENT_REPORT_PROGRESS_H_
