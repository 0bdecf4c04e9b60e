#include "reading_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "output.h"

namespace {

// Room through the pipe for about as much as a decoder gets behind by.
constexpr int kPipeSize = 1 << 20;

// The child's end: each event written whole, with its header.
struct EventWriter {
  int fd;
  bool failed;  // the parent is gone: nothing more is read
  std::array<char, 8 + ReadingProcess::kEventSize> event;
};

// The child's only writer, out of its stack, which is the parent's and stays small.
EventWriter child_writer;

std::span<char> writer_room(void* context) {
  auto& writer = *static_cast<EventWriter*>(context);
  if (writer.failed) return {};
  return std::span(writer.event).subspan(8);
}

void write_event(EventWriter& writer, std::uint8_t kind, std::size_t size) {
  writer.event[0] = static_cast<char>(kind);
  for (std::size_t i = 0; i < 4; ++i) writer.event[4 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  if (!write_all(writer.fd, {writer.event.data(), 8 + size})) writer.failed = true;
}

void writer_send(void* context, PackedEvent kind, std::size_t size) {
  write_event(*static_cast<EventWriter*>(context), static_cast<std::uint8_t>(kind), size);
}

// Whatever a hostile input asks of the libraries, the child's memory stays bounded: past this,
// an allocation fails and the input is reported damaged. Room for the largest window allowed
// (128 MiB), one inside a compressed bundle's member, and the rest. The sanitizers reserve
// terabytes of address space and are left unbounded.
void bound_memory() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(AGENT_REPORT_SANITIZED)
  constexpr rlim_t kAddressSpace = rlim_t{768} << 20;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 &&
      (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > kAddressSpace)) {
    limit.rlim_cur = kAddressSpace;
    setrlimit(RLIMIT_AS, &limit);
  }
#endif
}

}  // namespace

int ReadingProcess::start(ByteSource raw) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return errno;
  fcntl(ends[1], F_SETPIPE_SZ, kPipeSize);  // a smaller pipe only costs more switches
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(ends[0]);
    close(ends[1]);
    return error;
  }
  if (child == 0) {
    close(ends[0]);
    bound_memory();
    EventWriter& writer = child_writer;
    writer.fd = ends[1];
    writer.failed = false;
    read_packed_input(raw, {writer_room, writer_send, &writer});
    if (!writer.failed) write_event(writer, kEndMark, 0);
    _exit(writer.failed ? 1 : 0);
  }
  close(ends[1]);
  child_ = child;
  pipe_ = ends[0];
  return 0;
}

// Whether the buffer holds a whole event at begin_, and its size with the header.
bool ReadingProcess::buffered_event(std::size_t& size) const {
  if (end_ - begin_ < kHeaderSize) return false;
  std::size_t bytes = 0;
  for (std::size_t i = 4; i-- > 0;) bytes = bytes << 8 | static_cast<unsigned char>(buffer_[begin_ + 4 + i]);
  size = kHeaderSize + bytes;
  return end_ - begin_ >= size;
}

bool ReadingProcess::ready() {
  std::size_t size = 0;
  if (ended_ || buffered_event(size)) return true;
  pollfd waiting{pipe_, POLLIN, 0};
  return poll(&waiting, 1, 0) != 0;
}

ReadingProcess::Event ReadingProcess::failed(std::string_view why) {
  ended_ = true;
  stop();
  // The error ends the input; the end follows.
  return {false, PackedEvent::kError, why};
}

ReadingProcess::Event ReadingProcess::next() {
  if (ended_) return {true, PackedEvent::kData, {}};
  begin_ += given_size_;
  given_size_ = 0;
  std::size_t size = 0;
  while (!buffered_event(size)) {
    // Room for a whole event after begin_: what is left moves to the front.
    if (buffer_.size() - begin_ < kHeaderSize + kEventSize) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    const ssize_t got = read(pipe_, buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return failed("the reading process ended early");
    end_ += static_cast<std::size_t>(got);
  }
  const auto kind = static_cast<std::uint8_t>(buffer_[begin_]);
  if (kind == kEndMark) {
    ended_ = true;
    stop();
    return {true, PackedEvent::kData, {}};
  }
  given_size_ = size;
  return {false, static_cast<PackedEvent>(kind), {buffer_.data() + begin_ + kHeaderSize, size - kHeaderSize}};
}

void ReadingProcess::stop() {
  if (child_ < 0) return;
  // Ended or not, the child has nothing more to say: a read it waits in ends with it.
  kill(child_, SIGKILL);
  close(pipe_);
  while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
  pipe_ = -1;
}
