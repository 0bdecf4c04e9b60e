#ifndef AGENT_REPORT_READING_PROCESS_H_
#define AGENT_REPORT_READING_PROCESS_H_

#include <pthread.h>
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

/// A run's agent-report-reader (see reader_server.h), started at the first packed input, from
/// whichever thread meets it. It ends when stopped, or when the tool ends and its socket closes
/// with it: nothing is left to do when the process exits, so that workers still reading after a
/// failure can use it until then.
class ReaderServer {
 public:
  /// `program`: the reader's path, kept; empty: packed input cannot be read.
  constexpr explicit ReaderServer(const char* program) : program_(program) {}
  ReaderServer(const ReaderServer&) = delete;
  ReaderServer& operator=(const ReaderServer&) = delete;

  /// Ends the server, and with it any reader still going, and waits for it.
  void stop();

  /// Has a reader read `input`, a descriptor that stands just after its `head`, packed as
  /// `packing`, writing its events to `pipe`; 0, or the errno of the failure.
  int read(int input, int pipe, std::string_view head, Packing packing);

 private:
  int start();

  const char* program_;
  pthread_mutex_t starting_ = PTHREAD_MUTEX_INITIALIZER;  // no exception machinery, unlike std::mutex
  bool started_ = false;                                  // running, or stopped for good
  int start_error_ = 0;                                   // of the last start, or EPIPE once stopped
  int socket_ = -1;
  pid_t server_ = -1;
};

/// A packed input read by a reader, a process of its own, its events coming through a pipe.
/// The reader decompresses and unpacks on one core while the tool decodes on another, and it
/// is the only process that runs the libraries on untrusted bytes: it holds nothing but its
/// input and its pipe, is fenced in, ends with the tool, and a fault in it costs that input only.
class ReadingProcess {
 public:
  ReadingProcess() = default;
  ~ReadingProcess() { stop(); }
  ReadingProcess(const ReadingProcess&) = delete;
  ReadingProcess& operator=(const ReadingProcess&) = delete;

  /// Has `server` read `input`, a descriptor that stands just after its `head`, packed as
  /// `packing`; 0, or the errno of a failed start.
  int start(ReaderServer& server, int input, std::string_view head, Packing packing);

  /// Whether pass_event() would not wait.
  bool ready();

  /// Waits for the next event and hands it to `sink`. False once the input has ended (its
  /// kEnd handed on; if the reader ended early or broke the pipe's format, a kEnd that says
  /// so) or the sink stopped.
  bool pass_event(PackedSink& sink);

  /// Stops taking events. A reader still going ends at its next write, or with the tool.
  void stop();

 private:
  int pipe_ = -1;
  std::optional<EventReader> events_;
};

#endif  // AGENT_REPORT_READING_PROCESS_H_
