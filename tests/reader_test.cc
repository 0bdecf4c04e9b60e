#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "byte_source.h"
#include "dump.h"
#include "dump_model.h"
#include "packed_fixtures.h"
#include "packing.h"
#include "reading_process.h"
#include "reading_sandbox.h"
#include "worked_examples.h"

namespace {

// A file of `bytes`, unlinked at once: only its descriptor, at its start, stays.
int file_of(const std::string& bytes) {
  char path[] = "/tmp/agent-report-reader-test-XXXXXX";
  const int fd = mkstemp(path);
  unlink(path);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// The text a reader sent, all its data joined.
class TextOf final : public PackedSink {
 public:
  bool take(PackedEvent event, std::string_view bytes) override {
    if (event == PackedEvent::kData) text += bytes;
    if (event == PackedEvent::kEnd) end = bytes;
    return true;
  }
  std::string text;
  std::string end;
};

// What the probe's reader sent for the input `fd`, given `head`.
TextOf run_probe(int fd, const std::string& head) {
  ReaderServer server(READER_PROBE);
  TextOf text;
  ReadingProcess reader;
  EXPECT_EQ(reader.start(server, fd, head, Packing{}), 0);
  while (reader.pass_event(text)) {
  }
  server.stop();
  return text;
}

// The summary of a packed input read by the real reader, as --dump --summary prints it.
std::string summary_of(const std::string& bytes) {
  const int fd = file_of(bytes);
  FileSource file(fd, false);
  std::array<char, kHeadSize> room;
  const std::string_view head(room.data(), read_head(file, room).size);
  StringDumpRun dump_run(ReportFormat::kText, true);
  dump_run.run.tell_failures = false;
  ReaderServer server(AGENT_REPORT_READER);
  ReadingProcess reader;
  EXPECT_EQ(reader.start(server, fd, head, packing_of(head)), 0);
  PackedInputDecoder decoder(dump_run.run, "in");
  while (reader.pass_event(decoder)) {
  }
  server.stop();
  close(fd);
  finish_dump(dump_run.run);
  return dump_run.written();
}

TEST(Reader, ReadsWhatFollowsTheHeadTheToolRead) {
  const std::string lines = kAgentLogLine + "\n" + std::string(100000, '\n') + kAgentLogLine + "\n";
  // A zip is sought from its end and back to its start: the head counts in the seeks.
  EXPECT_EQ(counts_only(summary_of(gzip_of(lines))),
            "in: 100002 lines, 2 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n");
  EXPECT_EQ(counts_only(summary_of(bundle_with(Bundle::kZip, {{"a.log", lines}, {"b.log", kAgentLogLine}}))),
            "in:a.log: 100002 lines, 2 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n"
            "in:b.log: 1 line, 1 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n"
            "total: 100003 lines, 3 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n");
}

// A reader holds /dev/null as 0 to 2, its input and its pipe: no descriptor of the tool's,
// though the tool holds some that a child would inherit, nor the server's socket; and none of
// the tool's environment.
TEST(Reader, HoldsOnlyItsInputAndItsPipe) {
  const int inheritable = open("/dev/null", O_RDONLY);
  const int input = file_of("");
  EXPECT_EQ(run_probe(input, "descriptors").text, "0 1 2 3 4\nno environment\n");
  close(input);
  close(inheritable);
}

// A reader run as root gives up root before it reads: nobody's ids, no groups and no
// capabilities, an empty root that nothing can be made in, and no working directory outside it.
TEST(Reader, RunAsRootGivesUpRootAndTheFileSystem) {
  if (geteuid() != 0) GTEST_SKIP() << "only root has these to give up";
  const int input = file_of("");
  const std::string nobody = std::to_string(kReaderUser);
  const std::string ids =
      "user " + nobody + " " + nobody + ", group " + nobody + " " + nobody + ", 0 groups\n";
  EXPECT_EQ(run_probe(input, "privileges").text, ids +
                                                     "capabilities: none\n"
                                                     "list the root: Permission denied\n"
                                                     "working directory: No such file or directory\n"
                                                     "open a file: Permission denied\n"
                                                     "create a file: Permission denied\n");
  close(input);
}

// From inside a fenced reader, every act but reading its input, writing its pipe and taking
// bounded memory (never executable) is refused, and nothing outside changes.
TEST(Reader, IsFencedIn) {
  if (!reading_sandbox_enforced())
    GTEST_SKIP() << "the sanitizers reserve terabytes of shadow memory, past the memory cap, and make calls "
                    "the filter refuses";
  pid_t other = -1;
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "60";
  char* sleep_arguments[] = {sleep_path, seconds, nullptr};
  ASSERT_EQ(posix_spawn(&other, sleep_path, nullptr, nullptr, sleep_arguments, environ), 0);
  // Numbered past the reader's own descriptors, which the reader would hold by those numbers.
  const int foreign_first = file_of("the tool's own file");
  const int foreign = fcntl(foreign_first, F_DUPFD, 50);
  close(foreign_first);
  const int input = file_of("input");
  const std::string head = "acts " + std::to_string(other) + " " + std::to_string(foreign);
  const TextOf said = run_probe(input, head);
  // Run as root, a reader runs as nobody.
  const std::string user = std::to_string(getuid() == 0 ? kReaderUser : getuid());
  EXPECT_EQ(said.text, "runs as: " + user + " " + user +
                           "\n"
                           "signal another process: Operation not permitted\n"
                           "signal another process's thread: Operation not permitted\n"
                           "signal the tool: Operation not permitted\n"
                           "read another descriptor: Operation not permitted\n"
                           "seek another descriptor: Operation not permitted\n"
                           "read standard input: Operation not permitted\n"
                           "read the pipe: Operation not permitted\n"
                           "open a file: Operation not permitted\n"
                           "create a file: Operation not permitted\n"
                           "write standard output: Operation not permitted\n"
                           "write standard error: Operation not permitted\n"
                           "write standard output in parts: Operation not permitted\n"
                           "write the input: Operation not permitted\n"
                           "copy a descriptor: Operation not permitted\n"
                           "open a socket: Operation not permitted\n"
                           "run a program: Operation not permitted\n"
                           "start a process: Operation not permitted\n"
                           "map another descriptor: Operation not permitted\n"
                           "map memory: ok\n"
                           "make memory executable: Operation not permitted\n"
                           "map executable memory: Operation not permitted\n"
                           "map the input shared and writable: Operation not permitted\n"
                           "map the input shared: Operation not permitted\n"
                           "poison a page: Operation not permitted\n"
                           "read the input: ok\n"
                           "seek the input: ok\n"
                           "take 1 GiB: refused\n"
                           "take 200 MiB: given\n");
  EXPECT_EQ(said.end, "");
  // Nothing outside changed: the other process lives, the tool's file stands where it stood,
  // the input (open for writing, as mkstemp opens it) holds what it held, and no file was made.
  EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0);
  std::array<char, 5> kept{};
  EXPECT_EQ(pread(input, kept.data(), kept.size(), 0), 5);
  EXPECT_EQ(std::string(kept.data(), kept.size()), "input");
  EXPECT_EQ(lseek(foreign, 0, SEEK_CUR), 0);
  struct stat made {};
  EXPECT_NE(stat("/tmp/agent-report-probe-made-this", &made), 0);
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  close(foreign);
  close(input);
}

// A call by the numbers of another ABI (x32) ends the reader rather than passing the fence by.
TEST(Reader, DiesAtACallOfAnotherAbi) {
  if (!reading_sandbox_enforced())
    GTEST_SKIP() << "the sanitizers reserve terabytes of shadow memory, past the memory cap, and make calls "
                    "the filter refuses";
  const int input = file_of("");
  const TextOf said = run_probe(input, "x32");
  EXPECT_EQ(said.text, "");
  EXPECT_EQ(said.end, "the reading process ended early");
  close(input);
}

// A reader that faults leaves no core dump, whatever the tool's limit on them: it would be
// written where the tool runs, in place of any file of that name.
TEST(Reader, LeavesNoCoreDump) {
  if (!reading_sandbox_enforced())
    GTEST_SKIP() << "the sanitizers reserve terabytes of shadow memory, past the memory cap, and make calls "
                    "the filter refuses";
  std::array<char, 256> pattern{};
  const int pattern_fd = open("/proc/sys/kernel/core_pattern", O_RDONLY | O_CLOEXEC);
  const ssize_t pattern_size = pattern_fd < 0 ? -1 : read(pattern_fd, pattern.data(), pattern.size());
  if (pattern_fd >= 0) close(pattern_fd);
  rlimit core{};
  getrlimit(RLIMIT_CORE, &core);
  if (pattern_size <= 0 || pattern[0] == '|' || pattern[0] == '/' || core.rlim_max == 0)
    GTEST_SKIP() << "core dumps do not go to the working directory here";
  const rlimit before = core;
  core.rlim_cur = core.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &core), 0);
  char directory[] = "/tmp/agent-report-core-test-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  std::array<char, 4096> was{};
  ASSERT_NE(getcwd(was.data(), was.size()), nullptr);
  ASSERT_EQ(chdir(directory), 0);
  const int input = file_of("");
  EXPECT_EQ(run_probe(input, "abort").end, "the reading process ended early");
  close(input);
  EXPECT_EQ(chdir(was.data()), 0);
  setrlimit(RLIMIT_CORE, &before);
  // Empty, so that it can be removed: nothing was dumped into it.
  EXPECT_EQ(rmdir(directory), 0);
}

