#include "record_finder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A four-byte record "Rec" keeps the table readable: its text has 8 characters.
TEST(RecordScan, FindsChecksAndCompletesTheValue) {
  const struct {
    std::string line;
    Extraction outcome;
    std::string text;
    std::uint64_t value_length;
  } cases[] = {
      {"", Extraction::kAbsent, "", 0},
      {"rec = 01020304", Extraction::kAbsent, "", 0},
      {"Rec", Extraction::kNoEquals, "", 0},
      {"Rec 01020304", Extraction::kNoEquals, "", 0},
      {"= Rec 01020304", Extraction::kNoEquals, "", 0},  // an "=" before the name does not count
      {"Rec = \t\r\n\v\f", Extraction::kTooShort, "", 0},
      {"Rec = 0102030", Extraction::kTooShort, "", 7},
      {"Rec = 01020304", Extraction::kFound, "01020304", 8},
      {"Rec=01020304", Extraction::kFound, "01020304", 8},
      {"Rec\t=\v\f 01020304", Extraction::kFound, "01020304", 8},
      {"Rec (hex) = 01020304", Extraction::kFound, "01020304", 8},
      {"MyRecs=01020304", Extraction::kFound, "01020304", 8},
      {"Rec = 01 02 03", Extraction::kFound, "01 02 03", 8},
      {"Rec = a = bcde", Extraction::kFound, "a = bcde", 8},
      {"Rec = 010203040", Extraction::kTooLong, "", 9},
      {"Rec = 01020304 ", Extraction::kTooLong, "", 9},
      {"Rec =\xa0"
       "01020304",
       Extraction::kTooLong, "", 9},
      {"Rec = 0102030..", Extraction::kTooLong, "", 9},
      {"Rec = 01.", Extraction::kTooShort, "", 3},  // one dot is no marker
      {"Rec = 00..", Extraction::kFound, "00000000", 4},
      {"Rec = 0102..x", Extraction::kFound, "01020202", 7},
      {"Rec = 01..02..", Extraction::kFound, "01010101", 8},
      {"Rec = 010203..", Extraction::kFound, "01020303", 8},
      // A marker that opens the value takes its fill pair from what stands before the value.
      {"Rec = ..", Extraction::kFound, "= = = = ", 2},
      {"Rec A=..", Extraction::kFound, "A=A=A=A=", 2},
      {"Rec=\t\t..", Extraction::kFound, "\t\t\t\t\t\t\t\t", 2},
      {"Rec = x..", Extraction::kFound, "x x x x ", 3},
      // An odd count before the marker: the last copy of the fill pair is cut to its first character.
      {"Rec = 012..", Extraction::kFound, "01212121", 5},
      {"Rec = 1..", Extraction::kFound, "1 1 1 1 ", 3},
  };
  for (const auto& c : cases) {
    RecordScan scan("Rec", 8);
    scan.add(c.line, 0, {});
    const ExtractedRecord record = scan.finish();
    EXPECT_EQ(record.outcome, c.outcome) << '"' << c.line << '"';
    EXPECT_EQ(record.text, c.text) << '"' << c.line << '"';
    EXPECT_EQ(record.value_length, c.value_length) << '"' << c.line << '"';
  }
}

struct Found {
  std::string record;  // "" when no record name occurs
  Extraction outcome;
  std::string prefix;
  std::uint64_t value_length;
  std::string text;
  bool operator==(const Found&) const = default;
};

Found found_of(const LineRecord& line) {
  return {line.record == nullptr ? "" : std::string(line.record->name), line.extracted.outcome,
          std::string(line.prefix), line.extracted.value_length, std::string(line.extracted.text)};
}

std::ostream& operator<<(std::ostream& out, const Found& found) {
  return out << "{" << found.record << ", " << static_cast<int>(found.outcome) << ", \"" << found.prefix
             << "\", " << found.value_length << ", \"" << found.text << "\"}";
}

// Which record a line holds, its prefix and its value, whatever pieces the line arrives in:
// names, "=", blanks, markers and fill pairs cut anywhere give what the whole line gives.
TEST(RecordFinder, SameRecordWhateverPiecesTheLineArrivesIn) {
  const std::string log_value = std::string(200, '0') + "80510100";
  const std::string margin_value(240, 'F');
  const std::string long_prefix(300, 'p');
  std::string equals_blank_pairs;
  for (int i = 0; i < 120; ++i) equals_blank_pairs += "= ";
  std::string colon_equals_pairs;
  for (int i = 0; i < 104; ++i) colon_equals_pairs += ":=";
  const struct {
    std::string line;
    Found found;
  } cases[] = {
      {"", {"", Extraction::kAbsent, "", 0, ""}},
      {"agent log = 00..", {"", Extraction::kAbsent, "", 0, ""}},
      {"Agent Lo g = 00..", {"", Extraction::kAbsent, "", 0, ""}},
      {"Dec 14 host: Agent Log = " + log_value,
       {"Agent Log", Extraction::kFound, "Dec 14 host: ", 208, log_value}},
      {"Agent Margin=" + margin_value, {"Agent Margin", Extraction::kFound, "", 240, margin_value}},
      {"reading Agent Log from NVRAM", {"Agent Log", Extraction::kNoEquals, "reading ", 0, ""}},
      // The first name in order decides, wherever the other stands; its value runs to the line's end.
      {"Agent Margin = FF.. Agent Log", {"Agent Log", Extraction::kNoEquals, "Agent Margin = FF.. ", 0, ""}},
      {"Agent Log x Agent Margin = FF..", {"Agent Log", Extraction::kFound, "", 4, std::string(208, 'F')}},
      {"AgentAgent Log=AA.. Agent Log=BB..",
       {"Agent Log", Extraction::kFound, "Agent", 19, std::string(208, 'A')}},
      {"Agent Margin = 00 Agent Log", {"Agent Log", Extraction::kNoEquals, "Agent Margin = 00 ", 0, ""}},
      {"Agent Margin =\r\n\t " + margin_value + " ", {"Agent Margin", Extraction::kTooLong, "", 241, ""}},
      {"Agent Margin = ..", {"Agent Margin", Extraction::kFound, "", 2, equals_blank_pairs}},
      // The fill pair of a marker that opens the value: what stands just before it, "=" included.
      {"Agent Log:=..", {"Agent Log", Extraction::kFound, "", 2, colon_equals_pairs}},
      {long_prefix + "Agent Log=", {"Agent Log", Extraction::kTooShort, long_prefix.substr(0, 256), 0, ""}},
  };
  for (const auto& c : cases) {
    const Found& expected = c.found;
    RecordFinder whole;
    ASSERT_EQ(found_of(find_record(whole, c.line)), expected) << c.line;
    for (std::size_t piece_size = 1; piece_size < c.line.size(); ++piece_size) {
      // A finder that read another line first: nothing of that line may show through.
      RecordFinder finder;
      find_record(finder, std::string(c.line.size(), '#') + "Agent Log = " + std::string(208, 'F'));
      finder.clear();
      for (std::size_t at = 0; at < c.line.size(); at += piece_size) {
        finder.add(std::string_view(c.line).substr(at, piece_size));
      }
      ASSERT_EQ(found_of(finder.finish()), expected) << c.line << " in pieces of " << piece_size;
    }
  }
}

}  // namespace
