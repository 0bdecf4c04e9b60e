#ifndef AGENT_REPORT_BYTE_SOURCE_H_
#define AGENT_REPORT_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

/// What one pull from a byte source gave: `size` bytes, or (size 0) the end, or an error.
struct Pulled {
  std::size_t size = 0;
  std::string_view error;  ///< why the stream broke off; empty when it did not
};

/// The last stretch of a stream's bytes that a check covers: a compressed stream's each cover
/// one of its streams, a zip member's CRC the member.
struct CheckedStretch {
  std::uint64_t count = 0;  ///< stretches begun so far; 0: no check covers the bytes
  std::uint64_t start = 0;  ///< where the last began: the bytes pulled before it
  /// Its data was found corrupt, by its check or before it: what was decoded from it may be
  /// made up (a stream merely cut short is not).
  bool failed = false;
};

/// A stream of bytes, pulled in pieces: a file, a decompressed stream, an archive member.
class ByteSource {
 public:
  /// Fills the start of `into` with the next bytes: at least one, unless the stream ended or
  /// broke off. After an end or an error, every pull says so again.
  virtual Pulled pull(std::span<char> into) = 0;

  /// Whether the next pull may wait for bytes that have not arrived yet (a slow pipe); false
  /// when it would return at once.
  virtual bool may_wait() { return false; }

  /// Moves to `offset` from the stream's start (SEEK_SET), its position (SEEK_CUR) or its end
  /// (SEEK_END), as lseek does, and returns the new position from the start; -1 when the
  /// stream cannot seek: only a regular file can.
  virtual std::int64_t seek(std::int64_t /*offset*/, int /*whence*/) { return -1; }

  /// The last stretch of the bytes pulled so far that a check covers; none for bytes no check
  /// covers (a file's).
  [[nodiscard]] virtual CheckedStretch checked_stretch() const { return {}; }

 protected:
  ByteSource() = default;
  ByteSource(const ByteSource&) = default;
  ByteSource& operator=(const ByteSource&) = default;
  ~ByteSource() = default;
};

/// A file descriptor read to its end: through interruptions, and waiting on a non-blocking
/// descriptor as a blocking read would.
class FileSource final : public ByteSource {
 public:
  /// `waits`: the descriptor is a pipe, a terminal or a socket, whose reads may wait.
  /// `read_before`: bytes of the stream already read from it by someone else, which a seek
  /// counts from.
  FileSource(int fd, bool waits, std::size_t read_before = 0);
  Pulled pull(std::span<char> into) override;
  bool may_wait() override;
  std::int64_t seek(std::int64_t offset, int whence) override;

 private:
  int fd_;
  bool waits_;
  std::int64_t start_ = -1;  // where the descriptor stood when the stream began; -1: no seeking
  bool ended_ = false;
  std::string_view error_;
};

/// Bytes held in memory.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : rest_(bytes) {}
  Pulled pull(std::span<char> into) override;

 private:
  std::string_view rest_;
};

/// The head of a stream, already read to tell how it is packed, given out again before the rest.
class HeadThenRest final : public ByteSource {
 public:
  HeadThenRest(std::string_view head, ByteSource& rest) : head_(head), rest_(rest) {}
  Pulled pull(std::span<char> into) override;
  bool may_wait() override { return head_.empty() && rest_.may_wait(); }
  /// The head stood at the start of `rest`: a seek moves `rest` alone.
  std::int64_t seek(std::int64_t offset, int whence) override;
  /// The head is the rest's first bytes, given again: the rest's stretches stand where they stood.
  [[nodiscard]] CheckedStretch checked_stretch() const override { return rest_.checked_stretch(); }

 private:
  std::string_view head_;
  ByteSource& rest_;
};

#endif  // AGENT_REPORT_BYTE_SOURCE_H_
