// Compressed inputs, bundles and directory trees, run through the executable.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dump_model.h"
#include "packed_fixtures.h"
#include "run_tool.h"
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
    EXPECT_EQ(run({"--dump", "--summary", path}).out, summary_model(members, ReportFormat::kText)) << file;
    const std::string json = run({"--dump", "--summary", "--json", path}).out;
    EXPECT_TRUE(json.starts_with("{\"file\":\"" + path + "\",\"member\":\"var/log/agent.log\",\"lines\":11,"))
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

// libarchive would give a zip member's lzma data whatever dictionary it asks for: such a member
// is refused, and as its data cannot be passed over without decompressing it, the bundle ends.
TEST(PackedCli, ZipMembersCompressedWithLzmaAreRefused) {
  const ScratchDirectory scratch;
  const std::string zip = (scratch.path / "lzma.zip").string();
  const std::string make =
      "python3 -c 'import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
      " z.writestr(\"a.log\", \"x\\n\", zipfile.ZIP_LZMA)\n"
      " z.writestr(\"b.log\", \"y\\n\", zipfile.ZIP_DEFLATED)' '" +
      zip + "' 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no python3";
  const RunResult result = run({"--dump", "--summary", zip});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "agent-report: '" + zip + ":a.log': zip member compressed with lzma: not supported\n");
  EXPECT_EQ(result.status, 5);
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
      "agent-report: " + bad_xz + ": corrupt xz data\n",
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
  EXPECT_EQ(result.out, summary_model(expected, ReportFormat::kText));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);

  // A link given as an operand is followed; a trailing slash adds none to the names.
  std::filesystem::create_directory_symlink(root / "a", scratch.path / "to-a");
  result = run({"--dump", "--summary", "--recursive", (scratch.path / "to-a").string() + "/"});
  EXPECT_EQ(result.out, summary_model({{(scratch.path / "to-a/deeper/y.log").string(), line},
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

}  // namespace
