#include "record.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

TEST(HexValue, ReadsLikeBase16Strtol) {
  const struct {
    std::string chars;
    int value;
  } cases[] = {
      {"0a", 10},
      {"0A", 10},
      {"ff", 255},
      {"7", 7},
      {"5.", 5},
      {".5", 0},
      {" 5", 5},
      {"\t7", 7},
      {"-5", -5},
      {"+f", 15},
      {"-", 0},
      {"- ", 0},
      {"  ", 0},
      {"", 0},
      {"g1", 0},
      {"0x", 0},
      {"=", 0},
      {"\v", 0},
      // Bytes above 127 are neither whitespace nor digits, whatever a locale says.
      {"\xa0"
       "5",
       0},
      {"\x85"
       "5",
       0},
      {"5\xff", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_value(c.chars), c.value) << '"' << c.chars << '"';
}

TEST(ReadField, ReadsLevelsAndLittleEndianNumbers) {
  const struct {
    std::string text;
    std::size_t digit_count;
    std::uint32_t value;
  } cases[] = {
      {"a", 1, 10},
      {"F", 1, 15},
      {"-", 1, 0},
      {"z", 1, 0},
      {"05000000", 8, 5},
      {"00000001", 8, 1u << 24},
      {"FFFFFFFF", 8, 0xFFFFFFFFu},
      {"00000080", 8, 0x80000000u},
      {"5.000000", 8, 5},
      {" 5 5 5 5", 8, 0x05050505u},
      // A negative pair is added with its sign, modulo 2^32.
      {"-5000000", 8, 0xFFFFFFFBu},
      {"00-50000", 8, 0xFFFFFB00u},
      // Past the end of the text a field reads as if the string ended there.
      {"05", 8, 5},
      {"", 1, 0},
  };
  for (const auto& c : cases) {
    FieldCursor cursor{c.text};
    EXPECT_EQ(read_field(cursor, c.digit_count), c.value) << '"' << c.text << '"';
  }
}

// Each read starts where the last read or skip ended.
TEST(ReadField, ReadsFieldAfterField) {
  FieldCursor cursor{"01000000C7D5020000003"};
  EXPECT_EQ(read_field(cursor, 8), 1u);
  EXPECT_EQ(read_field(cursor, 1), 12u);
  skip_field(cursor, 1);
  EXPECT_EQ(read_field(cursor, 1), 13u);
  skip_field(cursor, 1);
  EXPECT_EQ(read_field(cursor, 8), 2u);
  EXPECT_EQ(read_field(cursor, 1), 3u);
  EXPECT_EQ(read_field(cursor, 1), 0u);  // past the end
}

TEST(LevelToDb, UsesMarginOrStrengthScale) {
  const struct {
    std::uint32_t level;
    unsigned scale;
    int db;
  } cases[] = {
      {0, kMarginScale, -6},    {2, kMarginScale, 0},    {15, kMarginScale, 39},
      {0, kStrengthScale, -84}, {15, kStrengthScale, 6}, {14, 3, 0},  // any non-zero flag is strength
  };
  for (const auto& c : cases) EXPECT_EQ(level_to_db(c.level, c.scale), c.db) << c.level << '/' << c.scale;
}

// A four-byte record "Rec" keeps the table readable: its text has 8 characters.
TEST(ExtractRecord, FindsChecksAndCompletesTheValue) {
  const struct {
    std::string line;
    Extraction outcome;
    std::string text;
  } cases[] = {
      {"", Extraction::kAbsent, ""},
      {"rec = 01020304", Extraction::kAbsent, ""},
      {"Rec", Extraction::kTooShort, ""},
      {"Rec 01020304", Extraction::kTooShort, ""},
      {"Rec = \t\r\n\v\f", Extraction::kTooShort, ""},
      {"Rec = 0102030", Extraction::kTooShort, ""},
      {"Rec = 01020304", Extraction::kFound, "01020304"},
      {"Rec=01020304", Extraction::kFound, "01020304"},
      {"Rec\t=\v\f 01020304", Extraction::kFound, "01020304"},
      {"Rec (hex) = 01020304", Extraction::kFound, "01020304"},
      {"MyRecs=01020304", Extraction::kFound, "01020304"},
      {"Rec = 01 02 03", Extraction::kFound, "01 02 03"},
      {"Rec = a = bcde", Extraction::kFound, "a = bcde"},
      {"Rec = 010203040", Extraction::kTooLong, ""},
      {"Rec = 01020304 ", Extraction::kTooLong, ""},
      {"Rec =\xa0"
       "01020304",
       Extraction::kTooLong, ""},
      {"Rec = 0102030..", Extraction::kTooLong, ""},
      {"Rec = 01.", Extraction::kTooShort, ""},  // one dot is no marker
      {"Rec = 00..", Extraction::kFound, "00000000"},
      {"Rec = 0102..x", Extraction::kFound, "01020202"},
      {"Rec = 01..02..", Extraction::kFound, "01010101"},
      {"Rec = 010203..", Extraction::kFound, "01020303"},
      // A marker that opens the value takes its fill pair from what stands before the value.
      {"Rec = ..", Extraction::kFound, "= = = = "},
      {"Rec A=..", Extraction::kFound, "A=A=A=A="},
      // An odd count before the marker: the last copy of the fill pair is cut to its first character.
      {"Rec = 012..", Extraction::kFound, "01212121"},
      {"Rec = 1..", Extraction::kFound, "1 1 1 1 "},
  };
  for (const auto& c : cases) {
    std::array<char, 8> completion{};
    const ExtractedRecord record = extract_record(c.line, "Rec", 4, completion);
    EXPECT_EQ(record.outcome, c.outcome) << '"' << c.line << '"';
    EXPECT_EQ(record.text, c.text) << '"' << c.line << '"';
  }
}

}  // namespace
