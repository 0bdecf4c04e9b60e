#include "reading_process.h"

#include <fcntl.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "fork_safety.h"

namespace {

// Room through the pipe for about as much as a decoder gets behind by.
constexpr int kPipeSize = 1 << 20;

// The sanitizers reserve terabytes of address space and make system calls of their own: under
// them the child is neither bounded nor filtered.
#if defined(__SANITIZE_ADDRESS__) || defined(AGENT_REPORT_SANITIZED)
constexpr bool kSandboxed = false;
#else
constexpr bool kSandboxed = true;
#endif

// Whatever a hostile input asks of the libraries (a dictionary, a window, a zip member's
// method), the child's memory stays bounded: past this much beyond what it starts with, an
// allocation fails and the input is reported as out of memory. Room for the largest window allowed (128 MiB)
// in a compressed bundle's compressed member, and the rest.
constexpr rlim_t kAddressSpace = rlim_t{768} << 20;

// The address space the child starts with, a copy of its parent's (other threads' stacks and
// output buffers included, which it never touches): the bound comes on top of it. 0 if unknown.
rlim_t address_space_at_start() {
  const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[64];
  const ssize_t size = read(fd, text, sizeof text);
  close(fd);
  rlim_t pages = 0;
  for (ssize_t at = 0; at < size && text[at] >= '0' && text[at] <= '9'; ++at) {
    pages = pages * 10 + static_cast<rlim_t>(text[at] - '0');
  }
  return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// The system calls the child may make once it reads: reading, writing its pipe, waiting on a
// non-blocking input, memory, and ending. Any other fails with EPERM.
bool filter_system_calls(int pipe) {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (filter == nullptr) return false;
  const scmp_arg_cmp to_the_pipe{0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(pipe), 0};
  bool built = seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, SCMP_SYS(write), 1, &to_the_pipe) == 0;
  for (const int call :
       {SCMP_SYS(read), SCMP_SYS(lseek), SCMP_SYS(poll), SCMP_SYS(ppoll), SCMP_SYS(mmap), SCMP_SYS(munmap),
        SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(madvise), SCMP_SYS(mprotect), SCMP_SYS(rt_sigreturn),
        SCMP_SYS(rt_sigprocmask), SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(tgkill), SCMP_SYS(exit),
        SCMP_SYS(exit_group)}) {
    built = built && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
  }
  const bool loaded = built && seccomp_load(filter) == 0;
  seccomp_release(filter);
  return loaded;
}

// The child's life: bounded, tied to the tool, filtered, then reading.
[[noreturn]] void read_in_child(ByteSource& raw, Packing packing, locale_t names, int pipe, pid_t parent) {
  // Killed when the tool ends, however it ends; it may have ended already.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
  // Member names in UTF-8: without it, a name that is not ASCII comes out of libarchive empty.
  // The locale was loaded by the parent, once for all its inputs.
  if (names != nullptr) uselocale(names);
  EventWriter events(pipe);
  if (kSandboxed) {
    const rlim_t space = address_space_at_start() + kAddressSpace;
    const rlimit bound{space, space};
    if (setrlimit(RLIMIT_AS, &bound) != 0 || !filter_system_calls(pipe)) {
      events.take(PackedEvent::kEnd, "the reading process could not be sandboxed");
      _exit(1);
    }
  }
  read_packed_input(raw, packing, events);
  _exit(0);
}

}  // namespace

int ReadingProcess::start(ByteSource& raw, Packing packing, locale_t names) {
  int ends[2];
  pid_t child = -1;
  {
    const ForkSection fork_section;
    if (pipe2(ends, O_CLOEXEC) != 0) return errno;
    fcntl(ends[1], F_SETPIPE_SZ, kPipeSize);  // a smaller pipe only costs more switches
    const pid_t parent = getpid();
    child = fork();
    if (child < 0) {
      const int error = errno;
      close(ends[0]);
      close(ends[1]);
      return error;
    }
    if (child == 0) {
      close(ends[0]);
      read_in_child(raw, packing, names, ends[1], parent);
    }
    close(ends[1]);
  }
  child_ = child;
  pipe_ = ends[0];
  events_.emplace(pipe_);
  return 0;
}

bool ReadingProcess::ready() {
  return !events_ || events_->ready();
}

bool ReadingProcess::pass_event(PackedSink& sink) {
  if (!events_) return false;
  PackedEvent event = PackedEvent::kEnd;
  std::string_view bytes;
  if (!events_->next(event, bytes)) {
    stop();
    sink.take(PackedEvent::kEnd, "the reading process ended early");
    return false;
  }
  const bool go_on = sink.take(event, bytes) && event != PackedEvent::kEnd;
  if (!go_on) stop();
  return go_on;
}

void ReadingProcess::stop() {
  events_.reset();
  if (child_ < 0) return;
  // Ended or not, the child has nothing more to say: a read it waits in ends with it.
  kill(child_, SIGKILL);
  close(pipe_);
  while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
  pipe_ = -1;
}
