#ifndef AGENT_REPORT_READING_PROCESS_H_
#define AGENT_REPORT_READING_PROCESS_H_

#include <locale.h>
#include <sys/types.h>

#include <optional>

#include "byte_source.h"
#include "event_pipe.h"
#include "packed_input.h"
#include "packing.h"

/// A packed input read by a sandboxed child process, its events coming through a pipe. The
/// child decompresses and unpacks on one core while the tool decodes on another, and it is the
/// only process that runs the libraries on untrusted bytes: once started it can only read,
/// write its pipe, allocate within a bound, and exit; it dies with the tool; and a fault in it
/// costs that input only.
class ReadingProcess {
 public:
  ReadingProcess() = default;
  ~ReadingProcess() { stop(); }
  ReadingProcess(const ReadingProcess&) = delete;
  ReadingProcess& operator=(const ReadingProcess&) = delete;

  /// Starts reading `raw`, packed as `packing`, in the child, in the character set of
  /// `names` (a UTF-8 locale for member names, made once by the caller; none: the C locale's);
  /// 0, or the errno of a failed start.
  int start(ByteSource& raw, Packing packing, locale_t names = nullptr);

  /// Whether pass_event() would not wait.
  bool ready();

  /// Waits for the next event and hands it to `sink`. False once the input has ended (its
  /// kEnd handed on; if the child ended early, a kEnd that says so) or the sink stopped.
  bool pass_event(PackedSink& sink);

  /// Ends the child, if it has not ended, and waits for it.
  void stop();

 private:
  pid_t child_ = -1;
  int pipe_ = -1;
  std::optional<EventReader> events_;
};

#endif  // AGENT_REPORT_READING_PROCESS_H_
