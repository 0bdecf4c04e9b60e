#ifndef AGENT_REPORT_READING_THREAD_H_
#define AGENT_REPORT_READING_THREAD_H_

#include <pthread.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_source.h"
#include "packed_input.h"

/// A packed input read on a thread of its own, so that decompressing and decoding each take a
/// core, as a `zcat | agent-report` pipeline would; the two share a few fixed buffers.
class ReadingThread {
 public:
  /// One event of read_packed_input, or the end of the input.
  struct Event {
    bool ended = false;
    PackedEvent kind = PackedEvent::kData;
    std::string_view bytes;  ///< valid until the next call of next()
  };

  /// The most bytes an event holds: a member's path is cut there.
  static constexpr std::size_t kEventSize = std::size_t{1} << 16;

  ReadingThread() = default;
  ~ReadingThread();
  ReadingThread(const ReadingThread&) = delete;
  ReadingThread& operator=(const ReadingThread&) = delete;

  /// Starts reading `raw`; 0, or the errno of a thread that could not be started. A read of
  /// `file` (when given) that waits gives up when the reader is stopped.
  int start(ByteSource raw, FileSource* file = nullptr);

  /// Whether next() would return at once.
  bool ready();

  /// The next event, once it is there; the one before is given back.
  Event next();

  /// Asks the reader to stop and waits until it has.
  void stop();

 private:
  static constexpr std::size_t kSlots = 8;
  static constexpr std::size_t kSlotSize = kEventSize;
  struct Slot {
    PackedEvent kind;
    bool ended;
    std::size_t size;
    std::array<char, kSlotSize> bytes;
  };

  static void* run(void* self);
  static std::span<char> room(void* self);
  static void send(void* self, PackedEvent kind, std::size_t size);
  void publish(PackedEvent kind, std::size_t size, bool ended);

  ByteSource raw_{};
  pthread_t thread_{};
  bool started_ = false;
  int stop_fd_ = -1;  // an eventfd, written to stop a read that waits
  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
  // Counts of slots filled, taken and given back: each slot is filled, taken, given back in turn.
  std::uint64_t filled_ = 0;
  std::uint64_t taken_ = 0;
  std::uint64_t given_back_ = 0;
  bool stopping_ = false;
  std::array<Slot, kSlots> slots_;
};

#endif  // AGENT_REPORT_READING_THREAD_H_
