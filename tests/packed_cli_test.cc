// Compressed inputs, bundles and directory trees, run through the executable.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dump_model.h"
#include "packed_fixtures.h"
#include "run_tool.h"
#include "utf16_fixtures.h"
#include "worked_examples.h"

namespace {

// Lines of every kind: records, chatter, CRLF, a too-short record, no line feed at the end.
std::string sample_dump(int copies) {
  std::string dump;
  for (int i = 0; i < copies; ++i) {
    dump += "boot " + std::to_string(i) + "\n" + kAgentLogLine + "\r\nreading Agent Log\n" +
            kAgentMarginLine + "\nAgent Margin = FF\n";
  }
  return dump + "tail";
}

// The plain decode of `inputs`, each named as given: JSON objects of a member ("BUNDLE:MEMBER")
// then name the bundle as "file" and the member as "member".
std::string expected_output(const std::vector<DumpModelInput>& inputs, ReportFormat format,
                            const std::string& bundle = "") {
  std::string out = dump_model(inputs, format).output;
  if (format == ReportFormat::kJson && !bundle.empty()) {
    const std::string from = "{\"file\":\"" + bundle + ":";
    for (std::size_t at = 0; (at = out.find(from, at)) != std::string::npos;) {
      const std::size_t member_end = out.find('"', at + from.size());
      out.replace(at, from.size(), "{\"file\":\"" + bundle + "\",\"member\":\"");
      at = member_end;
    }
  }
  return out;
}

std::vector<std::string> dump_args(ReportFormat format, std::vector<std::string> files) {
  std::vector<std::string> args = {"--dump"};
  if (format == ReportFormat::kJson) args.push_back("--json");
  args.insert(args.end(), files.begin(), files.end());
  return args;
}

// Writes a zip at `path` with Python's zipfile, `writes` being the statements (on `z`, each
// indented by one space) that add its members; `piped`: written to a pipe, so that each member's
// sizes follow its data. False when there is no python3.
bool python_zip(const std::string& path, const std::string& writes, bool piped = false) {
  const std::string command = std::string("python3 -c 'import sys, zipfile\n") + "with zipfile.ZipFile(" +
                              (piped ? "sys.stdout.buffer" : "sys.argv[1]") + ", \"w\") as z:\n" + writes +
                              "' '" + path + "'" + (piped ? " | cat > '" + path + "'" : "") + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

TEST(PackedCli, CompressedInputsDecodeAsThePlainFile) {
  const ScratchDirectory scratch;
  const std::string dump = sample_dump(300);
  for (const ReportFormat format : {ReportFormat::kText, ReportFormat::kJson}) {
    for (const Compression compression : kCompressions) {
      const std::string name(compression_name(compression));
      // The name does not matter, only the first bytes.
      const std::string path = scratch.write("agent.log." + name, compressed(compression, dump));
      RunResult result = run(dump_args(format, {path}));
      EXPECT_EQ(result.out, expected_output({{path, dump}}, format)) << name;
      EXPECT_EQ(result.err, "") << name;
      EXPECT_EQ(result.status, 3) << name;

      // Streams one after another are one input, on standard input too.
      const std::string two = compressed(compression, dump) + compressed(compression, "\n" + kAgentLogLine);
      result = run(dump_args(format, {"-"}), Stdout::kPipe, "UTC", two);
      EXPECT_EQ(result.out, expected_output({{"-", dump + "\n" + kAgentLogLine}}, format)) << name;
      EXPECT_EQ(result.status, 3) << name;
    }
  }
}

// A log saved as UTF-16 behind its mark, in either byte order, or as UTF-8 behind its mark,
// plain or gzip-compressed, in a file or on standard input, prints what the same log saved as
// plain UTF-8 prints, byte for byte: the mark is no part of the first line's prefix.
TEST(PackedCli, LogsBehindAByteOrderMarkReportAsTheirUtf8Text) {
  const ScratchDirectory scratch;
  const std::string text =
      kAgentLogLine + "\nDec 14 caf\xC3\xA9 \xF0\x9F\x98\x80 " + kAgentMarginLine + "\r\n" + sample_dump(3);
  const struct {
    std::string name;
    std::string bytes;
  } saved[] = {
      {"UTF-16LE", utf16_of(text, ByteOrder::kLittle)},
      {"UTF-16BE", utf16_of(text, ByteOrder::kBig)},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + text},
  };
  const std::string path = (scratch.path / "agent.log").string();
  for (const ReportFormat format : {ReportFormat::kText, ReportFormat::kJson}) {
    scratch.write("agent.log", text);
    const RunResult utf8 = run(dump_args(format, {path}));
    ASSERT_EQ(utf8.out, expected_output({{path, text}}, format));
    ASSERT_EQ(utf8.status, 3);
    for (const auto& [name, plain] : saved) {
      for (const bool packed : {false, true}) {
        const std::string bytes = packed ? gzip_of(plain) : plain;
        const std::string shape = name + (packed ? ", gzip" : "");
        scratch.write("agent.log", bytes);
        RunResult result = run(dump_args(format, {path}));
        EXPECT_EQ(result.out, utf8.out) << shape;
        EXPECT_EQ(result.err, "") << shape;
        EXPECT_EQ(result.status, 3) << shape;
        result = run(dump_args(format, {"-"}), Stdout::kPipe, "UTC", bytes);
        EXPECT_EQ(result.out, expected_output({{"-", text}}, format)) << shape << ", standard input";
        EXPECT_EQ(result.status, 3) << shape << ", standard input";
      }
    }
  }
}

TEST(PackedCli, BundleMembersAreInputsOfTheirOwn) {
  const ScratchDirectory scratch;
  const std::string first = sample_dump(2);
  const std::string second = "x\n" + kAgentMarginLine + "\n";
  const std::vector<BundleEntry> entries = {
      {"var/", "", BundleEntry::kDirectory},
      {"var/log/", "", BundleEntry::kDirectory},
      {"var/log/agent.log", first},
      {"var/log/old/agent.log.1.gz", gzip_of(second)},
      {"notes.txt", "nothing\n"},
  };
  const std::vector<std::pair<std::string, std::string>> bundles = {
      {"bundle.tar.gz", gzip_of(bundle_with(Bundle::kTar, entries))},
      {"bundle.tar", bundle_with(Bundle::kTar, entries)},
      {"bundle.zip", bundle_with(Bundle::kZip, entries)},
      {"bundle.zip.xz", xz_of(bundle_with(Bundle::kZip, entries))},
  };
  for (const auto& [file, bytes] : bundles) {
    const std::string path = scratch.write(file, bytes);
    const std::vector<DumpModelInput> members = {
        {path + ":var/log/agent.log", first},
        {path + ":var/log/old/agent.log.1.gz", second},
        {path + ":notes.txt", "nothing\n"},
    };
    for (const ReportFormat format : {ReportFormat::kText, ReportFormat::kJson}) {
      const RunResult result = run(dump_args(format, {path}));
      EXPECT_EQ(result.out, expected_output(members, format, path)) << file;
      EXPECT_EQ(result.err, "") << file;
      EXPECT_EQ(result.status, 3) << file;
    }
    // A summary counts each member.
    EXPECT_EQ(counts_only(run({"--dump", "--summary", path}).out),
              summary_model(members, ReportFormat::kText))
        << file;
    const std::string json = run({"--dump", "--summary", "--json", path}).out;
    EXPECT_TRUE(json.starts_with("{\"file\":\"" + path + "\",\"member\":\"var/log/agent.log\",\"device\":\"" +
                                 path + ":var/log/agent.log\",\"lines\":11,"))
        << json;
  }
}

// A bundle made by GNU tar, when the machine has it (Debian always does).
TEST(PackedCli, BundleMadeByTar) {
  const ScratchDirectory scratch;
  std::filesystem::create_directories(scratch.path / "tree/logs/deep");
  scratch.write("tree/logs/deep/agent.log", kAgentLogLine + "\n");
  scratch.write("tree/logs/agent.log.2.gz", gzip_of(kAgentMarginLine + "\n"));
  // A hard link's member holds no data, only its target's name: it is passed over.
  std::filesystem::create_hard_link(scratch.path / "tree/logs/deep/agent.log",
                                    scratch.path / "tree/logs/same.log");
  const std::string bundle = (scratch.path / "bundle.tgz").string();
  const std::string command = "tar -C '" + (scratch.path / "tree").string() + "' -czf '" + bundle +
                              "' logs/deep/agent.log logs/same.log logs/agent.log.2.gz 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no tar";
  const RunResult result = run({"--dump", bundle});
  EXPECT_EQ(result.out, expected_output({{bundle + ":logs/deep/agent.log", kAgentLogLine + "\n"},
                                         {bundle + ":logs/agent.log.2.gz", kAgentMarginLine + "\n"}},
                                        ReportFormat::kText));
  EXPECT_EQ(result.status, 0);
}

// The tool never has a passphrase: an encrypted member is refused before anything is decrypted,
// and the members after it are read.
TEST(PackedCli, EncryptedZipMembersAreRefused) {
  const ScratchDirectory scratch;
  const std::string zip = scratch.write(
      "secret.zip", bundle_with(Bundle::kZip, {{"secret.log", kAgentLogLine + "\n"}}, "passphrase") + "");
  const RunResult result = run({"--dump", zip});
  EXPECT_EQ(result.out, "Nothing found to process\n");
  EXPECT_EQ(result.err, "agent-report: '" + zip + ":secret.log': Passphrase required for this entry\n");
  EXPECT_EQ(result.status, 5);
}

// A zip in a file is read from its central directory: members whose sizes follow their data
// (as a zip written to a pipe has them) are read whatever their method.
TEST(PackedCli, ZipsWrittenToAPipeAreReadWhole) {
  const ScratchDirectory scratch;
  const std::string zip = (scratch.path / "piped.zip").string();
  const bool made =
      python_zip(zip,
                 " for name, method in ((\"d.log\", zipfile.ZIP_DEFLATED), (\"b.log\", zipfile.ZIP_BZIP2),\n"
                 "                      (\"l.log\", zipfile.ZIP_LZMA), (\"s.log\", zipfile.ZIP_STORED)):\n"
                 "  z.writestr(name, \"x\\nAgent Margin = A9FF..\\n\", method)\n",
                 true);
  if (!made) GTEST_SKIP() << "no python3";
  const std::string line = "x\n" + kAgentMarginLine + "\n";
  const RunResult result = run({"--dump", "--summary", zip});
  EXPECT_EQ(
      counts_only(result.out),
      summary_model(
          {{zip + ":d.log", line}, {zip + ":b.log", line}, {zip + ":l.log", line}, {zip + ":s.log", line}},
          ReportFormat::kText));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// A member whose check fails (a zip's CRC) fails after its data, and the next member follows.
// A member that libarchive cannot read past fails alone in a file, whose central directory says
// where the next starts; from a pipe, the bundle says that what follows is lost.
TEST(PackedCli, ZipMembersThatFailTheirCheckOrCannotBeReadPast) {
  const ScratchDirectory scratch;
  const std::string zip = (scratch.path / "members.zip").string();
  const bool made =
      python_zip(zip,
                 " z.writestr(\"one.log\", \"a\\nAgent Margin = A9FF..\\n\", zipfile.ZIP_STORED)\n"
                 " z.writestr(\"two.log\", \"y\\n\" * 1000, zipfile.ZIP_BZIP2)\n"
                 " z.writestr(\"three.log\", \"z\\n\", zipfile.ZIP_DEFLATED)\n");
  if (!made) GTEST_SKIP() << "no python3";
  std::string bytes = read_all(open(zip.c_str(), O_RDONLY));
  bytes[bytes.find("a\nAgent Margin")] = 'b';
  const std::string bad_crc = scratch.write("bad-crc.zip", bytes);
  RunResult result = run({"--dump", "--summary", bad_crc});
  EXPECT_TRUE(result.out.starts_with(
      bad_crc +
      ":one.log: 2 lines, 0 Agent Log, 1 Agent Margin, 0 too short, 0 too long; error: ZIP bad CRC"))
      << result.out;
  EXPECT_NE(result.out.find(bad_crc + ":three.log: 1 line,"), std::string::npos) << result.out;
  EXPECT_EQ(result.status, 5);

  std::string lost = read_all(open(zip.c_str(), O_RDONLY));
  const std::size_t bzip2 = lost.find("BZh");
  ASSERT_NE(bzip2, std::string::npos);
  for (std::size_t at = bzip2 + 10; at < bzip2 + 30; ++at) lost[at] = 'x';
  const std::string cannot = scratch.write("lost.zip", lost);
  result = run({"--dump", "--summary", cannot});
  EXPECT_NE(result.out.find(cannot + ":two.log: 0 lines,"), std::string::npos) << result.out;
  EXPECT_TRUE(result.out.ends_with(
      cannot + ":three.log: 1 line, 0 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n" +
      "total: 3 lines, 0 Agent Log, 1 Agent Margin, 0 too short, 0 too long\n"))
      << result.out;
  EXPECT_EQ(result.status, 5);
  result = run({"--dump", "--summary", "-"}, Stdout::kPipe, "UTC", lost, {"sh", "-c", "cat | \"$0\" \"$@\""});
  EXPECT_TRUE(
      result.out.ends_with("-: error: cannot read past a damaged member\n"
                           "total: 2 lines, 0 Agent Log, 1 Agent Margin, 0 too short, 0 too long\n"))
      << result.out;
  EXPECT_TRUE(result.err.ends_with("agent-report: -: cannot read past a damaged member\n")) << result.err;
  EXPECT_EQ(result.status, 5);
}

// A log whose first 512 bytes happen to pass a tar header's checksum, with a digit in its field,
// is the text it is where libarchive would refuse it as an archive (its mode is no number).
TEST(PackedCli, ALogThatSumsLikeATarHeaderIsText) {
  const ScratchDirectory scratch;
  std::string head;
  while (head.size() < 512)
    head += "kernel: port " + std::to_string(head.size()) + " link state changed, carrier up\n";
  head.resize(512);
  head[511] = '\n';
  head.replace(148, 8, "        ");
  unsigned sum = 0;
  for (const char c : head) sum += static_cast<unsigned char>(c);
  std::array<char, 9> field{};
  std::snprintf(field.data(), field.size(), " %06o ", sum);
  head.replace(148, 8, field.data(), 8);
  ASSERT_NE(head[100] >= '0' && head[100] <= '7', true);
  const std::string log = head + kAgentMarginLine + "\n";
  for (const std::string& name : {std::string("sums.log"), std::string("sums.log.gz")}) {
    const std::string path =
        scratch.write(name, name.ends_with(".gz") ? compressed(Compression::kGzip, log) : log);
    const RunResult result = run({"--dump", "--summary", path});
    EXPECT_TRUE(result.out.starts_with(path + ": 12 lines, 0 Agent Log, 1 Agent Margin,")) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

// A zip name flagged UTF-8 that is not is kept byte for byte from a zip file's central directory,
// escaped where shown, exact in JSON, so that no two such names merge. From a pipe, which never
// reads the directory, each such member is named by its place.
TEST(PackedCli, ZipNamesFlaggedUtf8ThatAreNotKeepTheirBytes) {
  const ScratchDirectory scratch;
  const std::string zip = (scratch.path / "made.zip").string();
  const bool made = python_zip(zip,
                               " z.writestr(\"badAAAA.log\", \"Agent Margin = A9FF..\\n\" * 30000)\n"
                               " z.writestr(\"badBBBB.log\", \"Agent Margin = A9FF..\\n\")\n"
                               " z.writestr(\"ok-\\u00e9.log\", \"Agent Margin = A9FF..\\n\")\n"
                               " z.writestr(\"smile-\\U0001F600.log\", \"Agent Margin = A9FF..\\n\")\n"
                               " z.writestr(\"smile-XXXXXX.log\", \"Agent Margin = A9FF..\\n\")\n");
  if (!made) GTEST_SKIP() << "no python3";
  std::string bytes = read_all(open(zip.c_str(), O_RDONLY));
  const auto replace_all = [&bytes](const std::string& from, const std::string& to) {
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
      bytes.replace(at, from.size(), to);
    }
  };
  replace_all("badAAAA",
              "bad\xff\xfe"
              "AA");
  replace_all("badBBBB",
              "bad\xfe\xff"
              "BB");
  // U+1F600 as a surrogate pair, each half in UTF-8's three bytes (CESU-8): not the name
  // stored in UTF-8's four, and not to be shown as it.
  replace_all("XXXXXX", "\xed\xa0\xbd\xed\xb8\x80");
  // Every name flagged UTF-8, in the local headers and in the directory.
  for (const std::string& signature : {std::string("PK\3\4"), std::string("PK\1\2")}) {
    const std::size_t flags = signature[2] == '\3' ? 6 : 8;
    for (std::size_t at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 1)) {
      bytes[at + flags + 1] = static_cast<char>(bytes[at + flags + 1] | 0x08);
    }
  }
  // The first member is read past what libarchive holds when its name is looked up: the
  // directory is read in between, and the zip's position put back.
  std::string large;
  for (int i = 0; i < 30000; ++i) large += kAgentMarginLine + "\n";
  {
    const std::string path = scratch.write("names.zip", bytes);
    RunResult result = run({"--dump", "--summary", path});
    EXPECT_EQ(counts_only(result.out),
              summary_model({{path + ":bad\\377\\376AA.log", large},
                             {path + ":bad\\376\\377BB.log", kAgentMarginLine + "\n"},
                             {path + ":ok-\u00e9.log", kAgentMarginLine + "\n"},
                             {path + ":smile-\U0001F600.log", kAgentMarginLine + "\n"},
                             {path + ":smile-\\355\\240\\275\\355\\270\\200.log", kAgentMarginLine + "\n"}},
                            ReportFormat::kText));
    EXPECT_EQ(result.status, 0);
    result = run({"--dump", "--json", path});
    EXPECT_NE(result.out.find("\"member_bytes\":\"YmFk//5BQS5sb2c=\""), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"member_bytes\":\"YmFk/v9CQi5sb2c=\""), std::string::npos) << result.out;
  }
  // Read in order from a pipe, each name comes from its local header, as stored.
  const RunResult piped =
      run({"--dump", "--summary", "-"}, Stdout::kPipe, "UTC", bytes, {"sh", "-c", "cat | \"$0\" \"$@\""});
  EXPECT_EQ(counts_only(piped.out),
            summary_model({{"-:bad\\377\\376AA.log", large},
                           {"-:bad\\376\\377BB.log", kAgentMarginLine + "\n"},
                           {"-:ok-\u00e9.log", kAgentMarginLine + "\n"},
                           {"-:smile-\U0001F600.log", kAgentMarginLine + "\n"},
                           {"-:smile-\\355\\240\\275\\355\\270\\200.log", kAgentMarginLine + "\n"}},
                          ReportFormat::kText));
  // However the pipe cuts its bytes: the second member's header a byte at a time, slowly.
  const std::string trickled = scratch.write("names-again.zip", bytes);
  const RunResult slow = run({"--dump", "--summary", "-"}, Stdout::kPipe, "UTC", "",
                             {"sh", "-c",
                              "python3 -c 'import os, sys, time\n"
                              "d = open(sys.argv[1], \"rb\").read(); cut = d.find(b\"PK\\3\\4\", 10) - 5\n"
                              "os.write(1, d[:cut]); time.sleep(0.2)\n"
                              "for i in range(cut, cut + 200): os.write(1, d[i:i + 1]); time.sleep(0.002)\n"
                              "os.write(1, d[cut + 200:])' \"$1\" | \"$0\" --dump --summary -",
                              AGENT_REPORT_BINARY, trickled});
  EXPECT_EQ(counts_only(slow.out), counts_only(piped.out));
  // Bytes before a header, which libarchive passes over looking for it, more than the bytes kept:
  // the header is still found among them, and the name it stores kept.
  const std::string padded = (scratch.path / "padded.zip").string();
  ASSERT_TRUE(python_zip(padded,
                         " z.writestr(\"a.log\", \"Agent Margin = A9FF..\\n\")\n"
                         " z.writestr(\"smile-\\U0001F600.log\", \"Agent Margin = A9FF..\\n\")\n"));
  std::string padding = read_all(open(padded.c_str(), O_RDONLY));
  padding.insert(padding.find("PK\3\4", 10), std::string(std::size_t{3} << 19, '\n'));
  const RunResult far =
      run({"--dump", "--summary", "-"}, Stdout::kPipe, "UTC", padding, {"sh", "-c", "cat | \"$0\" \"$@\""});
  EXPECT_NE(far.out.find("-:smile-\U0001F600.log: 1 line,"), std::string::npos) << far.out;
}

// A central directory overwritten in place (its end record intact) reads as one that lists
// fewer members than the end record counts, or none: the zip is then read from its local
// headers, every member kept, and the bundle says its directory was damaged.
TEST(PackedCli, AZipWhoseDirectoryIsOverwrittenKeepsItsMembers) {
  const ScratchDirectory scratch;
  const std::string zip = (scratch.path / "made.zip").string();
  const bool made = python_zip(zip,
                               " z.writestr(\"a.log\", \"Agent Margin = A9FF..\\n\", zipfile.ZIP_DEFLATED)\n"
                               " z.writestr(\"b.log\", \"Agent Margin = A9FF..\\n\", zipfile.ZIP_DEFLATED)\n"
                               " z.writestr(\"c.log\", \"Agent Margin = A9FF..\\n\", zipfile.ZIP_STORED)\n"
                               " z.comment = b\"a bundle of three\"\n");
  if (!made) GTEST_SKIP() << "no python3";
  const std::string bytes = read_all(open(zip.c_str(), O_RDONLY));
  const std::size_t directory = bytes.find("PK\1\2");
  const std::size_t second = bytes.find("PK\1\2", directory + 4);
  const std::size_t end = bytes.rfind("PK\5\6");
  ASSERT_TRUE(directory != std::string::npos && second != std::string::npos && end != std::string::npos);
  for (const std::size_t from : {directory, second}) {
    for (const char fill : {'\0', '\xff', 't'}) {
      std::string damaged = bytes;
      std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(from),
                damaged.begin() + static_cast<std::ptrdiff_t>(end), fill);
      const std::string path = scratch.write("damaged.zip", damaged);
      const RunResult result = run({"--dump", "--summary", path});
      for (const char* member : {":a.log: 1 line,", ":b.log: 1 line,", ":c.log: 1 line,"}) {
        EXPECT_NE(result.out.find(path + member), std::string::npos) << member << " from " << from << "\n"
                                                                     << result.out;
      }
      EXPECT_NE(result.out.find(path + ": error: missing or damaged central directory"), std::string::npos)
          << result.out;
      EXPECT_EQ(result.status, 5);
    }
  }
  // A directory whose recorded start points elsewhere: into the members, to one's local header,
  // or past the end. Each member comes once, from its local header.
  const auto member_count = [](const std::string& out, const std::string& member) {
    std::size_t count = 0;
    for (std::size_t at = out.find(member); at != std::string::npos; at = out.find(member, at + 1)) ++count;
    return count;
  };
  const std::string four = (scratch.path / "four.zip").string();
  ASSERT_TRUE(python_zip(four,
                         " for m in \"abcd\": z.writestr(m + \".log\", \"Agent Margin = A9FF..\\n\" * 50, "
                         "zipfile.ZIP_DEFLATED)\n"));
  const std::string four_bytes = read_all(open(four.c_str(), O_RDONLY));
  const std::size_t four_end = four_bytes.rfind("PK\5\6");
  const std::size_t four_directory = four_bytes.find("PK\1\2");
  for (const std::size_t pointed :
       {std::size_t{0}, four_directory / 2, four_bytes.find("PK\3\4", 4), four_bytes.size() + 100}) {
    std::string damaged = four_bytes;
    for (std::size_t i = 0; i < 4; ++i)
      damaged[four_end + 16 + i] = static_cast<char>((pointed >> (8 * i)) & 0xFF);
    const std::string path = scratch.write("elsewhere.zip", damaged);
    const RunResult result = run({"--dump", "--summary", path});
    for (const char* member :
         {":a.log: 50 lines,", ":b.log: 50 lines,", ":c.log: 50 lines,", ":d.log: 50 lines,"}) {
      EXPECT_EQ(member_count(result.out, path + member), 1u) << member << " pointed to " << pointed << "\n"
                                                             << result.out;
    }
    EXPECT_NE(result.out.find(path + ": error: missing or damaged central directory"), std::string::npos)
        << pointed << "\n"
        << result.out;
    EXPECT_EQ(result.status, 5);
  }
  // The zip itself, whole, says nothing of its directory.
  const RunResult whole = run({"--dump", "--summary", zip});
  EXPECT_EQ(whole.err, "");
  EXPECT_EQ(whole.status, 0);
}

