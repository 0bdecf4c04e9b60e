#include "progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "line_report.h"
#include "quote.h"

namespace {

constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint64_t kSecond = 1000 * kMs;

std::string progress_text(const ProgressCounts& counts, std::uint64_t elapsed_ns, const InputName* current,
                          std::size_t columns, Charset charset = Charset::kUtf8) {
  static std::array<char, 1 << 16> storage;
  OutputBuffer out(storage);
  append_progress_text(out, counts, elapsed_ns, current, columns, charset);
  EXPECT_EQ(out.error(), 0);
  return std::string(out.view());
}

// The columns `text` (valid UTF-8, as the line is) takes on a terminal: of the characters the
// tests show as they are, those of the East Asian wide blocks and the emoji take two.
std::size_t display_columns(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k)
      code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                      (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                      (code >= 0xFF00 && code <= 0xFF60) || (code >= 0x1F300 && code <= 0x1F64F) ||
                      (code >= 0x20000 && code <= 0x3FFFD);
    columns += wide ? 2 : 1;
    i += length;
  }
  return columns;
}

std::string shown_input_name(const InputName& name) {
  static std::array<char, 1 << 16> storage;
  OutputBuffer out(storage);
  append_shown_input_name(out, name, Charset::kUtf8);
  return std::string(out.view());
}

