#ifndef AGENT_REPORT_BYTE_SOURCE_H_
#define AGENT_REPORT_BYTE_SOURCE_H_

#include <cstddef>
#include <span>
#include <string_view>

/// What one pull from a byte source gave: `size` bytes, or (size 0) the end, or an error.
struct Pulled {
  std::size_t size = 0;
  std::string_view error;  ///< why the stream broke off; empty when it did not
};

/// A stream of bytes, pulled in pieces: a file, a decompressed stream, an archive member.
struct ByteSource {
  Pulled (*pull)(void* context, std::span<char> into);
  void* context;

  /// Fills the start of `into` with the next bytes (at least one, unless the stream ended or broke).
  Pulled operator()(std::span<char> into) const { return pull(context, into); }
};

/// A file descriptor read to its end, after bytes already read from it.
struct FileSource {
  int fd;
  std::string_view already_read;  ///< given out first
};

/// Pulls from a FileSource: through interruptions, and waiting on a non-blocking descriptor.
ByteSource file_source(FileSource& file);

/// Bytes held in memory.
struct MemorySource {
  std::string_view rest;
};

/// Pulls from a MemorySource.
ByteSource memory_source(MemorySource& memory);

#endif  // AGENT_REPORT_BYTE_SOURCE_H_