// Each damaged member of a zip in a file reopens it past that member, a bounded number of
// times: a zip of damaged members costs reopenings, not time that grows with their square.
TEST(PackedCli, AZipOfManyDamagedMembersIsGivenUpAfterABound) {
  const ScratchDirectory scratch;
  const std::string zip = (scratch.path / "many.zip").string();
  const bool made =
      python_zip(zip,
                 " z.writestr(\"first.log\", \"a\\n\", zipfile.ZIP_STORED)\n"
                 " for i in range(20): z.writestr(\"d%03d.log\" % i, \"y\\n\" * 1000, zipfile.ZIP_BZIP2)\n"
                 " z.writestr(\"last.log\", \"z\\n\", zipfile.ZIP_STORED)\n");
  if (!made) GTEST_SKIP() << "no python3";
  std::string bytes = read_all(open(zip.c_str(), O_RDONLY));
  for (std::size_t bzip2 = bytes.find("BZh"); bzip2 != std::string::npos;
       bzip2 = bytes.find("BZh", bzip2 + 30)) {
    for (std::size_t at = bzip2 + 10; at < bzip2 + 30; ++at) bytes[at] = 'x';
  }
  const std::string damaged = scratch.write("damaged.zip", bytes);
  const RunResult result = run({"--dump", "--summary", damaged});
  std::size_t failed = 0;
  for (std::size_t at = result.out.find("; error: "); at != std::string::npos;
       at = result.out.find("; error: ", at + 1)) {
    ++failed;
  }
  EXPECT_EQ(failed, 17U) << result.out;
  EXPECT_EQ(result.out.find(":last.log"), std::string::npos);
  EXPECT_NE(result.out.find(damaged + ": error: cannot read past a damaged member\n"), std::string::npos);
  EXPECT_EQ(result.status, 5);
}