TEST(Progress, TellsCountsSizesAndTheRateOverTheWholeRun) {
  const struct {
    ProgressCounts counts;
    std::uint64_t elapsed_ns;
    std::string text;
  } cases[] = {
      {{}, 0, "0/0 inputs, 0 B read, 0 B/s"},
      {{3, 17, 1023}, kSecond, "3/17 inputs, 1023 B read, 1023 B/s"},
      // While a walk may find more inputs, the count of those known is still growing.
      {{9, 10, 1024, false}, kSecond, "9/10+ inputs, 1.0 KiB read, 1.0 KiB/s"},
      {{9, 32, 1024, true}, kSecond, "9/32 inputs, 1.0 KiB read, 1.0 KiB/s"},
      {{0, 0, 0, false}, 0, "0/0+ inputs, 0 B read, 0 B/s"},
      {{1, 1, 1024}, kSecond, "1/1 inputs, 1.0 KiB read, 1.0 KiB/s"},
      // Tenths rounded half up: 1075 B is 1.0498 KiB, 1076 B 1.0508 KiB.
      {{1, 2, 1075}, kSecond, "1/2 inputs, 1.0 KiB read, 1.0 KiB/s"},
      {{1, 2, 1076}, kSecond, "1/2 inputs, 1.1 KiB read, 1.1 KiB/s"},
      // What would round to 1024.0 KiB is 1.0 MiB.
      {{2, 2, 1048524}, kSecond, "2/2 inputs, 1023.9 KiB read, 1023.9 KiB/s"},
      {{2, 2, 1048525}, kSecond, "2/2 inputs, 1.0 MiB read, 1.0 MiB/s"},
      {{3, 17, 1288490189}, 3 * kSecond, "3/17 inputs, 1.2 GiB read, 409.6 MiB/s"},
      {{0, 1, 10 * 1024 * 1024}, 4 * kSecond, "0/1 inputs, 10.0 MiB read, 2.5 MiB/s"},
      {{0, 1, 512}, 500 * kMs, "0/1 inputs, 512 B read, 1.0 KiB/s"},
      {{0, 1, 1024}, 0, "0/1 inputs, 1.0 KiB read, 0 B/s"},
      {{9, 9, 5 * (std::uint64_t{1} << 40)}, 10 * kSecond, "9/9 inputs, 5.0 TiB read, 512.0 GiB/s"},
      // TiB is the largest unit; a rate beyond 64 bits is the largest there is.
      {{1, 1, UINT64_MAX}, 1, "1/1 inputs, 16777216.0 TiB read, 16777216.0 TiB/s"},
      {{1, 1, UINT64_MAX}, kSecond, "1/1 inputs, 16777216.0 TiB read, 16777216.0 TiB/s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(progress_text(c.counts, c.elapsed_ns, nullptr, 0), c.text);
  }
}

TEST(Progress, ShowsTheInputsNameEscapedAsTextShowsNames) {
  const ProgressCounts counts{1, 2, 100};
  const std::string figures = "1/2 inputs, 100 B read, 100 B/s, ";
  const struct {
    InputName name;
    std::string shown;
  } cases[] = {
      {{"logs/app.log.3.gz", "", false}, "logs/app.log.3.gz"},
      {{"a\\b", "", false}, "a\\\\b"},  // a backslash is doubled, or it could mimic an escape
      {{"in\x1b]0;owned\a/x", "", false}, "in\\033]0;owned\\a/x"},
      {{"dump.tar", "a\nb\xc2\x9b\x9b\x7f\\c\xc3\xa9", true},
       "dump.tar:a\\nb\\302\\233\\233\\177\\\\c\xc3\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string text = progress_text(counts, kSecond, &c.name, 200);
    EXPECT_EQ(text, figures + c.shown);
    for (std::size_t i = 0; i < text.size();) {  // nothing left that could drive the terminal
      const quote_detail::ShownCharacter character =
          quote_detail::next_character({text.data() + i, text.size() - i}, Charset::kUtf8);
      EXPECT_FALSE(character.escaped) << i;
      i += character.length;
    }
  }
}

// As the terminal narrows, the name shrinks to a short end, then goes; then the size read; then
// the word "inputs"; then the rate; then the counts. Whatever is shown is whole, but the name.
TEST(Progress, FitsEachWidthGivingUpPiecesWhole) {
  const ProgressCounts few{3, 17, 1288490189};
  const ProgressCounts walking{123456, 1234567, 5 * (std::uint64_t{1} << 40), false};
  const InputName path{"logs/2026/12/app.log.3.gz", "", false};
  const InputName short_name{"a.log", "", false};
  const std::string all = "3/17 inputs, 1.2 GiB read, 409.6 MiB/s";
  const std::string walked = "123456/1234567+ inputs, 5.0 TiB read, 512.0 GiB/s";
  const struct {
    const ProgressCounts& counts;
    std::uint64_t elapsed_ns;
    const InputName* name;
    std::size_t columns;
    std::string text;
  } cases[] = {
      {few, 3 * kSecond, &path, 0, all + ", logs/2026/12/app.log.3.gz"},
      {few, 3 * kSecond, &path, 80, all + ", logs/2026/12/app.log.3.gz"},
      {few, 3 * kSecond, &path, 66, all + ", logs/2026/12/app.log.3.gz"},
      {few, 3 * kSecond, &path, 65, all + ", .../2026/12/app.log.3.gz"},
      {few, 3 * kSecond, &path, 60, all + ", .../12/app.log.3.gz"},
      {few, 3 * kSecond, &path, 57, all + ", .../app.log.3.gz"},
      {few, 3 * kSecond, &path, 56, all},
      {few, 3 * kSecond, &path, 40, all},
      {few, 3 * kSecond, &path, 39, all},
      {few, 3 * kSecond, &path, 38, "3/17 inputs, 409.6 MiB/s"},
      {few, 3 * kSecond, &path, 30, "3/17 inputs, 409.6 MiB/s"},
      {few, 3 * kSecond, &path, 25, "3/17 inputs, 409.6 MiB/s"},
      {few, 3 * kSecond, &path, 24, "3/17, 409.6 MiB/s"},
      {few, 3 * kSecond, &path, 20, "3/17, 409.6 MiB/s"},
      {few, 3 * kSecond, &path, 18, "3/17, 409.6 MiB/s"},
      {few, 3 * kSecond, &path, 17, "3/17"},
      {few, 3 * kSecond, &path, 5, "3/17"},
      {few, 3 * kSecond, &path, 4, ""},
      {few, 3 * kSecond, &path, 1, ""},
      // A name shorter than the shortest end is shown whole wherever it fits.
      {few, 3 * kSecond, &short_name, 48, all + ", a.log"},
      {few, 3 * kSecond, &short_name, 46, all + ", a.log"},
      {few, 3 * kSecond, &short_name, 45, all},
      {few, 3 * kSecond, nullptr, 80, all},
      {walking, 10 * kSecond, &path, 0, walked + ", logs/2026/12/app.log.3.gz"},
      {walking, 10 * kSecond, nullptr, 0, walked},
      {walking, 10 * kSecond, &path, 60, walked},
      {walking, 10 * kSecond, &path, 50, walked},
      {walking, 10 * kSecond, &path, 49, "123456/1234567+ inputs, 512.0 GiB/s"},
      {walking, 10 * kSecond, &path, 40, "123456/1234567+ inputs, 512.0 GiB/s"},
      {walking, 10 * kSecond, &path, 30, "123456/1234567+, 512.0 GiB/s"},
      {walking, 10 * kSecond, &path, 24, "123456/1234567+"},
      {walking, 10 * kSecond, &path, 20, "123456/1234567+"},
      {walking, 10 * kSecond, &path, 16, "123456/1234567+"},
      {walking, 10 * kSecond, &path, 15, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string text = progress_text(c.counts, c.elapsed_ns, c.name, c.columns);
    EXPECT_EQ(text, c.text);
    EXPECT_LT(display_columns(text), c.columns == 0 ? 80 : c.columns);
  }
}

// Names that would pass for others, or reach a terminal raw, as every output escapes them; in
// the C locale every byte from 0x80. A name too long for the line keeps its end.
TEST(Progress, EscapesHostileNamesForTheTerminalsCharset) {
  const ProgressCounts counts{1, 2, 100};
  const std::string figures = "1/2 inputs, 100 B read, 100 B/s, ";
  const std::string long_name = std::string(70'000, 'a') + "\xe2\x80\xae.log";
  const struct {
    InputName name;
    std::string in_utf8;
    std::string in_c;
  } cases[] = {
      {{"b.tar", "var/log/\xe2\x80\xaegol.tnega\xe2\x80\xac", true},
       "b.tar:var/log/\\342\\200\\256gol.tnega\\342\\200\\254",
       "b.tar:var/log/\\342\\200\\256gol.tnega\\342\\200\\254"},
      {{"b.tar", "var/log/agent\xe2\x80\x8b.log", true},
       "b.tar:var/log/agent\\342\\200\\213.log",
       "b.tar:var/log/agent\\342\\200\\213.log"},
      {{"\xef\xbb\xbf"
        "a\xe2\x80\xa8",
        "", false},
       "\\357\\273\\277a\\342\\200\\250",
       "\\357\\273\\277a\\342\\200\\250"},
      {{"\xe0\x80\x9b\xed\xa0\x80", "", false},
       "\\340\\200\\233\\355\\240\\200",
       "\\340\\200\\233\\355\\240\\200"},
      {{"\xc3\x9b.log", "", false}, "\xc3\x9b.log", "\\303\\233.log"},
      {{long_name, "", false},
       "..." + std::string(67, 'a') + "\\342\\200\\256.log",
       "..." + std::string(67, 'a') + "\\342\\200\\256.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in_c);
    EXPECT_EQ(progress_text(counts, kSecond, &c.name, 120, Charset::kUtf8), figures + c.in_utf8);
    EXPECT_EQ(progress_text(counts, kSecond, &c.name, 120, Charset::kOther), figures + c.in_c);
  }
}

// A piece of a name: its bytes, as text shows them, and the most columns that takes.
struct Piece {
  std::string bytes;
  std::string shown;
  // May exceed what a terminal really uses, since the fitting must never underestimate.
  std::size_t columns;
};

// For every width, the line is the figures and the whole name, or "..." and the most pieces from
// its end that fit when they take 13 columns or more; else the figures that fit, whole: never
// wider than the terminal less one column, never cut inside a character or an escape.
TEST(Progress, ShortensTheNameFromTheLeftToFitTheWidth) {
  const std::vector<Piece> file = {
      {"l", "l", 1},
      {"o", "o", 1},
      {"g", "g", 1},
      {"/", "/", 1},
      {"\xc3\xa9", "\xc3\xa9", 1},          // é: one column
      {"\xe6\x97\xa5", "\xe6\x97\xa5", 2},  // 日: two columns
      {"\xe2\x82\xac", "\xe2\x82\xac", 2},  // €: one column, but two kept for it, as for any of three bytes
      {"\\", "\\\\", 2},                    // doubled, as the part holds escapes
      {"\xe0", "\\340", 4},                 // malformed: escaped byte by byte,
      {"\x80", "\\200", 4},                 // each byte a character of its own
      {"\x80", "\\200", 4},
      {"\xff", "\\377", 4},  // a stray byte
      {"/", "/", 1},
  };
  const Piece colon = {":", ":", 1};
  const std::vector<Piece> member = {
      {"a", "a", 1},
      {"\x1b", "\\033", 4},
      {"\\", "\\\\", 2},  // doubled where the name holds escapes
      {"\n", "\\n", 2},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 2},  // 😀: two columns
      {"\xc2\x9b", "\\302\\233", 8},
      {"b", "b", 1},
      {".", ".", 1},
      {"l", "l", 1},
      {"o", "o", 1},
      {"g", "g", 1},
  };
  std::vector<Piece> pieces = file;
  pieces.push_back(colon);
  pieces.insert(pieces.end(), member.begin(), member.end());
  std::string file_name;
  for (const Piece& piece : file) file_name += piece.bytes;
  std::string member_name;
  for (const Piece& piece : member) member_name += piece.bytes;
  const InputName name{file_name, member_name, true};

  std::string whole;
  std::size_t whole_columns = 0;
  for (const Piece& piece : pieces) {
    whole += piece.shown;
    whole_columns += piece.columns;
  }
  ASSERT_EQ(whole, shown_input_name(name));

  const ProgressCounts counts{3, 17, 1288490189};
  const std::string figures = "3/17 inputs, 1.2 GiB read, 409.6 MiB/s";
  const std::string without_name[] = {figures, "3/17 inputs, 409.6 MiB/s", "3/17, 409.6 MiB/s", "3/17", ""};
  for (std::size_t columns = 1; columns < figures.size() + whole_columns + 8; ++columns) {
    SCOPED_TRACE(columns);
    const std::size_t widest = columns - 1;
    std::string expected;
    if (figures.size() + 2 < widest) {
      const std::size_t room = widest - figures.size() - 2;
      if (whole_columns <= room) {
        expected = figures + ", " + whole;
      } else if (room >= 16) {
        std::size_t first = pieces.size();
        std::size_t tail_columns = 0;
        while (first > 0 && tail_columns + pieces[first - 1].columns <= room - 3) {
          tail_columns += pieces[--first].columns;
        }
        if (first < pieces.size()) expected = figures + ", ...";
        for (std::size_t i = first; i < pieces.size(); ++i) expected += pieces[i].shown;
      }
    }
    if (expected.empty()) {
      for (const std::string& figures_only : without_name) {
        if (figures_only.size() <= widest) {
          expected = figures_only;
          break;
        }
      }
    }
    const std::string text = progress_text(counts, 3 * kSecond, &name, columns);
    EXPECT_EQ(text, expected);
    EXPECT_LT(display_columns(text), columns);
  }
}

TEST(Progress, KeepsTheEndOfALongPath) {
  const ProgressCounts counts{3, 17, 1288490189};
  const std::string figures = "3/17 inputs, 1.2 GiB read, 409.6 MiB/s";
  const std::string long_path(5000, 'x');
  const std::string tagged = std::string(20, 'a') + "\xf3\xa0\x81\x81";  // ends in a tag character
  const std::string tagged_z = tagged + "z";                             // and a column after it
  const struct {
    InputName name;
    std::size_t columns;
    std::string text;
  } cases[] = {
      {{"logs/2026/12/app.log.3.gz", "", false}, 60, figures + ", .../12/app.log.3.gz"},
      {{"logs/2026/12/app.log.3.gz", "", false}, 65, figures + ", .../2026/12/app.log.3.gz"},
      {{"logs/2026/12/app.log.3.gz", "", false}, 66, figures + ", logs/2026/12/app.log.3.gz"},
      // The escape goes whole or not at all.
      {{"aaaa\xc2\x9b"
        "0123456789",
        "", false},
       62,
       figures + ", ...\\302\\2330123456789"},
      {{"aaaa\xc2\x9b"
        "0123456789",
        "", false},
       61,
       figures + ", ...0123456789"},
      // Nothing of the name but the cut mark: the name goes.
      {{tagged, "", false}, 60, figures + ", ...\\363\\240\\201\\201"},
      {{tagged, "", false}, 59, figures},
      {{tagged_z, "", false}, 59, figures + ", ...z"},
      // No width known: 80 columns.
      {{long_path, "", false}, 0, figures + ", ..." + std::string(79 - figures.size() - 5, 'x')},
      // The line is never wider than 1023 columns, whatever the terminal.
      {{long_path, "", false}, 65535, figures + ", ..." + std::string(1023 - figures.size() - 5, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(progress_text(counts, 3 * kSecond, &c.name, c.columns), c.text);
  }
}

// Stands for standard error: each write call arrives as one message.
class Terminal {
 public:
  Terminal() {
    // SOCK_SEQPACKET keeps message boundaries, which a stream socket or a pipe would merge. A
    // constructor cannot use the ASSERT macros, so failure aborts.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_) != 0) std::abort();
  }
  // Copying is ruled out because the destructor of each copy would close the same descriptors.
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() {
    close(fds_[0]);
    close(fds_[1]);
  }
  [[nodiscard]] int fd() const { return fds_[0]; }

  /// What was written since the last call, one string per write call.
  std::vector<std::string> writes() {
    std::vector<std::string> taken;
    std::array<char, 1 << 16> message;
    for (;;) {
      // MSG_DONTWAIT makes an empty queue return an error, which ends the loop instead of blocking
      // the test.
      const ssize_t size = recv(fds_[1], message.data(), message.size(), MSG_DONTWAIT);
      if (size < 0) break;
      taken.emplace_back(message.data(), static_cast<std::size_t>(size));
    }
    return taken;
  }

 private:
  int fds_[2];
};

using Writes = std::vector<std::string>;

TEST(Progress, DrawsAfterASecondAtMostFourTimesASecondAndErasesOnlyWhatItDrew) {
  Terminal terminal;
  const InputName name{"logs/app.log", "", false};
  const std::uint64_t start = 7 * kSecond;
  ProgressLine line = start_progress(terminal.fd(), true, 60, Charset::kUtf8, start);
  const ProgressCounts early{0, 3, 1000};
  update_progress(line, early, &name, start);
  update_progress(line, early, &name, start + kSecond);
  erase_progress(line);
  EXPECT_EQ(terminal.writes(), Writes{});

  const ProgressCounts first{1, 3, 5000, false};
  update_progress(line, first, &name, start + kSecond + 1);
  EXPECT_EQ(terminal.writes(), Writes{"\r" + progress_text(first, kSecond + 1, &name, 60) + "\033[K"});

  const ProgressCounts second{2, 3, 9000};
  update_progress(line, second, &name, start + kSecond + 1 + 250 * kMs - 1);
  EXPECT_EQ(terminal.writes(), Writes{});
  update_progress(line, second, &name, start + kSecond + 1 + 250 * kMs);
  EXPECT_EQ(terminal.writes(),
            Writes{"\r" + progress_text(second, kSecond + 1 + 250 * kMs, &name, 60) + "\033[K"});

  erase_progress(line);
  erase_progress(line);
  EXPECT_EQ(terminal.writes(), Writes{"\r\033[K"});

  // Once erased, the line comes back at its next time, and goes again.
  update_progress(line, second, &name, start + kSecond + 1 + 500 * kMs);
  erase_progress(line);
  EXPECT_EQ(
      terminal.writes(),
      Writes({"\r" + progress_text(second, kSecond + 1 + 500 * kMs, &name, 60) + "\033[K", "\r\033[K"}));
}

TEST(Progress, DisabledLineNeverWrites) {
  Terminal terminal;
  ProgressLine line = start_progress(terminal.fd(), false, 60, Charset::kUtf8, 0);
  for (const std::uint64_t now : {std::uint64_t{0}, 2 * kSecond, 3 * kSecond, UINT64_MAX - 1}) {
    update_progress(line, {1, 1, 1}, nullptr, now);
    erase_progress(line);
  }
  EXPECT_EQ(terminal.writes(), Writes{});
}

TEST(Progress, WantedOnATerminalUnlessTurnedOff) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  const int controller = posix_openpt(O_RDWR | O_NOCTTY);
  if (controller < 0) GTEST_SKIP() << "no pseudo-terminal here";
  ASSERT_EQ(grantpt(controller), 0);
  ASSERT_EQ(unlockpt(controller), 0);
  // The terminal side can be opened only after the grant and unlock above.
  const int terminal = open(ptsname(controller), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  const winsize size{.ws_row = 24, .ws_col = 132, .ws_xpixel = 0, .ws_ypixel = 0};
  ASSERT_EQ(ioctl(terminal, TIOCSWINSZ, &size), 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);

  EXPECT_TRUE(progress_wanted(terminal, false));
  EXPECT_FALSE(progress_wanted(terminal, true));
  // A pipe is no terminal, so progress is unwanted even though it was not turned off.
  EXPECT_FALSE(progress_wanted(pipe_fds[1], false));
  EXPECT_EQ(terminal_columns(terminal), 132u);
  // Zero is the value that the text code takes as unknown and replaces with 80 columns.
  EXPECT_EQ(terminal_columns(pipe_fds[1]), 0u);

  close(pipe_fds[0]);
  close(pipe_fds[1]);
  close(terminal);
  close(controller);
}

}  // namespace
