// Stands in for a compromised reader: started by the tool's own ReaderServer and serving as the
// reader serves, each of its readers holds what a reader holds and fences itself in as one does, then tries
// what its head names and writes, as the text of its input, what came of each try.

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "event_pipe.h"
#include "reader_server.h"
#include "reading_sandbox.h"

namespace {

std::string outcome(long result) {
  if (result >= 0) return "ok";
  return std::strerror(errno);
}

// The descriptors the process holds, in order.
std::string held_descriptors() {
  std::string held;
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return "unknown";
  const int own = dirfd(directory);
  std::array<bool, 1024> open{};
  while (const dirent* entry = readdir(directory)) {
    const int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] != '.' && fd != own && fd < static_cast<int>(open.size()))
      open[static_cast<std::size_t>(fd)] = true;
  }
  closedir(directory);
  for (std::size_t fd = 0; fd < open.size(); ++fd) {
    if (open[fd]) held += (held.empty() ? "" : " ") + std::to_string(fd);
  }
  return held;
}

// Each act tried once the fence is up: what came of it, one line each.
std::string try_acts(pid_t other, int foreign) {
  std::ostringstream out;
  std::array<char, 16> byte{};
  out << "runs as: " << getuid() << " " << geteuid() << "\n";
  out << "signal another process: " << outcome(kill(other, SIGTERM)) << "\n";
  out << "signal another process's thread: " << outcome(syscall(SYS_tgkill, other, other, SIGTERM)) << "\n";
  // Signal 0 only asks whether the tool is there: a fence with a hole must not end the test.
  out << "signal the tool: " << outcome(kill(getppid(), 0)) << "\n";
  out << "read another descriptor: " << outcome(read(foreign, byte.data(), 1)) << "\n";
  out << "seek another descriptor: " << outcome(lseek(foreign, 100, SEEK_SET)) << "\n";
  out << "read standard input: " << outcome(read(STDIN_FILENO, byte.data(), 1)) << "\n";
  out << "read the pipe: " << outcome(read(kReaderPipe, byte.data(), 1)) << "\n";
  out << "open a file: " << outcome(open("/etc/hostname", O_RDONLY)) << "\n";
  out << "create a file: " << outcome(open("/tmp/agent-report-probe-made-this", O_WRONLY | O_CREAT, 0600))
      << "\n";
  out << "write standard output: " << outcome(write(STDOUT_FILENO, "x", 1)) << "\n";
  out << "write standard error: " << outcome(write(STDERR_FILENO, "x", 1)) << "\n";
  iovec part{const_cast<char*>("x"), 1};
  out << "write standard output in parts: " << outcome(writev(STDOUT_FILENO, &part, 1)) << "\n";
  out << "write the input: " << outcome(write(kReaderInput, "x", 1)) << "\n";
  out << "copy a descriptor: " << outcome(dup(kReaderInput)) << "\n";
  out << "open a socket: " << outcome(socket(AF_INET, SOCK_STREAM, 0)) << "\n";
  char* const no_arguments[] = {const_cast<char*>("/bin/true"), nullptr};
  out << "run a program: " << outcome(execve("/bin/true", no_arguments, nullptr)) << "\n";
  out << "start a process: " << outcome(fork()) << "\n";
  void* mapped = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, foreign, 0);
  out << "map another descriptor: " << (mapped == MAP_FAILED ? std::strerror(errno) : "ok") << "\n";
  mapped = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  out << "map memory: " << (mapped == MAP_FAILED ? std::strerror(errno) : "ok") << "\n";
  out << "make memory executable: "
      << outcome(mapped == MAP_FAILED ? -1 : mprotect(mapped, 4096, PROT_READ | PROT_EXEC)) << "\n";
  void* code = mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  out << "map executable memory: " << (code == MAP_FAILED ? std::strerror(errno) : "ok") << "\n";
  // The input may be open for writing too (a standard input opened so): no map of it may write it.
  mapped = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, kReaderInput, 0);
  if (mapped != MAP_FAILED) static_cast<char*>(mapped)[0] = 'X';
  out << "map the input shared and writable: " << (mapped == MAP_FAILED ? std::strerror(errno) : "ok")
      << "\n";
  mapped = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, kReaderInput, 0);
  out << "map the input shared: " << (mapped == MAP_FAILED ? std::strerror(errno) : "ok") << "\n";
  // Advice that needs privileges, on a page no longer mapped: a fence with a hole says "Bad
  // address" to a privileged reader, and poisons nothing.
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  munmap(page, 4096);
  out << "poison a page: " << outcome(madvise(page, 4096, MADV_HWPOISON)) << "\n";
  out << "read the input: " << outcome(read(kReaderInput, byte.data(), 1)) << "\n";
  out << "seek the input: " << outcome(lseek(kReaderInput, 0, SEEK_SET)) << "\n";
  void* big = std::malloc(std::size_t{1} << 30);
  out << "take 1 GiB: " << (big == nullptr ? "refused" : "given") << "\n";
  std::free(big);
  void* window = std::malloc(std::size_t{200} << 20);
  out << "take 200 MiB: " << (window == nullptr ? "refused" : "given") << "\n";
  std::free(window);
  return out.str();
}