// The summary of bundle members, each with its error if any, then the bundle's own error line if
// any, then the total when there are two lines or more.
struct SummaryMember {
  std::string name;
  std::string bytes;
  std::string error = {};
};
std::string damaged_summary(const std::vector<SummaryMember>& members, const std::string& bundle,
                            const std::string& bundle_error) {
  std::string out;
  std::vector<DumpModelInput> inputs;
  for (const SummaryMember& member : members) {
    std::string line = summary_model({{member.name, member.bytes}}, ReportFormat::kText);
    if (!member.error.empty()) line.insert(line.size() - 1, "; error: " + member.error);
    out += line;
    inputs.push_back({member.name, member.bytes});
  }
  if (!bundle_error.empty()) out += bundle + ": error: " + bundle_error + "\n";
  if (members.size() + (bundle_error.empty() ? 0 : 1) < 2) return out;
  inputs.push_back({"", ""});  // for the total line
  const std::string all = summary_model(inputs, ReportFormat::kText);
  return out + all.substr(all.rfind("total: "));
}

// A zip whose central directory is missing or damaged is read from its local headers, as a pipe
// reads it, past the members already read, and the damage is named: no record whose bytes are
// there is lost. A stored member cut short keeps the lines that came. A pipe reads past the
// central directory to the end record, which must be there whole; damage within the directory
// it does not see.
TEST(PackedCli, DamagedZipsKeepEveryRecordThatIsThere) {
  const ScratchDirectory scratch;
  const std::string zip = (scratch.path / "whole.zip").string();
  const bool made =
      python_zip(zip,
                 " z.writestr(\"a.log\", (\"x\\nAgent Margin = A9FF..\\n\" * 500), zipfile.ZIP_STORED)\n"
                 " z.writestr(\"b.log\", \"Agent Margin = A9FF..\\n\" * 9, zipfile.ZIP_DEFLATED)\n");
  if (!made) GTEST_SKIP() << "no python3";
  const std::string bytes = read_all(open(zip.c_str(), O_RDONLY));
  std::string a;
  for (int i = 0; i < 500; ++i) a += "x\n" + kAgentMarginLine + "\n";
  std::string b;
  for (int i = 0; i < 9; ++i) b += kAgentMarginLine + "\n";
  const std::size_t a_data = 30 + 5;  // a.log's local header and name
  ASSERT_EQ(bytes.substr(a_data, a.size()), a);
  const std::size_t second_entry = bytes.find("PK\x01\x02", bytes.find("PK\x01\x02") + 4);
  ASSERT_NE(second_entry, std::string::npos);
  std::string flipped = bytes;
  flipped[second_entry + 42] ^= 0x55;                     // where b.log's local header stands
  const std::size_t cut = a_data + a.size() / 500 * 167;  // after a line: a cut line is no line
  const std::string lost = "missing or damaged central directory; members read from their local headers";
  const struct {
    std::string damage;
    std::string bytes;
    std::vector<SummaryMember> file;
    std::string file_error;
    std::vector<SummaryMember> pipe;
    std::string pipe_error;
  } cases[] = {
      {"no end record",
       bytes.substr(0, bytes.size() - 22),
       {{"a.log", a}, {"b.log", b}},
       lost,
       {{"a.log", a}, {"b.log", b}},
       "zip archive ends inside its central directory"},
      {"cut in the central directory",
       bytes.substr(0, second_entry + 20),
       {{"a.log", a}, {"b.log", b}},
       lost,
       {{"a.log", a}, {"b.log", b}},
       "zip archive ends inside its central directory"},
      {"a central directory byte flipped",
       flipped,
       {{"a.log", a}, {"b.log", b}},
       lost,
       {{"a.log", a}, {"b.log", b}},
       ""},
      {"cut in a stored member",
       bytes.substr(0, cut),
       {{"a.log", a.substr(0, cut - a_data), "Truncated ZIP file data"}},
       lost,
       {{"a.log", a.substr(0, cut - a_data), "Truncated ZIP file data"}},
       ""},
      {"cut before the central directory",
       bytes.substr(0, bytes.find("PK\x01\x02")),
       {{"a.log", a}, {"b.log", b}},
       "zip archive ends before its central directory",
       {{"a.log", a}, {"b.log", b}},
       "zip archive ends before its central directory"},
  };
  for (const auto& c : cases) {
    const std::string file = scratch.write("damaged.zip", c.bytes);
    std::vector<SummaryMember> in_file = c.file;
    for (SummaryMember& member : in_file) member.name = file + ":" + member.name;
    RunResult result = run({"--dump", "--summary", file});
    EXPECT_EQ(counts_only(result.out), damaged_summary(in_file, file, c.file_error)) << c.damage;
    EXPECT_EQ(result.status, 5) << c.damage;
    EXPECT_TRUE(result.err.ends_with("agent-report: " + file + ": " + c.file_error + "\n")) << result.err;

    std::vector<SummaryMember> in_pipe = c.pipe;
    bool damaged = false;
    for (SummaryMember& member : in_pipe) {
      member.name = "-:" + member.name;
      damaged = damaged || !member.error.empty();
    }
    result =
        run({"--dump", "--summary", "-"}, Stdout::kPipe, "UTC", c.bytes, {"sh", "-c", "cat | \"$0\" \"$@\""});
    EXPECT_EQ(counts_only(result.out), damaged_summary(in_pipe, "-", c.pipe_error)) << c.damage;
    EXPECT_EQ(result.status, damaged || !c.pipe_error.empty() ? 5 : 0) << c.damage;
  }
  // Whole, compressed (read in order, in pieces larger than an end record's reach), a zip's end
  // record is found where it stands.
  const std::string large = (scratch.path / "large.zip").string();
  ASSERT_TRUE(python_zip(large, " z.writestr(\"a.log\", \"x\" * 600000, zipfile.ZIP_STORED)\n"));
  const std::string packed =
      scratch.write("large.zip.gz", compressed(Compression::kGzip, read_all(open(large.c_str(), O_RDONLY))));
  const RunResult whole = run({"--dump", "--summary", packed});
  EXPECT_EQ(whole.err, "");
  EXPECT_EQ(whole.status, 0);
}

