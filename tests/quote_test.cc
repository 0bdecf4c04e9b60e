#include "quote.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace {

// The least a text type can offer, so the quoting is seen to need nothing more.
struct StringText {
  std::string chars;
  void append(std::string_view text) { chars.append(text); }
};

TEST(Quote, MatchesCoreutilsInTheCLocale) {
  // The quoted forms are what `LC_ALL=C cat NAME` prints between "cat: " and ": No such file";
  // the always-quoted ones what `LC_ALL=C ls NAME` prints after "cannot access ".
  const struct {
    std::string name;
    std::string quoted;
    std::string always_quoted;
  } cases[] = {
      {"dump.txt", "dump.txt", "'dump.txt'"},
      {"/tmp/x/missing.txt", "/tmp/x/missing.txt", "'/tmp/x/missing.txt'"},
      {"-", "-", "'-'"},
      {"--bogus", "--bogus", "'--bogus'"},
      {"a%b+c,d@e]f_g", "a%b+c,d@e]f_g", "'a%b+c,d@e]f_g'"},
      {"", "''", "''"},
      {"a b", "'a b'", "'a b'"},
      {"a:b", "'a:b'", "'a:b'"},
      {"$HOME", "'$HOME'", "'$HOME'"},
      {"*.txt", "'*.txt'", "'*.txt'"},
      {"a\\b", "'a\\b'", "'a\\b'"},
      {"a\"b", "'a\"b'", "'a\"b'"},
      // A single quote with nothing else the shell reads specially goes in double quotes.
      {"a'b", "\"a'b\"", "\"a'b\""},
      {"'", "\"'\"", "\"'\""},
      {"it's a:b", "\"it's a:b\"", "\"it's a:b\""},
      {"a'$b", "'a'\\''$b'", "'a'\\''$b'"},
      {"a\nb", "'a'$'\\n''b'", "'a'$'\\n''b'"},
      {"\n", "''$'\\n'", "''$'\\n'"},
      {"a\tb", "'a'$'\\t''b'", "'a'$'\\t''b'"},
      {"\x1b[31m", "''$'\\033''[31m'", "''$'\\033''[31m'"},
      {"\x7f", "''$'\\177'", "''$'\\177'"},
      {"caf\xc3\xa9", "'caf'$'\\303\\251'", "'caf'$'\\303\\251'"},
      {"\a\b\v\f\r", "''$'\\a\\b\\v\\f\\r'", "''$'\\a\\b\\v\\f\\r'"},
      {"\x01x", "''$'\\001''x'", "''$'\\001''x'"},
      {"a'\nb", "'a'\\'''$'\\n''b'", "'a'\\'''$'\\n''b'"},
      {"'\n'", "''\\'''$'\\n'\\'''", "''\\'''$'\\n'\\'''"},
      // Coreutils 9.1 prints '\177'\'''$'\n' here, which bash reads back as "\\177'\n".
      {"\x7f'\n", "''$'\\177'\\'''$'\\n'", "''$'\\177'\\'''$'\\n'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    StringText quoted;
    append_quoted_name(quoted, c.name, Charset::kOther);
    EXPECT_EQ(quoted.chars, c.quoted);
    StringText always_quoted;
    append_always_quoted_name(always_quoted, c.name, Charset::kOther);
    EXPECT_EQ(always_quoted.chars, c.always_quoted);

    // What the header promises every caller, whatever the name.
    for (const std::string* text : {&quoted.chars, &always_quoted.chars}) {
      EXPECT_LE(text->size(), 7 * c.name.size() + 2);
      for (const char byte : *text) {
        const auto u = static_cast<unsigned char>(byte);
        EXPECT_TRUE(u >= 0x20 && u < 0x7F) << "byte " << int{u};
      }
    }
  }
}

// Text output shows a name as it is unless a character in it would act on a terminal; UTF-8
// sequences are read whole, so that a control byte never hides inside a broken one.
TEST(Quote, ShownNamesEscapeOnlyWhatWouldDriveTheTerminal) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"plain name \xc3\xa9\xc4\x80.log", "plain name \xc3\xa9\xc4\x80.log"},  // UTF-8, U+0100 included
      // A backslash is always doubled: the literal name below cannot pass for agent U+200B .log.
      {"agent\\342\\200\\213.log", "agent\\\\342\\\\200\\\\213.log"},
      {"plain\\name", "plain\\\\name"},
      {"a\nb\\c", "a\\nb\\\\c"},
      {"x\xc3\x1b[2J", "x\\303\\033[2J"},            // a lead byte cut short by an escape
      {"\xc2\x9f|\xc2\xa0", "\\302\\237|\xc2\xa0"},  // U+009F is the last C1 control; U+00A0 prints
      {"\x9b[2J\xe9", "\\233[2J\\351"},              // a C1 byte outside UTF-8, and Latin-1
  };
  for (const auto& c : cases) {
    StringText shown;
    append_shown_name(shown, c.name, Charset::kUtf8);
    EXPECT_EQ(shown.chars, c.shown) << c.name;
  }
}

