#include "event_pipe.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "output.h"

bool EventWriter::take(PackedEvent event, std::string_view bytes) {
  if (failed_) return false;
  const std::size_t size = std::min(bytes.size(), kLongestEventBytes);
  std::array<char, kHeaderSize> header;
  header[0] = static_cast<char>(event);
  for (std::size_t i = 0; i < 4; ++i) header[1 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  // The header and the bytes in one call, the bytes not copied: a short write goes on by parts.
  std::array<iovec, 2> parts = {iovec{header.data(), header.size()},
                                iovec{const_cast<char*>(bytes.data()), size}};
  std::size_t first = 0;
  while (first < parts.size()) {
    const ssize_t written = writev(fd_, &parts[first], static_cast<int>(parts.size() - first));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      failed_ = true;
      return false;
    }
    auto left = static_cast<std::size_t>(written);
    while (first < parts.size() && left >= parts[first].iov_len) left -= parts[first++].iov_len;
    if (first < parts.size()) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
  return true;
}

// The size its header gives the bytes of the event at begin_; the header must have come.
std::size_t EventReader::stated_size() const {
  std::size_t size = 0;
  for (std::size_t i = 4; i-- > 0;) size = size << 8 | static_cast<unsigned char>(buffer_[begin_ + 1 + i]);
  return size;
}

// The size of the whole event at begin_, header included, once it is all buffered; else 0.
std::size_t EventReader::buffered_event_size() const {
  if (end_ - begin_ < kHeaderSize) return 0;
  const std::size_t size = kHeaderSize + stated_size();
  return end_ - begin_ >= size ? size : 0;
}

bool EventReader::ready() const {
  if (stopped_ || buffered_event_size() != 0) return true;
  pollfd waiting{fd_, POLLIN, 0};
  return poll(&waiting, 1, 0) != 0;
}

EventReader::Next EventReader::next(PackedEvent& event, std::string_view& bytes) {
  if (stopped_) return Next::kEnded;
  std::size_t size = 0;
  while ((size = buffered_event_size()) == 0) {
    // A header is judged as soon as it has come: a size past the largest event would never
    // fit the buffer.
    if (end_ - begin_ >= kHeaderSize && stated_size() > kLongestEventBytes) break;
    // Room for the largest event after begin_: what is left moves to the front.
    if (buffer_.size() - begin_ < kHeaderSize + kLongestEventBytes) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    const ssize_t got = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      stopped_ = true;
      return Next::kEnded;
    }
    end_ += static_cast<std::size_t>(got);
  }
  const auto kind = static_cast<std::uint8_t>(buffer_[begin_]);
  if (size == 0 || kind > static_cast<std::uint8_t>(PackedEvent::kUnchecked)) {
    stopped_ = true;
    return Next::kMalformed;
  }
  event = static_cast<PackedEvent>(kind);
  bytes = {buffer_.data() + begin_ + kHeaderSize, size - kHeaderSize};
  begin_ += size;
  return Next::kEvent;
}

bool pass_next_event(EventReader& events, PackedSink& sink) {
  PackedEvent event = PackedEvent::kEnd;
  std::string_view bytes;
  const EventReader::Next next = events.next(event, bytes);
  if (next != EventReader::Next::kEvent) {
    sink.take(PackedEvent::kEnd, next == EventReader::Next::kEnded
                                     ? "the reading process ended early"
                                     : "the reading process sent a malformed event");
    return false;
  }
  return sink.take(event, bytes) && event != PackedEvent::kEnd;
}