// A pax header past libarchive's bound (a path of 1 MiB) costs only its member in a tar file:
// the member's own header says where the next starts. From a pipe, what follows is lost, and the
// tar says so.
TEST(PackedCli, ATarMemberWithAnOverlongPaxHeaderCostsOnlyItself) {
  const ScratchDirectory scratch;
  const std::string tar = (scratch.path / "pax.tar").string();
  const std::string command =
      "python3 -c 'import io, sys, tarfile\n"
      "with tarfile.open(sys.argv[1], \"w\", format=tarfile.PAX_FORMAT) as t:\n"
      " for name in [\"a.log\", \"x\" * (1 << 20), \"c.log\", \"y\" * (1 << 20)]:\n"
      "  data = b\"Agent Margin = A9FF..\\n\"\n"
      "  info = tarfile.TarInfo(name); info.size = len(data); t.addfile(info, io.BytesIO(data))\n"
      "' '" +
      tar + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no python3";
  RunResult result = run({"--dump", "--summary", tar});
  const std::string cut = std::string(100, 'x');
  EXPECT_EQ(counts_only(result.out),
            damaged_summary({{tar + ":a.log", kAgentMarginLine + "\n"},
                             {tar + ":" + cut, "", "Special header too large"},
                             {tar + ":c.log", kAgentMarginLine + "\n"},
                             {tar + ":" + std::string(100, 'y'), "", "Special header too large"}},
                            tar, ""));
  EXPECT_EQ(result.status, 5);
  const std::string bytes = read_all(open(tar.c_str(), O_RDONLY));
  result =
      run({"--dump", "--summary", "-"}, Stdout::kPipe, "UTC", bytes, {"sh", "-c", "cat | \"$0\" \"$@\""});
  EXPECT_EQ(counts_only(result.out),
            damaged_summary({{"-:a.log", kAgentMarginLine + "\n"}}, "-", "Special header too large"));
  EXPECT_EQ(result.status, 5);
}

// Every zip member method is read within the reading process's one memory bound: a member
// compressed with lzma is read like any other.
TEST(PackedCli, ZipMembersCompressedWithLzmaAreRead) {
  const ScratchDirectory scratch;
  const std::string zip = (scratch.path / "lzma.zip").string();
  const bool made = python_zip(zip,
                               " z.writestr(\"a.log\", \"x\\n\", zipfile.ZIP_LZMA)\n"
                               " z.writestr(\"b.log\", \"y\\n\", zipfile.ZIP_DEFLATED)\n");
  if (!made) GTEST_SKIP() << "no python3";
  const RunResult result = run({"--dump", "--summary", zip});
  EXPECT_EQ(result.out,
            summary_model({{zip + ":a.log", "x\n"}, {zip + ":b.log", "y\n"}}, ReportFormat::kText));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST(PackedCli, DamageIsNamedAndTheRunGoesOn) {
  const ScratchDirectory scratch;
  const std::string dump = sample_dump(2000);
  const std::string gzip = gzip_of(dump);
  std::string corrupt_xz = xz_of(dump);
  for (std::size_t at = corrupt_xz.size() / 2; at < corrupt_xz.size() / 2 + 8; ++at) corrupt_xz[at] ^= 0x5A;
  const std::string tar = bundle_with(Bundle::kTar, {{"a.log", dump}, {"b.log", dump}});
  const std::string cut_gzip = scratch.write("cut.gz", gzip.substr(0, gzip.size() / 2));
  const std::string bad_xz = scratch.write("bad.xz", corrupt_xz);
  const std::string cut_tar = scratch.write("cut.tar", tar.substr(0, tar.size() / 4));
  const std::string good = scratch.write("good.log", kAgentLogLine + "\n");

  const RunResult result = run({"--dump", cut_gzip, bad_xz, cut_tar, good});
  EXPECT_EQ(result.status, 5);
  const std::vector<std::string> diagnostics = {
      "agent-report: " + cut_gzip + ": unexpected end of gzip data\n",
      "agent-report: " + bad_xz + ": corrupt xz data; lines 1 to ",
      "agent-report: '" + cut_tar + ":a.log': Truncated tar archive",
  };
  std::size_t at = 0;
  for (const std::string& diagnostic : diagnostics) {
    const std::size_t found = result.err.find(diagnostic, at);
    EXPECT_NE(found, std::string::npos) << diagnostic << " in " << result.err;
    at = found == std::string::npos ? at : found + diagnostic.size();
  }
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 3) << result.err;
  // What came before the damage stays: the cut gzip's first lines are decoded; the input after
  // the damaged ones is decoded whole.
  const std::string first_lines = expected_output({{cut_gzip, dump.substr(0, 2000)}}, ReportFormat::kText);
  EXPECT_TRUE(result.out.starts_with(first_lines.substr(0, first_lines.rfind(cut_gzip + ":"))));
  EXPECT_TRUE(result.out.ends_with(expected_output({{good, kAgentLogLine + "\n"}}, ReportFormat::kText)));
}

