// Long runs: several inputs decoded at once (-j), with the same bytes, order and status as one
// job; and the progress line on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "dump_model.h"
#include "packed_fixtures.h"
#include "run_tool.h"
#include "worked_examples.h"

namespace {

// Where two outputs first differ, and a little of each from there.
std::string first_difference(const std::string& got, const std::string& wanted) {
  const std::size_t at = static_cast<std::size_t>(
      std::mismatch(got.begin(), got.end(), wanted.begin(), wanted.end()).first - got.begin());
  return ": from byte " + std::to_string(at) + ", got \"" + got.substr(at, 200) + "\", wanted \"" +
         wanted.substr(at, 200) + "\"";
}

const std::vector<std::string> kMerged = {"sh", "-c", "exec \"$@\" 2>&1", "sh"};

std::string lines_of(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + "\n";
  return text;
}

// Puts `bytes` in a file under `levels` directories of 250-character names under `top`; its path.
std::string write_deep(const std::string& top, int levels, const std::string& bytes) {
  const std::string name(250, 'd');
  std::string path = top;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < levels && fd >= 0; ++level) {
    mkdirat(fd, name.c_str(), 0755);
    const int below = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = below;
    path += "/" + name;
  }
  const int file = openat(fd, "deep.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  close(fd);
  EXPECT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(file);
  return path + "/deep.log";
}

// Trees and lists of inputs with damage, missing files, bundles, standard input read twice, an
// input whose output alone outgrows what a worker may hold, and a name longer than a path may be.
TEST(JobsCli, OutputIsThatOfOneJob) {
  const ScratchDirectory scratch;
  const std::string sample = lines_of(kAgentLogLine, 3) + "chatter\nAgent Log = 05\r\n" + kAgentMarginLine;
  const std::string gzip = gzip_of(sample);
  const std::string tar =
      bundle_with(Bundle::kTar, {{"m1.log", sample}, {"m2.log", lines_of(kAgentMarginLine, 2)}});
  std::filesystem::create_directories(scratch.path / "tree/a");
  std::filesystem::create_directories(scratch.path / "tree/b");
  std::filesystem::create_directories(scratch.path / "tree/c");
  const std::string big =
      scratch.write("tree/a/big.log", lines_of(kAgentMarginLine, 2500) + "Agent Margin = A9\n");
  scratch.write("tree/a/small.log", sample);
  const std::string packed = scratch.write("tree/b/packed.log.gz", gzip);
  const std::string cut = scratch.write("tree/b/cut.gz", gzip.substr(0, gzip.size() / 2));
  scratch.write("tree/b/bundle.tar", tar);
  scratch.write("tree/b/cut.tar", tar.substr(0, tar.size() / 4));
  scratch.write("tree/c/chatter.log", "nothing\nreading Agent Log\n");
  write_deep((scratch.path / "tree/c").string(), 17, sample);
  for (int i = 0; i < 12; ++i) scratch.write("tree/c/n" + std::to_string(i) + ".log", sample);
  const std::string tree = (scratch.path / "tree").string();
  const std::string missing = (scratch.path / "missing.log").string();

  const std::vector<std::vector<std::string>> inputs = {
      {"-r", tree},
      {big, missing, packed, "-", cut, "-", (scratch.path / "tree/c").string(), tree + "/b/bundle.tar"},
      {"-r", missing, tree + "/b", "-"},
  };
  const std::vector<std::vector<std::string>> outputs = {
      {}, {"--summary"}, {"--json"}, {"--json", "--summary"}, {"--heat", "--color=never"}, {"--html"}};
  for (const auto& files : inputs) {
    for (const auto& output : outputs) {
      std::vector<std::string> args = {"--dump"};
      args.insert(args.end(), output.begin(), output.end());
      args.insert(args.end(), files.begin(), files.end());
      std::vector<std::string> one_job = args;
      one_job.push_back("-j1");
      const RunResult merged = run(one_job, Stdout::kPipe, "UTC", sample, kMerged);
      const RunResult apart = run(one_job, Stdout::kPipe, "UTC", sample);
      ASSERT_NE(apart.err, "") << args.back();  // every list holds a failure
      for (const char* jobs : {"-j2", "-j3", "--jobs=16"}) {
        std::vector<std::string> many = args;
        many.push_back(jobs);
        const std::string label = std::string(jobs) + " " + std::to_string(output.size()) + " " + files[0];
        const RunResult merged_many = run(many, Stdout::kPipe, "UTC", sample, kMerged);
        // Pages are large: a difference is shown by where it starts, not as a diff of them.
        EXPECT_TRUE(merged_many.out == merged.out) << label << first_difference(merged_many.out, merged.out);
        EXPECT_EQ(merged_many.status, merged.status) << label;
        const RunResult apart_many = run(many, Stdout::kPipe, "UTC", sample);
        EXPECT_TRUE(apart_many.out == apart.out) << label << first_difference(apart_many.out, apart.out);
        EXPECT_EQ(apart_many.err, apart.err) << label;
      }
    }
  }
}

std::string cut_in_half(const std::string& bytes) {
  return bytes.substr(0, bytes.size() / 2);
}

// To /dev/null, the inputs decoded ahead of their turn keep nothing but their diagnostics:
// standard error and the status are those of one job, in the same order.
TEST(JobsCli, ToDevNullOnlyDiagnosticsAreKept) {
  const ScratchDirectory scratch;
  std::vector<std::string> args = {"--dump"};
  for (int i = 0; i < 6; ++i) {
    const std::string bytes = lines_of(kAgentMarginLine, 3000) + "Agent Log = 05\n";
    args.push_back(i % 2 == 0 ? scratch.write("d" + std::to_string(i) + ".log", bytes)
                              : scratch.write("d" + std::to_string(i) + ".gz", cut_in_half(gzip_of(bytes))));
  }
  args.push_back((scratch.path / "missing.log").string());
  const std::vector<std::string> to_null = {"sh", "-c", "exec \"$@\" >/dev/null", "sh"};
  std::vector<std::string> one_job = args;
  one_job.push_back("-j1");
  const RunResult one = run(one_job, Stdout::kPipe, "UTC", "", to_null);
  ASSERT_EQ(one.status, 5);
  ASSERT_NE(one.err.find("d5.gz: "), std::string::npos) << one.err;
  for (const char* jobs : {"-j2", "-j4"}) {
    std::vector<std::string> many = args;
    many.push_back(jobs);
    const RunResult result = run(many, Stdout::kPipe, "UTC", "", to_null);
    EXPECT_EQ(result.err, one.err) << jobs;
    EXPECT_EQ(result.status, one.status) << jobs;
  }
}

// A summary by host merges every worker's hosts into the bytes of one job: hosts spread over
// small files read by the caller, large ones, compressed ones and bundle members.
TEST(JobsCli, ASummaryByHostIsThatOfOneJob) {
  const ScratchDirectory scratch;
  const auto syslog = [](const std::string& host, int count, const std::string& line) {
    std::string text;
    for (int i = 0; i < count; ++i)
      text += "Dec 14 07:" + std::to_string(10 + i % 50) + ":00 " + host + " agentd: " + line + "\n";
    return text;
  };
  // Entry 1 at -6 dB, failing.
  const std::string weak = "Agent Log = 01000000" + std::string("0000") + "01000000" + std::string(188, '0');
  std::filesystem::create_directories(scratch.path / "tree");
  for (int i = 0; i < 10; ++i) {
    scratch.write(
        "tree/small" + std::to_string(i) + ".log",
        syslog("sw" + std::to_string(i % 3), 4, kAgentLogLine) + syslog("sw9", 1, kAgentMarginLine));
  }
  scratch.write("tree/big.log",
                syslog("sw1", 3000, kAgentLogLine) + syslog("sw2", 1, weak) + "Agent Log = 05\n");
  scratch.write("tree/rotated.log.1.gz", gzip_of(syslog("sw2", 50, kAgentLogLine) + syslog("sw0", 2, weak)));
  scratch.write("tree/bundle.tar", bundle_with(Bundle::kTar, {{"a.log", syslog("sw0", 3, kAgentMarginLine)},
                                                              {"b.log", syslog("sw3", 2, weak)}}));
  const std::string tree = (scratch.path / "tree").string();
  // A page lists each host's row after the inputs'.
  const struct {
    const char* format;
    const char* found;
  } formats[] = {{"--summary", "host sw2: "},
                 {"--json", "{\"device\":\"sw2\",\"inputs\":5,"},
                 {"--html", "<tr><th scope=\"row\">host sw2</th><td>5</td>"}};
  for (const auto& [format, found] : formats) {
    std::vector<std::string> args = {"--dump", format, "--by=host", "-r", tree, "-"};
    if (std::string_view(format) == "--json") args.insert(args.begin() + 1, "--summary");
    std::vector<std::string> one_job = args;
    one_job.push_back("-j1");
    const RunResult one = run(one_job, Stdout::kPipe, "UTC", syslog("sw4", 2, weak));
    EXPECT_EQ(one.status, 3);
    EXPECT_NE(one.out.find(found), std::string::npos) << one.out.substr(0, 2000);
    for (const char* jobs : {"-j2", "-j3", "--jobs=16"}) {
      std::vector<std::string> many = args;
      many.push_back(jobs);
      const RunResult result = run(many, Stdout::kPipe, "UTC", syslog("sw4", 2, weak));
      EXPECT_TRUE(result.out == one.out) << jobs << " " << format << first_difference(result.out, one.out);
      EXPECT_EQ(result.status, one.status) << jobs << " " << format;
    }
  }
}

// One stream under two names (standard input and /dev/stdin, here a pipe) is read by one job at
// a time, as one job reads it: the first name gets it all, also when that first name is not the
// oldest input in flight.
TEST(JobsCli, OneStreamUnderTwoNamesIsReadByOneJobAtATime) {
  const ScratchDirectory scratch;
  const std::string input = scratch.write("input.log", lines_of(kAgentMarginLine, 20000));
  const std::vector<std::string> piped = {"sh", "-c", "cat \"$0\" | \"$@\"", input};
  const RunResult one =
      run({"--dump", "--summary", "-j1", "-", "/dev/stdin", "-"}, Stdout::kPipe, "UTC", "", piped);
  EXPECT_EQ(counts_only(one.out),
            "-: 20000 lines, 0 Agent Log, 20000 Agent Margin, 0 too short, 0 too long\n"
            "/dev/stdin: 0 lines, 0 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n"
            "-: 0 lines, 0 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n"
            "total: 20000 lines, 0 Agent Log, 20000 Agent Margin, 0 too short, 0 too long\n");
  const RunResult many =
      run({"--dump", "--summary", "-j3", "-", "/dev/stdin", "-"}, Stdout::kPipe, "UTC", "", piped);
  EXPECT_EQ(many.out, one.out);
  EXPECT_EQ(many.status, 0);

  const std::string before = scratch.write("before.log", lines_of(kAgentMarginLine, 40000));
  const std::vector<std::string> behind = {"--dump", "--summary", before, "-", "/dev/stdin"};
  std::vector<std::string> behind_one = behind;
  behind_one.push_back("-j1");
  const RunResult first = run(behind_one, Stdout::kPipe, "UTC", "", piped);
  ASSERT_NE(first.out.find("/dev/stdin: 0 lines"), std::string::npos) << first.out;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> behind_many = behind;
    behind_many.push_back("-j3");
    EXPECT_EQ(run(behind_many, Stdout::kPipe, "UTC", "", piped).out, first.out);
  }
}

