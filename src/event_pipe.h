#ifndef AGENT_REPORT_EVENT_PIPE_H_
#define AGENT_REPORT_EVENT_PIPE_H_

#include <array>
#include <cstddef>
#include <string_view>

#include "packed_input.h"

// The events of reading a packed input, through a pipe from the process that reads it to the
// one that decodes: each event is its kind (one byte), the size of its bytes (four bytes,
// little-endian), then its bytes.

/// The most bytes an event holds: a data event's are at most one pull's; a longer member path
/// or reason is cut there.
inline constexpr std::size_t kLongestEventBytes = std::size_t{1} << 18;

/// Writes each event whole to a pipe.
class EventWriter final : public PackedSink {
 public:
  explicit EventWriter(int fd) : fd_(fd) {}
  /// False once the pipe failed: nobody reads it any more.
  bool take(PackedEvent event, std::string_view bytes) override;

 private:
  static constexpr std::size_t kHeaderSize = 5;
  int fd_;
  bool failed_ = false;
};

/// Reads events from a pipe.
class EventReader {
 public:
  explicit EventReader(int fd) : fd_(fd) {}

  /// Whether next() would return at once.
  [[nodiscard]] bool ready() const;

  /// How next() came out.
  enum class Next {
    kEvent,      ///< an event was read
    kEnded,      ///< the pipe ended, or broke, before a whole event
    kMalformed,  ///< the bytes are no event: an unknown kind, or more bytes than an event holds
  };

  /// Waits for the next event. The event's bytes stay valid until the next call; after kEnded
  /// or kMalformed, nothing more is read.
  Next next(PackedEvent& event, std::string_view& bytes);

 private:
  static constexpr std::size_t kHeaderSize = 5;
  [[nodiscard]] std::size_t stated_size() const;
  [[nodiscard]] std::size_t buffered_event_size() const;

  int fd_;
  bool stopped_ = false;
  std::size_t begin_ = 0;  // of the next event in the buffer
  std::size_t end_ = 0;    // of the bytes read
  std::array<char, 2 * (kHeaderSize + kLongestEventBytes)> buffer_;
};

/// Reads the next event from `events` and hands it to `sink`; when the pipe ended or broke
/// before a whole event, or its bytes are no event, a kEnd that says so. False once the input
/// has ended (its kEnd handed on) or the sink stopped.
bool pass_next_event(EventReader& events, PackedSink& sink);

#endif  // AGENT_REPORT_EVENT_PIPE_H_
