#include "dump.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <string>

#include "dump_model.h"
#include "utf16_fixtures.h"
#include "worked_examples.h"

namespace {

// Bytes the C library has handed out, large blocks (mapped on their own) included.
std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Decodes `dump` as standard input, handed over in pieces of `piece_size` bytes.
std::string decode_in_pieces(const std::string& dump, std::size_t piece_size, ExitStatus& status) {
  StringDumpRun dump_run;
  DumpRun& run = dump_run.run;
  DumpInput input("-");
  for (std::size_t at = 0; at < dump.size(); at += piece_size) {
    decode_dump_piece(run, input, std::string_view(dump).substr(at, piece_size));
  }
  finish_dump_input(run, input);
  status = finish_dump(run);
  return dump_run.written();
}

// However the input is cut into reads, lines, carriage returns and zero bytes that straddle
// a cut are read as if it came whole; so are the lines that lie whole inside a read, which are
// looked over a read at a time: names and their first bytes at every place of a 64-byte block,
// names cut by a read or ended by a line feed, and places that only start like a name.
TEST(DecodeDump, PiecesOfAnySizeGiveTheSameOutput) {
  std::string names_everywhere;
  for (std::size_t at = 0; at <= 80; ++at) {
    names_everywhere += std::string(at, 'x') + (at % 2 == 0 ? "Agent Log = 00..\n" : "Agent Margin=FF..\n");
  }
  std::string near_misses;
  for (std::size_t at = 0; at <= 70; at += 7) {
    near_misses += std::string(at, 'A') + "Agent" + "\nLog = 00..\n" + std::string(at, 'y') +
                   "Aunt At Agen t Agent Lo g Agent Smith = 1 AAAAtttt\n";
  }
  const std::string cases[] = {
      // A carriage return inside a value counts, and what follows a zero byte does not, however far
      // it runs.
      "noise\r\n" + kAgentMarginLine + "\r\nAgent Log = 00\n\n" + kAgentLogLine + std::string(1, '\0') +
          "00\nAgent Log = 01\r0..\nAgent Margin = FF.." + std::string(1, '\0') + std::string(300, 'x') +
          "\nAgent Margin = FF..\r",
      names_everywhere,
      near_misses + "last line, no line feed: Agent Log = 00..",
      // Chatter, a name after a zero byte, a carriage return before a line feed, a name that
      // follows a start that is not one, empty lines, and a last line that ends in a line feed.
      std::string(100, 'z') + "\nreading Agent Log from NVRAM, " + std::string(80, 'w') + "\nzero " +
          std::string(1, '\0') + " Agent Log = 00.." + std::string(90, 'v') + "\n" + std::string(70, 'u') +
          " Agent Margin = 9..\r\n\n\n" + std::string(75, 't') + " Agent Agent Log = 00..\n" +
          std::string(130, 's') + "\n",
  };
  for (const std::string& dump : cases) {
    const DumpModelResult expected = dump_model({{"-", dump}});
    for (std::size_t piece_size = 1; piece_size <= dump.size(); ++piece_size) {
      // Every size up to 256, which cuts each line at every place; larger ones only whole.
      if (piece_size > 256 && piece_size < dump.size()) piece_size = dump.size();
      ExitStatus status = kExitSuccess;
      ASSERT_EQ(decode_in_pieces(dump, piece_size, status), expected.output) << piece_size << " in " << dump;
      EXPECT_EQ(status, expected.status);
    }
  }
}

// A log saved as UTF-16, in either byte order, decodes as the UTF-8 text it holds, however it is
// cut into reads: the same reports and locators, and prefixes in UTF-8 (in JSON too).
TEST(DecodeDump, Utf16DecodesAsItsText) {
  const std::string text = "boot caf\xC3\xA9\r\n" + kAgentLogLine +
                           "\r\nreading Agent Log\n\xE2\x82\xAC\xF0\x9F\x98\x80 " + kAgentMarginLine +
                           "\nAgent Log = 00\n\nlast line " + kAgentMarginLine;
  for (const ReportFormat format : {ReportFormat::kText, ReportFormat::kJson}) {
    const DumpModelResult expected = dump_model({{"-", text}}, format);
    for (const ByteOrder order : {ByteOrder::kLittle, ByteOrder::kBig}) {
      const std::string dump = utf16_of(text, order);
      for (std::size_t piece_size = 1; piece_size <= dump.size(); ++piece_size) {
        StringDumpRun dump_run(format);
        DumpInput input("-");
        for (std::size_t at = 0; at < dump.size(); at += piece_size) {
          decode_dump_piece(dump_run.run, input, std::string_view(dump).substr(at, piece_size));
        }
        finish_dump_input(dump_run.run, input);
        EXPECT_EQ(finish_dump(dump_run.run), kExitTooShort);
        ASSERT_EQ(dump_run.written(), expected.output) << piece_size;
      }
    }
  }
}

// What the end of an input leaves unread is text still: the first bytes of a mark that never
// came whole, and a code unit the end cut short, as U+FFFD on the last line.
TEST(DecodeDump, TheEndOfAnInputKeepsWhatItHeld) {
  const struct {
    std::string dump;
    std::string text;  // what it reads as
  } cases[] = {
      {"\xFF", "\xFF"},
      {"\xEF\xBB", "\xEF\xBB"},
      {utf16_of("x\nAgent Log = 00", ByteOrder::kLittle) + "0", "x\nAgent Log = 00\xEF\xBF\xBD"},
      {utf16_of("Agent Log = 00\xF0\x9F\x98\x80", ByteOrder::kBig).substr(0, 33),
       "Agent Log = 00\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    for (const bool summary : {false, true}) {
      StringDumpRun dump_run(ReportFormat::kJson, summary);
      DumpInput input("-");
      decode_dump_piece(dump_run.run, input, c.dump);
      finish_dump_input(dump_run.run, input);
      finish_dump(dump_run.run);
      EXPECT_EQ(summary ? counts_only(dump_run.written()) : dump_run.written(),
                summary ? summary_model({{"-", c.text}}, ReportFormat::kJson)
                        : dump_model({{"-", c.text}}, ReportFormat::kJson).output)
          << testing::PrintToString(c.dump);
    }
  }
}

// Memory does not grow with a line's length: 64 MiB lines, one with a record name only at its
// end and one of zero bytes, pass through in reads of 64 KiB while the heap stays as it was.
TEST(DecodeDump, LongLinesTakeNoMoreMemory) {
  const std::string piece(std::size_t{1} << 16, 'x');
  const std::string zeros(std::size_t{1} << 16, '\0');
  StringDumpRun dump_run;
  DumpRun& run = dump_run.run;
  DumpInput input("-");
  decode_dump_piece(run, input, "first\n");
  const std::size_t heap_before = heap_in_use();
  for (int i = 0; i < 1024; ++i) decode_dump_piece(run, input, piece);
  decode_dump_piece(run, input, "Agent " + kAgentMarginLine + "\n");
  for (int i = 0; i < 1024; ++i) decode_dump_piece(run, input, zeros);
  decode_dump_piece(run, input, "\n" + kAgentLogLine);
  EXPECT_LT(heap_in_use(), heap_before + (std::size_t{1} << 20));
  finish_dump_input(run, input);
  EXPECT_EQ(finish_dump(run), kExitSuccess);
  EXPECT_EQ(dump_run.written(), "-:2:\n" + agent_margin_report() + "-:4:\n" + agent_log_report());
}

// A summary counts the same whatever the reads: values longer than the record, cut anywhere,
// leave the counts and the rest of the run alone.
TEST(DecodeDump, SummaryCountsWhateverThePieces) {
  const std::string records = "x\n" + kAgentLogLine + "\nAgent Margin = " + std::string(300, 'F') +
                              "\nAgent Log = " + std::string(400, '0') + "\nAgent Margin = FF\n" +
                              kAgentMarginLine;
  // Lines without a record are counted too, those after the last record included.
  std::string chatter;
  for (int line = 0; line < 40; ++line)
    chatter += std::string(static_cast<std::size_t>(line * 3), 'c') + "\n";
  for (const std::string& dump : {records, records + "\n" + chatter, chatter + records + "\n\n" + chatter})
    for (const ReportFormat format : {ReportFormat::kText, ReportFormat::kJson}) {
      const std::string expected = summary_model({{"-", dump}}, format);
      for (const std::size_t piece_size : {1, 7, 100, 150, 200, 4096}) {
        StringDumpRun dump_run(format, true);
        DumpInput input("-");
        for (std::size_t at = 0; at < dump.size(); at += piece_size) {
          decode_dump_piece(dump_run.run, input, std::string_view(dump).substr(at, piece_size));
        }
        finish_dump_input(dump_run.run, input);
        EXPECT_EQ(finish_dump(dump_run.run), kExitTooShort);
        EXPECT_EQ(counts_only(dump_run.written()), expected) << piece_size;
      }
    }
}

TEST(DecodeDump, StatusOfTheWholeRun) {
  const struct {
    std::string dump;
    ExitStatus status;
  } cases[] = {
      {"", kExitSuccess},
      {"Agent Log = 00..\n", kExitSuccess},
      {"Agent Log = " + std::string(209, '0') + "\n" + kAgentLogLine, kExitTooLong},
      {"Agent Log = 00\n" + kAgentLogLine, kExitTooShort},
      // A too-short record decides over a too-long one, wherever each stands.
      {"Agent Log = 00\nAgent Log = " + std::string(209, '0'), kExitTooShort},
      {"Agent Log = " + std::string(209, '0') + "\nAgent Log = 00", kExitTooShort},
  };
  for (const auto& c : cases) {
    ExitStatus status = kExitSuccess;
    decode_in_pieces(c.dump, 4096, status);
    EXPECT_EQ(status, c.status) << c.dump;
  }
}

}  // namespace
