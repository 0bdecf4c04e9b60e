#include "output_buffer.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>

void OutputBuffer::append_decimal(std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  append(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void OutputBuffer::append_beyond_room(std::string_view text) {
  if (sink_ == nullptr) {
    if (error_ == 0) error_ = EOVERFLOW;
    return;
  }
  flush();
  if (text.size() <= storage_.size()) {
    std::memcpy(storage_.data(), text.data(), text.size());
    size_ = text.size();
  } else if (error_ == 0 && !sink_->write(text)) {
    error_ = errno;  // longer than the whole buffer: straight to the sink
  }
}

void OutputBuffer::make_room(std::size_t count) {
  if (count > storage_.size()) std::abort();  // a reservation larger than any report: a bug
  if (sink_ == nullptr && error_ == 0) error_ = EOVERFLOW;
  flush();
  size_ = 0;  // without a sink the text is lost, and the error says so
}

void OutputBuffer::commit(const char* end) {
  // Writing past the reservation would have overwritten memory: stop before anything else can.
  if (end > reserved_end_ || end < storage_.data() + size_) std::abort();
  size_ = static_cast<std::size_t>(end - storage_.data());
}

bool OutputBuffer::write_through(std::string_view text) {
  if (!flush()) return false;
  if (sink_ == nullptr) {
    error_ = EOVERFLOW;
  } else if (!text.empty() && !sink_->write(text)) {
    error_ = errno;
  }
  return error_ == 0;
}

bool OutputBuffer::copy_through(int fd, std::uint64_t offset, std::uint64_t size) {
  if (!flush()) return false;
  if (sink_ == nullptr) {
    error_ = EOVERFLOW;
  } else if (size != 0 && !sink_->copy(fd, offset, size)) {
    error_ = errno;
  }
  return error_ == 0;
}

bool OutputBuffer::flush() {
  if (size_ != 0 && sink_ != nullptr && error_ == 0 && !sink_->write(view())) {
    error_ = errno;
  }
  if (sink_ != nullptr) size_ = 0;
  return error_ == 0;
}

bool OutputSink::copy(int fd, std::uint64_t offset, std::uint64_t size) {
  std::array<char, std::size_t{1} << 16> chunk;
  while (size > 0) {
    const ssize_t got =
        pread(fd, chunk.data(), size < chunk.size() ? size : chunk.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;  // the file is shorter than it was written
      return false;
    }
    if (!write({chunk.data(), static_cast<std::size_t>(got)})) return false;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::uint64_t>(got);
  }
  return true;
}
