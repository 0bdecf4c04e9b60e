#include "reader_server.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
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
  const pid_t server = getpid();
  // A reader whose fence could not be built says so, and reads nothing.
  ReadingFence fence;
  build_reading_fence(fence);
  ReaderRequestMessage room;
  Received received;
  // The tool learns how each reader ended from its pipe; the server reaps them, before each
  // fork, so that it knows how many live: where the process limit refuses another reader, it
  // waits for one of them, or another process of the user, to end, and tries again. Not for
  // ever: the readers alive may wait in turn for the input this one is for (the oldest, its
  // output first), so past a while (10 s, or 1 s with no reader of its own to wait for) the
  // input fails instead, with the reason.
  constexpr int kForkTries = 1000;
  constexpr int kForkTriesAlone = 100;
  constexpr timespec kForkPause{0, 10'000'000};
  std::size_t live = 0;
  while (receive(room, received)) {
    const auto reap = [&live] {
      while (live > 0 && waitpid(-1, nullptr, WNOHANG) > 0) --live;
    };
    reap();
    pid_t reader = fork();
    for (int tries = 1; reader < 0 && errno == EAGAIN && tries < (live > 0 ? kForkTries : kForkTriesAlone);
         ++tries) {
      nanosleep(&kForkPause, nullptr);
      reap();
      reader = fork();
    }
    if (reader == 0) be_reader(received, server, fence, read);
    if (reader > 0) {
      ++live;
    } else {
      std::array<char, 128> said{};
      constexpr std::string_view kCould = "could not start a reading process: ";
      const std::string_view why = std::strerror(errno);
      std::size_t size = kCould.copy(said.data(), kCould.size());
      size += why.copy(said.data() + size, said.size() - size);
      EventWriter(received.pipe).take(PackedEvent::kEnd, {said.data(), size});
    }
    close(received.input);
    close(received.pipe);
  }
  // No reader is left a zombie: where nothing reaps what the server leaves (a container without
  // an init), one would count against the user's process limit for good. Those that end from
  // now on are not kept, and those that have ended are reaped.
  if (signal(SIGCHLD, SIG_IGN) == SIG_ERR) return 0;  // what is left, init reaps
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  return 0;
}
