#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "packed_fixtures.h"
#include "run_tool.h"
#include "worked_examples.h"

namespace {

// A tool installed without its reader still reads text, and says why it cannot read the rest.
TEST(ReaderCli, WithoutTheReaderPackedInputFailsAndSaysWhy) {
  const ScratchDirectory scratch;
  const std::filesystem::path tool = scratch.path / "agent-report";
  std::filesystem::copy_file(AGENT_REPORT_BINARY, tool);
  const std::string packed = scratch.write("a.log.gz", gzip_of(kAgentLogLine + "\n"));
  const std::string plain = scratch.write("b.log", kAgentLogLine + "\n");
  int err_pipe[2];
  int out_pipe[2];
  ASSERT_EQ(pipe(err_pipe), 0);
  ASSERT_EQ(pipe(out_pipe), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    for (const int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    execl(tool.c_str(), tool.c_str(), "--dump", "--summary", packed.c_str(), plain.c_str(), nullptr);
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  const std::string out = read_all(out_pipe[0]);
  const std::string err = read_all(err_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(out, plain + ": 1 lines, 1 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n" +
                     "total: 1 lines, 1 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n");
  EXPECT_EQ(err, "agent-report: " + packed +
                     ": cannot read compressed input or bundles: agent-report-reader is not installed\n");
  EXPECT_EQ(WEXITSTATUS(status), 5);
}

}  // namespace