std::string utf8(char32_t code) {
  if (code < 0x80) return std::string(1, static_cast<char>(code));
  std::string bytes;
  const unsigned length = code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  for (unsigned i = length - 1; i > 0; --i) {
    bytes.insert(bytes.begin(), static_cast<char>(0x80 | (code & 0x3F)));
    code >>= 6;
  }
  bytes.insert(bytes.begin(), static_cast<char>((0xF00u >> length) | code));
  return bytes;
}

// Names that would pass for others, or reach a terminal raw: every output escapes them alike.
// In the C locale, every byte from 0x80 is escaped.
TEST(Quote, HostileNamesAreEscapedInEveryCharset) {
  const struct {
    std::string name;
    std::string in_utf8;
    std::string in_c;
  } cases[] = {
      {"var/log/\xe2\x80\xaegol.tnega\xe2\x80\xac", "var/log/\\342\\200\\256gol.tnega\\342\\200\\254",
       "var/log/\\342\\200\\256gol.tnega\\342\\200\\254"},                                // U+202E, U+202C
      {"agent\xe2\x80\x8b.log", "agent\\342\\200\\213.log", "agent\\342\\200\\213.log"},  // U+200B
      {"\xef\xbb\xbf"
       "a\\b",
       "\\357\\273\\277a\\\\b", "\\357\\273\\277a\\\\b"},  // U+FEFF
      {"a\xe2\x80\xa8"
       "b",
       "a\\342\\200\\250b", "a\\342\\200\\250b"},                            // U+2028
      {"\xe0\x80\x9b", "\\340\\200\\233", "\\340\\200\\233"},                // overlong ESC
      {"\xc0\x9b", "\\300\\233", "\\300\\233"},                              // overlong ESC
      {"\xed\xa0\x80", "\\355\\240\\200", "\\355\\240\\200"},                // a surrogate
      {"\xed\x9f\xbf", "\xed\x9f\xbf", "\\355\\237\\277"},                   // U+D7FF, before them
      {"\xf4\x90\x80\x80", "\\364\\220\\200\\200", "\\364\\220\\200\\200"},  // past U+10FFFF
      {"\xf0\x8f\xbf\xbf", "\\360\\217\\277\\277", "\\360\\217\\277\\277"},  // overlong U+FFFF
      {"\xf0\x90\x80\x80", "\xf0\x90\x80\x80", "\\360\\220\\200\\200"},      // U+10000
      {"\xf5\x80\x80\x80", "\\365\\200\\200\\200", "\\365\\200\\200\\200"},  // no lead byte
      {"\x80x\xbf", "\\200x\\277", "\\200x\\277"},                           // stray continuation bytes
      {"x\xe6\x97", "x\\346\\227", "x\\346\\227"},                           // cut short at the end
      {"\xe6\x97x", "\\346\\227x", "\\346\\227x"},                           // and before a character
      {"\xf0\x9f\x98", "\\360\\237\\230", "\\360\\237\\230"},                //
      {"\xc3\x9b", "\xc3\x9b", "\\303\\233"},    // U+00DB: its second byte is CSI to an 8-bit terminal
      {"\xc2\x9b", "\\302\\233", "\\302\\233"},  // U+009B, CSI itself
      {"\xe6\x97\xa5 \xf0\x9f\x98\x80", "\xe6\x97\xa5 \xf0\x9f\x98\x80",
       "\\346\\227\\245 \\360\\237\\230\\200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    for (const auto& [charset, expected] :
         {std::pair{Charset::kUtf8, c.in_utf8}, std::pair{Charset::kOther, c.in_c}}) {
      StringText shown;
      append_shown_name(shown, c.name, charset);
      EXPECT_EQ(shown.chars, expected);
      EXPECT_EQ(holds_escapes(c.name, charset), expected != c.name);
    }
  }
  // A long name is shown whole, every character of it.
  const std::string long_name = std::string(69'997, 'a') + "\xe2\x80\xae";
  StringText shown;
  append_shown_name(shown, long_name, Charset::kUtf8);
  EXPECT_EQ(shown.chars, std::string(69'997, 'a') + "\\342\\200\\256");
}

// The edges of every run of characters that hide themselves, and their neighbours, which print.
TEST(Quote, FormatCharactersAndTheirNeighbours) {
  const char32_t escaped[] = {
      0x80,    0x9F,    0xAD,    0x600,   0x605,   0x61C,   0x6DD,    0x70F,   0x890,   0x891,
      0x8E2,   0x180E,  0x200B,  0x200C,  0x200D,  0x200E,  0x200F,   0x2028,  0x2029,  0x202A,
      0x202E,  0x2060,  0x2064,  0x2066,  0x2069,  0x206F,  0xFEFF,   0xFFF9,  0xFFFB,  0x110BD,
      0x110CD, 0x13430, 0x1343F, 0x1BCA0, 0x1BCA3, 0x1D173, 0x1D17A,  0xE0001, 0xE0020, 0xE007F,
      0xFDD0,  0xFDEF,  0xFFFE,  0xFFFF,  0x1FFFE, 0x1FFFF, 0x10FFFF,
  };
  const char32_t printed[] = {
      0xA0,    0xAC,    0xAE,    0x100,   0x5FF,   0x606,   0x61B,   0x61D,    0x6DC,   0x6DE,
      0x70E,   0x710,   0x88F,   0x892,   0x8E1,   0x8E3,   0x180D,  0x180F,   0x200A,  0x2010,
      0x2027,  0x202F,  0x205F,  0x2065,  0x2070,  0xFEFE,  0xFF00,  0xFFF8,   0xFFFC,  0xFFFD,
      0x110BC, 0x110BE, 0x110CC, 0x110CE, 0x1342F, 0x13440, 0x1BC9F, 0x1BCA4,  0x1D172, 0x1D17B,
      0xE0000, 0xE0002, 0xE001F, 0xE0080, 0xFDCF,  0xFDF0,  0x1FFFD, 0x10FFFD,
  };
  for (const char32_t code : escaped) {
    EXPECT_TRUE(holds_escapes(utf8(code), Charset::kUtf8)) << std::hex << static_cast<unsigned>(code);
  }
  for (const char32_t code : printed) {
    EXPECT_FALSE(holds_escapes(utf8(code), Charset::kUtf8)) << std::hex << static_cast<unsigned>(code);
    EXPECT_TRUE(holds_escapes(utf8(code), Charset::kOther)) << std::hex << static_cast<unsigned>(code);
  }
  StringText shown;
  append_shown_name(shown, utf8(0x10FFFF), Charset::kUtf8);
  EXPECT_EQ(shown.chars, "\\364\\217\\277\\277");
}

// Diagnostics quote the same characters, inside $'...'; the rest of a UTF-8 name stays.
TEST(Quote, QuotedNamesEscapeByTheSameRule) {
  const struct {
    std::string name;
    Charset charset;
    std::string quoted;
  } cases[] = {
      {"caf\xc3\xa9", Charset::kUtf8, "'caf\xc3\xa9'"},
      {"caf\xc3\xa9", Charset::kOther, "'caf'$'\\303\\251'"},
      {"a\xe2\x80\xaeq'", Charset::kUtf8, "'a'$'\\342\\200\\256''q'\\'''"},
      {"\xe0\x80\x9b\xc3\x9b", Charset::kUtf8, "''$'\\340\\200\\233''\xc3\x9b'"},
      {"\xc3\x9b", Charset::kOther, "''$'\\303\\233'"},
  };
  for (const auto& c : cases) {
    StringText quoted;
    append_quoted_name(quoted, c.name, c.charset);
    EXPECT_EQ(quoted.chars, c.quoted) << c.name;
  }
}

// Shortened names are cut between characters: a valid sequence whole, else a byte.
TEST(Quote, CutsFallBetweenCharacters) {
  const std::string text =
      "ab\xe2\x80\xae"
      "c\xe6\x97";
  const struct {
    std::size_t most;
    std::size_t end_start;  // start_of_end
    std::size_t start_end;  // end_of_start
  } cases[] = {
      {0, 8, 0}, {1, 7, 1}, {2, 6, 2}, {3, 5, 2}, {4, 5, 2}, {5, 5, 5}, {6, 2, 6}, {8, 0, 8}, {9, 0, 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(start_of_end(text, c.most), c.end_start) << c.most;
    EXPECT_EQ(end_of_start(text, c.most), c.start_end) << c.most;
  }
}

}  // namespace
