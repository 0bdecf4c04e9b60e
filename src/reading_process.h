#ifndef AGENT_REPORT_READING_PROCESS_H_
#define AGENT_REPORT_READING_PROCESS_H_

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_source.h"
#include "packed_input.h"

/// A packed input read by a child process, so that decompressing and decoding each take a
/// core, as a `zcat | agent-report` pipeline does; the events come through a pipe. A process,
/// not a thread: a static binary that links threads pays for them at every start, one-line runs
/// included.
class ReadingProcess {
 public:
  /// One event of read_packed_input, or the end of the input.
  struct Event {
    bool ended = false;
    PackedEvent kind = PackedEvent::kData;
    std::string_view bytes;  ///< valid until the next call of next()
  };

  /// The most bytes an event holds: a member's path is cut there.
  static constexpr std::size_t kEventSize = std::size_t{1} << 16;

  ReadingProcess() = default;
  ~ReadingProcess() { stop(); }
  ReadingProcess(const ReadingProcess&) = delete;
  ReadingProcess& operator=(const ReadingProcess&) = delete;

  /// Starts reading `raw` in a child process; 0, or the errno of a start that failed.
  int start(ByteSource raw);

  /// Whether next() would return at once.
  bool ready();

  /// The next event, once it is there; the one before is given back.
  Event next();

  /// Ends the child, if it has not ended, and waits for it.
  void stop();

 private:
  // An event through the pipe: its kind, its size (4 bytes, little-endian), its bytes.
  static constexpr std::size_t kHeaderSize = 8;
  static constexpr std::uint8_t kEndMark = 0xFF;

  bool buffered_event(std::size_t& size) const;
  Event failed(std::string_view why);

  pid_t child_ = -1;
  int pipe_ = -1;
  std::size_t begin_ = 0;       // the event given out last, or the next
  std::size_t end_ = 0;         // of the bytes read from the pipe
  std::size_t given_size_ = 0;  // of the event given out last, header included; 0 if none
  bool ended_ = false;
  std::array<char, 2 * (kHeaderSize + kEventSize)> buffer_;
};

#endif  // AGENT_REPORT_READING_PROCESS_H_
