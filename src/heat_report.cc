#include "heat_report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "agent_log.h"
#include "agent_margin.h"
#include "compile_time_text.h"
#include "decoded_record.h"
#include "margin_scale.h"
#include "record.h"
#include "record_facts.h"
#include "records.h"
#include "text_report.h"

namespace {

constexpr std::size_t kModeCount = 3;  // the values of TerminalColours, in order
constexpr std::size_t kLevelCount = kMarginLevels;
constexpr unsigned kMarginEntries = AgentMargin::kEntries;
constexpr unsigned kMarginSlots = AgentMargin::kSlots;
constexpr unsigned kLogEntries = AgentLog::kEntries;
constexpr unsigned kWindows = AgentLog::kWindows;

constexpr std::size_t mode_index(TerminalColours colours) {
  return static_cast<std::size_t>(colours);
}

// Without colour, a character ramp stands in: dense for the alarming low margins, light for
// the healthy high ones, one character per two levels (6 dB).
constexpr std::string_view kRamp = "@#%*o;:.";
static_assert(kRamp.size() * 2 == kLevelCount);
constexpr std::string_view ramp_text(std::size_t level) {
  return {&kRamp[level / 2], 1};
}

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";

// The escape that sets a paint's text and background colours; nothing without colour.
template <std::size_t Capacity>
constexpr void append_paint(CompileTimeText<Capacity>& text, TerminalColours colours,
                            const ScaleColour& paint) {
  if (colours == TerminalColours::k256) {
    text.append(paint.white_on_xterm ? "\x1b[38;5;231;48;5;" : "\x1b[38;5;16;48;5;");
    text.append_decimal(paint.xterm);
    text.append("m");
  } else if (colours == TerminalColours::kTrueColour) {
    text.append(paint.white_on_rgb ? "\x1b[38;2;255;255;255;48;2;" : "\x1b[38;2;0;0;0;48;2;");
    text.append_decimal(paint.red);
    text.append(";");
    text.append_decimal(paint.green);
    text.append(";");
    text.append_decimal(paint.blue);
    text.append("m");
  }
}

constexpr std::string_view margin_db(std::size_t level) {
  return level_db_text(static_cast<std::uint32_t>(level), Scale::kMargin);
}

// A line's end: with colour, a reset first, so that a cut output leaves the terminal as it was.
constexpr std::array<std::string_view, kModeCount> kColouredLineEnd = {"\n", "\x1b[0m\n", "\x1b[0m\n"};

// A table laid out at compile time for each colour mode, indexed by mode_index.
template <typename Texts, typename Make>
constexpr std::array<Texts, kModeCount> per_mode(Make make) {
  std::array<Texts, kModeCount> texts{};
  for (const TerminalColours colours :
       {TerminalColours::kNone, TerminalColours::k256, TerminalColours::kTrueColour}) {
    make(texts[mode_index(colours)], colours);
  }
  return texts;
}

// A line dimmed: SGR 2 with colour, plain without.
template <std::size_t Capacity>
constexpr void append_dimmed_line(CompileTimeText<Capacity>& text, TerminalColours colours,
                                  std::string_view line) {
  if (colours != TerminalColours::kNone) text.append(kDim);
  text.append(line);
  text.append(kColouredLineEnd[mode_index(colours)]);
}

// The Agent Margin picture: per entry a row of primary and one of secondary margins, a cell
// per two-hour slot, then the scale's legend.

// A grid cell, five columns: " +24 " on the level's colour, or " +24" and the ramp character.
using Cell = CompileTimeText<48>;
using LevelCells = std::array<Cell, kLevelCount>;
constexpr auto kGridCells = per_mode<LevelCells>([](LevelCells& cells, TerminalColours colours) {
  for (std::size_t level = 0; level < kLevelCount; ++level) {
    append_paint(cells[level], colours, kMarginColours[level]);
    cells[level].append(" ");
    cells[level].append(margin_db(level));
    cells[level].append(colours == TerminalColours::kNone ? ramp_text(level) : " ");
  }
});

constexpr std::size_t kEntryColumns = 5;  // "entry", and each entry's number under it
constexpr std::string_view kMarginTitle =
    "Agent Margin: margin in dB per two-hour slot; P primary, S secondary\n";

// "entry" and each slot's first hour over its cells' numbers.
constexpr auto kMarginHeader = [] {
  CompileTimeText<96> header;
  header.append("entry   ");
  for (unsigned slot = 0; slot < kMarginSlots; ++slot) {
    header.append(" ");
    header.append_decimal(slot * kMarginSlotHours, 2);
    header.append(slot + 1 < kMarginSlots ? "h " : "h\n");
  }
  return header;
}();

using Piece = CompileTimeText<32>;

// Each entry's number right-aligned in five columns under "entry", then `after`.
constexpr std::array<Piece, kMarginEntries> entry_numbers(std::string_view after) {
  std::array<Piece, kMarginEntries> numbers{};
  for (unsigned entry = 0; entry < numbers.size(); ++entry) {
    numbers[entry].append(entry + 1 < 10 ? "    " : "   ");
    numbers[entry].append_decimal(entry + 1);
    numbers[entry].append(after);
  }
  return numbers;
}

// "    1 P ": the entry's number and its primary row; the secondary row's is blank but for S.
constexpr std::array<Piece, kMarginEntries> kPrimaryRows = entry_numbers(" P ");
constexpr std::string_view kSecondaryRow = "      S ";

using EntryPieces = std::array<Piece, kMarginEntries>;
constexpr auto kUnusedMarginLines = per_mode<EntryPieces>([](EntryPieces& lines, TerminalColours colours) {
  for (unsigned entry = 0; entry < kMarginEntries; ++entry) {
    Piece line;
    line.append(std::string_view(kPrimaryRows[entry].view().data(), kEntryColumns));
    line.append("   unused");
    append_dimmed_line(lines[entry], colours, line.view());
  }
});

// The scale: every level's decibels, on its colour or over its ramp character, and which end
// is the alarming one, marked under the first and the last number.
constexpr std::string_view kLegendLabel = "scale dB";
constexpr std::size_t kLegendCell = 4;
using Legend = CompileTimeText<1024>;
constexpr auto kLegends = per_mode<Legend>([](Legend& legend, TerminalColours colours) {
  legend.append(kLegendLabel);
  for (std::size_t level = 0; level < kLevelCount; ++level) {
    append_paint(legend, colours, kMarginColours[level]);
    legend.append(" ");
    legend.append(margin_db(level));
  }
  legend.append(kColouredLineEnd[mode_index(colours)]);
  if (colours == TerminalColours::kNone) {
    legend.append("ramp    ");
    for (std::size_t level = 0; level < kLevelCount; ++level) {
      legend.append("   ");
      legend.append(ramp_text(level));
    }
    legend.append("\n");
  }
  const std::string_view low = "^ low margin: alarming";
  const std::string_view high = "high margin: healthy ^";
  const std::size_t first = kLegendLabel.size() + kLegendCell - 1;
  const std::size_t last = kLegendLabel.size() + kLevelCount * kLegendCell - 1;
  for (std::size_t i = 0; i < first; ++i) legend.append(" ");
  legend.append(low);
  for (std::size_t i = first + low.size(); i < last + 1 - high.size(); ++i) legend.append(" ");
  legend.append(high);
  legend.append("\n");
});

constexpr std::size_t kLongestRow = Piece::capacity() + kMarginSlots * Cell::capacity() + kReset.size() + 1;
constexpr std::size_t kLongestMargin = kMarginTitle.size() + kMarginHeader.size() +
                                       std::size_t{kMarginEntries} * 2 * kLongestRow + Legend::capacity() + 1;
static_assert(kLongestMargin + kLongestLinePreamble <= kLineReportCapacity,
              "a one-line run holds any picture");

void print_margin(const AgentMargin& margin, TerminalColours colours, OutputBuffer& out) {
  const std::size_t mode = mode_index(colours);
  const LevelCells& cells = kGridCells[mode];
  const std::string_view line_end = kColouredLineEnd[mode];
  TextCursor text{out.reserve(kLongestMargin)};
  text.put(kMarginTitle);
  text.put(kMarginHeader.view());
  for (unsigned e = 0; e < kMarginEntries; ++e) {
    const AgentMarginEntry& entry = margin.entries[e];
    if (!entry.in_use) {
      text.put_padded(kUnusedMarginLines[mode][e]);
      continue;
    }
    text.put_padded(kPrimaryRows[e]);
    for (std::size_t slot = 0; slot < kMarginSlots; ++slot) text.put_padded(cells[entry.primary(slot)]);
    text.put(line_end);
    text.put(kSecondaryRow);
    for (std::size_t slot = 0; slot < kMarginSlots; ++slot) text.put_padded(cells[entry.secondary(slot)]);
    text.put(line_end);
  }
  text.put_padded(kLegends[mode]);
  // An empty line after the picture, as after an Agent Log's, to set the next line's apart.
  text.put('\n');
  out.commit(text.at);
}

// The Agent Log picture: per entry its numbers and a strip of its failures over the last 24
// hours, oldest window on the left, the newest (bit 0) on the right, next to "now".

constexpr auto kLogTitle = [] {
  CompileTimeText<96> title;
  title.append("Agent Log: levels in dB, primary/secondary; a cell per ");
  title.append_decimal(AgentLog::kWindowMinutes);
  title.append(" minutes, X a failure\n");
  return title;
}();
constexpr std::string_view kStripOpen = "  |";

// An entry's margin: its three characters ("+39", " -6") on the level's colour, as a cell of
// the Agent Margin picture is, the colour reset after it; without colour, the characters alone,
// so that the columns stay where they are in every mode.
using LogMargin = CompileTimeText<48>;
using LogMargins = std::array<LogMargin, kLevelCount>;
constexpr auto kLogMargins = per_mode<LogMargins>([](LogMargins& margins, TerminalColours colours) {
  for (std::size_t level = 0; level < kLevelCount; ++level) {
    append_paint(margins[level], colours, kMarginColours[level]);
    margins[level].append(margin_db(level));
    if (colours != TerminalColours::kNone) margins[level].append(kReset);
  }
});

// The rest of a used entry's line after its handle: "  " and the margins, primary/secondary,
// "  " and the strengths alike, then the strip's opening; each level in three columns.
constexpr std::string_view kLevelGap = "  ";
constexpr std::size_t kLevelColumns = 2 * (kLevelGap.size() + 3 + 1 + 3) + kStripOpen.size();

// "    1 ": an entry's number under "entry".
static_assert(kLogEntries == kMarginEntries);
constexpr std::array<Piece, kLogEntries> kLogEntryNumbers = entry_numbers(" ");

// "24h ago": where the strip's oldest window starts.
constexpr auto kStripStartWords = [] {
  CompileTimeText<16> words;
  words.append_decimal(kFailureHours);
  words.append("h ago");
  return words;
}();

constexpr auto kLogHeader = [] {
  CompileTimeText<96> header;
  header.append("entry      handle  margin   strength ");
  // "24h ago" over the strip's oldest end, "now" over its newest.
  header.append(" ");
  header.append(kStripStartWords.view());
  for (std::size_t i = kStripStartWords.size(); i < kWindows - std::string_view("now").size(); ++i) {
    header.append(" ");
  }
  header.append("now\n");
  return header;
}();
constexpr std::size_t kStripColumn = kLogEntryNumbers[0].size() + kLongestHandle + kLevelColumns;
static_assert(kLogHeader.view().find(kStripStartWords.view()) == kStripColumn &&
                  kLogHeader.view().find("now") + 3 == kStripColumn + kWindows,
              "the axis words stand over the strip's ends");

constexpr auto kUnusedLogLines = per_mode<EntryPieces>([](EntryPieces& lines, TerminalColours colours) {
  for (unsigned entry = 0; entry < kLogEntries; ++entry) {
    Piece line;
    line.append(kLogEntryNumbers[entry].view());
    line.append("     unused");
    append_dimmed_line(lines[entry], colours, line.view());
  }
});

// A window of the strip: "." quiet, or "X" on the failure colour (the colour reset after it).
using StripCell = CompileTimeText<48>;
constexpr auto kFailureCells = per_mode<StripCell>([](StripCell& cell, TerminalColours colours) {
  append_paint(cell, colours, kFailureColour);
  cell.append("X");
  if (colours != TerminalColours::kNone) cell.append(kReset);
});

constexpr std::size_t kLongestLogLine = Piece::capacity() + kLongestHandle + kLevelColumns +
                                        2 * LogMargin::capacity() + kWindows * StripCell::capacity() + 1 +
                                        kReset.size() + 1;
constexpr std::size_t kLongestLog =
    kLogTitle.size() + kLogHeader.size() + kLogEntries * kLongestLogLine + kLongestClearTimeLines;
static_assert(kLongestLog + kLongestLinePreamble <= kLineReportCapacity, "a one-line run holds any picture");

// The handle as text writes it ("%d"), right-aligned in its column.
void put_handle(TextCursor& text, std::uint32_t handle) {
  char digits[kLongestHandle + 20];
  TextCursor number{digits};
  number.put_decimal(static_cast<std::int32_t>(handle));
  const std::size_t length = static_cast<std::size_t>(number.at - digits);
  std::memset(text.at, ' ', kLongestHandle);
  std::memcpy(text.at + kLongestHandle - length, digits, length);
  text.at += kLongestHandle;
}

void print_log(const AgentLog& log, TerminalColours colours, const ClearTimeZone& zone, OutputBuffer& out) {
  const std::size_t mode = mode_index(colours);
  const StripCell& failure = kFailureCells[mode];
  TextCursor text{out.reserve(kLongestLog)};
  text.put(kLogTitle.view());
  text.put(kLogHeader.view());
  for (unsigned e = 0; e < kLogEntries; ++e) {
    const AgentLogEntry& entry = log.entries[e];
    if (entry.handle == 0) {
      text.put_padded(kUnusedLogLines[mode][e]);
      continue;
    }
    text.put_padded(kLogEntryNumbers[e]);
    put_handle(text, entry.handle);
    // The levels in record order are primary margin, primary strength, secondary margin,
    // secondary strength; the columns are the margins, then the strengths. Three characters
    // each: the column's "/" or blank follows them, not the text report's "dB".
    static_assert(agent_log_level_scale(0) == Scale::kMargin && agent_log_level_scale(2) == Scale::kMargin);
    const LogMargins& margins = kLogMargins[mode];
    text.put(kLevelGap);
    text.put_padded(margins[entry.levels[0] & 0xFu]);
    text.put('/');
    text.put_padded(margins[entry.levels[2] & 0xFu]);
    text.put(kLevelGap);
    text.put(level_db_text(entry.levels[1], Scale::kStrength));
    text.put('/');
    text.put(level_db_text(entry.levels[3], Scale::kStrength));
    text.put(kStripOpen);
    // Oldest first: bit 31, 24 hours ago, on the left; bit 0, the last 45 minutes, on the right.
    for (unsigned k = kWindows; k-- > 0;) {
      if ((entry.failures >> k & 1u) != 0) {
        text.put_padded(failure);
      } else {
        text.put('.');
      }
    }
    text.put('|');
    text.put(kColouredLineEnd[mode]);
  }
  // As the text report ends.
  put_clear_time_lines(text, log.last_clear, zone);
  out.commit(text.at);
}

}  // namespace

ExitStatus append_heat_report(OutputBuffer& out, TerminalColours colours, const ClearTimeZone& zone,
                              const LineRecord& found, const LineLocator* locator) {
  if (found.extracted.outcome != Extraction::kFound) {
    return append_text_line_report(out, zone, found, locator);
  }
  if (locator != nullptr) append_text_locator(out, *locator);
  DecodedRecord room;
  const DecodedRecord& record = record_fields(found, room);
  switch (record.kind) {
    case RecordKind::kAgentLog:
      print_log(record.log, colours, zone, out);
      break;
    case RecordKind::kAgentMargin:
      print_margin(record.margin, colours, out);
      break;
  }
  return kExitSuccess;
}
