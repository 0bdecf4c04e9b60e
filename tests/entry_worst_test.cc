// The worst of each entry in a summary, against values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dump.h"
#include "dump_model.h"

namespace {

// An Agent Log entry: its handle (below 256), its four levels as hexadecimal digits (primary
// margin, primary strength, secondary margin, secondary strength), its failure bits.
std::string log_entry(unsigned handle, const char* levels, std::uint32_t failures) {
  char text[32];
  std::snprintf(text, sizeof text, "%02X000000%s%02X%02X%02X%02X", handle, levels, failures & 0xFF,
                (failures >> 8) & 0xFF, (failures >> 16) & 0xFF, failures >> 24);
  return text;
}

// The same for a handle of any size.
std::string any_log_entry(std::uint32_t handle, const char* levels, std::uint32_t failures) {
  char text[32];
  std::snprintf(text, sizeof text, "%08X%s%08X", __builtin_bswap32(handle), levels,
                __builtin_bswap32(failures));
  return text;
}

// An Agent Log line whose first entry is `first`, the rest unused.
std::string log_line(const std::string& first) {
  std::string value = first;
  for (int i = 1; i < 10; ++i) value += log_entry(0, "0000", 0);
  return "Agent Log = " + value + "00000000";
}

// An Agent Margin line: entry 1 at +39dB but slot 5, whose levels are `primary` and
// `secondary`; entry 2 unused (all +39dB), the rest all at level 7 (+15dB).
std::string margin_line(char primary, char secondary) {
  std::string first(24, 'F');
  first[10] = primary;
  first[11] = secondary;
  std::string value = first + std::string(24, 'F');
  for (int i = 2; i < 10; ++i) value += std::string(24, '7');
  return "Agent Margin = " + value;
}

std::string summary_of(const std::string& dump, ReportFormat format) {
  StringDumpRun dump_run(format, true);
  DumpInput input("in");
  decode_dump_piece(dump_run.run, input, dump);
  finish_dump_input(dump_run.run, input);
  finish_dump(dump_run.run);
  return dump_run.written();
}

TEST(EntryWorst, LowestMarginsAndFailuresOfEachEntry) {
  const std::string dump = "chatter\n" +                                       // 1
                           log_line(log_entry(5, "A2B3", 0)) + "\n" +          // 2: +24 / +27
                           log_line(log_entry(5, "3F5F", 1)) + "\n" +          // 3: +3 / +9, failing
                           log_line(log_entry(6, "0000", 2)) + "\n" +          // 4: another handle
                           log_line(log_entry(5, "3F4F", 0)) + "\n" +          // 5: +3 again / +6
                           margin_line('2', '1') + "\n" +                      // 6: +0 / -3
                           margin_line('2', '9') + "\n" +                      // 7: +0 again / +21
                           "Agent Log = 05\n" +                                // 8: too short
                           log_line(log_entry(5, "5F5F", 0x80000000)) + "\n";  // 9: failing again
  EXPECT_EQ(summary_of(dump, ReportFormat::kText),
            "in: 9 lines, 5 Agent Log, 2 Agent Margin, 1 too short, 0 too long\n"
            "  Agent Log entry 1, handle 6: lowest primary  -6dB (line 4), secondary  -6dB (line 4); "
            "failures in 1 record, line 4\n"
            "  Agent Log entry 1, handle 5: lowest primary  +3dB (line 3), secondary  +6dB (line 5); "
            "failures in 2 records, lines 3 to 9\n"
            "  Agent Margin entry 1: lowest primary  +0dB (line 6), secondary  -3dB (line 6)\n"
            "  Agent Margin entry 3: lowest primary +15dB (line 6), secondary +15dB (line 6)\n"
            "  Agent Margin entry 4: lowest primary +15dB (line 6), secondary +15dB (line 6)\n"
            "  Agent Margin entry 5: lowest primary +15dB (line 6), secondary +15dB (line 6)\n"
            "  Agent Margin entry 6: lowest primary +15dB (line 6), secondary +15dB (line 6)\n"
            "  Agent Margin entry 7: lowest primary +15dB (line 6), secondary +15dB (line 6)\n"
            "  Agent Margin entry 8: lowest primary +15dB (line 6), secondary +15dB (line 6)\n"
            "  Agent Margin entry 9: lowest primary +15dB (line 6), secondary +15dB (line 6)\n"
            "  Agent Margin entry 10: lowest primary +15dB (line 6), secondary +15dB (line 6)\n");
  const std::string json = summary_of(log_line(log_entry(5, "3F5F", 0)) + "\n", ReportFormat::kJson);
  EXPECT_EQ(
      json,
      "{\"file\":\"in\",\"device\":\"in\",\"lines\":1,\"records\":{\"Agent Log\":1,\"Agent "
      "Margin\":0},\"too_short\":0,"
      "\"too_long\":0,\"entries\":[{\"record\":\"Agent Log\",\"entry\":1,\"handle\":5,"
      "\"lowest_primary_margin_db\":3,\"lowest_primary_margin_line\":1,\"lowest_secondary_margin_db\":9,"
      "\"lowest_secondary_margin_line\":1,\"records_with_failures\":0,\"first_failure_line\":null,"
      "\"last_failure_line\":null}]}\n");
}

// An entry's worst as the order reads it: its margins and records with failures.
EntryWorst ranked(RecordKind record, std::uint8_t entry, std::uint32_t handle, int primary_db,
                  int secondary_db, std::uint64_t failures) {
  EntryWorst worst;
  worst.record = record;
  worst.entry = entry;
  worst.handle = handle;
  worst.lowest_primary_db = primary_db;
  worst.lowest_secondary_db = secondary_db;
  worst.records_with_failures = failures;
  return worst;
}

// The order of the worst, each rule deciding between two entries the rules before it tie.
TEST(EntryWorst, WorstFirst) {
  const struct {
    const char* why;
    EntryWorst worse;
    EntryWorst better;
  } cases[] = {
      {"failures before margins", ranked(RecordKind::kAgentLog, 9, 9, 30, 30, 1),
       ranked(RecordKind::kAgentLog, 1, 1, -6, -6, 0)},
      {"the lower of the two margins", ranked(RecordKind::kAgentMargin, 9, 0, 30, 3, 0),
       ranked(RecordKind::kAgentLog, 1, 1, 6, 6, 0)},
      {"more records with failures", ranked(RecordKind::kAgentLog, 9, 9, 3, 3, 5),
       ranked(RecordKind::kAgentLog, 1, 1, 3, 3, 4)},
      {"the lower other margin", ranked(RecordKind::kAgentLog, 9, 9, 3, 6, 0),
       ranked(RecordKind::kAgentLog, 1, 1, 9, 3, 0)},
      {"record", ranked(RecordKind::kAgentLog, 9, 9, 3, 3, 0),
       ranked(RecordKind::kAgentMargin, 1, 0, 3, 3, 0)},
      {"entry", ranked(RecordKind::kAgentLog, 1, 9, 3, 3, 0), ranked(RecordKind::kAgentLog, 2, 1, 3, 3, 0)},
      {"handle as written, signed", ranked(RecordKind::kAgentLog, 1, 0xFFFFFFFF, 3, 3, 0),
       ranked(RecordKind::kAgentLog, 1, 1, 3, 3, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(worse_entry(c.worse, c.better)) << c.why;
    EXPECT_FALSE(worse_entry(c.better, c.worse)) << c.why;
  }
}

// An entry that fails is listed first however many healthy ones came before it, and a log of
// more entries than the bound keeps the worst, saying how many healthier ones it left out.
TEST(EntryWorst, TheWorstAreKeptNotTheFirst) {
  std::string dump;
  for (unsigned handle = 1; handle <= 80; ++handle) dump += log_line(log_entry(handle, "CFCF", 0)) + "\n";
  dump += log_line(log_entry(200, "0000", 1)) + "\n";
  EXPECT_TRUE(summary_of(dump, ReportFormat::kText)
                  .starts_with("in: 81 lines, 81 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n"
                               "  Agent Log entry 1, handle 200: lowest primary  -6dB (line 81), secondary  "
                               "-6dB (line 81); failures in 1 record, line 81\n"
                               "  Agent Log entry 1, handle 1: lowest primary +30dB (line 1)"));

  // Ten entries a line, each of a handle of its own: one failing among the first, then more
  // than the bound in all, the last ones a little weaker than the rest.
  std::string many;
  constexpr unsigned kLines = kMostTrackedEntries / 10 + 20;
  for (unsigned line = 0; line < kLines; ++line) {
    std::string value;
    for (unsigned i = 0; i < 10; ++i) {
      const unsigned handle = line * 10 + i + 1;
      const char* levels = handle == 7 ? "1F1F" : line + 3 >= kLines ? "AFAF" : "FFFF";
      value += any_log_entry(handle, levels, handle == 7 ? 1 : 0);
    }
    many += "Agent Log = " + value + "00000000\n";
  }
  const std::string text = summary_of(many, ReportFormat::kText);
  const std::size_t first_row = text.find('\n') + 1;
  EXPECT_EQ(
      text.substr(first_row, text.find('\n', first_row) - first_row),
      "  Agent Log entry 7, handle 7: lowest primary  -3dB (line 1), secondary  -3dB (line 1); failures in 1 "
      "record, line 1");
  // The three weaker lines' entries come next: the healthier half went, and they came after.
  EXPECT_NE(text.find("  Agent Log entry 1, handle " + std::to_string((kLines - 3) * 10 + 1) +
                      ": lowest primary +24dB"),
            std::string::npos);
  const std::string left_out = std::to_string(kMostTrackedEntries / 2);
  EXPECT_TRUE(text.ends_with("  (" + left_out + " entries in use left out, healthier than these)\n"))
      << text.substr(text.size() - 200);
  const std::size_t rows = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) - 2;
  EXPECT_EQ(rows, kLines * 10 - kMostTrackedEntries / 2);
  EXPECT_NE(summary_of(many, ReportFormat::kJson)
                .find("}],\"entries_complete\":false,\"entries_left_out\":" + left_out + "}\n"),
            std::string::npos);
}

// Among thousands of entries, their handles scattered so that the index's places collide, each
// seen again is found again: every one is listed once, with the lower margin of its two records.
TEST(EntryWorst, AnEntrySeenAgainIsFoundAgainAmongThousands) {
  constexpr unsigned kHandles = 3000;
  const auto handle_of = [](unsigned i) { return (i * 2654435761U) ^ 0x5BD1E995U; };
  std::string dump;
  for (const char* levels : {"FFFF", "AFAF"}) {
    for (unsigned i = 1; i <= kHandles; ++i) dump += log_line(any_log_entry(handle_of(i), levels, 0)) + "\n";
  }
  const std::string text = summary_of(dump, ReportFormat::kText);
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), kHandles + 1);
  EXPECT_EQ(text.find("lowest primary +39dB"), std::string::npos);
  EXPECT_NE(
      text.find("  Agent Log entry 1, handle " + std::to_string(static_cast<std::int32_t>(handle_of(2999))) +
                ": lowest primary +24dB (line 5999)"),
      std::string::npos);
}

// Each input has entries of its own.
TEST(EntryWorst, EachInputItsOwn) {
  StringDumpRun two(ReportFormat::kText, true);
  for (const char* name : {"a", "b"}) {
    DumpInput input(name);
    decode_dump_piece(two.run, input,
                      std::string(name) == "a" ? log_line(log_entry(5, "3F5F", 0)) + "\n" : "x\n");
    finish_dump_input(two.run, input);
  }
  finish_dump(two.run);
  EXPECT_EQ(
      two.written(),
      "a: 1 line, 1 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n"
      "  Agent Log entry 1, handle 5: lowest primary  +3dB (line 1), secondary  +9dB (line 1); no failures\n"
      "b: 1 line, 0 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n"
      "total: 2 lines, 1 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n");
}

}  // namespace
