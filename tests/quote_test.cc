#include "quote.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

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
    append_quoted_name(quoted, c.name);
    EXPECT_EQ(quoted.chars, c.quoted);
    StringText always_quoted;
    append_always_quoted_name(always_quoted, c.name);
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
      {"plain\\name \xc3\xa9\xc4\x80.log", "plain\\name \xc3\xa9\xc4\x80.log"},  // UTF-8, U+0100 included
      {"a\nb\\c", "a\\nb\\\\c"},
      {"x\xc3\x1b[2J", "x\xc3\\033[2J"},             // a lead byte cut short by an escape
      {"\xc2\x9f|\xc2\xa0", "\\302\\237|\xc2\xa0"},  // U+009F is the last C1 control; U+00A0 prints
      {"\x9b[2J\xe9", "\\233[2J\xe9"},               // a C1 byte outside UTF-8; Latin-1 stays
  };
  for (const auto& c : cases) {
    StringText shown;
    append_shown_name(shown, c.name);
    EXPECT_EQ(shown.chars, c.shown) << c.name;
  }
}

}  // namespace