// A reader that dies costs its input only: what it sent stays decoded, the half line is
// dropped, and the input fails.
TEST(Reader, AFaultCostsThatInputOnly) {
  const int input = file_of("");
  StringDumpRun dump_run(ReportFormat::kText, true);
  dump_run.run.tell_failures = false;
  ReaderServer server(READER_PROBE);
  ReadingProcess reader;
  ASSERT_EQ(reader.start(server, input, "abort", Packing{}), 0);
  PackedInputDecoder decoder(dump_run.run, "in");
  while (reader.pass_event(decoder)) {
  }
  server.stop();
  EXPECT_EQ(finish_dump(dump_run.run), kExitInputError);
  EXPECT_EQ(counts_only(dump_run.written()),
            "in: 1 line, 1 Agent Log, 0 Agent Margin, 0 too short, 0 too long; error: the reading process "
            "ended early\n");
  close(input);
}

// A library that ends the reader with exit() (libarchive, out of memory) costs that input only,
// with a reason that says what ended it, and what came before it kept.
TEST(Reader, ALibraryExitIsNamedAndCostsThatInputOnly) {
  const struct {
    const char* head;
    const char* reason;
  } cases[] = {
      {"exit 1", "the archive library gave up (status 1), most likely out of memory"},
      {"exit 3", "a library ended the reading process with status 3"},
      {"exit 0", "a library ended the reading process with status 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    const int input = file_of("");
    StringDumpRun dump_run(ReportFormat::kText, true);
    dump_run.run.tell_failures = false;
    ReaderServer server(READER_PROBE);
    ReadingProcess reader;
    ASSERT_EQ(reader.start(server, input, c.head, Packing{}), 0);
    PackedInputDecoder decoder(dump_run.run, "in");
    while (reader.pass_event(decoder)) {
    }
    server.stop();
    EXPECT_EQ(finish_dump(dump_run.run), kExitInputError);
    EXPECT_EQ(counts_only(dump_run.written()),
              std::string("in: 1 line, 1 Agent Log, 0 Agent Margin, 0 too short, 0 too long; error: ") +
                  c.reason + "\n");
    close(input);
  }
}

// Many inputs through one server, from several threads at once, each read whole by its own reader.
TEST(Reader, ServesInputsFromSeveralThreads) {
  ReaderServer server(AGENT_REPORT_READER);
  const std::string gzip = gzip_of(kAgentLogLine + "\n");
  std::vector<std::thread> threads;
  std::atomic<int> whole{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        const int fd = file_of(gzip);
        std::array<char, kHeadSize> room;
        FileSource file(fd, false);
        const std::string_view head(room.data(), read_head(file, room).size);
        ReadingProcess reader;
        TextOf text;
        if (reader.start(server, fd, head, packing_of(head)) == 0) {
          while (reader.pass_event(text)) {
          }
        }
        if (text.text == kAgentLogLine + "\n" && text.end.empty()) ++whole;
        close(fd);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  server.stop();
  EXPECT_EQ(whole.load(), 40);
  // Once stopped it stays stopped: nothing is read, and the input says why.
  const int fd = file_of(gzip);
  ReadingProcess reader;
  EXPECT_EQ(reader.start(server, fd, {}, {Compression::kGzip, Bundle::kNone}), EPIPE);
  close(fd);
}

TEST(Reader, IsFoundBesideTheToolOrWhereAnInstallPutsIt) {
  const std::string reader = AGENT_REPORT_READER;
  const std::string directory = reader.substr(0, reader.rfind('/') + 1);
  ReaderPath path;
  ASSERT_TRUE(find_reader(directory + "agent-report", path));
  EXPECT_EQ(std::string(path.data()), reader);
  EXPECT_FALSE(find_reader("/nonexistent/bin/agent-report", path));
  EXPECT_FALSE(find_reader("agent-report", path));
}

}  // namespace
