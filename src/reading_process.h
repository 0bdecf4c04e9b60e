#ifndef AGENT_REPORT_READING_PROCESS_H_
#define AGENT_REPORT_READING_PROCESS_H_

#include <sys/types.h>

#include <array>
#include <optional>
#include <string_view>

#include "event_pipe.h"
#include "packed_input.h"
#include "packing.h"

/// Room for a reader's path: a tool's path (at most PATH_MAX) and the way to the reader from it.
using ReaderPath = std::array<char, 4096 + 64>;

/// Where agent-report-reader is, NUL-terminated in `path`: beside `tool` (the build tree), else
/// where an install puts it relative to the tool's directory. `tool` is the tool's own path
/// (/proc/self/exe read). False if neither is there.
bool find_reader(std::string_view tool, ReaderPath& path);

/// A packed input read by a reader, a fresh process of its own (see reading_sandbox.h), its
/// events coming through a pipe. The reader decompresses and unpacks on one core while the tool
/// decodes on another, and it is the only process that runs the libraries on untrusted bytes.
/// It holds nothing but its input and its pipe, is fenced in, dies with the tool, and a fault
/// in it costs that input only. Safe to start from any thread: nothing runs between the start
/// and the reader's own image but the system's.
class ReadingProcess {
 public:
  ReadingProcess() = default;
  ~ReadingProcess() { stop(); }
  ReadingProcess(const ReadingProcess&) = delete;
  ReadingProcess& operator=(const ReadingProcess&) = delete;

  /// Starts `reader` (a path) reading `input`, a descriptor that stands just after its `head`,
  /// packed as `packing`; 0, or the errno of a failed start.
  int start(const char* reader, int input, std::string_view head, Packing packing);

  /// Whether pass_event() would not wait.
  bool ready();

  /// Waits for the next event and hands it to `sink`. False once the input has ended (its
  /// kEnd handed on; if the reader ended early or broke the pipe's format, a kEnd that says
  /// so) or the sink stopped.
  bool pass_event(PackedSink& sink);

  /// Ends the reader, if it has not ended, and waits for it.
  void stop();

 private:
  pid_t child_ = -1;
  int pipe_ = -1;
  std::optional<EventReader> events_;
};

#endif  // AGENT_REPORT_READING_PROCESS_H_