TEST(PackedCli, RecursiveWalksTreesInPathOrder) {
  const ScratchDirectory scratch;
  const std::filesystem::path root = scratch.path / "logs";
  std::filesystem::create_directories(root / "a/deeper");
  std::filesystem::create_directories(root / "b");
  const std::string line = kAgentLogLine + "\n";
  for (const char* file : {"a.log", "a/x.log", "a/deeper/y.log", "a0.log", "b/z.log", ".hidden", "B.log"}) {
    scratch.write(std::string("logs/") + file, line);
  }
  scratch.write("logs/b/packed.gz", gzip_of(line));
  std::filesystem::create_directory_symlink("..", root / "b/loop");      // not followed
  std::filesystem::create_symlink(root / "a.log", root / "b/link.log");  // nor this
  mkfifo((root / "b/fifo").c_str(), 0600);                               // passed over

  const std::string top = root.string();
  const std::vector<std::string> order = {".hidden", "B.log",  "a.log",       "a/deeper/y.log",
                                          "a/x.log", "a0.log", "b/packed.gz", "b/z.log"};
  std::vector<DumpModelInput> expected;
  for (const std::string& file : order) expected.push_back({top + "/" + file, line});
  RunResult result = run({"--dump", "--summary", "-r", top});
  EXPECT_EQ(counts_only(result.out), summary_model(expected, ReportFormat::kText));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);

  // A link given as an operand is followed; a trailing slash adds none to the names.
  std::filesystem::create_directory_symlink(root / "a", scratch.path / "to-a");
  result = run({"--dump", "--summary", "--recursive", (scratch.path / "to-a").string() + "/"});
  EXPECT_EQ(counts_only(result.out), summary_model({{(scratch.path / "to-a/deeper/y.log").string(), line},
                                                    {(scratch.path / "to-a/x.log").string(), line}},
                                                   ReportFormat::kText));

  // Without -r a directory is an input error; -r needs --dump.
  result = run({"--dump", top});
  EXPECT_EQ(result.err, "agent-report: " + top + ": Is a directory; add -r to read the files under it\n");
  EXPECT_EQ(result.status, 5);
  result = run({"-r", kAgentLogLine});
  EXPECT_EQ(result.err, "agent-report: option '-r' needs --dump; see 'agent-report --help'\n");
  EXPECT_EQ(result.status, 1);
}

// Names from inside an input are data: in text output a control character is escaped, so that
// one locator is one line and no escape sequence reaches the terminal; JSON keeps the name.
TEST(PackedCli, NamesWithControlCharactersAreEscapedInText) {
  const ScratchDirectory scratch;
  const std::string line = kAgentLogLine + "\n";
  const std::vector<std::pair<std::string, std::string>> names = {
      {"x.log:1:\nAgent Log:\nEntry 1:\n  Handle: 999", "x.log:1:\\nAgent Log:\\nEntry 1:\\n  Handle: 999"},
      {"\x1b]0;title\x07t.log", "\\033]0;title\\at.log"},
      {"\x1b[2J\rcr.log", "\\033[2J\\rcr.log"},
      {"back\\slash\n.log", "back\\\\slash\\n.log"},  // a backslash doubled, with escapes
      {"plain\\name.log", "plain\\\\name.log"},       // and always: no name mimics an escape
      {"c1\xc2\x9b.log", "c1\\302\\233.log"},         // a C1 control in UTF-8
      {"\xc3\xa9t\xc3\xa9.log", "\xc3\xa9t\xc3\xa9.log"},
      {"latin\x9b[2J\xe9.log", "latin\\233[2J\\351.log"},  // a C1 byte outside UTF-8, and Latin-1
  };
  std::vector<BundleEntry> entries;
  std::string expected_locators;
  std::string expected_summary;
  const std::string tar = (scratch.path / "names.tar").string();
  for (const auto& [name, shown] : names) {
    entries.push_back({name, line});
    expected_locators += tar + ":" + shown + ":1:\n";
    expected_summary +=
        tar + ":" + shown + ": 1 line, 1 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n";
  }
  scratch.write("names.tar", bundle_with(Bundle::kTar, entries));
  RunResult result = run({"--dump", tar});
  std::string locators;
  for (std::size_t at = 0; (at = result.out.find(tar + ":", at)) != std::string::npos;) {
    const std::size_t end = result.out.find('\n', at);
    locators += result.out.substr(at, end + 1 - at);
    at = end;
  }
  EXPECT_EQ(locators, expected_locators);
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\x1b'), 0);
  EXPECT_EQ(result.status, 0);
  result = run({"--dump", "--summary", tar});
  EXPECT_EQ(counts_only(result.out),
            expected_summary + "total: 8 lines, 8 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n");
  // JSON keeps the exact name.
  result = run({"--dump", "--json", tar});
  EXPECT_NE(
      result.out.find(R"("member":"x.log:1:\u000aAgent Log:\u000aEntry 1:\u000a  Handle: 999","line":1)"),
      std::string::npos);

  // Names met under -r, and names given as operands, alike.
  std::filesystem::create_directories(scratch.path / "tree");
  scratch.write("tree/a\nb\x1b[2J.log", line);
  result = run({"--dump", "--summary", "-r", (scratch.path / "tree").string()});
  EXPECT_EQ(counts_only(result.out),
            (scratch.path / "tree").string() +
                "/a\\nb\\033[2J.log: 1 line, 1 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n");
  result = run({"--dump", (scratch.path / "tree/a\nb\x1b[2J.log").string()});
  EXPECT_TRUE(
      result.out.starts_with((scratch.path / "tree").string() + "/a\\nb\\033[2J.log:1:\nAgent Log:\n"));
}