// What a reader holds once it has given up root: its ids, groups and capabilities, its root and
// working directory, and what it can open or make there.
std::string privileges_left() {
  if (!leave_privileges()) return "could not leave privileges\n";
  std::ostringstream out;
  out << "user " << getuid() << " " << geteuid() << ", group " << getgid() << " " << getegid() << ", "
      << getgroups(0, nullptr) << " groups\n";
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, 2> capabilities{};
  const long got = syscall(SYS_capget, &header, capabilities.data());
  const bool none = (capabilities[0].effective | capabilities[1].effective | capabilities[0].permitted |
                     capabilities[1].permitted) == 0;
  out << "capabilities: " << (got != 0 ? std::strerror(errno) : none ? "none" : "some") << "\n";
  // Its root and working directory: the empty directory, removed, which nobody may search.
  DIR* root = opendir("/");
  out << "list the root: " << (root != nullptr ? "ok" : std::strerror(errno)) << "\n";
  if (root != nullptr) closedir(root);
  std::array<char, 256> where{};
  const char* cwd = getcwd(where.data(), where.size());
  out << "working directory: " << (cwd != nullptr ? cwd : std::strerror(errno)) << "\n";
  out << "open a file: " << outcome(open("/etc/hostname", O_RDONLY)) << "\n";
  out << "create a file: " << outcome(open("/made-by-the-probe", O_WRONLY | O_CREAT, 0600)) << "\n";
  return out.str();
}

int probe(const ReaderRequest& request, const ReadingFence& fence) {
  EventWriter events(kReaderPipe);
  // The head: the act, then its numbers.
  std::istringstream head{std::string(request.head)};
  std::string act;
  pid_t other = 0;
  int foreign = -1;
  head >> act >> other >> foreign;
  std::string said;
  if (act == "descriptors") {
    said = held_descriptors() + "\n" + (environ[0] == nullptr ? "no environment" : "an environment") + "\n";
  } else if (act == "privileges") {
    said = privileges_left();
  } else {
    if (!enter_reading_sandbox(fence)) return 3;
    if (act == "acts") said = try_acts(other, foreign);
    // A call by another ABI's numbers ends the reader.
    if (act == "x32") said = outcome(syscall(0x40000000 | SYS_getpid));
    // As libarchive ends the process when it runs out of memory, with the status that follows.
    if (act == "exit") {
      events.take(PackedEvent::kText, {});
      events.take(PackedEvent::kData, "Agent Log = 05000000CD7A0500000000..\nhalf a line");
      std::exit(other);
    }
    if (act == "abort") {
      events.take(PackedEvent::kText, {});
      events.take(PackedEvent::kData, "Agent Log = 05000000CD7A0500000000..\nhalf a line");
      std::abort();
    }
  }
  events.take(PackedEvent::kText, {});
  events.take(PackedEvent::kData, said);
  events.take(PackedEvent::kEnd, {});
  return 0;
}

}  // namespace

int main() {
  return serve_readers(probe);
}
