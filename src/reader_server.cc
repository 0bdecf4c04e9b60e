#include "reader_server.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

#include "event_pipe.h"
#include "reading_sandbox.h"

namespace {

// What the tool is told when a library ends a reader with exit(): a reader itself ends only by
// _exit, so this runs for nothing else. libarchive does so with status 1 when it runs out of
// memory (its other fatal errors, fewer, are faults of its own); the message holds no more than
// the status can tell. Built without allocating: memory may be what ran out.
void tell_library_exit(int status, void* /*unused*/) {
  std::array<char, 96> said{};
  constexpr std::string_view kArchive = "the archive library gave up (status 1), most likely out of memory";
  constexpr std::string_view kOther = "a library ended the reading process with status ";
  std::string_view message = kArchive;
  if (status != 1) {
    std::size_t size = kOther.copy(said.data(), kOther.size());
    std::array<char, 12> digits{};
    std::size_t count = 0;
    auto left = static_cast<unsigned>(status) & 0xFFU;  // as the tool would see it
    do {
      digits[count++] = static_cast<char>('0' + left % 10);
      left /= 10;
    } while (left != 0);
    while (count > 0) said[size++] = digits[--count];
    message = {said.data(), size};
  }
  EventWriter(kReaderPipe).take(PackedEvent::kEnd, message);
}

// A request and the two descriptors that come with it.
struct Received {
  std::string_view message;
  int input = -1;
  int pipe = -1;
};

// The next request; false once the socket has ended. A message without its two descriptors
// is passed over, its descriptors closed.
bool receive(ReaderRequestMessage& room, Received& received) {
  while (true) {
    ReaderRequestFrame frame(room, room.size());
    msghdr& message = frame.message;
    const ssize_t size = recvmsg(kServerSocket, &message, MSG_CMSG_CLOEXEC);
    if (size < 0 && errno == EINTR) continue;
    if (size <= 0) return false;
    int fds[2] = {-1, -1};
    std::size_t count = 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
      const std::size_t here = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < here; ++i) {
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
        if (count < 2) {
          fds[count] = fd;
        } else {
          close(fd);
        }
        ++count;
      }
    }
    if (count == 2 && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0) {
      received = {{room.data(), static_cast<std::size_t>(size)}, fds[0], fds[1]};
      return true;
    }
    for (const int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
}

// The reader's life, in the fork: only its input and its pipe, tied to the server, then `read`.
[[noreturn]] void be_reader(const Received& received, pid_t server, const ReadingFence& fence,
                            ReadRequested read) {
  // The received descriptors are numbered past the socket, so placing the input at the
  // socket's number and the pipe after it overwrites neither before it is placed.
  if (dup2(received.input, kReaderInput) != kReaderInput || dup2(received.pipe, kReaderPipe) != kReaderPipe ||
      close_range(kReaderPipe + 1, UINT_MAX, 0) != 0)
    _exit(1);
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != server || signal(SIGCHLD, SIG_DFL) == SIG_ERR)
    _exit(1);
  if (on_exit(tell_library_exit, nullptr) != 0) _exit(1);
  const std::optional<ReaderRequest> request = read_reader_request(received.message);
  _exit(request ? read(*request, fence) : 2);
}

}  // namespace

int serve_readers(ReadRequested read) {
  // Readers are not waited for: the tool learns how each ended from its pipe.
  if (signal(SIGCHLD, SIG_IGN) == SIG_ERR) return 1;
  const pid_t server = getpid();
  // A reader whose fence could not be built says so, and reads nothing.
  ReadingFence fence;
  build_reading_fence(fence);
  ReaderRequestMessage room;
  Received received;
  while (receive(room, received)) {
    if (fork() == 0) be_reader(received, server, fence, read);
    // A reader that could not be forked: its pipe ends here, which the tool reports.
    close(received.input);
    close(received.pipe);
  }
  return 0;
}
