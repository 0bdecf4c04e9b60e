#include "progress.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "line_report.h"
#include "output.h"
#include "quote.h"

namespace {

constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::uint64_t kFirstDrawingAfterNs = kNanosecondsPerSecond;
constexpr std::uint64_t kDrawingIntervalNs = 250'000'000;
constexpr std::size_t kUnknownWidth = 80;
// Wider terminals get a line this wide at most, so that the line fits a buffer on the stack.
constexpr std::size_t kWidestLine = 1024;

// Back to the line's start, and erase to its end.
constexpr std::string_view kEraseLine = "\r\033[K";

/// Appends `bytes` in binary units: "1023 B", then "1.0 KiB" up to "1023.9 KiB", and so on up to
/// TiB, rounded to the nearest tenth.
void append_size(OutputBuffer& out, std::uint64_t bytes) {
  constexpr std::uint64_t kKibi = 1024;
  if (bytes < kKibi) {
    out.append_decimal(static_cast<std::int64_t>(bytes));
    out.append(" B");
    return;
  }
  constexpr std::array<std::string_view, 4> kUnits = {" KiB", " MiB", " GiB", " TiB"};
  std::uint64_t unit = 1;
  for (std::size_t i = 0; i < kUnits.size(); ++i) {
    unit *= kKibi;
    // In tenths, without overflow: the whole units, then the rest rounded half up.
    const std::uint64_t tenths = bytes / unit * 10 + ((bytes % unit) * 10 + unit / 2) / unit;
    // A value that rounds up to 1024.0 reads better as 1.0 of the next unit.
    if (tenths < kKibi * 10 || i + 1 == kUnits.size()) {
      out.append_decimal(static_cast<std::int64_t>(tenths / 10));
      out.append('.');
      out.append(static_cast<char>('0' + tenths % 10));
      out.append(kUnits[i]);
      return;
    }
  }
}

/// Bytes a second over `elapsed_ns`; 0 while no time has passed.
std::uint64_t bytes_per_second(std::uint64_t bytes, std::uint64_t elapsed_ns) {
  if (elapsed_ns == 0) return 0;
  const double rate = static_cast<double>(bytes) * static_cast<double>(kNanosecondsPerSecond) /
                      static_cast<double>(elapsed_ns);
  // 2^64: a rate beyond any integer (only from a test's counts) is shown as the largest.
  constexpr double kBeyondIntegers = 18446744073709551616.0;
  return rate < kBeyondIntegers ? static_cast<std::uint64_t>(rate)
                                : std::numeric_limits<std::uint64_t>::max();
}

/// A piece of an input's name as text shows it: the file's name or the member's path, each
/// escaped as a whole or not at all, or the colon between them.
struct NamePart {
  std::string_view text;
  bool escaped;  ///< holds a character shown escaped: shown with escapes and backslashes doubled
};

std::array<NamePart, 3> name_parts(const InputName& name, Charset charset) {
  const std::array<std::string_view, 3> parts = input_name_parts(name);
  return {{{parts[0], holds_escapes(parts[0], charset)},
           {parts[1], false},
           {parts[2], holds_escapes(parts[2], charset)}}};
}

/// Appends one character of a name part as append_shown_name shows it within the whole part.
void append_shown_character(OutputBuffer& out, std::string_view character, bool escaped, Charset charset) {
  if (escaped && character == "\\") {
    out.append("\\\\");
  } else {
    append_shown_name(out, character, charset);
  }
}

/// The most columns a character of a name part takes on the screen. Escapes are ASCII; a
/// character shown as it is takes one column if it has one or two bytes (none up to U+07FF is
/// wide), else at most two, whatever the terminal makes of its width.
std::size_t shown_columns(std::string_view character, bool escaped, Charset charset) {
  std::array<char, 16> storage;
  OutputBuffer shown(storage);
  append_shown_character(shown, character, escaped, charset);
  if (shown.view() != character) return shown.size();
  return character.size() <= 2 ? 1 : 2;
}

/// Calls `visit(character, escaped)` for each character of the name, left to right.
template <typename Visit>
void for_each_character(const std::array<NamePart, 3>& parts, Charset charset, Visit visit) {
  for (const NamePart& part : parts) {
    for (std::size_t i = 0; i < part.text.size();) {
      // Views made by hand: substr's bounds check would link the exception machinery.
      const std::string_view rest(part.text.data() + i, part.text.size() - i);
      const std::size_t length = quote_detail::next_character(rest, charset).length;
      visit(std::string_view(rest.data(), length), part.escaped);
      i += length;
    }
  }
}

/// The columns of the name as text shows it.
std::size_t name_columns(const std::array<NamePart, 3>& parts, Charset charset) {
  std::size_t width = 0;
  for_each_character(parts, charset, [&width, charset](std::string_view c, bool escaped) {
    width += shown_columns(c, escaped, charset);
  });
  return width;
}

/// The columns of the longest end of a name `width` columns wide that fits in `room`, cut
/// between characters.
std::size_t end_columns(const std::array<NamePart, 3>& parts, std::size_t width, std::size_t room,
                        Charset charset) {
  // The characters from the left are dropped until the rest fits.
  std::size_t rest = width;
  for_each_character(parts, charset, [&](std::string_view c, bool escaped) {
    if (rest > room) rest -= shown_columns(c, escaped, charset);
  });
  return rest;
}

/// Appends kCutMark and the end of the name `width` columns wide that is `kept` columns wide.
void append_name_end(OutputBuffer& out, const std::array<NamePart, 3>& parts, std::size_t width,
                     std::size_t kept, Charset charset) {
  out.append(kCutMark);
  std::size_t rest = width;
  for_each_character(parts, charset, [&](std::string_view c, bool escaped) {
    if (rest > kept) {
      rest -= shown_columns(c, escaped, charset);
    } else {
      append_shown_character(out, c, escaped, charset);
    }
  });
}

}  // namespace

