/*
 * Gives out bytes from a descriptor, from memory, or from a head already read followed by its
 * source. A descriptor's end and error are remembered, so later pulls repeat them without reading;
 * a successful seek clears the end but nothing clears an error. Positions are counted from where
 * the stream began, not from the file's start.
 */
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
  // An empty view or span may hold a null pointer, which memcpy must not get even for no bytes.
  if (size != 0) std::memcpy(into.data(), text.data(), size);
  text.remove_prefix(size);
  return size;
}

}  // namespace

FileSource::FileSource(int fd, bool waits, std::size_t read_before) : fd_(fd), waits_(waits) {
  if (waits_) return;
  const off_t at = lseek(fd_, 0, SEEK_CUR);
  // With the descriptor at 4096 and 4096 bytes read before, the stream starts at 0. A failed lseek
  // leaves start_ at -1, which refuses every seek.
  if (at >= 0 && static_cast<std::uint64_t>(at) >= read_before) start_ = at - static_cast<off_t>(read_before);
}

std::int64_t FileSource::seek(std::int64_t offset, int whence) {
  if (start_ < 0 || !error_.empty()) return -1;
  const off_t at = lseek(fd_, whence == SEEK_SET ? start_ + offset : offset, whence);
  if (at < start_) return -1;
  ended_ = false;
  return at - start_;
}

Pulled FileSource::pull(std::span<char> into) {
  // A read into no room returns 0 and would pass for the end.
  if (into.empty()) return {};
  while (error_.empty() && !ended_) {
    const ssize_t got = read(fd_, into.data(), into.size());
    ended_ = got == 0;
    if (got >= 0) return {static_cast<std::size_t>(got), {}};
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Sleeps until the descriptor is ready, then the outer loop reads again.
      pollfd waiting{fd_, POLLIN, 0};
      while (poll(&waiting, 1, -1) < 0 && errno == EINTR) {
      }
    } else if (errno != EINTR) {
      error_ = std::strerror(errno);
    }
  }
  return {0, error_};
}

bool FileSource::may_wait() {
  if (!waits_ || ended_ || !error_.empty()) return false;
  pollfd waiting{fd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&waiting, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready == 0;  // an error here is left for the read to report
}

Pulled MemorySource::pull(std::span<char> into) {
  return {take(rest_, into), {}};
}

std::int64_t HeadThenRest::seek(std::int64_t offset, int whence) {
  // Where the stream stands is the rest's position, less the head not yet given out.
  if (whence == SEEK_CUR) offset -= static_cast<std::int64_t>(head_.size());
  const std::int64_t at = rest_.seek(offset, whence);
  // Dropped only once the seek succeeded, so a refused one loses no bytes.
  if (at >= 0) head_ = {};
  return at;
}

Pulled HeadThenRest::pull(std::span<char> into) {
  if (!head_.empty()) return {take(head_, into), {}};
  return rest_.pull(into);
}
