#include "reading_sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(AGENT_REPORT_SANITIZED)
constexpr bool kSandboxed = false;
#else
constexpr bool kSandboxed = true;
#endif

// Whatever a hostile input asks of the libraries (a dictionary, a window, a zip member's
// method), memory stays bounded: past this much, an allocation fails and the input is reported
// as out of memory. Room for the largest window allowed (128 MiB) in a compressed bundle's
// compressed member, and the rest.
constexpr rlim_t kAddressSpace = rlim_t{768} << 20;

// The address space the process has already mapped (its libraries, its stack): the bound comes
// on top of it. 0 if unknown.
rlim_t address_space_now() {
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

// An int argument as the kernel is handed it: only its low 32 bits are the value.
constexpr scmp_datum_t kIntBits = 0xFFFFFFFF;

scmp_arg_cmp int_argument_is(unsigned argument, int value) {
  return {argument, SCMP_CMP_MASKED_EQ, kIntBits,
          static_cast<scmp_datum_t>(static_cast<std::uint32_t>(value))};
}

bool allow(scmp_filter_ctx filter, int call, std::initializer_list<scmp_arg_cmp> conditions = {}) {
  return seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, static_cast<unsigned>(conditions.size()),
                                conditions.begin()) == 0;
}

bool build_filter(scmp_filter_ctx filter) {
  bool built = true;
  // The input, read and sought (libarchive seeks a zip's central directory); the pipe, written.
  built = built && allow(filter, SCMP_SYS(read), {int_argument_is(0, kReaderInput)});
  built = built && allow(filter, SCMP_SYS(lseek), {int_argument_is(0, kReaderInput)});
  built = built && allow(filter, SCMP_SYS(write), {int_argument_is(0, kReaderPipe)});
  built = built && allow(filter, SCMP_SYS(writev), {int_argument_is(0, kReaderPipe)});
  // Memory: anonymous maps only, and never executable: nothing a reader runs is written after
  // it starts, so code smuggled into its memory has nowhere to run from. The input is never
  // mapped: a standard input may be open for writing too, and a shared map of it would write
  // the file.
  const scmp_arg_cmp not_executable{2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0};
  built = built && allow(filter, SCMP_SYS(mmap), {not_executable, int_argument_is(4, -1)});
  built = built && allow(filter, SCMP_SYS(mprotect), {not_executable});
  for (const int call : {SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk)}) {
    built = built && allow(filter, call);
  }
  // Only advice on the process's own memory: a privileged reader may not poison or offline pages.
  for (const int advice : {MADV_NORMAL, MADV_RANDOM, MADV_SEQUENTIAL, MADV_WILLNEED, MADV_DONTNEED, MADV_FREE,
                           MADV_HUGEPAGE, MADV_NOHUGEPAGE}) {
    built = built && allow(filter, SCMP_SYS(madvise), {int_argument_is(2, advice)});
  }
  // Waiting on an input that is not ready: readiness is all poll tells.
  built = built && allow(filter, SCMP_SYS(poll));
  built = built && allow(filter, SCMP_SYS(ppoll));
  // No signal to anyone: abort() fails to signal the process, then ends it by a fault.
  // Its own ids, which say only whom it runs as.
  for (const int call : {SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(getpid), SCMP_SYS(gettid),
                         SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(exit), SCMP_SYS(exit_group)}) {
    built = built && allow(filter, call);
  }
  return built;
}

}  // namespace

bool leave_privileges() {
  if (geteuid() != 0) return true;
  // An empty directory as the root, removed before it is entered, so that nothing can be made
  // in it. Where none can be made or entered (no /tmp to write; root of a user namespace that
  // does not own the mounts), the fence alone keeps the file system.
  char path[] = "/tmp/agent-report-reader-XXXXXX";
  if (mkdtemp(path) != nullptr) {
    const int directory = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    rmdir(path);
    if (directory >= 0 && fchdir(directory) == 0 && chroot(".") == 0) chdir("/");
    if (directory >= 0) close(directory);
  }
  // Root's capabilities go with its ids. The root of a user namespace may have no other id
  // mapped, nor groups to set: it then drops its capabilities alone.
  setgroups(0, nullptr);
  if (setresgid(kReaderUser, kReaderUser, kReaderUser) == 0 &&
      setresuid(kReaderUser, kReaderUser, kReaderUser) == 0)
    return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, 2> none{};
  return syscall(SYS_capset, &header, none.data()) == 0;
}

bool reading_sandbox_enforced() {
  return kSandboxed;
}

bool build_reading_fence(ReadingFence& fence) {
  fence.length = 0;
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (filter == nullptr) return false;
  // The program as the kernel takes it, made once: each reader then only loads it.
  const int program = memfd_create("reading-fence", MFD_CLOEXEC);
  bool built = program >= 0 && build_filter(filter) && seccomp_export_bpf(filter, program) == 0;
  seccomp_release(filter);
  const off_t size = built ? lseek(program, 0, SEEK_CUR) : -1;
  built = size > 0 && static_cast<std::size_t>(size) <= sizeof fence.program &&
          static_cast<std::size_t>(size) % sizeof(sock_filter) == 0 &&
          pread(program, fence.program.data(), static_cast<std::size_t>(size), 0) == size;
  if (program >= 0) close(program);
  if (built) fence.length = static_cast<unsigned short>(static_cast<std::size_t>(size) / sizeof(sock_filter));
  return built;
}

bool enter_reading_sandbox(const ReadingFence& fence) {
  // Under the sanitizers the reader still gives up root: their shadow memory and calls are
  // what the rest of the fence would take away.
  if (!kSandboxed) return leave_privileges();
  if (fence.length == 0) return false;
  // What is mapped is read from /proc before the root is given up with the rest.
  const rlim_t mapped = address_space_now();
  if (!leave_privileges()) return false;
  // Never above the limit the reader was given: a lower one (ulimit -v) is the one that holds,
  // and raising it would be refused.
  rlimit given{};
  if (getrlimit(RLIMIT_AS, &given) != 0) return false;
  const rlim_t space = std::min(mapped + kAddressSpace, given.rlim_cur);
  const rlimit bound{space, space};
  if (setrlimit(RLIMIT_AS, &bound) != 0) return false;
  // A reader that faults, or makes itself fault, dumps no core where the tool runs, in place of
  // a file of that name.
  const rlimit no_core{0, 0};
  if (setrlimit(RLIMIT_CORE, &no_core) != 0 || prctl(PR_SET_DUMPABLE, 0) != 0) return false;
  sock_fprog program{fence.length, const_cast<sock_filter*>(fence.program.data())};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