// Names that would pass for others or reach the terminal raw, as each output shows them: text
// locators, the heat report's, text and HTML summaries, and messages on standard error; for a
// terminal in UTF-8 and in the C locale (where every byte from 0x80 is escaped). A summary row
// shows a very long name's end after "...", so that no name crowds the counts out.
TEST(PackedCli, HostileMemberNamesAreEscapedInEveryOutput) {
  const ScratchDirectory scratch;
  const std::string long_name = std::string(60'000, 'd') + "/end.log";
  const struct {
    std::string name;
    std::string in_utf8;  // as text shows it for a UTF-8 terminal, and as the page does
    std::string in_c;
  } names[] = {
      {"var/log/agent.log", "var/log/agent.log", "var/log/agent.log"},
      {"var/log/\xe2\x80\xaegol.tnega\xe2\x80\xac", "var/log/\\342\\200\\256gol.tnega\\342\\200\\254",
       "var/log/\\342\\200\\256gol.tnega\\342\\200\\254"},
      {"var/log/agent\xe2\x80\x8b.log", "var/log/agent\\342\\200\\213.log",
       "var/log/agent\\342\\200\\213.log"},
      {"\xef\xbb\xbf"
       "bom.log",
       "\\357\\273\\277bom.log", "\\357\\273\\277bom.log"},
      {"line\xe2\x80\xa8sep.log", "line\\342\\200\\250sep.log", "line\\342\\200\\250sep.log"},
      {"esc\xe0\x80\x9b.log", "esc\\340\\200\\233.log", "esc\\340\\200\\233.log"},
      {"half\xed\xa0\x80.log", "half\\355\\240\\200.log", "half\\355\\240\\200.log"},
      {"\xc3\x9b.log", "\xc3\x9b.log", "\\303\\233.log"},
  };
  const std::string good = (scratch.path / "good.tar").string();
  const std::string bad = (scratch.path / "bad.tar").string();
  std::vector<BundleEntry> good_entries;
  std::vector<BundleEntry> bad_entries;
  for (const auto& n : names) {
    good_entries.push_back({n.name, kAgentLogLine + "\n"});
    bad_entries.push_back({n.name, "\x1f\x8b\x08\x00 not gzip"});
  }
  good_entries.push_back({long_name, kAgentLogLine + "\n"});
  bad_entries.push_back({long_name, "\x1f\x8b\x08\x00 not gzip"});
  scratch.write("good.tar", bundle_with(Bundle::kTar, good_entries));
  scratch.write("bad.tar", bundle_with(Bundle::kTar, bad_entries));
  const std::string counts = ": 1 line, 1 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n";
  const std::string long_row = "..." + long_name.substr(long_name.size() - 256);

  for (const bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "C");
    const std::vector<std::string> locale = {"env", utf8 ? "LC_ALL=C.UTF-8" : "LC_ALL=C"};
    std::string locators;
    std::string summary;
    std::string rows;
    int input = 0;
    // Each row links to its input's section, the bundle's first member input-1, its Kth
    // input-1-K; the first cell after the name is the damage.
    const auto row_start = [&input] {
      const std::string id = ++input == 1 ? "1" : "1-" + std::to_string(input);
      return "<tr><th scope=\"row\"><a href=\"#input-" + id + "\">";
    };
    for (const auto& n : names) {
      locators += good + ":" + (utf8 ? n.in_utf8 : n.in_c) + ":1:\n";
      summary += good + ":" + (utf8 ? n.in_utf8 : n.in_c) + counts;
      rows += row_start() + good + ":" + n.in_utf8 + "</a></th><td></td>";
    }
    locators += good + ":" + long_name + ":1:\n";
    summary += long_row + counts + "total: 9 lines, 9 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n";
    rows += row_start() + long_row + "</a></th><td></td>";

    for (const char* heat : {"--dump", "--heat"}) {
      const RunResult result = run({"--dump", heat, good}, Stdout::kPipe, "UTC", "", locale);
      std::string shown;
      for (std::size_t at = 0; (at = result.out.find(good + ":", at)) != std::string::npos;) {
        const std::size_t end = result.out.find('\n', at);
        shown += result.out.substr(at, end + 1 - at);
        at = end;
      }
      EXPECT_EQ(shown, locators) << heat;
      EXPECT_EQ(result.status, 0);
    }
    RunResult result = run({"--dump", "--summary", good}, Stdout::kPipe, "UTC", "", locale);
    EXPECT_EQ(counts_only(result.out), summary);
    result = run({"--dump", "--html", good}, Stdout::kPipe, "UTC", "", locale);
    std::string page_rows;
    const std::size_t summary_at = result.out.find("<section id=\"summary\">");
    const std::size_t summary_end = result.out.find("</section>", summary_at);
    for (std::size_t at = summary_at; (at = result.out.find("<tr><th scope=\"row\">", at)) < summary_end;) {
      const std::size_t end = result.out.find("</td>", at) + 5;
      page_rows += result.out.substr(at, end - at);
      at = end;
    }
    EXPECT_EQ(page_rows, rows + "<tr><th scope=\"row\">total</th><td></td>");

    // Each damaged member is named on a line of its own, its name quoted by the same rule.
    result = run({"--dump", bad}, Stdout::kPipe, "UTC", "", locale);
    std::size_t line = 0;
    for (const auto& n : names) {
      const std::size_t end = result.err.find('\n', line);
      ASSERT_NE(end, std::string::npos);
      const std::string message = result.err.substr(line, end - line);
      SCOPED_TRACE(message);
      std::string unquoted;  // the quoted name's text, with the quotes of $'...' taken out
      for (const char c : message) {
        if (c != '\'' && c != '$') unquoted += c;
      }
      EXPECT_TRUE(unquoted.starts_with("agent-report: " + bad + ":" + (utf8 ? n.in_utf8 : n.in_c) + ": "));
      line = end + 1;
    }
    // A name too long for a message is given by its end, the cut marked.
    EXPECT_EQ(result.err.substr(line), "agent-report: ..." + long_name.substr(long_name.size() - 8192) +
                                           ": unexpected end of gzip data\n");
    EXPECT_EQ(result.status, 5);
  }
}

// A member with an empty name, and members whose names hold UTF-8 (as Python, Java and 7-Zip
// flag them in a zip), each get a locator of their own.
TEST(PackedCli, EveryMemberHasALocatorOfItsOwn) {
  const ScratchDirectory scratch;
  const std::string line = kAgentLogLine + "\n";
  const std::string tar = scratch.write("empty.tar", bundle_with(Bundle::kTar, {{"", line}}));
  RunResult result = run({"--dump", "--summary", tar});
  EXPECT_EQ(counts_only(result.out),
            tar + ":: 1 line, 1 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n");
  result = run({"--dump", "--summary", "--json", tar});
  EXPECT_TRUE(result.out.starts_with("{\"file\":\"" + tar + "\",\"member\":\"\",\"device\":\"" + tar +
                                     ":\",\"lines\":1,"))
      << result.out;

  const std::string zip = (scratch.path / "utf8.zip").string();
  const bool made = python_zip(zip,
                               " z.writestr(\"journal/\\u00e9t\\u00e9.log\", \"x\\n\")\n"
                               " z.writestr(\"journal/\\u00f6st.log\", \"y\\n\")\n");
  if (!made) GTEST_SKIP() << "no python3";
  result = run({"--dump", "--summary", zip});
  EXPECT_EQ(result.out, summary_model({{zip + ":journal/\xc3\xa9t\xc3\xa9.log", "x\n"},
                                       {zip + ":journal/\xc3\xb6st.log", "y\n"}},
                                      ReportFormat::kText));
  EXPECT_EQ(result.err, "");
  // Read in UTF-8 whatever the caller's locale; shown escaped for a terminal in the C locale.
  result = run({"--dump", "--summary", zip}, Stdout::kPipe, "UTC", "", {"env", "LC_ALL=C"});
  EXPECT_EQ(result.out, summary_model({{zip + ":journal/\\303\\251t\\303\\251.log", "x\n"},
                                       {zip + ":journal/\\303\\266st.log", "y\n"}},
                                      ReportFormat::kText));
  EXPECT_EQ(result.err, "");
}

