#include "reading_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "reader_arguments.h"
#include "reading_sandbox.h"

namespace {

// Room through the pipe for about as much as a decoder gets behind by.
constexpr int kPipeSize = 1 << 20;

constexpr std::string_view kReaderName = "agent-report-reader";
// From the directory of an installed tool (bin) to the reader's (libexec).
constexpr std::string_view kInstalledReader = AGENT_REPORT_INSTALLED_READER;

bool is_executable(const char* path) {
  struct stat status {};
  return stat(path, &status) == 0 && S_ISREG(status.st_mode) && access(path, X_OK) == 0;
}

// A descriptor copy numbered past those the reader is given, so that placing one cannot
// overwrite another.
int copy_past_reader_descriptors(int fd) {
  return fcntl(fd, F_DUPFD_CLOEXEC, kReaderPipe + 1);
}

// The reader's descriptors: /dev/null as 0 to 2, its input and its pipe, and nothing else.
int lay_out_descriptors(posix_spawn_file_actions_t& actions, int input, int pipe) {
  int error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (error == 0) error = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, input, kReaderInput);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, pipe, kReaderPipe);
  if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions, kReaderPipe + 1);
  return error;
}

}  // namespace

bool find_reader(std::string_view tool, ReaderPath& path) {
  const std::size_t slash = tool.rfind('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view directory = tool.substr(0, slash + 1);
  for (const std::string_view where : {kReaderName, kInstalledReader}) {
    if (directory.size() + where.size() >= path.size()) return false;
    std::memcpy(path.data(), directory.data(), directory.size());
    std::memcpy(path.data() + directory.size(), where.data(), where.size());
    path[directory.size() + where.size()] = '\0';
    if (is_executable(path.data())) return true;
  }
  path[0] = '\0';
  return false;
}

int ReadingProcess::start(const char* reader, int input, std::string_view head, Packing packing) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return errno;
  fcntl(ends[1], F_SETPIPE_SZ, kPipeSize);  // a smaller pipe only costs more switches
  const int input_copy = copy_past_reader_descriptors(input);
  const int pipe_copy = copy_past_reader_descriptors(ends[1]);
  close(ends[1]);
  int error = input_copy < 0 || pipe_copy < 0 ? errno : 0;
  ReaderCommand command;
  make_reader_command(command, reader, packing, head, getpid());
  posix_spawn_file_actions_t actions;
  if (error == 0) error = posix_spawn_file_actions_init(&actions);
  if (error == 0) {
    error = lay_out_descriptors(actions, input_copy, pipe_copy);
    // No environment: nothing in the tool's can change what the reader does.
    char* no_environment[] = {nullptr};
    pid_t child = -1;
    if (error == 0)
      error = posix_spawn(&child, reader, &actions, nullptr, command.argv.data(), no_environment);
    posix_spawn_file_actions_destroy(&actions);
    if (error == 0) child_ = child;
  }
  if (input_copy >= 0) close(input_copy);
  if (pipe_copy >= 0) close(pipe_copy);
  if (error != 0) {
    close(ends[0]);
    return error;
  }
  pipe_ = ends[0];
  events_.emplace(pipe_);
  return 0;
}

bool ReadingProcess::ready() {
  return !events_ || events_->ready();
}

bool ReadingProcess::pass_event(PackedSink& sink) {
  if (!events_) return false;
  const bool go_on = pass_next_event(*events_, sink);
  if (!go_on) stop();
  return go_on;
}

void ReadingProcess::stop() {
  events_.reset();
  if (pipe_ >= 0) close(pipe_);
  pipe_ = -1;
  if (child_ < 0) return;
  // Ended or not, the reader has nothing more to say: a read it waits in ends with it.
  kill(child_, SIGKILL);
  while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
}
