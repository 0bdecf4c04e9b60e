#include "utf16_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utf16_fixtures.h"

namespace {

using namespace std::string_view_literals;

// `input` handed over in pieces of `piece_size` bytes, converted through a room of `room_size`.
std::string convert(std::string_view input, std::size_t piece_size, std::size_t room_size) {
  Utf16Text text;
  std::vector<char> room(room_size);
  std::string out;
  for (std::size_t at = 0; at < input.size(); at += piece_size) {
    std::string_view piece = input.substr(at, piece_size);
    while (!piece.empty()) out += text.next(piece, room);
  }
  return out + std::string(text.finish(room));
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

const struct {
  std::string_view in;
  std::string out;
} kShapes[] = {
    {""sv, ""},
    {"Agent Log = 00..\r\n"sv, "Agent Log = 00..\r\n"},
    // The UTF-8 mark is dropped, once: a second one is a character of the text.
    {"\xEF\xBB\xBF"
     "Agent"sv,
     "Agent"},
    {"\xEF\xBB\xBF\xEF\xBB\xBF"
     "x"sv,
     "\xEF\xBB\xBF"
     "x"},
    {"\xEF\xBB\xBF"sv, ""},
    // Bytes that only start a mark, or no more than that, are text as they are.
    {"\xEF\xBB"sv, "\xEF\xBB"},
    {"\xEF\xBB"
     "A"sv,
     "\xEF\xBB"
     "A"},
    {"\xEF"
     "A"sv,
     "\xEF"
     "A"},
    {"\xFF"sv, "\xFF"},
    {"\xFE"sv, "\xFE"},
    {"\xFF\xFF\xFE"sv, "\xFF\xFF\xFE"},
    {"\xFE\xFE\xFF"sv, "\xFE\xFE\xFF"},
    // A mark counts only at the very start.
    {"x\xFF\xFE"
     "A\0"sv,
     std::string{"x\xFF\xFE"
                 "A\0"sv}},
    {"\xFF\xFE"sv, ""},
    {"\xFE\xFF"sv, ""},
    {"\xFF\xFE"
     "A\0\r\0\n\0"sv,
     "A\r\n"},
    {"\xFE\xFF"
     "\0A\0\r\0\n"sv,
     "A\r\n"},
    // Each length of UTF-8; a zero unit, and a later mark, are characters.
    {"\xFF\xFE"
     "\x7F\0\x80\0\xE9\0\xFF\x07\0\x08\xAC\x20\xFF\xFF\0\0\xFF\xFE"sv,
     std::string{"\x7F\xC2\x80\xC3\xA9\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF\0\xEF\xBB\xBF"sv}},
    {"\xFE\xFF"
     "\0\xE9\x20\xAC\xD7\xFF\xE0\x00"sv,
     "\xC3\xA9\xE2\x82\xAC\xED\x9F\xBF\xEE\x80\x80"},
    // Surrogate pairs: the first and the last beyond the BMP, and an emoji.
    {"\xFF\xFE"
     "\0\xD8\0\xDC\xFF\xDB\xFF\xDF\x3D\xD8\0\xDE"sv,
     "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\xF0\x9F\x98\x80"},
    {"\xFE\xFF"
     "\xD8\x3D\xDE\0"sv,
     "\xF0\x9F\x98\x80"},
    // Unpaired surrogates: a low alone, a high before no low, two highs before a low.
    {"\xFF\xFE"
     "\0\xDC"
     "A\0"sv,
     std::string(kReplacement) + "A"},
    {"\xFF\xFE"
     "\0\xD8"
     "A\0"sv,
     std::string(kReplacement) + "A"},
    {"\xFF\xFE"
     "\0\xD8\0\xD8\0\xDC"sv,
     std::string(kReplacement) + "\xF0\x90\x80\x80"},
    {"\xFE\xFF"
     "\xDC\0\xD8\0\xE0\0"sv,
     std::string(kReplacement) + std::string(kReplacement) + "\xEE\x80\x80"},
    {"\xFF\xFE"
     "\0\xDC\0\xD8"sv,
     std::string(kReplacement) + std::string(kReplacement)},
    // The end cuts a unit or a pair short: one replacement for what it cut.
    {"\xFF\xFE"
     "A\0B"sv,
     "A" + std::string(kReplacement)},
    {"\xFF\xFE"
     "A"sv,
     std::string(kReplacement)},
    {"\xFE\xFF"
     "\0A\xD8\x3D"sv,
     "A" + std::string(kReplacement)},
    {"\xFE\xFF"
     "\xD8\x3D\xDE"sv,
     std::string(kReplacement)},
};

TEST(Utf16Text, Shapes) {
  for (const auto& shape : kShapes) {
    EXPECT_EQ(convert(shape.in, shape.in.size() + 1, 4096), shape.out) << testing::PrintToString(shape.in);
  }
}

// However the input is cut, and however small the room, the text is the same: cuts inside the
// mark, a code unit and a surrogate pair, and a room that holds one step.
TEST(Utf16Text, EveryCutGivesTheSameText) {
  std::string mixed = "boot\r\nDec 14 caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 Agent Log = 00..\n";
  for (int i = 0; i < 40; ++i) mixed += "line " + std::to_string(i) + " \xE6\x97\xA5\xF0\x9F\x93\x9C\n";
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const auto& shape : kShapes) inputs.emplace_back(shape.in, shape.out);
  for (const ByteOrder order : {ByteOrder::kLittle, ByteOrder::kBig})
    inputs.emplace_back(utf16_of(mixed, order), mixed);
  inputs.emplace_back("\xEF\xBB\xBF" + mixed, mixed);
  // The least room is six bytes: U+FFFD for a surrogate left unpaired, and the three-byte
  // character after it.
  constexpr std::size_t kLeast = 6;
  static_assert(kLeastUtf8Room <= kLeast);
  for (const auto& [in, out] : inputs) {
    const std::string_view bytes = in;
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      Utf16Text text;
      std::vector<char> room(kLeast);
      std::string got;
      for (std::string_view piece : {bytes.substr(0, cut), bytes.substr(cut)}) {
        while (!piece.empty()) {
          const std::string_view next = text.next(piece, room);
          ASSERT_NE(next.data(), nullptr);  // the lines search even an empty text with memchr
          if (next.data() == room.data()) {
            ASSERT_LE(next.size(), room.size());
          }
          got += next;
        }
      }
      got += text.finish(room);
      ASSERT_EQ(got, out) << "cut at " << cut << " of " << testing::PrintToString(in);
    }
    for (const std::size_t room_size : {kLeast, kLeast + 1, std::size_t{64}}) {
      for (std::size_t piece_size = 1; piece_size <= 9; ++piece_size) {
        ASSERT_EQ(convert(in, piece_size, room_size), out) << piece_size << " " << room_size;
      }
    }
  }
}

// Text that needs no conversion is handed on where it lies, never copied.
TEST(Utf16Text, PlainTextIsNotCopied) {
  std::vector<char> room(kLeastUtf8Room);
  for (const std::string_view input : {"Agent Log = 00..\n"sv,
                                       "\xEF\xBB\xBF"
                                       "Agent Log = 00..\n"sv}) {
    Utf16Text text;
    std::string_view piece = input;
    const std::string_view got = text.next(piece, room);
    EXPECT_EQ(got.data(), input.data() + input.size() - got.size());
    EXPECT_EQ(got, "Agent Log = 00..\n");
    EXPECT_TRUE(piece.empty());
    EXPECT_EQ(text.finish(room), "");
  }
}

}  // namespace