// A summary counts what a damaged input held up to the damage, as --dump prints it, says why it
// broke off, and adds its counts to the totals.
TEST(PackedCli, SummariesCountDamagedInputs) {
  const ScratchDirectory scratch;
  const std::string dump = sample_dump(2000);
  const std::string gzip = gzip_of(dump);
  const std::string cut = scratch.write("cut.gz", gzip.substr(0, gzip.size() / 2));
  const std::string good = scratch.write("good.log", kAgentLogLine + "\n");
  const RunResult reports = run({"--dump", cut});
  const auto count = [&reports](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = reports.out.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  const std::size_t logs = count(":\nAgent Log:\n");
  const std::size_t margins = count(":\nAgent Margin:\n");
  const std::size_t short_ones = count(":\nInput line is too short\n");
  ASSERT_GT(logs, 100u);
  const std::size_t last_line = std::stoul(reports.out.substr(reports.out.rfind(cut + ":") + cut.size() + 1));

  RunResult result = run({"--dump", "--summary", cut, good});
  const std::string counts = std::to_string(logs) + " Agent Log, " + std::to_string(margins) +
                             " Agent Margin, " + std::to_string(short_ones) + " too short, 0 too long";
  const std::string cut_line = result.out.substr(0, result.out.find('\n') + 1);
  EXPECT_TRUE(cut_line.starts_with(cut + ": ")) << cut_line;
  EXPECT_TRUE(cut_line.ends_with(counts + "; error: unexpected end of gzip data\n")) << cut_line;
  EXPECT_GE(std::stoul(cut_line.substr(cut.size() + 2)), last_line);
  EXPECT_TRUE(result.out.ends_with(" lines, " + std::to_string(logs + 1) + " Agent Log, " +
                                   std::to_string(margins) + " Agent Margin, " + std::to_string(short_ones) +
                                   " too short, 0 too long\n"))
      << result.out;
  EXPECT_EQ(result.err, "agent-report: " + cut + ": unexpected end of gzip data\n");
  EXPECT_EQ(result.status, 5);
  result = run({"--dump", "--summary", "--json", cut});
  EXPECT_TRUE(
      counts_only(result.out).ends_with(",\"too_long\":0,\"error\":\"unexpected end of gzip data\"}\n"))
      << result.out;

  // Damage to a bundle's own compression: its members' counts, then a line of the bundle's own.
  const std::string tar_gz = gzip_of(bundle_with(Bundle::kTar, {{"one.log", dump}, {"two.log", "y\n"}}));
  const std::string cut_bundle = scratch.write("cut.tar.gz", tar_gz.substr(0, tar_gz.size() / 2));
  result = run({"--dump", "--summary", cut_bundle});
  EXPECT_TRUE(result.out.starts_with(cut_bundle + ":one.log: ")) << result.out;
  EXPECT_NE(counts_only(result.out)
                .find(" too long\n" + cut_bundle + ": error: unexpected end of gzip data\ntotal: "),
            std::string::npos)
      << result.out;
  result = run({"--dump", "--summary", "--json", cut_bundle});
  EXPECT_NE(result.out.find("{\"file\":\"" + cut_bundle + "\",\"error\":\"unexpected end of gzip data\"}\n"),
            std::string::npos);
}

// A read error that is not a wait (a failing disk's EIO) fails the input; it is never retried.
TEST(PackedCli, AReadErrorFailsTheInput) {
  const RunResult result = run({"--dump", "/proc/self/mem"});
  EXPECT_EQ(result.out, "Nothing found to process\n");
  EXPECT_EQ(result.err, "agent-report: /proc/self/mem: Input/output error\n");
  EXPECT_EQ(result.status, 5);
}

TEST(PackedCli, StandardInputThatIsADirectorySaysSo) {
  for (const char* option : {"-r", "--json"}) {
    const RunResult result =
        run({"--dump", option, "-"}, Stdout::kPipe, "UTC", "", {"sh", "-c", "exec \"$0\" \"$@\" </tmp"});
    EXPECT_EQ(result.err,
              "agent-report: -: standard input is a directory; give its name, with -r, to read the files "
              "under it\n");
    EXPECT_EQ(result.status, 5);
  }
}

// The tool with standard input a pipe that the test writes to and keeps open.
struct LiveRun {
  pid_t pid = -1;
  int input = -1;   // the test's end of the tool's standard input
  int output = -1;  // the test's end of the tool's standard output

  explicit LiveRun(const std::vector<std::string>& args) {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);  // the input is cut short at the end
      for (const int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      std::vector<char*> argv = {const_cast<char*>(AGENT_REPORT_BINARY)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      setenv("TZ", "UTC", 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input = in[1];
    output = out[0];
  }
  ~LiveRun() {
    if (input >= 0) close(input);
    if (output >= 0) close(output);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  void send(const std::string& bytes) const {
    ASSERT_EQ(write(input, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // What the tool writes until `text` has come, or 20 seconds have passed without it.
  std::string read_until(const std::string& text) const {
    std::string got;
    char chunk[4096];
    pollfd ready{output, POLLIN, 0};
    while (got.find(text) == std::string::npos && poll(&ready, 1, 20000) > 0) {
      const ssize_t n = read(output, chunk, sizeof chunk);
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
  }
};

// A record whose compressed bytes have arrived is reported before the tool waits for more:
// for a compressed stream, and for a bundle's member, on a pipe that stays open.
TEST(PackedCli, CompressedPipesAreLive) {
  const std::string report_end = "Last Clear Time: Not Set\n";
  {
    const Flushed parts = gzip_flushed(kAgentLogLine + "\n", "x\n" + kAgentLogLine + "\n");
    LiveRun live({"--dump"});
    live.send(parts.first);
    EXPECT_TRUE(live.read_until(report_end).starts_with("-:1:\nAgent Log:\n"));
    live.send(parts.second);
    EXPECT_TRUE(live.read_until(report_end).starts_with("-:3:\nAgent Log:\n"));
  }
  {
    LiveRun live({"--dump"});
    live.send(zstd_flushed(kAgentLogLine + "\n", "").first);
    EXPECT_TRUE(live.read_until(report_end).starts_with("-:1:\nAgent Log:\n"));
  }
  {
    // The head of a compressed stream arriving a byte at a time is waited for, not taken for text.
    const std::string gzip = gzip_of("x\n" + kAgentLogLine + "\n");
    LiveRun live({"--dump"});
    for (std::size_t at = 0; at < 12; ++at) {
      live.send(gzip.substr(at, 1));
      usleep(20000);
    }
    live.send(gzip.substr(12));
    EXPECT_TRUE(live.read_until(report_end).starts_with("-:2:\nAgent Log:\n"));
  }
  {
    // A tar's first member, whole, and nothing after it yet.
    const std::string tar = bundle_with(Bundle::kTar, {{"a.log", kAgentLogLine + "\n"}, {"b.log", "x\n"}});
    LiveRun live({"--dump"});
    live.send(tar.substr(0, 1024));
    EXPECT_TRUE(live.read_until(report_end).starts_with("-:a.log:1:\nAgent Log:\n"));
  }
}

// However the tool ends, SIGKILL included, no process of its own keeps reading its input.
TEST(PackedCli, NoReaderOutlivesTheTool) {
  signal(SIGPIPE, SIG_IGN);
  LiveRun live({"--dump"});
  live.send(gzip_of(sample_dump(1)).substr(0, 20));  // compressed, and the rest never comes
  usleep(200000);
  kill(live.pid, SIGKILL);
  waitpid(live.pid, nullptr, 0);
  live.pid = -1;
  // Once nobody reads the pipe, a write to it fails.
  bool refused = false;
  for (int tries = 0; tries < 200 && !refused; ++tries) {
    refused = write(live.input, "x", 1) < 0 && errno == EPIPE;
    if (!refused) usleep(20000);
  }
  EXPECT_TRUE(refused);
}

}  // namespace

namespace {

// An Agent Log of one entry in use: handle 5 unless given, its margin levels and failure bits.
std::string one_entry_log(const char* levels, const char* failures = "00000000",
                          const char* handle = "05000000") {
  return std::string("Agent Log = ") + handle + levels + failures + std::string(180, '0') + "00000000";
}

// A device's log and its rotated, compressed predecessor are one host; a central log's hosts are
// told apart; lines with no host stay with their input.
TEST(PackedCli, ASummaryByHostJoinsALogAndItsRotatedCopy) {
  const ScratchDirectory scratch;
  const std::string rotated = scratch.write(
      "agent.log.1.gz",
      gzip_of("Dec 13 23:00:00 sw1 agentd: " + one_entry_log("CFCF") + "\n" + "kernel: Agent Log = 05\n" +
              "Dec 13 23:30:00 rack\"7\\a agentd: " + one_entry_log("CFCF", "00000000", "09000000") + "\n"));
  const std::string current =
      scratch.write("agent.log", "Dec 14 00:00:00 sw1 agentd: " + one_entry_log("1F2F", "00000100") + "\n" +
                                     "Dec 14 00:30:00 sw1 agentd: " + one_entry_log("CFCF") + "\n" +
                                     "plain " + one_entry_log("CFCF", "00000000", "03000000") + "\n");
  const RunResult text = run({"--dump", "--summary", "--by=host", rotated, current});
  EXPECT_EQ(text.out,
            rotated + ": 3 lines, 2 Agent Log, 0 Agent Margin, 1 too short, 0 too long\n" + current +
                ": 3 lines, 3 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n"
                "  Agent Log entry 1, handle 3: lowest primary +30dB (line 3), secondary +30dB (line 3); no "
                "failures\n"
                "host rack\"7\\\\a: 1 Agent Log, 0 Agent Margin, 0 too short, 0 too long, in 1 input\n"
                "  Agent Log entry 1, handle 9: lowest primary +30dB (" +
                rotated + ":3), secondary +30dB (" + rotated +
                ":3); no failures\n"
                "host sw1: 3 Agent Log, 0 Agent Margin, 0 too short, 0 too long, in 2 inputs\n"
                "  Agent Log entry 1, handle 5: lowest primary  -3dB (" +
                current + ":1), secondary  +0dB (" + current + ":1); failures in 1 record, " + current +
                ":1\n"
                "total: 6 lines, 5 Agent Log, 0 Agent Margin, 1 too short, 0 too long\n");
  EXPECT_EQ(text.status, 3);
  EXPECT_EQ(text.err, "");

  // In JSON each host is an object of its own, its name and every place's input exact.
  const RunResult json = run({"--dump", "--summary", "--json", "--by=host", rotated, current, "--failing"});
  std::vector<std::string> hosts;
  std::string rows = json.out;
  for (std::size_t end = rows.find('\n'); end != std::string::npos; end = rows.find('\n')) {
    const std::string row = rows.substr(0, end);
    rows.erase(0, end + 1);
    if (!row.starts_with("{\"device\"")) continue;
    hosts.push_back(row);
  }
  ASSERT_EQ(hosts.size(), 1U) << json.out;  // sw1 alone has a record --failing keeps
  EXPECT_EQ(
      hosts[0],
      "{\"device\":\"sw1\",\"inputs\":1,\"kept\":{\"Agent Log\":1,\"Agent Margin\":0},\"too_short\":0,"
      "\"too_long\":0,\"entries\":[{\"record\":\"Agent Log\",\"entry\":1,\"handle\":5,"
      "\"lowest_primary_margin_db\":-3,\"lowest_primary_margin_line\":1,\"lowest_primary_margin_input\":"
      "{\"file\":\"" +
          current +
          "\"},\"lowest_secondary_margin_db\":0,\"lowest_secondary_margin_line\":1,"
          "\"lowest_secondary_margin_input\":{\"file\":\"" +
          current +
          "\"},\"records_with_failures\":1,"
          "\"first_failure_line\":1,\"first_failure_input\":{\"file\":\"" +
          current +
          "\"},"
          "\"last_failure_line\":1,\"last_failure_input\":{\"file\":\"" +
          current + "\"}}]}");
  const RunResult all = run({"--dump", "--summary", "--json", "--by=host", rotated, current});
  EXPECT_NE(all.out.find("{\"device\":\"rack\\\"7\\\\a\",\"inputs\":1,"), std::string::npos) << all.out;
}

}  // namespace

namespace {

// Agent Log lines of random values: text that compresses to no less than a third of its size.
std::string random_logs(unsigned lines, unsigned seed) {
  std::minstd_rand random(seed);
  std::string text;
  for (unsigned line = 0; line < lines; ++line) {
    text += "Agent Log = ";
    for (int digit = 0; digit < 208; ++digit) text += "0123456789ABCDEF"[random() % 16];
    text += "\n";
  }
  return text;
}

// A gzip stream whose check alone is wrong keeps every line it holds, and says so after them:
// a member too large for zlib to read again, alone and holding a tar's last member.
TEST(PackedCli, AWrongGzipCheckLosesNoLine) {
  const ScratchDirectory scratch;
  const std::string logs = random_logs(30000, 7);  // 6.3 MB, about 3.5 MB compressed
  std::string gzip = gzip_of(logs);
  gzip[gzip.size() - 8] = static_cast<char>(gzip[gzip.size() - 8] ^ 0x5A);  // the CRC's first byte
  const std::string alone = scratch.write("alone.log.gz", gzip);
  const RunResult plain = run({"--dump", "--summary", scratch.write("plain.log", logs)});
  const std::string counts =
      plain.out.substr(plain.out.find(": ") + 2, plain.out.find('\n') - plain.out.find(": ") - 2);
  const RunResult result = run({"--dump", "--summary", alone});
  EXPECT_EQ(counts_only(result.out),
            alone + ": " + counts +
                "; error: corrupt gzip data (incorrect data check); lines 1 to 30000 were decoded from it "
                "unchecked\n");
  EXPECT_EQ(result.status, 5);

  std::string bundle =
      gzip_of(bundle_with(Bundle::kTar, {{"first.log", kAgentLogLine + "\n"}, {"last.log", logs}}));
  bundle[bundle.size() - 8] = static_cast<char>(bundle[bundle.size() - 8] ^ 0x5A);
  const std::string packed = scratch.write("bundle.tar.gz", bundle);
  const RunResult members = run({"--dump", "--summary", packed});
  EXPECT_NE(counts_only(members.out).find(packed + ":last.log: " + counts + "\n"), std::string::npos)
      << members.out;
  EXPECT_EQ(members.status, 5);
}

}  // namespace

// A support bundle as it is often sent, a zip of per-device .tar.gz with a .gz.gz beside them,
// held in a tar: each record's locator names every level, from a file and from a pipe, each
// line shown as the line alone would be.
TEST(PackedCli, NestedBundlesNameEveryLevel) {
  const ScratchDirectory scratch;
  const std::string device = kAgentMarginLine + "\nchatter\n" + kAgentLogLine + "\n";
  const std::string zip = bundle_with(
      Bundle::kZip, {{"sw1.tar.gz", gzip_of(bundle_with(Bundle::kTar, {{"var/log/agent.log", device}}))},
                     {"sw2.log.gz.gz", gzip_of(gzip_of(device))}});
  const std::string tar = scratch.write("bundle.tar", bundle_with(Bundle::kTar, {{"devices.zip", zip}}));
  const auto expected = [&device](const std::string& file, ReportFormat format) {
    return expected_output({{file + ":devices.zip:sw1.tar.gz:var/log/agent.log", device},
                            {file + ":devices.zip:sw2.log.gz.gz", device}},
                           format, file);
  };
  for (const ReportFormat format : {ReportFormat::kText, ReportFormat::kJson}) {
    RunResult result = run(dump_args(format, {tar}));
    EXPECT_EQ(result.out, expected(tar, format));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    result = run(dump_args(format, {"-"}), Stdout::kPipe, "UTC", read_all(open(tar.c_str(), O_RDONLY)),
                 {"sh", "-c", "cat | \"$0\" \"$@\""});
    EXPECT_EQ(result.out, expected("-", format));
    EXPECT_EQ(result.status, 0);
  }
}

// Where a stream's data is found corrupt, by its check or before it, the damage names the lines
// decoded from that stream: from the line its first byte falls in (a stream may begin within a
// line) to the last line decoded. A stream before it, whose check passed, is not named, and
// neither is a stream merely cut short; a zip member whose CRC fails names all its lines.
TEST(PackedCli, DamageNamesTheLinesDecodedFromDataThatFailedItsCheck) {
  const ScratchDirectory scratch;
  const auto lines_of = [](const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line + "\n";
    return text;
  };
  const std::string first = lines_of(kAgentMarginLine, 40) + "Agent Lo";  // ends within line 41
  const std::string second = "g = 05000000CD7A0500000000..\n" + random_logs(3000, 3);
  for (const Compression compression : kCompressions) {
    const std::string name(compression_name(compression));
    std::string damaged = compressed(compression, second);
    for (std::size_t at = damaged.size() * 9 / 10; at < damaged.size() * 9 / 10 + 4; ++at)
      damaged[at] ^= 0x21;
    const std::string file = scratch.write("two." + name, compressed(compression, first) + damaged);
    const RunResult result = run({"--dump", "--summary", file});
    const std::string counted =
        result.out.substr(file.size() + 2, result.out.find(" lines") - file.size() - 2);
    EXPECT_GT(std::stoul(counted), 41u) << name << ": " << result.out;
    EXPECT_TRUE(
        counts_only(result.out).ends_with("; lines 41 to " + counted + " were decoded from it unchecked\n"))
        << name << ": " << result.out;
    EXPECT_EQ(result.status, 5) << name;
    // A first stream shorter than the head read to tell the packing: the second begins within
    // the bytes first handed on, and is split from them there.
    const std::string tiny =
        scratch.write("tiny." + name, compressed(compression, kAgentMarginLine + "\nAgent Lo") + damaged);
    const RunResult split = run({"--dump", "--summary", tiny});
    const std::string split_lines =
        split.out.substr(tiny.size() + 2, split.out.find(" lines") - tiny.size() - 2);
    EXPECT_EQ(std::stoul(split_lines), std::stoul(counted) - 39) << name << ": " << split.out;
    EXPECT_TRUE(
        counts_only(split.out).ends_with("; lines 2 to " + split_lines + " were decoded from it unchecked\n"))
        << name << ": " << split.out;
    // A stream found corrupt before its first byte names none of the lines before it.
    if (compression == Compression::kGzip) {
      const std::string invalid_block("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x07\x00\x00\x00", 14);
      const std::string bad_start =
          scratch.write("bad-start.gz", compressed(compression, first) + invalid_block);
      const RunResult started = run({"--dump", "--summary", bad_start});
      EXPECT_NE(started.out.find("error: corrupt gzip data"), std::string::npos) << started.out;
      EXPECT_EQ(started.out.find("unchecked"), std::string::npos) << started.out;
    }
    // Cut short, its lines are as sound as their bytes: no line is named.
    const std::string cut = scratch.write(
        "cut." + name, compressed(compression, first) + compressed(compression, second).substr(0, 400));
    EXPECT_EQ(run({"--dump", "--summary", cut}).out.find("unchecked"), std::string::npos) << name;
  }
  // A check of the stream around a bundle covers every member read from it.
  std::string bundle = compressed(
      Compression::kGzip,
      bundle_with(Bundle::kTar, {BundleEntry{"a.log", first + "\n"}, BundleEntry{"b.log", second}}));
  bundle[bundle.size() - 8] = static_cast<char>(bundle[bundle.size() - 8] ^ 1);
  const std::string packed = scratch.write("crc.tar.gz", bundle);
  EXPECT_NE(
      run({"--dump", "--summary", packed})
          .out.find(packed + ": error: corrupt gzip data (incorrect data check); the 2 members read were "
                             "decoded from it unchecked\n"),
      std::string::npos);
  // Damage found before the bundle's first member is the stream's, named as such: within the
  // extended header that a long name needs, say.
  const std::string tar_gz = compressed(
      Compression::kGzip, bundle_with(Bundle::kTar, {BundleEntry{std::string(150, 'n') + ".log", second}}));
  for (std::size_t at = 10; at < 300; ++at) {
    std::string early = tar_gz;
    early[at] = static_cast<char>(early[at] ^ 0x10);
    const RunResult result = run({"--dump", "--summary", scratch.write("early.tar.gz", early)});
    EXPECT_EQ(result.out.find("out of order"), std::string::npos) << at << ": " << result.out;
  }
  // A zip member's CRC covers the member.
  std::string zip = bundle_with(
      Bundle::kZip, {BundleEntry{"a.log", lines_of(kAgentLogLine, 5)}, BundleEntry{"b.log", "b\n"}});
  const std::size_t crc = zip.find("PK\x03\x04") + 14;
  zip[crc] = static_cast<char>(zip[crc] ^ 1);
  const std::size_t listed = zip.find("PK\x01\x02") + 16;
  zip[listed] = static_cast<char>(zip[listed] ^ 1);
  const RunResult result = run({"--dump", "--summary", scratch.write("crc.zip", zip)});
  EXPECT_NE(result.out.find(":a.log: 5 lines, 5 Agent Log, 0 Agent Margin, 0 too short, 0 too long; error: "),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("; lines 1 to 5 were decoded from it unchecked\n"), std::string::npos)
      << result.out;
}
