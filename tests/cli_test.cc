// Runs the agent-report executable and compares standard output byte for byte, standard
// error and the exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "worked_examples.h"

namespace {

enum class Stdout { kPipe, kDevFull, kClosed };

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
};

std::string read_all(int fd) {
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// `tz` null leaves TZ unset; otherwise TZ is set to it, empty included.
RunResult run(const std::vector<std::string>& args, Stdout mode = Stdout::kPipe, const char* tz = "UTC") {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(err_pipe[1], STDERR_FILENO);
    if (mode == Stdout::kPipe) dup2(out_pipe[1], STDOUT_FILENO);
    if (mode == Stdout::kDevFull) dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
    if (mode == Stdout::kClosed) close(STDOUT_FILENO);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    if (tz == nullptr) {
      unsetenv("TZ");
    } else {
      setenv("TZ", tz, 1);
    }
    std::vector<char*> argv{const_cast<char*>(AGENT_REPORT_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(AGENT_REPORT_BINARY, argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  result.out = read_all(out_pipe[0]);
  result.err = read_all(err_pipe[0]);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

TEST(Cli, WholeOutputAndStatus) {
  const std::string log_zeros = "Agent Log = " + std::string(208, '0');
  const struct {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {{kAgentLogLine}, agent_log_report(), 0},
      {{kAgentMarginLine}, agent_margin_report(), 0},
      {{kAgentMarginLine, kAgentLogLine}, agent_margin_report(), 0},  // later arguments are ignored
      {{}, "Argument required.\n", 1},
      {{""}, "Nothing found to process\n", 0},
      {{log_zeros + " "}, "Input line is too long\n", 2},
      {{"Agent Margin = FFFF"}, "Input line is too short\n", 3},
  };
  for (const auto& c : cases) {
    const RunResult result = run(c.args);
    EXPECT_EQ(result.out, c.out) << (c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, c.status);
  }
}

TEST(Cli, LongestArgumentWithTheRecordAtItsEnd) {
  // Linux takes single arguments up to 128 KiB including the terminating zero.
  const std::size_t longest = 128 * 1024 - 1;
  const RunResult result = run({std::string(longest - kAgentMarginLine.size(), 'x') + kAgentMarginLine});
  EXPECT_EQ(result.out, agent_margin_report());
  EXPECT_EQ(result.status, 0);
}

TEST(Cli, LastClearTimeFollowsTz) {
  const std::string line = "Agent Log = " + std::string(200, '0') + "80510100";
  const auto last_line = [&line](const char* tz) {
    const std::string out = run({line}, Stdout::kPipe, tz).out;
    return out.substr(out.rfind("Last Clear Time: "));
  };
  EXPECT_EQ(last_line("Australia/Sydney"), "Last Clear Time: Wed Jan 02 01:00:00 2002\n\n");
  EXPECT_EQ(last_line("UTC"), "Last Clear Time: Wed Jan 02 00:00:00 2002\n\n");
  EXPECT_EQ(last_line(""), last_line(nullptr));  // empty TZ means the system's zone
}

TEST(Cli, UnwrittenOutputIsAWriteError) {
  const struct {
    Stdout mode;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {Stdout::kDevFull, {kAgentLogLine}, "agent-report: write error: No space left on device\n"},
      {Stdout::kDevFull, {}, "agent-report: write error: No space left on device\n"},
      {Stdout::kClosed, {kAgentMarginLine}, "agent-report: write error: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    const RunResult result = run(c.args, c.mode);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 4);
  }
}

}  // namespace
