#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "packed_fixtures.h"
#include "run_tool.h"
#include "worked_examples.h"

namespace {

// What a copy of the tool in `directory` writes for `args`, and its exit status.
RunResult run_copy(const std::filesystem::path& directory, const std::vector<std::string>& args) {
  const std::filesystem::path tool = directory / "agent-report";
  std::filesystem::copy_file(AGENT_REPORT_BINARY, tool, std::filesystem::copy_options::overwrite_existing);
  int err_pipe[2];
  int out_pipe[2];
  if (pipe(err_pipe) != 0 || pipe(out_pipe) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    for (const int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  result.out = read_all(out_pipe[0]);
  result.err = read_all(err_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A tool installed without its reader still reads text, and says why it cannot read the rest.
TEST(ReaderCli, WithoutTheReaderPackedInputFailsAndSaysWhy) {
  const ScratchDirectory scratch;
  const std::string packed = scratch.write("a.log.gz", gzip_of(kAgentLogLine + "\n"));
  const std::string plain = scratch.write("b.log", kAgentLogLine + "\n");
  const RunResult result = run_copy(scratch.path, {"--dump", "--summary", packed, plain});
  EXPECT_EQ(result.out, plain + ": 1 lines, 1 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n" +
                            "total: 1 lines, 1 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n");
  EXPECT_EQ(result.err,
            "agent-report: " + packed +
                ": cannot read compressed input or bundles: agent-report-reader is not installed\n");
  EXPECT_EQ(result.status, 5);
}

// A reader program that has ended fails the packed inputs after it, saying so.
TEST(ReaderCli, AReaderThatEndedIsNamed) {
  const ScratchDirectory scratch;
  scratch.write("agent-report-reader", "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(scratch.path / "agent-report-reader", std::filesystem::perms::owner_all);
  const std::string first = scratch.write("a.log.gz", gzip_of(kAgentLogLine + "\n"));
  const std::string second = scratch.write("b.log.gz", gzip_of(kAgentLogLine + "\n"));
  const RunResult result = run_copy(scratch.path, {"--dump", "-j1", first, second});
  // The first may find it ending or ended; by the second it has ended.
  EXPECT_TRUE(result.err.ends_with("agent-report: " + second + ": agent-report-reader has ended\n"))
      << result.err;
  EXPECT_EQ(result.status, 5);
}

}  // namespace
