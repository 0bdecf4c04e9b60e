#include "byte_source.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Gives out the first bytes of `text` and drops them from it.
std::size_t take(std::string_view& text, std::span<char> into) {
  const std::size_t size = std::min(text.size(), into.size());
  if (size != 0) std::memcpy(into.data(), text.data(), size);
  text.remove_prefix(size);
  return size;
}

Pulled pull_file(void* context, std::span<char> into) {
  FileSource& file = *static_cast<FileSource*>(context);
  if (!file.already_read.empty()) return {take(file.already_read, into), {}};
  while (true) {
    const ssize_t got = read(file.fd, into.data(), into.size());
    if (got >= 0) return {static_cast<std::size_t>(got), {}};
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking descriptor from the caller: wait as a blocking read would.
      pollfd waiting{file.fd, POLLIN, 0};
      while (poll(&waiting, 1, -1) < 0 && errno == EINTR) {
      }
    } else if (errno != EINTR) {
      return {0, std::strerror(errno)};
    }
  }
}

Pulled pull_memory(void* context, std::span<char> into) {
  return {take(static_cast<MemorySource*>(context)->rest, into), {}};
}

}  // namespace

ByteSource file_source(FileSource& file) {
  return {pull_file, &file};
}

ByteSource memory_source(MemorySource& memory) {
  return {pull_memory, &memory};
}