bool progress_wanted(int stderr_fd, bool no_progress_option) {
  return !no_progress_option && isatty(stderr_fd) == 1;
}

std::size_t terminal_columns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::uint64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * kNanosecondsPerSecond +
         static_cast<std::uint64_t>(now.tv_nsec);
}

ProgressLine start_progress(int fd, bool enabled, std::size_t columns, Charset charset,
                            std::uint64_t now_ns) {
  if (!enabled) return {};
  return {.fd = fd,
          .columns = columns,
          .started_ns = now_ns,
          .due_ns = now_ns + kFirstDrawingAfterNs + 1,
          .shown = false,
          .charset = charset};
}

void append_progress_text(OutputBuffer& out, const ProgressCounts& counts, std::uint64_t elapsed_ns,
                          const InputName* current, std::size_t columns, Charset charset) {
  // Narrower than the terminal: a character in its last column leaves some terminals about to
  // wrap, and the next "\r" would then return to a line of its own.
  const std::size_t widest = std::min(columns == 0 ? kUnknownWidth : columns, kWidestLine) - 1;
  // The figures are ASCII: their bytes are their columns.
  std::array<char, 64> counts_storage;
  OutputBuffer counted(counts_storage);
  counted.append_decimal(static_cast<std::int64_t>(counts.inputs_done));
  counted.append('/');
  counted.append_decimal(static_cast<std::int64_t>(counts.inputs_known));
  if (!counts.inputs_all_known) counted.append('+');
  const std::size_t short_counts = counted.size();
  counted.append(" inputs");
  std::array<char, 32> read_storage;
  OutputBuffer read(read_storage);
  append_size(read, counts.bytes_read);
  read.append(" read");
  std::array<char, 32> rate_storage;
  OutputBuffer rate(rate_storage);
  append_size(rate, bytes_per_second(counts.bytes_read, elapsed_ns));
  rate.append("/s");

  constexpr std::string_view kBetween = ", ";
  const std::size_t all_figures =
      counted.size() + kBetween.size() + read.size() + kBetween.size() + rate.size();
  const auto append_all_figures = [&] {
    out.append(counted.view());
    out.append(kBetween);
    out.append(read.view());
    out.append(kBetween);
    out.append(rate.view());
  };
  if (current != nullptr && all_figures + kBetween.size() < widest) {
    const std::size_t room = widest - all_figures - kBetween.size();
    const std::array<NamePart, 3> parts = name_parts(*current, charset);
    const std::size_t width = name_columns(parts, charset);
    if (width <= room) {
      append_all_figures();
      out.append(kBetween);
      append_shown_input_name(out, *current, charset);
      return;
    }
    // An end shorter than this tells too little of which input it is: the name goes instead.
    constexpr std::size_t kShortestNameEnd = 16;
    const std::size_t kept =
        room >= kShortestNameEnd ? end_columns(parts, width, room - kCutMark.size(), charset) : 0;
    if (kept > 0) {
      append_all_figures();
      out.append(kBetween);
      append_name_end(out, parts, width, kept, charset);
      return;
    }
  }
  // Without the name, what fits of: all the figures; the counts and the rate; the counts
  // without their word and the rate; those counts alone; nothing.
  const std::string_view counts_alone(counted.view().data(), short_counts);
  if (all_figures <= widest) {
    append_all_figures();
  } else if (counted.size() + kBetween.size() + rate.size() <= widest) {
    out.append(counted.view());
    out.append(kBetween);
    out.append(rate.view());
  } else if (counts_alone.size() + kBetween.size() + rate.size() <= widest) {
    out.append(counts_alone);
    out.append(kBetween);
    out.append(rate.view());
  } else if (counts_alone.size() <= widest) {
    out.append(counts_alone);
  }
}

void update_progress(ProgressLine& line, const ProgressCounts& counts, const InputName* current,
                     std::uint64_t now_ns) {
  if (now_ns < line.due_ns) return;
  line.due_ns = now_ns + kDrawingIntervalNs;
  // Room for the widest line, each column taking at most two bytes (see shown_columns).
  std::array<char, 2 * kWidestLine + 16> storage;
  OutputBuffer out(storage);
  out.append('\r');
  append_progress_text(out, counts, now_ns - line.started_ns, current, line.columns, line.charset);
  out.append(std::string_view(kEraseLine.data() + 1, kEraseLine.size() - 1));
  // Nothing is to be done when standard error fails; erasing still tries.
  write_all(line.fd, out.view());
  line.shown = true;
}

void erase_progress(ProgressLine& line) {
  if (!line.shown) return;
  line.shown = false;
  write_all(line.fd, kEraseLine);
}