// The second of two FIFOs is read while the first still waits for its writer, and its reports
// are written after the first's.
TEST(JobsCli, ALaterInputIsReadWhileAnEarlierOneWaits) {
  const ScratchDirectory scratch;
  const std::string first = (scratch.path / "first").string();
  const std::string second = (scratch.path / "second").string();
  ASSERT_EQ(mkfifo(first.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(second.c_str(), 0600), 0);
  bool second_read_first = false;
  std::thread writer([&] {
    // Opening a FIFO to write without waiting succeeds only once a reader has it open.
    int fd = -1;
    for (int tries = 0; tries < 1000 && fd < 0; ++tries) {
      fd = open(second.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    second_read_first = fd >= 0;
    if (fd < 0) fd = open(second.c_str(), O_WRONLY | O_CLOEXEC);
    const int first_fd = open(first.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string margin = kAgentMarginLine + "\n";
    const std::string log = kAgentLogLine + "\n";
    EXPECT_EQ(write(fd, margin.data(), margin.size()), static_cast<ssize_t>(margin.size()));
    close(fd);
    EXPECT_EQ(write(first_fd, log.data(), log.size()), static_cast<ssize_t>(log.size()));
    close(first_fd);
  });
  const RunResult result = run({"--dump", "-j2", first, second});
  writer.join();
  EXPECT_TRUE(second_read_first);
  EXPECT_EQ(result.out, first + ":1:\n" + agent_log_report() + second + ":1:\n" + agent_margin_report());
  EXPECT_EQ(result.status, 0);
}

// Inputs whose output outgrows what a worker ahead may keep in memory: the rest goes to a
// temporary file; where none can be made, or the disk fills, the worker waits its turn. Every
// way, the bytes and status are those of one job.
TEST(JobsCli, OutputThatOutgrowsMemoryIsKeptOrWaitedFor) {
  const ScratchDirectory scratch;
  std::vector<std::string> args = {"--dump"};
  // Each input's reports come to about 20 MiB: more than an input ahead keeps in memory.
  for (int i = 0; i < 4; ++i) {
    args.push_back(scratch.write("d" + std::to_string(i) + ".log",
                                 lines_of(kAgentMarginLine, 17000) + "Agent Log = 05\n" + kAgentLogLine));
  }
  // One that breaks off after its reports: its diagnostic is kept after them, in the file too.
  const std::string packed = gzip_of(lines_of(kAgentMarginLine, 40000));
  args.insert(args.begin() + 2, scratch.write("cut.gz", packed.substr(0, packed.size() * 3 / 4)));
  std::vector<std::string> one_job = args;
  one_job.push_back("-j1");
  const RunResult one = run(one_job, Stdout::kPipe, "UTC", "", kMerged);
  const RunResult one_apart = run(one_job, Stdout::kPipe, "UTC", "");
  ASSERT_GT(one.out.size(), std::size_t{4} * (20 << 20));
  ASSERT_EQ(one.status, 5);
  ASSERT_NE(one_apart.err.find("cut.gz: "), std::string::npos);
  const std::string temporary = (scratch.path / "tmp").string();
  std::filesystem::create_directories(temporary);
  const std::vector<std::vector<std::string>> ways = {
      {"env", "TMPDIR=" + temporary},
      {"env", "TMPDIR=" + (scratch.path / "no-such-directory").string()},
      // Files past 256 KiB fail to grow (EFBIG, the signal ignored): as a disk that fills.
      {"sh", "-c", "trap '' XFSZ; ulimit -f 512; TMPDIR=\"$0\" exec \"$@\"", temporary},
  };
  for (const auto& way : ways) {
    std::vector<std::string> merged = way;
    merged.insert(merged.end(), kMerged.begin(), kMerged.end());
    for (const char* jobs : {"-j2", "-j3"}) {
      std::vector<std::string> many = args;
      many.push_back(jobs);
      const RunResult result = run(many, Stdout::kPipe, "UTC", "", merged);
      EXPECT_TRUE(result.out == one.out) << way[1] << " " << jobs << ": " << result.out.size() << " bytes";
      EXPECT_EQ(result.status, one.status) << way[1] << " " << jobs;
      const RunResult apart = run(many, Stdout::kPipe, "UTC", "", way);
      EXPECT_TRUE(apart.out == one_apart.out) << way[1] << " " << jobs;
      EXPECT_EQ(apart.err, one_apart.err) << way[1] << " " << jobs;
    }
  }
  // Nothing is left in the temporary directory.
  EXPECT_TRUE(std::filesystem::is_empty(temporary));
}

// Under a process limit (threads count against it, and readers) and an address-space limit,
// every job count gives the bytes and status of one job without a limit: a thread that cannot
// start leaves its inputs to those that did, jobs are as few as the limit leaves room for, and a
// reader waits for another to end. The process limit binds only an ordinary user: as root the
// runs take a user of their own each, so that what one run leaves for init to reap does not
// count against the next.
TEST(JobsCli, TightProcessAndMemoryLimitsCostNoInput) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers need more threads and address space than these limits leave";
#endif
  const ScratchDirectory scratch;
  std::filesystem::permissions(scratch.path, std::filesystem::perms::all);
  std::vector<std::string> args = {"--dump", "--summary"};
  for (int i = 0; i < 6; ++i) {
    args.push_back(
        scratch.write("p" + std::to_string(i) + ".log.gz", gzip_of(lines_of(kAgentLogLine, 2000 + i))));
  }
  args.push_back(scratch.write("plain.log", lines_of(kAgentMarginLine, 300)));
  args.push_back(
      scratch.write("bundle.tar", bundle_with(Bundle::kTar, {{"a.log", lines_of(kAgentLogLine, 5)}})));
  std::vector<std::string> one_job = args;
  one_job.push_back("-j1");
  const RunResult unbounded = run(one_job);
  ASSERT_EQ(unbounded.status, 0) << unbounded.err;
  int user = 61000;
  for (const char* limit : {"ulimit -u 3", "ulimit -u 5", "ulimit -u 12", "ulimit -v 300000"}) {
    for (const char* jobs : {"-j1", "-j4", ""}) {
      std::vector<std::string> wrapper;
      if (getuid() == 0) {
        ++user;
        wrapper = {"setpriv", "--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                   "--clear-groups"};
      } else if (std::string(limit).starts_with("ulimit -u")) {
        continue;  // the user's other processes count too: no limit a test could set holds still
      }
      wrapper.insert(wrapper.end(), {"bash", "-c", std::string(limit) + " && exec \"$@\"", "bash"});
      std::vector<std::string> limited = args;
      if (*jobs != '\0') limited.push_back(jobs);
      const RunResult result = run(limited, Stdout::kPipe, "UTC", "", wrapper);
      EXPECT_EQ(result.out, unbounded.out) << limit << " " << jobs << ": " << result.err;
      EXPECT_EQ(result.status, 0) << limit << " " << jobs;
      // Fewer jobs than asked are said once; one job, or the memory limit, costs no speed.
      if (std::string_view(jobs) == "-j1" || std::string(limit).starts_with("ulimit -v")) {
        EXPECT_EQ(result.err, "") << limit << " " << jobs;
      } else if (std::string(limit) == "ulimit -u 3" && std::string_view(jobs) == "-j4") {
        EXPECT_EQ(result.err, "agent-report: the process limit (ulimit -u 3) leaves room for 1 job, not 4\n");
      } else {
        EXPECT_TRUE(result.err.empty() ||
                    std::regex_match(result.err,
                                     std::regex("agent-report: the process limit \\(" + std::string(limit) +
                                                "\\) leaves room for [0-9]+ jobs?, not [0-9]+\n")))
            << limit << " " << jobs << ": " << result.err;
      }
    }
  }
}

// A compressed file too deep for the open-files limit fails alone, whatever the limit: the
// reader that could not start there is started again for the compressed inputs after it, once
// the walk has let go.
TEST(JobsCli, AReaderThatCouldNotStartIsTriedAgain) {
#ifdef __SANITIZE_ADDRESS__
  // Their check of an object's type makes a pipe: with no descriptor left, it reports a fault.
  GTEST_SKIP() << "the sanitizers need descriptors that this limit leaves none of";
#endif
  const ScratchDirectory scratch;
  std::filesystem::create_directories(scratch.path / "tree/later");
  const std::string packed = gzip_of(lines_of(kAgentLogLine, 3));
  // Directories of short names: a path the kernel takes whole, deep enough to hold many.
  std::filesystem::path deep = scratch.path / "tree";
  for (int level = 0; level < 33; ++level) deep /= "d" + std::to_string(level);
  std::filesystem::create_directories(deep);
  std::ofstream(deep / "deep.log.gz", std::ios::binary) << packed;
  for (int i = 0; i < 8; ++i) scratch.write("tree/later/z" + std::to_string(i) + ".gz", packed);
  bool deep_failed = false;
  for (int limit = 20; limit < 70; ++limit) {
    const std::vector<std::string> wrapper = {"sh", "-c",
                                              "ulimit -n " + std::to_string(limit) + "; exec \"$@\"", "sh"};
    const RunResult result = run({"--dump", "--summary", "-j1", "-r", (scratch.path / "tree").string()},
                                 Stdout::kPipe, "UTC", "", wrapper);
    const auto failures = std::count(result.err.begin(), result.err.end(), '\n');
    EXPECT_LE(failures, 1) << limit << ": " << result.err;
    // What fails is the deep file, or under a lower limit a directory on its way.
    EXPECT_EQ(result.err.find("later"), std::string::npos) << limit << ": " << result.err;
    deep_failed = deep_failed || result.err.find("deep.log.gz: ") != std::string::npos;
  }
  EXPECT_TRUE(deep_failed);  // some limit left a descriptor for the file, not for its reader
}

// Under a low open-files limit, jobs are fewer, and running out of descriptors waits for one:
// 60 compressed inputs and a tree of 1,000 small files read as one job reads them.
TEST(JobsCli, ALowOpenFilesLimitCostsNoInput) {
  const ScratchDirectory scratch;
  const std::string sample = lines_of(kAgentLogLine, 3) + "chatter\n" + kAgentMarginLine + "\n";
  const std::string gzip = gzip_of(sample);
  std::vector<std::string> packed = {"--dump"};
  for (int i = 0; i < 60; ++i) packed.push_back(scratch.write("p" + std::to_string(i) + ".log.gz", gzip));
  std::filesystem::create_directories(scratch.path / "tree");
  for (int i = 0; i < 1000; ++i) scratch.write("tree/t" + std::to_string(i) + ".log", sample);
  const std::vector<std::string> walked = {"--dump", "--summary", "-r", (scratch.path / "tree").string()};
  // A walk 30 directories deep holds a descriptor a level: more than a run reckons with.
  std::string deep = (scratch.path / "deep").string();
  for (int level = 0; level < 30; ++level) {
    deep += "/d";
    std::filesystem::create_directories(deep);
    for (int i = 0; i < 3; ++i)
      scratch.write(deep.substr(scratch.path.string().size() + 1) + "/p" + std::to_string(i) + ".gz", gzip);
  }
  const std::vector<std::string> deep_walk = {"--dump", "-r", (scratch.path / "deep").string()};
  for (const char* limit : {"24", "32", "48"}) {
    const std::vector<std::string> limited = {"sh", "-c",
                                              std::string("ulimit -n ") + limit + "; exec \"$@\" 2>&1", "sh"};
    for (const auto& args : {packed, walked, deep_walk}) {
      if (args == deep_walk && std::string(limit) != "48") continue;  // one job needs more
      std::vector<std::string> one_job = args;
      one_job.push_back("-j1");
      const RunResult one = run(one_job, Stdout::kPipe, "UTC", "", limited);
      ASSERT_EQ(one.status, 0) << one.out.substr(0, 400);
      for (const char* jobs : {"-j8", "-j64"}) {
        std::vector<std::string> many = args;
        many.push_back(jobs);
        RunResult result = run(many, Stdout::kPipe, "UTC", "", limited);
        // The jobs the limit leaves room for are said first, once.
        const std::string note =
            "agent-report: the open-files limit (ulimit -n " + std::string(limit) + ") leaves room for ";
        if (std::string_view(limit) == "24") {
          EXPECT_TRUE(result.out.starts_with(note)) << jobs;
        }
        if (result.out.starts_with(note)) result.out.erase(0, result.out.find('\n') + 1);
        EXPECT_EQ(result.out.find("leaves room for"), std::string::npos) << jobs;
        const std::size_t differ =
            std::mismatch(result.out.begin(), result.out.end(), one.out.begin(), one.out.end()).first -
            result.out.begin();
        EXPECT_TRUE(result.out == one.out)
            << limit << " " << jobs << " " << args.back() << ": " << result.out.substr(differ, 300);
        EXPECT_EQ(result.status, 0) << limit << " " << jobs;
      }
    }
  }
}

// A write error ends the run with one diagnostic, workers ahead or not, a job with a name too
// long to copy waited for or not.
TEST(JobsCli, WriteErrorEndsTheRun) {
  const ScratchDirectory scratch;
  std::filesystem::create_directories(scratch.path / "tree/z");
  std::vector<std::string> args = {"--dump", "-j2"};
  for (int i = 0; i < 6; ++i) {
    args.push_back(scratch.write("d" + std::to_string(i) + ".log", lines_of(kAgentMarginLine, 3000)));
  }
  args.push_back("/no/such/file");
  // The long name's job is handed in while the inputs before it are still being written.
  scratch.write("tree/a0.log", lines_of(kAgentMarginLine, 4000));
  scratch.write("tree/a1.log", lines_of(kAgentMarginLine, 4000));
  scratch.write("tree/a2.log", kAgentLogLine + "\n");
  write_deep((scratch.path / "tree/z").string(), 17, kAgentLogLine + "\n");
  const std::vector<std::string> walked = {"--dump", "-j2", "-r", (scratch.path / "tree").string()};
  const std::vector<std::string> bounded = {"timeout", "20"};  // a hang fails, as status 124
  for (const auto& arguments : {args, walked}) {
    for (int round = 0; round < 3; ++round) {
      for (const Stdout mode : {Stdout::kDevFull, Stdout::kClosed}) {
        const RunResult result = run(arguments, mode, "UTC", "", bounded);
        EXPECT_EQ(result.err.rfind("agent-report: write error: ", 0), 0u) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.status, 4);
      }
    }
  }
}

// Writes a record line into each FIFO in turn, opening it when the last is closed, and closes
// each `pause` after its line.
void feed_slowly(const std::vector<std::string>& fifos, std::chrono::milliseconds pause) {
  const std::string line = kAgentLogLine + "\n";
  for (const std::string& fifo : fifos) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::this_thread::sleep_for(pause);
    close(fd);
  }
}

// A run that lasts more than a second draws its progress on a terminal, redrawn in place and
// erased before a message and at the end; never on a pipe, nor with --no-progress; standard
// output is the same.
TEST(ProgressCli, DrawnOnATerminalAfterASecondAndErased) {
  const ScratchDirectory scratch;
  const std::string first = (scratch.path / "first").string();
  const std::string second = (scratch.path / "second").string();
  ASSERT_EQ(mkfifo(first.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(second.c_str(), 0600), 0);
  const std::string expected = first + ":1:\n" + agent_log_report() + second + ":1:\n" + agent_log_report();
  const std::string missing = (scratch.path / "missing").string();
  // Drawn while the first input may still be open (0 done, the first named), then while the
  // second is awaited (the first done, the second named).
  const std::string rate = " inputs, [0-9.]+ (B|KiB) read, [0-9.]+ (B|KiB)/s, ";
  const std::regex drawn("(\r0/3" + rate + first + "\x1b\\[K)*(\r1/3" + rate + second +
                         "\x1b\\[K)+\r\x1b\\[K" +
                         ("agent-report: " + missing + ": No such file or directory\n"));
  // Each run is fed its two inputs, the second more than a second after the start.
  const auto fed = [&](const auto& run_it) {
    std::thread writer(feed_slowly, std::vector<std::string>{first, second}, std::chrono::milliseconds(1100));
    const auto result = run_it();
    writer.join();
    return result;
  };
  for (const char* jobs : {"-j1", "-j2"}) {
    const TerminalRun shown = fed([&] {
      return run_on_terminal({"--dump", jobs, first, second, missing}, {}, true);
    });
    EXPECT_EQ(shown.out, expected) << jobs;
    EXPECT_TRUE(std::regex_match(shown.terminal, drawn)) << jobs << ": " << shown.terminal;
    const TerminalRun quiet = fed([&] {
      return run_on_terminal({"--dump", jobs, "--no-progress", first, second, missing}, {}, true);
    });
    EXPECT_EQ(quiet.out, expected) << jobs;
    EXPECT_EQ(quiet.terminal, "agent-report: " + missing + ": No such file or directory\n") << jobs;
  }
  const RunResult piped = fed([&] { return run({"--dump", first, second}); });
  EXPECT_EQ(piped.out, expected);
  EXPECT_EQ(piped.err, "");
}

}  // namespace

namespace {

// An Agent Log line with one used entry: its four levels as hexadecimal digits and its failures.
std::string one_entry_log(const char* levels, unsigned failures) {
  char entry[32];
  std::snprintf(entry, sizeof entry, "05000000%s%02X000000", levels, failures);
  std::string value = entry;
  for (int i = 1; i < 10; ++i) value += "000000000000000000FF";  // unused: no handle
  return "Agent Log = " + value.substr(0, 200) + "00000000";
}

// The locators' line numbers in a text dump.
std::vector<int> reported_lines(const std::string& out) {
  std::vector<int> lines;
  const std::regex locator(R"(/in\.log:([0-9]+):\n)");
  for (auto match = std::sregex_iterator(out.begin(), out.end(), locator); match != std::sregex_iterator();
       ++match) {
    lines.push_back(std::stoi((*match)[1]));
  }
  return lines;
}

// The filters keep the records asked for, whatever the jobs; damaged lines are always reported,
// and a summary counts the records kept beside those read.
TEST(FilterCli, KeepsTheRecordsAskedFor) {
  const ScratchDirectory scratch;
  std::string margin_weak(240, 'F');
  margin_weak[30] = '2';                                             // entry 2, slot 3: +0dB
  const std::string dump = one_entry_log("FFFF", 0) + "\n" +         // 1: healthy, +39dB
                           one_entry_log("3F9F", 0) + "\n" +         // 2: weak, +3dB
                           one_entry_log("BFBF", 4) + "\n" +         // 3: failing, +27dB
                           "Agent Margin = " + margin_weak + "\n" +  // 4: weak, +0dB
                           "Agent Margin = 7777..\n" +               // 5: +15dB in every slot
                           "Agent Log = 05\n";                       // 6: too short
  const std::string file = scratch.write("in.log", dump);
  const struct {
    std::vector<std::string> filter;
    std::vector<int> lines;
  } cases[] = {
      {{}, {1, 2, 3, 4, 5, 6}},
      {{"--weak"}, {2, 4, 6}},
      {{"--weak=3"}, {2, 4, 6}},
      {{"--weak=0"}, {4, 6}},
      {{"--weak=-3"}, {6}},
      {{"--weak=15"}, {2, 4, 5, 6}},
      {{"--failing"}, {3, 6}},
      {{"--weak", "--failing"}, {2, 3, 4, 6}},
      {{"--record=log"}, {1, 2, 3, 6}},
      {{"--record=margin", "--weak=15"}, {4, 5, 6}},
      {{"--record=margin", "--failing"}, {6}},
  };
  for (const auto& c : cases) {
    for (const char* jobs : {"-j1", "-j2"}) {
      std::vector<std::string> args = {"--dump", jobs, file, file};
      args.insert(args.end(), c.filter.begin(), c.filter.end());
      const RunResult result = run(args);
      std::vector<int> twice = c.lines;
      twice.insert(twice.end(), c.lines.begin(), c.lines.end());
      const std::string label = testing::PrintToString(c.filter) + " " + jobs;
      EXPECT_EQ(reported_lines(result.out), twice) << label;
      EXPECT_EQ(result.status, 3) << label;
    }
  }
  const RunResult summary = run({"--dump", "--summary", "--weak", file});
  EXPECT_EQ(counts_only(summary.out),
            file + ": 6 lines, 3 Agent Log (1 kept), 2 Agent Margin (1 kept), 1 too short, 0 too long\n");
  const RunResult json = run({"--dump", "--summary", "--json", "--failing", file, file});
  EXPECT_NE(json.out.find("\"records\":{\"Agent Log\":6,\"Agent Margin\":4},\"kept\":{\"Agent Log\":2,"
                          "\"Agent Margin\":0},\"too_short\":2"),
            std::string::npos)
      << json.out;
}

}  // namespace
