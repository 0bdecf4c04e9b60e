#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dump_model.h"
#include "packed_fixtures.h"
#include "run_tool.h"
#include "worked_examples.h"

namespace {

// What a copy of the tool in `directory` writes for `args`, and its exit status: run as run()
// runs the tool, the wrapper putting the copy in the tool's place.
RunResult run_copy(const std::filesystem::path& directory, const std::vector<std::string>& args) {
  std::filesystem::copy_file(AGENT_REPORT_BINARY, directory / "agent-report",
                             std::filesystem::copy_options::overwrite_existing);
  return run(args, Stdout::kPipe, "UTC", "",
             {"sh", "-c", "shift; exec \"$0/agent-report\" \"$@\"", directory.string()});
}

// A tool installed without its reader still reads text, and says why it cannot read the rest.
TEST(ReaderCli, WithoutTheReaderPackedInputFailsAndSaysWhy) {
  const ScratchDirectory scratch;
  const std::string packed = scratch.write("a.log.gz", gzip_of(kAgentLogLine + "\n"));
  const std::string plain = scratch.write("b.log", kAgentLogLine + "\n");
  const RunResult result = run_copy(scratch.path, {"--dump", "--summary", packed, plain});
  EXPECT_EQ(counts_only(result.out),
            plain + ": 1 line, 1 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n" +
                "total: 1 line, 1 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n");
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
