#ifndef AGENT_REPORT_TESTS_RUN_TOOL_H_
#define AGENT_REPORT_TESTS_RUN_TOOL_H_

// Runs the agent-report executable as a user would, and collects standard output, standard
// error and the exit status, or what it wrote to a terminal; scratch directories for its input
// files.

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// kSmallPipe: a non-blocking pipe of one page, read only once the run has ended.
enum class Stdout { kPipe, kDevFull, kClosed, kSmallPipe };

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
};

inline std::string read_all(int fd) {
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// A scratch directory for the test's input files, removed at the end.
struct ScratchDirectory {
  std::filesystem::path path;
  ScratchDirectory() {
    char name[] = "/tmp/agent-report-test-XXXXXX";
    path = mkdtemp(name);
  }
  ~ScratchDirectory() { std::filesystem::remove_all(path); }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path / name, std::ios::binary) << bytes;
    return (path / name).string();
  }
};

// `tz` null leaves TZ unset; otherwise TZ is set to it, empty included. LC_ALL is C.UTF-8. Standard input
// holds `input`. A `wrapper` command, if any, runs the tool: it gets the tool's path and
// arguments after its own.
inline RunResult run(const std::vector<std::string>& args, Stdout mode = Stdout::kPipe,
                     const char* tz = "UTC", const std::string& input = "",
                     const std::vector<std::string>& wrapper = {}) {
  const ScratchDirectory scratch;
  const std::string input_path = scratch.write("standard-input", input);
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  if (mode == Stdout::kSmallPipe) {
    fcntl(out_pipe[1], F_SETPIPE_SZ, 4096);
    fcntl(out_pipe[1], F_SETFL, O_NONBLOCK);
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(open(input_path.c_str(), O_RDONLY), STDIN_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    if (mode == Stdout::kPipe || mode == Stdout::kSmallPipe) dup2(out_pipe[1], STDOUT_FILENO);
    if (mode == Stdout::kDevFull) dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
    if (mode == Stdout::kClosed) close(STDOUT_FILENO);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    // Names are shown for a UTF-8 terminal unless a test says otherwise (a wrapper such as
    // `env LC_ALL=C`), whatever the locale the tests run in.
    setenv("LC_ALL", "C.UTF-8", 1);
    // Syslog times take their year from the run's start: the same for every run of a test.
    setenv("SOURCE_DATE_EPOCH", "1797724800", 1);  // 2026-12-20T00:00:00Z
    if (tz == nullptr) {
      unsetenv("TZ");
    } else {
      setenv("TZ", tz, 1);
    }
    std::vector<char*> argv;
    for (const std::string& arg : wrapper) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(const_cast<char*>(AGENT_REPORT_BINARY));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  int wait_status = 0;
  if (mode == Stdout::kSmallPipe) waitpid(child, &wait_status, 0);  // the pipe fills and stays full
  result.out = read_all(out_pipe[0]);
  result.err = read_all(err_pipe[0]);
  if (mode != Stdout::kSmallPipe) waitpid(child, &wait_status, 0);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

struct TerminalRun {
  std::string terminal;  // what the tool wrote to the terminal
  std::string out;       // standard output, when it was a pipe of its own
};

// Runs the tool with a pseudo-terminal, in raw mode, for its standard streams (standard output
// on a pipe of its own when `output_apart`) and nothing but `environment` for its environment.
inline TerminalRun run_on_terminal(const std::vector<std::string>& args,
                                   const std::vector<std::string>& environment, bool output_apart = false) {
  int out_pipe[2];
  if (pipe(out_pipe) != 0) return {};
  termios raw{};
  cfmakeraw(&raw);
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, &raw, nullptr);
  if (child == 0) {
    if (output_apart) dup2(out_pipe[1], STDOUT_FILENO);
    close(out_pipe[0]);
    close(out_pipe[1]);
    std::vector<char*> argv = {const_cast<char*>(AGENT_REPORT_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    execve(AGENT_REPORT_BINARY, argv.data(), envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  if (child < 0) {
    close(out_pipe[0]);
    return {"forkpty failed", ""};
  }
  TerminalRun result;
  std::thread reader([&] { result.out = read_all(out_pipe[0]); });
  char chunk[4096];
  // The terminal reads EIO once the tool, its only writer, has ended.
  for (ssize_t n; (n = read(terminal, chunk, sizeof chunk)) > 0;) {
    result.terminal.append(chunk, static_cast<std::size_t>(n));
  }
  close(terminal);
  reader.join();
  waitpid(child, nullptr, 0);
  return result;
}

#endif  // AGENT_REPORT_TESTS_RUN_TOOL_H_
