#include "record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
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
    EXPECT_EQ(c.digit_count == 1 ? read_level(cursor) : read_number(cursor), c.value) << '"' << c.text << '"';
  }
}

// Each read starts where the last read or skip ended.
TEST(ReadField, ReadsFieldAfterField) {
  FieldCursor cursor{"01000000C7D5020000003"};
  EXPECT_EQ(read_number(cursor), 1u);
  EXPECT_EQ(read_level(cursor), 12u);
  skip_field(cursor, 1);
  EXPECT_EQ(read_level(cursor), 13u);
  skip_field(cursor, 1);
  EXPECT_EQ(read_number(cursor), 2u);
  EXPECT_EQ(read_level(cursor), 3u);
  EXPECT_EQ(read_level(cursor), 0u);  // past the end

  // The end of the text is its view's end, whatever the memory after it holds.
  FieldCursor cut{std::string_view("1FFFFFFFF").substr(0, 1)};
  EXPECT_EQ(read_level(cut), 1u);
  EXPECT_EQ(read_level(cut), 0u);
  EXPECT_EQ(read_number(cut), 0u);
}

// A text read whole reads every field as the field-by-field reads do.
template <std::size_t Chars>
void expect_read_whole_as_field_by_field(const std::string& text) {
  HexDigits<Chars> digits;
  ASSERT_TRUE(read_hex_digits(text, digits)) << text;
  for (std::size_t at = 0; at < Chars; ++at) {
    FieldCursor field{text, at};
    DigitCursor<Chars> digit{digits, at};
    ASSERT_EQ(read_level(digit), read_level(field)) << text << " at " << at;
    ASSERT_EQ(digit.position, field.position);
    if (at % 2 != 0 || at + kNumberChars > Chars) continue;
    field.position = digit.position = at;
    ASSERT_EQ(read_number(digit), read_number(field)) << text << " at " << at;
    ASSERT_EQ(digit.position, field.position);
  }
}

TEST(ReadHexDigits, ReadsEveryFieldAsTheFieldByFieldReads) {
  std::mt19937 random(7);
  const std::string digits = "0123456789abcdefABCDEF";
  for (int round = 0; round < 50; ++round) {
    std::string text(240, '0');
    for (char& c : text) c = digits[random() % digits.size()];
    expect_read_whole_as_field_by_field<240>(text);
    expect_read_whole_as_field_by_field<208>(text.substr(0, 208));
  }
}

// Any other byte anywhere, or another length, leaves the text to the field-by-field reads.
TEST(ReadHexDigits, OnlyWholeTextsOfDigits) {
  const std::string digits = "0123456789abcdefABCDEF";
  HexDigits<208> read;
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const bool digit = digits.find(c) != std::string::npos;
    // At each place of a 16-byte step, over the steps.
    for (std::size_t at = static_cast<std::size_t>(byte) % 16; at < 208; at += 16 + 1) {
      std::string text(208, 'F');
      text[at] = c;
      ASSERT_EQ(read_hex_digits(text, read), digit) << byte << " at " << at;
    }
  }
  EXPECT_FALSE(read_hex_digits(std::string(207, '0'), read));
  EXPECT_FALSE(read_hex_digits(std::string(209, '0'), read));
  EXPECT_FALSE(read_hex_digits("", read));
}

TEST(LevelToDb, UsesMarginOrStrengthScale) {
  const struct {
    std::uint32_t level;
    Scale scale;
    int db;
  } cases[] = {
      {0, Scale::kMargin, -6},    {2, Scale::kMargin, 0},    {15, Scale::kMargin, 39},
      {0, Scale::kStrength, -84}, {14, Scale::kStrength, 0}, {15, Scale::kStrength, 6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(level_to_db(c.level, c.scale), c.db) << c.level;
    // "%+3d": sign always shown, three characters.
    char printed[8];
    std::snprintf(printed, sizeof printed, "%+3d", c.db);
    EXPECT_EQ(level_db_text(c.level, c.scale), printed) << c.level;
  }
}

}  // namespace
