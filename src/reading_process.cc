#include "reading_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "reader_request.h"
#include "reader_server.h"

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

// The server's descriptors: /dev/null as 0 to 2, its socket, and nothing else.
int lay_out_descriptors(posix_spawn_file_actions_t& actions, int socket) {
  int error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (error == 0) error = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, socket, kServerSocket);
  if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions, kServerSocket + 1);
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

void ReaderServer::stop() {
  pthread_mutex_lock(&starting_);
  if (socket_ >= 0) {
    // The socket's end ends the server, and with it any reader still going.
    close(socket_);
    socket_ = -1;
    start_error_ = EPIPE;
    while (waitpid(server_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  started_ = true;
  pthread_mutex_unlock(&starting_);
}

int ReaderServer::start() {
  if (program_ == nullptr || *program_ == '\0') return ENOENT;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return errno;
  // Numbered past the server's own socket, so that placing it cannot overwrite it first.
  const int server_end = fcntl(ends[1], F_DUPFD_CLOEXEC, kServerSocket + 1);
  close(ends[1]);
  int error = server_end < 0 ? errno : 0;
  posix_spawn_file_actions_t actions;
  if (error == 0) error = posix_spawn_file_actions_init(&actions);
  if (error == 0) {
    error = lay_out_descriptors(actions, server_end);
    char* arguments[] = {const_cast<char*>(program_), nullptr};
    // No environment: nothing in the tool's can change what the reader does.
    char* no_environment[] = {nullptr};
    if (error == 0) error = posix_spawn(&server_, program_, &actions, nullptr, arguments, no_environment);
    posix_spawn_file_actions_destroy(&actions);
  }
  if (server_end >= 0) close(server_end);
  if (error != 0) {
    close(ends[0]);
    return error;
  }
  socket_ = ends[0];
  return 0;
}

int ReaderServer::read(int input, int pipe, std::string_view head, Packing packing) {
  pthread_mutex_lock(&starting_);
  // A start that failed (no descriptor, no process to spare) fails this input alone: the next
  // one tries again, once what held the run's descriptors or processes is given back.
  if (!started_) {
    start_error_ = start();
    started_ = start_error_ == 0;
  }
  const int error = start_error_;
  pthread_mutex_unlock(&starting_);
  if (error != 0) return error;
  ReaderRequestMessage room;
  ReaderRequestFrame frame(room, write_reader_request(room, packing, head));
  msghdr& message = frame.message;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(2 * sizeof(int));
  const int fds[2] = {input, pipe};
  std::memcpy(CMSG_DATA(header), fds, sizeof fds);
  // One message a request, whole, whichever thread sends it; a server gone is an error, not a
  // signal.
  while (sendmsg(socket_, &message, MSG_NOSIGNAL) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int ReadingProcess::start(ReaderServer& server, int input, std::string_view head, Packing packing) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return errno;
  fcntl(ends[1], F_SETPIPE_SZ, kPipeSize);  // a smaller pipe only costs more switches
  const int error = server.read(input, ends[1], head, packing);
  close(ends[1]);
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
  // A reader with more to say finds the pipe closed at its next write, and ends.
  if (pipe_ >= 0) close(pipe_);
  pipe_ = -1;
}
