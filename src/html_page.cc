#include "html_page.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>

#include "agent_log.h"
#include "agent_margin.h"
#include "compile_time_text.h"
#include "decoded_record.h"
#include "heat_report.h"
#include "json.h"
#include "margin_scale.h"
#include "prefix_time.h"
#include "quote.h"
#include "record.h"
#include "record_facts.h"
#include "record_filter.h"
#include "text_report.h"

namespace {

static_assert(AgentLog::kEntries == kHtmlEntries && AgentMargin::kEntries == kHtmlEntries);
static_assert(sizeof(HtmlPage) < (std::size_t{1} << 20),
              "a page is static in the tool, and a test's may be on its stack");

constexpr unsigned kLevels = 16;
constexpr unsigned kSlots = AgentMargin::kSlots;
constexpr unsigned kWindows = AgentLog::kWindows;
constexpr unsigned kWindowMinutes = AgentLog::kWindowMinutes;

// The margin colour scale. Every margin the page shows, in a heatmap, in an Agent Log's table
// or in the legend, is one cell written as <td class="mL">D</td>: L is the level (0 to 15) and
// D its decibels on the margin scale, 3 × L − 6, sign always written ("-6", "+0", "+39"). So a
// cell's text alone gives its class, L = (D + 6) / 3, and the class its colours: background
// and text those of kMarginColours[L] in 24-bit colour.
static_assert(kMarginColours.size() == kLevels);

// Decibels with the sign always written: "-6", "+0", "+39".
template <std::size_t Capacity>
constexpr void append_signed(CompileTimeText<Capacity>& text, int value) {
  text.append(value < 0 ? "-" : "+");
  text.append_decimal(static_cast<unsigned>(value < 0 ? -value : value));
}

using Piece = CompileTimeText<96>;

template <std::size_t Count, typename Make>
constexpr std::array<Piece, Count> pieces(Make make) {
  std::array<Piece, Count> made{};
  for (unsigned i = 0; i < Count; ++i) make(made[i], i);
  return made;
}

constexpr auto kMarginCells = pieces<kLevels>([](Piece& cell, unsigned level) {
  cell.append("<td class=\"m");
  cell.append_decimal(level);
  cell.append("\">");
  append_signed(cell, level_to_db(level, Scale::kMargin));
  cell.append("</td>");
});
constexpr auto kStrengthCells = pieces<kLevels>([](Piece& cell, unsigned level) {
  cell.append("<td>");
  append_signed(cell, level_to_db(level, Scale::kStrength));
  cell.append("</td>");
});
// The plain decibels, for titles and captions.
constexpr auto kMarginDb = pieces<kLevels>(
    [](Piece& text, unsigned level) { append_signed(text, level_to_db(level, Scale::kMargin)); });

constexpr auto kEntryRows = pieces<kHtmlEntries>([](Piece& row, unsigned entry) {
  row.append("<tr><th scope=\"row\">");
  row.append_decimal(entry + 1);
  row.append("</th>");
});

// The page's head: the style sheet is laid out once, the colours of the scale and of a failure
// generated from margin_scale.h.
constexpr std::string_view kStyle =
    ":root{color-scheme:light}\n"
    "*{-webkit-print-color-adjust:exact;print-color-adjust:exact}\n"
    "body{display:flex;flex-direction:column;max-width:80rem;margin:0 auto;padding:0 .75rem 2rem;"
    "font:15px/1.4 system-ui,sans-serif;color:#111;background:#fff}\n"
    // Shown first, the summary is known only at the run's end: it comes first in the page when
    // the records could be kept aside until then, else last.
    "h1{order:0;margin:.75rem 0 "
    ".25rem;font-size:1.5rem}\n#summary{order:1}\n#legend{order:2}\nmain{order:3}\n"
    "h2{font-size:1.1rem;margin:.25rem 0}\n"
    "section{border-top:1px solid #bbb;padding:.5rem 0}\n"
    ".where,.prefix,.axis,pre{font-family:ui-monospace,monospace}\n"
    ".where{overflow-wrap:anywhere}\n"
    ".prefix{margin:.25rem 0;white-space:pre-wrap;overflow-wrap:anywhere;color:#333}\n"
    // Tables scroll within the page's width rather than widen it.
    ".wide{overflow-x:auto;max-width:100%;margin:.25rem 0}\n"
    "table{border-collapse:collapse;font-variant-numeric:tabular-nums}\n"
    "caption{text-align:left;font-weight:600;padding:.2rem 0}\n"
    "th,td{border:1px solid #ccc;padding:.15rem .35rem;text-align:right;white-space:nowrap}\n"
    "th[scope=row],.counts th:first-child,.counts thead "
    "th:nth-child(-n+3),td[colspan],td.damage{text-align:left}\n"
    ".log thead th{white-space:normal}\n"
    "td.unused{font-style:italic;color:#444;background:#f2f2f2}\n"
    ".heat td,.scale td{min-width:2.1rem}\n"
    ".counts th[scope=row]{white-space:normal;overflow-wrap:anywhere;min-width:12rem}\n"
    ".damage{color:#b00020;font-weight:600}\ntd.damage{white-space:normal;overflow-wrap:anywhere;min-width:"
    "8rem}\n"
    ".worst{text-align:left;white-space:normal}\n.worst span{display:inline-block;margin-right:.75rem}\n"
    ".worst b{display:inline-block;min-width:2.1rem;margin-left:.25rem;text-align:right;font-weight:400}\n"
    ".worst b.fail{display:inline;min-width:0;color:#b00020;font-weight:600}\n.message{font-weight:600}\n"
    ".note{background:#f2f2f2;padding:.3rem .5rem}\n";
constexpr std::string_view kStyleAfterFailure =
    // A strip's ground and the lines between its 32 cells are its box's background, the same for
    // every strip, so that only the failures are drawn.
    ".strip{display:block;width:16rem;height:auto;aspect-ratio:20/1;background:repeating-linear-gradient("
    "90deg,#e4e4e4 0 calc(100%/32 - 1px),#fff 0 "
    "calc(100%/32))}\n.mark{width:.625rem;height:1rem;vertical-align:middle}\n"
    // Columns of one width, a last row's charts too, so that every chart has one size and scale.
    ".charts{display:grid;grid-template-columns:repeat(auto-fill,minmax(min(22rem,100%),1fr));gap:1rem}\n"
    "figure{margin:0;min-width:0;max-width:36rem}\n"
    "figure svg{display:block;width:100%;height:auto}\n"
    ".grid{stroke:#ccc;fill:none}\nfigure text{font-size:13px;fill:#333;text-anchor:end}\n"
    ".sp{fill:none;stroke:#0072b2;stroke-width:2}\n.ss{fill:none;stroke:#222;stroke-width:1.5;"
    "stroke-dasharray:5 3}\n.pp{fill:#0072b2}\n.ps{fill:#222}\n"
    ".rp{stroke:#0072b2;stroke-width:6;stroke-opacity:.35}\n.rs{stroke:#222;stroke-width:2;stroke-opacity:.6}"
    "\n"
    ".key svg{width:1.5rem;height:.5rem}\n"
    ".axis{display:flex;justify-content:space-between;gap:1rem;margin:0;font-size:.8rem;"
    "overflow-wrap:anywhere}\n"
    // Failures on the clock: an entry's label, then its bar, which takes the rest of the width;
    // as a strip's, its ground is its box's, and only the failures are drawn.
    ".clock{display:grid;grid-template-columns:minmax(0,10rem) minmax(0,1fr);gap:.25rem .75rem;"
    "align-items:center;max-width:48rem;margin:.25rem 0}\n"
    ".clock>span{overflow-wrap:anywhere}\n.bar{display:block;width:100%;height:1rem;background:#e4e4e4}\n"
    ".clock .axis{grid-column:2}\n"
    "details pre{overflow-x:auto;margin:.25rem 0}\n"
    // A browser lays out and paints only the record sections in view, so that a page of a
    // long dump shows its start at once; a folded one is shorter.
    ".line{content-visibility:auto;contain-intrinsic-size:auto 30rem}\n"
    ".light{contain-intrinsic-size:auto 7rem}\n"
    // On a phone's width the tables narrow, so that damage, the worst entries and the failure
    // strips show without scrolling sideways; what is still wider scrolls within its own box.
    "@media (max-width:40rem){body{font-size:14px;padding:0 .4rem}th,td{padding:.1rem .2rem}"
    ".heat td,.scale td{min-width:1.6rem}.strip{width:8rem}.counts th[scope=row]{min-width:6rem}"
    ".log thead th{font-size:.75rem;overflow-wrap:anywhere;hyphens:auto}.worst span{display:block}}\n"
    "@media print{body{max-width:none}.wide{overflow:visible}.line{break-inside:avoid}"
    "pre{white-space:pre-wrap}}\n";

constexpr auto kHead = [] {
  CompileTimeText<8192> head;
  head.append(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>agent-report</title>\n<style>\n");
  head.append(kStyle);
  head.append(".f{fill:");
  head.append(css_colour(kFailureColour).view());
  head.append("}\n");
  head.append(kStyleAfterFailure);
  head.append(
      "/* The margin scale: a margin cell is <td class=\"mL\">D</td>, D its decibels with their sign and\n"
      "   L = (D + 6) / 3 its level; .mL grows lighter with L, from deep red, the alarming end, to pale\n"
      "   yellow. */\n");
  for (unsigned level = 0; level < kLevels; ++level) {
    head.append(".m");
    head.append_decimal(level);
    head.append("{background:");
    head.append(css_colour(kMarginColours[level]).view());
    head.append(";color:");
    head.append(kMarginColours[level].white_on_rgb ? "#fff" : "#000");
    head.append("}\n");
  }
  head.append("</style>\n</head>\n<body>\n<h1>agent-report</h1>\n");
  return head;
}();

constexpr std::string_view kFailureMark =
    "<svg class=\"mark\" viewBox=\"0 0 10 16\" aria-hidden=\"true\"><rect class=\"f\" width=\"10\" "
    "height=\"16\"/></svg>";

constexpr auto kLegend = [] {
  CompileTimeText<4096> legend;
  legend.append(
      "<section id=\"legend\">\n<h2>Legend</h2>\n<p>Margins have one colour per level, the same in "
      "every record, lighter the higher the margin: the low margins, deep red, are the alarming "
      "end.</p>\n<div class=\"wide\"><table "
      "class=\"scale\">\n<caption>Margin (dB)</caption>\n<tbody><tr><th scope=\"row\">dB</th>");
  for (const Piece& cell : kMarginCells) legend.append(cell.view());
  legend.append("</tr></tbody>\n</table></div>\n<p>");
  legend.append(kFailureMark);
  legend.append(" a failure in that ");
  legend.append_decimal(kWindowMinutes);
  legend.append("-minute window. An Agent Log entry's failure strip covers the last ");
  legend.append_decimal(kFailureHours);
  legend.append(" hours in ");
  legend.append_decimal(kWindows);
  legend.append(
      " such windows: oldest on the left, newest on the right.</p>\n"
      "<p>Strengths (-84 to +6 dB) are numbers only. <span class=\"note\">Unused</span>: an entry the "
      "record does not use.</p>\n</section>\n<main>\n");
  return legend;
}();

// Past an input's drawn lines, once, where its light sections start; and in the summary,
// pointing to the first input's.
template <std::size_t Capacity>
constexpr void append_drawn_lines(CompileTimeText<Capacity>& text) {
  text.append("Records of an input after its first ");
  text.append_decimal(static_cast<unsigned>(kHtmlDrawnLines));
  text.append(" are shown as text, but for the weak or failing ones");
}
constexpr auto kLightNote = [] {
  CompileTimeText<256> note;
  append_drawn_lines(note);
  note.append(": open a record's report to read it.</p>\n");
  return note;
}();
constexpr auto kLightSummaryNote = [] {
  CompileTimeText<256> note;
  note.append("<p class=\"note\">");
  append_drawn_lines(note);
  note.append(", <a href=\"#light-");
  return note;
}();

// A record line's section: its heading, its prefix, and what it holds.

void append_html_name(OutputBuffer& out, const InputName& name) {
  append_input_name(out, name, append_html_text);
}

// The name of an input's anchor after "input-" (or "light-"), from its place in the run's
// order: "F" for the first input of the run's file F (from 1), "F-K" for its Kth. A run's
// files, and a file's inputs, are numbered alike whatever thread reads them.
void append_input_id(OutputBuffer& out, std::uint64_t order) {
  out.append_decimal(static_cast<std::int64_t>((order >> 32) + 1));
  const std::uint64_t within = order & 0xFFFFFFFFu;
  if (within == 0) return;
  out.append('-');
  out.append_decimal(static_cast<std::int64_t>(within + 1));
}

// ' id="input-ID"' on an input's first section, which the summary links to; nothing without one.
void append_anchor(OutputBuffer& out, const std::optional<std::uint64_t>& order) {
  if (!order) return;
  out.append(" id=\"input-");
  append_input_id(out, *order);
  out.append('"');
}

// <section ...><h2>, the locator as text writes it (without its colon) and the record's name.
void open_line_section(OutputBuffer& out, bool light, const std::optional<std::uint64_t>& anchor,
                       const LineRecord& found, const LineLocator* locator) {
  out.append(light ? "<section class=\"line light\"" : "<section class=\"line\"");
  append_anchor(out, anchor);
  out.append(">\n");
  if (locator == nullptr && found.record == nullptr) return;
  out.append("<h2>");
  if (locator != nullptr) {
    out.append("<span class=\"where\">");
    append_html_name(out, locator->name);
    out.append(':');
    out.append_decimal(static_cast<std::int64_t>(locator->line_number));
    out.append(found.record != nullptr ? "</span> " : "</span>");
  }
  if (found.record != nullptr) out.append(found.record->name);
  out.append("</h2>\n");
  if (found.prefix.empty()) return;
  out.append("<p class=\"prefix\">");
  append_html_text(out, found.prefix);
  out.append("</p>\n");
}

// The Agent Log: a table of its entries, each with a 24-hour strip of its failures.

constexpr auto kLogTableHead = [] {
  CompileTimeText<512> head;
  head.append(
      "<div class=\"wide\"><table class=\"log\">\n<thead><tr><th scope=\"col\">Entry</th>"
      "<th scope=\"col\">Handle</th><th scope=\"col\">Primary Margin (dB)</th>"
      "<th scope=\"col\">Primary Strength (dB)</th><th scope=\"col\">Secondary Margin (dB)</th>"
      "<th scope=\"col\">Secondary Strength (dB)</th><th scope=\"col\">Failures, last ");
  head.append_decimal(kFailureHours);
  head.append(" hours (newest right)</th></tr></thead>\n<tbody>\n");
  return head;
}();
constexpr std::string_view kUnusedLogRow = "<td colspan=\"6\" class=\"unused\">Unused</td></tr>\n";

constexpr std::uint32_t kCellWidth = 10;
constexpr std::uint32_t kStripWidth = kWindows * kCellWidth;
constexpr std::string_view kStripStart =
    "<td><svg class=\"strip\" viewBox=\"0 0 320 16\" role=\"img\"><title>";
static_assert(kStripWidth == 320);

// Window k ended k × 45 minutes ago: the newest, window 0, is the rightmost cell.
constexpr std::uint32_t window_x(unsigned k) {
  return (kWindows - 1 - k) * kCellWidth;
}

using RectPiece = CompileTimeText<128>;
constexpr std::array<RectPiece, kWindows> kFailureRects = [] {
  std::array<RectPiece, kWindows> rects{};
  for (unsigned k = 0; k < kWindows; ++k) {
    rects[k].append("<rect class=\"f\" x=\"");
    rects[k].append_decimal(window_x(k));
    // A unit short of the cell, so that the line between cells shows between two failures.
    rects[k].append("\" width=\"9\" height=\"16\"><title>");
    rects[k].append(kFailureWindowWords[k].view());
    rects[k].append("</title></rect>");
  }
  return rects;
}();

constexpr std::string_view kStripEnd = "</svg></td></tr>\n";

constexpr std::size_t longest(std::span<const WindowWords> all) {
  std::size_t size = 0;
  for (const WindowWords& words : all) size = std::max(size, words.size());
  return size;
}

constexpr std::size_t kLongestLogRow =
    Piece::capacity() + kLongestHandle + std::string_view("</td>").size() + 4 * Piece::capacity() +
    kStripStart.size() + std::string_view("Failures: ").size() +
    kWindows * (longest(kFailureWindowWords) + 2) + std::string_view("</title>").size() +
    kWindows * RectPiece::capacity() + kStripEnd.size();

void draw_agent_log(OutputBuffer& out, const AgentLog& log, const ClearTimeZone& zone) {
  out.append(kLogTableHead.view());
  for (std::size_t e = 0; e < kHtmlEntries; ++e) {
    const AgentLogEntry& entry = log.entries[e];
    TextCursor row{out.reserve(kLongestLogRow)};
    row.put(kEntryRows[e].view());
    if (entry.handle == 0) {
      row.put(kUnusedLogRow);
      out.commit(row.at);
      continue;
    }
    row.put("<td>");
    row.put_decimal(static_cast<std::int32_t>(entry.handle));
    row.put("</td>");
    for (std::size_t j = 0; j < entry.levels.size(); ++j) {
      const std::uint32_t level = entry.levels[j] & 0xFu;
      row.put(agent_log_level_scale(j) == Scale::kMargin ? kMarginCells[level].view()
                                                         : kStrengthCells[level].view());
    }
    row.put(kStripStart);
    if (entry.failures == 0) {
      row.put("No failures");
    } else {
      row.put("Failures: ");
      for (std::uint32_t bits = entry.failures; bits != 0; bits &= bits - 1) {
        row.put(kFailureWindowWords[static_cast<std::size_t>(std::countr_zero(bits))].view());
        if ((bits & (bits - 1)) != 0) row.put("; ");
      }
    }
    row.put("</title>");
    for (std::uint32_t bits = entry.failures; bits != 0; bits &= bits - 1) {
      row.put(kFailureRects[static_cast<std::size_t>(std::countr_zero(bits))].view());
    }
    row.put(kStripEnd);
    out.commit(row.at);
  }
  out.append("</tbody>\n</table></div>\n<p class=\"clear\">Last Clear Time: ");
  if (log.last_clear == 0) {
    out.append("Not Set");
  } else {
    const ClearTimeText text = clear_time_text(zone.clear_time(log.last_clear));
    out.append(std::string_view(text.chars.data(), text.chars.size() - 1));  // without its line feed
  }
  out.append("</p>\n");
}

// The Agent Margin: its primary and its secondary margins, each a heatmap of entries by slot.

constexpr auto heat_head(std::string_view level_name) {
  CompileTimeText<1024> head;
  head.append("<div class=\"wide\"><table class=\"heat\">\n<caption>");
  head.append(level_name);
  head.append(" (dB) by two-hour slot</caption>\n<thead><tr><th scope=\"col\">Entry</th>");
  for (unsigned slot = 0; slot < kSlots; ++slot) {
    head.append("<th scope=\"col\">");
    head.append_decimal(kMarginSlotHours * slot, 2);
    head.append("-");
    head.append_decimal(kMarginSlotHours * (slot + 1), 2);
    head.append("</th>");
  }
  head.append("</tr></thead>\n<tbody>\n");
  return head;
}
constexpr std::array<CompileTimeText<1024>, 2> kHeatHeads = {heat_head(kAgentMarginLevelLabels[0]),
                                                             heat_head(kAgentMarginLevelLabels[1])};
constexpr auto kUnusedHeatRow = [] {
  CompileTimeText<128> row;
  row.append("<td colspan=\"12\" class=\"unused\">");
  row.append(kUnusedMarginWords.view());
  row.append("</td></tr>\n");
  return row;
}();
constexpr std::string_view kHeatEnd = "</tbody>\n</table></div>\n";
constexpr std::size_t kLongestHeat =
    kHeatHeads[1].size() + kHtmlEntries * (Piece::capacity() * (kSlots + 1) + kUnusedHeatRow.size()) +
    kHeatEnd.size();

void draw_agent_margin(OutputBuffer& out, const AgentMargin& margin) {
  for (std::size_t which = 0; which < 2; ++which) {
    TextCursor heat{out.reserve(kLongestHeat)};
    heat.put(kHeatHeads[which].view());
    for (std::size_t e = 0; e < kHtmlEntries; ++e) {
      const AgentMarginEntry& entry = margin.entries[e];
      heat.put(kEntryRows[e].view());
      if (!entry.in_use) {
        heat.put(kUnusedHeatRow.view());
        continue;
      }
      for (std::size_t slot = 0; slot < kSlots; ++slot) {
        heat.put(kMarginCells[entry.levels[2 * slot + which] & 0xFu].view());
      }
      heat.put("</tr>\n");
    }
    heat.put(kHeatEnd);
    out.commit(heat.at);
  }
}

// Trends: each record's margins per entry and handle, kept as at most kHtmlTrendPoints points.

/// A record's margin levels per entry (kHtmlNoMargin where it is unused), with its handles.
struct EntryMargins {
  std::array<std::array<std::uint8_t, 2>, kHtmlEntries> levels;
  std::array<std::uint32_t, kHtmlEntries> handles{};
};

/// The same per line of a trend.
using Margins = std::array<std::array<std::uint8_t, 2>, kHtmlSeries>;

EntryMargins margins_of(const AgentLog& log) {
  EntryMargins margins;
  for (std::size_t e = 0; e < kHtmlEntries; ++e) {
    const AgentLogEntry& entry = log.entries[e];
    margins.handles[e] = entry.handle;
    margins.levels[e] = entry.handle == 0
                            ? std::array<std::uint8_t, 2>{kHtmlNoMargin, kHtmlNoMargin}
                            : std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(entry.levels[0]),
                                                          static_cast<std::uint8_t>(entry.levels[2])};
  }
  return margins;
}

// The day's lowest margin of each entry, over its twelve slots.
EntryMargins margins_of(const AgentMargin& margin) {
  EntryMargins margins;
  for (std::size_t e = 0; e < kHtmlEntries; ++e) {
    const AgentMarginEntry& entry = margin.entries[e];
    margins.levels[e] = {kHtmlNoMargin, kHtmlNoMargin};
    if (!entry.in_use) continue;
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
      margins.levels[e][0] = std::min(margins.levels[e][0], entry.primary(slot));
      margins.levels[e][1] = std::min(margins.levels[e][1], entry.secondary(slot));
    }
  }
  return margins;
}

// A record's margins on the trend's lines, a line added for each entry and handle first met
// while there is room.
Margins on_lines(HtmlTrend& trend, const EntryMargins& entries) {
  Margins margins;
  for (std::array<std::uint8_t, 2>& levels : margins) levels = {kHtmlNoMargin, kHtmlNoMargin};
  for (std::size_t e = 0; e < kHtmlEntries; ++e) {
    if (entries.levels[e][0] == kHtmlNoMargin) continue;
    trend.entries_used = static_cast<std::uint16_t>(trend.entries_used | 1U << e);
    std::size_t line = 0;
    while (line < trend.series_count &&
           (trend.series[line].entry != e || trend.series[line].handle != entries.handles[e])) {
      ++line;
    }
    if (line == trend.series_count) {
      if (line == trend.series.size()) {
        trend.series_cut = true;
        continue;
      }
      trend.series[trend.series_count++] = {static_cast<std::uint8_t>(e), entries.handles[e]};
    }
    margins[line] = entries.levels[e];
  }
  return margins;
}

// The higher of two margins, where a used entry's margin wins over none.
std::uint8_t higher(std::uint8_t a, std::uint8_t b) {
  if (a == kHtmlNoMargin) return b;
  if (b == kHtmlNoMargin) return a;
  return std::max(a, b);
}

// A point that stands for records that follow its own too, `margins` and `highs` theirs: the
// worse and the better margins of the two; as kHtmlNoMargin is above every level, a used
// entry's margin wins over none.
void merge_into(HtmlTrendPoint& point, const Margins& margins, const Margins& highs, std::uint64_t last_line,
                std::uint64_t records) {
  for (std::size_t e = 0; e < kHtmlSeries; ++e) {
    for (std::size_t which = 0; which < 2; ++which) {
      point.margins[e][which] = std::min(point.margins[e][which], margins[e][which]);
      point.highs[e][which] = higher(point.highs[e][which], highs[e][which]);
    }
  }
  point.last_line = last_line;
  point.records += records;
}

void copy_prefix(std::string_view prefix, std::array<char, kPrefixLimit>& chars, std::size_t& size) {
  size = std::min(prefix.size(), chars.size());
  std::copy_n(prefix.begin(), size, chars.begin());
}

// `time`: the record's, from its prefix.
void add_to_trend(HtmlTrend& trend, std::uint64_t line, std::string_view prefix, const Margins& margins,
                  std::optional<std::int64_t> time) {
  ++trend.records;
  trend.last_line = line;
  // A clock that goes back would draw the lines backwards: such a trend stays in line order.
  trend.on_clock = trend.on_clock && time && (trend.records == 1 || *time >= trend.last_time);
  trend.last_time = time.value_or(0);
  copy_prefix(prefix, trend.last_prefix, trend.last_prefix_size);
  if (trend.count > 0 && trend.points[trend.count - 1].records < trend.records_per_point) {
    merge_into(trend.points[trend.count - 1], margins, margins, line, 1);
    return;
  }
  if (trend.count == trend.points.size()) {
    // Full: each pair of neighbours becomes one point, which then stands for twice the records.
    for (std::size_t i = 0; i < trend.count / 2; ++i) {
      const HtmlTrendPoint& later = trend.points[2 * i + 1];
      trend.points[i] = trend.points[2 * i];
      merge_into(trend.points[i], later.margins, later.highs, later.last_line, later.records);
    }
    trend.count /= 2;
    trend.records_per_point *= 2;
  }
  HtmlTrendPoint& point = trend.points[trend.count++];
  point.first_line = line;
  point.last_line = line;
  point.records = 1;
  point.margins = margins;
  point.highs = margins;
  point.time = time.value_or(0);
  copy_prefix(prefix, point.prefix, point.prefix_size);
}

// A chart's frame: 480 × 140, levels 0 to 15 from y 130 up to y 10, points from x 40 to 470.
constexpr std::uint64_t kPlotLeft = 40;
constexpr std::uint64_t kPlotWidthTenths = 4300;
constexpr int y_of(std::uint8_t level) {
  return 10 + (15 - level) * 8;
}
constexpr auto kChartFrame = [] {
  CompileTimeText<1024> frame;
  frame.append("<path class=\"grid\" d=\"");
  for (std::uint8_t level = 0; level < kLevels; level = static_cast<std::uint8_t>(level + 5)) {
    frame.append("M40 ");
    frame.append_decimal(static_cast<unsigned>(y_of(level)));
    frame.append("H470");
  }
  frame.append("\"/>");
  for (std::uint8_t level = 0; level < kLevels; level = static_cast<std::uint8_t>(level + 5)) {
    frame.append("<text x=\"34\" y=\"");
    frame.append_decimal(static_cast<unsigned>(y_of(level) + 4));
    frame.append("\">");
    frame.append(kMarginDb[level].view());
    frame.append("</text>");
  }
  return frame;
}();

// Whether a trend's points stand by their time: every record had one, in order, over a span.
bool by_time(const HtmlTrend& trend) {
  return trend.on_clock && trend.last_time > trend.points[0].time;
}

// Point `i`'s x coordinate with one decimal: by its time, over the plot's width from the first
// point's to the latest record's, or else spread by its place among the points.
void append_x(OutputBuffer& out, const HtmlTrend& trend, std::size_t i) {
  std::uint64_t tenths = 0;
  if (by_time(trend)) {
    tenths = static_cast<std::uint64_t>(trend.points[i].time - trend.points[0].time) * kPlotWidthTenths /
             static_cast<std::uint64_t>(trend.last_time - trend.points[0].time);
  } else if (trend.count > 1) {
    tenths = i * kPlotWidthTenths / (trend.count - 1);
  }
  out.append_decimal(static_cast<std::int64_t>(kPlotLeft + tenths / 10));
  out.append('.');
  out.append(static_cast<char>('0' + tenths % 10));
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The first "HH:MM" of a prefix, a clock's time; empty when it has none.
std::string_view time_of_day(std::string_view prefix) {
  for (std::size_t i = 0; i + 5 <= prefix.size(); ++i) {
    if ((i == 0 || !is_digit(prefix[i - 1])) && is_digit(prefix[i]) && is_digit(prefix[i + 1]) &&
        prefix[i + 2] == ':' && is_digit(prefix[i + 3]) && is_digit(prefix[i + 4]))
      return std::string_view(prefix.data() + i, 5);  // no substr: it could throw
  }
  return {};
}

// A moment's wall-clock time in the run's zone, in the words of the text report's clear time:
// "Www Mmm DD HH:MM:SS YYYY".
ClearTimeText clock_text(const ClearTimeZone& zone, std::int64_t moment) {
  return clear_time_text(local_time_at(zone, moment));
}

// "HH:MM", after "Mmm DD " when `date`.
void append_clock(OutputBuffer& out, const ClearTimeText& text, bool date) {
  out.append(std::string_view(text.chars.data() + (date ? 4 : 11), date ? 12 : 5));
}

// The same month and day ("Mmm DD") and year ("YYYY").
bool same_day(const ClearTimeText& a, const ClearTimeText& b) {
  return std::equal(a.chars.begin() + 4, a.chars.begin() + 10, b.chars.begin() + 4) &&
         std::equal(a.chars.begin() + 20, a.chars.begin() + 24, b.chars.begin() + 20);
}

// An axis's ends, "<span>HH:MM</span><span>HH:MM</span>", both with their date when the span
// crosses days.
void append_clock_ends(OutputBuffer& out, const ClearTimeZone& zone, std::int64_t from, std::int64_t to) {
  const ClearTimeText start = clock_text(zone, from);
  const ClearTimeText end = clock_text(zone, to);
  const bool dates = !same_day(start, end);
  out.append("<span>");
  append_clock(out, start, dates);
  out.append("</span><span>");
  append_clock(out, end, dates);
  out.append("</span>");
}

// "Mmm DD HH:MM to HH:MM", the end's date written too when it falls on another day.
void append_clock_range(OutputBuffer& out, const ClearTimeZone& zone, std::int64_t from, std::int64_t to) {
  const ClearTimeText start = clock_text(zone, from);
  const ClearTimeText end = clock_text(zone, to);
  append_clock(out, start, true);
  out.append(" to ");
  append_clock(out, end, !same_day(start, end));
}

// "line N, HH:MM" under a chart's axis: short, the whole prefix being in each point's title.
void append_line_and_prefix(OutputBuffer& out, std::uint64_t line, std::string_view prefix) {
  out.append("line ");
  out.append_decimal(static_cast<std::int64_t>(line));
  const std::string_view time = time_of_day(prefix);
  if (time.empty()) return;
  out.append(", ");
  out.append(time);
}

// A point's values, and on a line of its own the prefix of its first record.
void append_point_title(OutputBuffer& out, const HtmlTrendPoint& point, std::size_t e) {
  out.append("<g><title>");
  if (point.records == 1) {
    out.append("line ");
    out.append_decimal(static_cast<std::int64_t>(point.first_line));
    out.append(": primary ");
  } else {
    out.append("lines ");
    out.append_decimal(static_cast<std::int64_t>(point.first_line));
    out.append('-');
    out.append_decimal(static_cast<std::int64_t>(point.last_line));
    out.append(" (");
    out.append_decimal(static_cast<std::int64_t>(point.records));
    out.append(" records): primary ");
  }
  for (std::size_t which = 0; which < 2; ++which) {
    if (which == 1) out.append(" dB, secondary ");
    out.append(kMarginDb[point.margins[e][which] & 0xFu].view());
    if (point.records > 1) {
      out.append(" to ");
      out.append(kMarginDb[point.highs[e][which] & 0xFu].view());
    }
  }
  out.append(" dB");
  if (point.prefix_size != 0) {
    out.append('\n');
    append_html_text(out, std::string_view(point.prefix.data(), point.prefix_size));
  }
  out.append("</title>");
}

// "Entry N", and for an Agent Log ", handle H" (signed, as the reports write it).
void append_line_name(OutputBuffer& out, const HtmlTrendSeries& series, RecordKind record) {
  out.append("Entry ");
  out.append_decimal(static_cast<std::int64_t>(series.entry + 1));
  if (record != RecordKind::kAgentLog) return;
  out.append(", handle ");
  out.append_decimal(static_cast<std::int32_t>(series.handle));
}

// One line's chart (an entry, or an entry and handle): a line per margin, broken where the
// entry is unused or holds another handle, and a mark per point.
void draw_entry_chart(OutputBuffer& out, const ClearTimeZone& zone, const HtmlTrend& trend, std::size_t e,
                      std::size_t first, std::size_t last, RecordKind record) {
  const std::span<const HtmlTrendPoint> points(trend.points.data(), trend.count);
  out.append("<figure>\n<figcaption>");
  append_line_name(out, trend.series[e], record);
  if (first == last) {
    out.append(": primary ");
    out.append(kMarginDb[points[first].margins[e][0] & 0xFu].view());
    out.append(" dB, secondary ");
    out.append(kMarginDb[points[first].margins[e][1] & 0xFu].view());
    out.append(" dB, at one point only");
  } else {
    out.append(": primary from ");
    out.append(kMarginDb[points[first].margins[e][0] & 0xFu].view());
    out.append(" to ");
    out.append(kMarginDb[points[last].margins[e][0] & 0xFu].view());
    out.append(" dB, secondary from ");
    out.append(kMarginDb[points[first].margins[e][1] & 0xFu].view());
    out.append(" to ");
    out.append(kMarginDb[points[last].margins[e][1] & 0xFu].view());
    out.append(" dB");
  }
  out.append("</figcaption>\n<svg viewBox=\"0 0 480 140\" role=\"img\" aria-label=\"");
  append_line_name(out, trend.series[e], record);
  out.append(by_time(trend) ? ": margins on the clock\">" : ": margins in line order\">");
  out.append(kChartFrame.view());
  for (std::size_t which = 0; which < 2; ++which) {
    out.append(which == 0 ? "<path class=\"sp\" d=\"" : "<path class=\"ss\" d=\"");
    bool drawing = false;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const std::uint8_t level = points[i].margins[e][which];
      if (level == kHtmlNoMargin) {
        drawing = false;
        continue;
      }
      out.append(drawing ? 'L' : 'M');
      drawing = true;
      append_x(out, trend, i);
      out.append(' ');
      out.append_decimal(y_of(level));
    }
    out.append("\"/>");
  }
  out.append('\n');
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::array<std::uint8_t, 2> margins = points[i].margins[e];
    if (margins[0] == kHtmlNoMargin) continue;
    append_point_title(out, points[i], e);
    if (points[i].records > 1) {
      // A merged point's range, lowest to highest, as a bar through its mark.
      for (std::size_t which = 0; which < 2; ++which) {
        out.append(which == 0 ? "<path class=\"rp\" d=\"M" : "<path class=\"rs\" d=\"M");
        append_x(out, trend, i);
        out.append(' ');
        out.append_decimal(y_of(margins[which]));
        out.append('V');
        out.append_decimal(y_of(points[i].highs[e][which]));
        out.append("\"/>");
      }
    }
    out.append("<circle class=\"pp\" r=\"4\" cx=\"");
    append_x(out, trend, i);
    out.append("\" cy=\"");
    out.append_decimal(y_of(margins[0]));
    out.append("\"/><rect class=\"ps\" width=\"6\" height=\"6\" x=\"");
    append_x(out, trend, i);
    out.append("\" y=\"");
    out.append_decimal(y_of(margins[1]));
    // Centred on the point: the square's corner is 3 up and left of it, in the transform.
    out.append("\" transform=\"translate(-3 -3)\"/></g>\n");
  }
  out.append("</svg>\n<p class=\"axis\">");
  if (by_time(trend)) {
    append_clock_ends(out, zone, points.front().time, trend.last_time);
    out.append("</p>\n</figure>\n");
    return;
  }
  out.append("<span>");
  append_line_and_prefix(out, points.front().first_line,
                         std::string_view(points.front().prefix.data(), points.front().prefix_size));
  out.append("</span><span>");
  append_line_and_prefix(out, trend.last_line,
                         std::string_view(trend.last_prefix.data(), trend.last_prefix_size));
  out.append("</span></p>\n</figure>\n");
}

void draw_trend(OutputBuffer& out, const ClearTimeZone& zone, const HtmlTrend& trend, const InputName& name,
                const RecordDefinition& record) {
  out.append("<section class=\"trend\">\n<h2>Trends of <span class=\"where\">");
  append_html_name(out, name);
  out.append("</span> ");
  out.append(record.name);
  out.append("</h2>\n<p>");
  out.append(record.kind == RecordKind::kAgentMargin
                 ? "Each entry's lowest primary and secondary margin of the day, over its 12 slots"
                 : "Each entry's primary and secondary margin");
  out.append(by_time(trend) ? ", by the time in each record's prefix, over the input's "
                            : ", in line order over the input's ");
  out.append_decimal(static_cast<std::int64_t>(trend.records));
  out.append(' ');
  out.append(record.name);
  out.append(
      " records: <span class=\"key\"><svg viewBox=\"0 0 24 8\" aria-hidden=\"true\"><path class=\"sp\" "
      "d=\"M0 4H24\"/></svg> primary, <svg viewBox=\"0 0 24 8\" aria-hidden=\"true\"><path class=\"ss\" "
      "d=\"M0 4H24\"/></svg> secondary.</span></p>\n");
  if (trend.records_per_point > 1) {
    out.append("<p class=\"note\">Each point stands for ");
    out.append_decimal(static_cast<std::int64_t>(trend.records_per_point));
    out.append(
        " records in a row (the last for up to as many): its mark at their lowest margin, a bar up to "
        "their highest.</p>\n");
  }
  out.append("<div class=\"charts\">\n");
  std::array<std::size_t, kHtmlEntries> unused{};
  std::size_t unused_count = 0;
  for (std::size_t e = 0; e < kHtmlEntries; ++e) {
    bool drawn = false;
    // The entry's lines in the order they were first met: its handles one after another.
    for (std::size_t line = 0; line < trend.series_count; ++line) {
      if (trend.series[line].entry != e) continue;
      std::size_t first = trend.count;
      std::size_t last = 0;
      for (std::size_t i = 0; i < trend.count; ++i) {
        if (trend.points[i].margins[line][0] == kHtmlNoMargin) continue;
        first = std::min(first, i);
        last = i;
      }
      if (first == trend.count) continue;
      draw_entry_chart(out, zone, trend, line, first, last, record.kind);
      drawn = true;
    }
    if (!drawn && (trend.entries_used >> e & 1U) == 0) unused[unused_count++] = e;
  }
  out.append("</div>\n");
  if (trend.series_cut) {
    out.append("<p class=\"note\">More entries and handles were in use than the ");
    out.append_decimal(static_cast<std::int64_t>(kHtmlSeries));
    out.append(" drawn: those met later are not.</p>\n");
  }
  if (unused_count > 0) {
    out.append(unused_count == 1 ? "<p>Unused in every record: entry "
                                 : "<p>Unused in every record: entries ");
    for (std::size_t i = 0; i < unused_count; ++i) {
      if (i > 0) out.append(", ");
      out.append_decimal(static_cast<std::int64_t>(unused[i] + 1));
    }
    out.append(".</p>\n");
  }
  out.append("</section>\n");
}

// Failures on the clock: per Agent Log entry, the union of its records' failure windows placed
// before each record's time, drawn as one bar across the input's span.

// The entry's row, added when it is first seen failing; null when the rows are all taken.
HtmlTimelineEntry* timeline_row(HtmlTimeline& timeline, std::uint8_t entry, std::uint32_t handle) {
  for (std::size_t i = 0; i < timeline.count; ++i) {
    HtmlTimelineEntry& row = timeline.entries[i];
    if (row.entry == entry && row.handle == handle) return &row;
  }
  if (timeline.count == timeline.entries.size()) {
    timeline.entries_cut = true;
    return nullptr;
  }
  HtmlTimelineEntry& row = timeline.entries[timeline.count++];
  row.entry = entry;
  row.handle = handle;
  row.count = 0;
  row.joined = false;
  return &row;
}

// Past kHtmlStretches, the two stretches with the shortest gap between them become one: the bar
// stays true to every failure, only a short gap is lost. Of gaps alike, the pair that makes the
// shortest stretch joins, so that joins spread over regular failures rather than grow one
// stretch ever longer.
void join_nearest(HtmlTimelineEntry& row) {
  const auto gap = [&row](std::size_t i) { return row.stretches[i + 1].from - row.stretches[i].to; };
  const auto joined = [&row](std::size_t i) { return row.stretches[i + 1].to - row.stretches[i].from; };
  std::size_t nearest = 0;
  for (std::size_t i = 1; i + 1 < row.count; ++i) {
    if (gap(i) < gap(nearest) || (gap(i) == gap(nearest) && joined(i) < joined(nearest))) nearest = i;
  }
  row.stretches[nearest].to = row.stretches[nearest + 1].to;
  std::copy(row.stretches.begin() + static_cast<std::ptrdiff_t>(nearest + 2),
            row.stretches.begin() + static_cast<std::ptrdiff_t>(row.count),
            row.stretches.begin() + static_cast<std::ptrdiff_t>(nearest + 1));
  --row.count;
  row.joined = true;
}

// Adds `window` to the row's stretches: those it overlaps or touches become one with it.
void add_stretch(HtmlTimelineEntry& row, ClockInterval window) {
  const auto at = [&row](std::size_t i) { return row.stretches.begin() + static_cast<std::ptrdiff_t>(i); };
  std::size_t first = 0;  // the first stretch that does not end before the window starts
  while (first < row.count && row.stretches[first].to < window.from) ++first;
  std::size_t past = first;  // one past the last stretch that starts before the window ends
  for (; past < row.count && row.stretches[past].from <= window.to; ++past) {
    window.from = std::min(window.from, row.stretches[past].from);
    window.to = std::max(window.to, row.stretches[past].to);
  }
  if (past == first) {
    std::copy_backward(at(first), at(row.count), at(row.count + 1));
    ++row.count;
  } else {
    std::copy(at(past), at(row.count), at(first + 1));
    row.count -= past - first - 1;
  }
  row.stretches[first] = window;
  if (row.count > kHtmlStretches) join_nearest(row);
}

// An Agent Log record written at `time`: its failure windows, and its place in the span.
void add_to_timeline(HtmlTimeline& timeline, const AgentLog& log, std::int64_t time) {
  std::int64_t from = time;
  for (std::size_t e = 0; e < kHtmlEntries; ++e) {
    const AgentLogEntry& entry = log.entries[e];
    if (entry.handle == 0 || entry.failures == 0) continue;
    const unsigned oldest = kWindows - 1 - static_cast<unsigned>(std::countl_zero(entry.failures));
    from = std::min(from, failure_window_interval(time, oldest).from);
    HtmlTimelineEntry* row = timeline_row(timeline, static_cast<std::uint8_t>(e + 1), entry.handle);
    if (row == nullptr) continue;
    for (std::uint32_t bits = entry.failures; bits != 0; bits &= bits - 1) {
      add_stretch(*row, failure_window_interval(time, static_cast<unsigned>(std::countr_zero(bits))));
    }
  }
  timeline.from = timeline.records == 0 ? from : std::min(timeline.from, from);
  timeline.to = timeline.records == 0 ? time : std::max(timeline.to, time);
  ++timeline.records;
}

// The bar's width, in tenths of its 1000 units; a stretch is drawn at least 2 units wide, so
// that a short one over a long span still shows.
constexpr std::int64_t kBarTenths = 10000;
constexpr std::int64_t kLeastStretchTenths = 20;

void append_tenths(OutputBuffer& out, std::int64_t tenths) {
  out.append_decimal(tenths / 10);
  out.append('.');
  out.append(static_cast<char>('0' + tenths % 10));
}

// "Entry 3, handle 7".
void append_entry_label(OutputBuffer& out, const HtmlTimelineEntry& row) {
  out.append("Entry ");
  out.append_decimal(static_cast<std::int64_t>(row.entry));
  out.append(", handle ");
  out.append_decimal(static_cast<std::int32_t>(row.handle));
}

void draw_timeline_row(OutputBuffer& out, const ClearTimeZone& zone, const HtmlTimeline& timeline,
                       const HtmlTimelineEntry& row) {
  out.append("<span>");
  append_entry_label(out, row);
  out.append(
      "</span><svg class=\"bar\" viewBox=\"0 0 1000 16\" preserveAspectRatio=\"none\" role=\"img\"><title>");
  append_entry_label(out, row);
  out.append(": failures ");
  for (std::size_t i = 0; i < row.count; ++i) {
    if (i > 0) out.append("; ");
    append_clock_range(out, zone, row.stretches[i].from, row.stretches[i].to);
  }
  out.append("</title>");
  const std::int64_t span = timeline.to - timeline.from;  // a stretch lies in it, so it is not 0
  for (std::size_t i = 0; i < row.count; ++i) {
    const ClockInterval stretch = row.stretches[i];
    const std::int64_t width = std::max((stretch.to - stretch.from) * kBarTenths / span, kLeastStretchTenths);
    const std::int64_t x = std::min((stretch.from - timeline.from) * kBarTenths / span, kBarTenths - width);
    out.append("<rect class=\"f\" x=\"");
    append_tenths(out, x);
    out.append("\" width=\"");
    append_tenths(out, width);
    out.append("\" height=\"16\"><title>");
    append_clock_range(out, zone, stretch.from, stretch.to);
    out.append("</title></rect>");
  }
  out.append("</svg>\n");
}

void draw_timeline(OutputBuffer& out, const ClearTimeZone& zone, const HtmlTimeline& timeline,
                   const InputName& name) {
  if (timeline.count == 0) return;  // no entry failed: the strips and the summary say so
  out.append("<section class=\"timeline\">\n<h2>Failures on the clock of <span class=\"where\">");
  append_html_name(out, name);
  out.append("</span> Agent Log</h2>\n<p>Each entry's failure windows over the input's ");
  out.append_decimal(static_cast<std::int64_t>(timeline.records));
  out.append(timeline.records == 1 ? " Agent Log record" : " Agent Log records");
  out.append(" with a time in the prefix, ");
  append_clock_range(out, zone, timeline.from, timeline.to);
  out.append(
      ", each window placed before its record's time; windows that overlap or touch make one "
      "stretch.</p>\n");
  if (timeline.untimed > 0) {
    out.append("<p class=\"note\">");
    out.append_decimal(static_cast<std::int64_t>(timeline.untimed));
    out.append(timeline.untimed == 1
                   ? " Agent Log record without a time in its prefix is left out.</p>\n"
                   : " Agent Log records without a time in their prefix are left out.</p>\n");
  }
  bool joined = false;
  for (std::size_t i = 0; i < timeline.count; ++i) joined = joined || timeline.entries[i].joined;
  if (joined) {
    out.append("<p class=\"note\">Short gaps may be shown joined: an entry keeps at most ");
    out.append_decimal(static_cast<std::int64_t>(kHtmlStretches));
    out.append(" stretches, the nearest two joining to make room.</p>\n");
  }
  if (timeline.entries_cut) {
    out.append("<p class=\"note\">More entries failed than the ");
    out.append_decimal(static_cast<std::int64_t>(kHtmlTimelineEntries));
    out.append(" first seen failing, shown here.</p>\n");
  }
  // By entry, then handle, as the summary orders them.
  std::array<std::size_t, kHtmlTimelineEntries> order{};
  for (std::size_t i = 0; i < timeline.count; ++i) order[i] = i;
  std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(timeline.count),
            [&timeline](std::size_t a, std::size_t b) {
              const HtmlTimelineEntry& x = timeline.entries[a];
              const HtmlTimelineEntry& y = timeline.entries[b];
              return x.entry != y.entry ? x.entry < y.entry : x.handle < y.handle;
            });
  out.append("<div class=\"clock\">\n");
  for (std::size_t i = 0; i < timeline.count; ++i)
    draw_timeline_row(out, zone, timeline, timeline.entries[order[i]]);
  out.append("<p class=\"axis\">");
  append_clock_ends(out, zone, timeline.from, timeline.to);
  out.append("</p>\n</div>\n</section>\n");
}

// The summary: rows kept in the page, written at its end.

void append_counts(OutputBuffer& out, const DumpCounts& counts) {
  for (const std::uint64_t count :
       {counts.lines, counts.reports[0], counts.reports[1], counts.too_short, counts.too_long}) {
    out.append("<td>");
    out.append_decimal(static_cast<std::int64_t>(count));
    out.append("</td>");
  }
}
static_assert(kRecords.size() == 2, "a count column per record");

// The current input's first section when it has none yet, to carry its anchor.
std::optional<std::uint64_t> next_anchor(HtmlPage& page, std::uint64_t order) {
  if (page.input_anchored) return std::nullopt;
  page.input_anchored = true;
  return order;
}

void next_input(HtmlPage& page) {
  page.input_lines = 0;
  page.input_folded = false;
  page.input_anchored = false;
  page.worst.clear();
  page.timeline.records = 0;
  page.timeline.untimed = 0;
  page.timeline.count = 0;
  page.timeline.entries_cut = false;
}

std::uint8_t level_of_db(int db) {
  return static_cast<std::uint8_t>((db + 6) / 3);
}

// The entry's lower margin, for the order of the worst.
int lowest_db(const EntryWorst& worst) {
  return std::min(worst.lowest_primary_db, worst.lowest_secondary_db);
}

static_assert(kDefaultWeakDb == 6, "the summary's words say +6 dB");

// Keeps the row's kHtmlRowEntries worst entries, worst first (the table's order); the row is
// a problem when any entry is weak or has failures, as the filters judge them.
void keep_worst(HtmlSummaryRow& row, EntryWorstTable& table) {
  const std::span<const EntryWorst> entries = table.entries();
  row.entries_seen = entries.size() + table.left_out();
  row.problem = false;
  for (const EntryWorst& worst : entries) {
    row.problem = row.problem || worst.records_with_failures > 0 || lowest_db(worst) <= kDefaultWeakDb;
  }
  const std::size_t kept = std::min(entries.size(), kHtmlRowEntries);
  for (std::size_t i = 0; i < kept; ++i) {
    const EntryWorst& worst = entries[i];
    row.worst[i] = HtmlRowEntry{worst.record,
                                worst.entry,
                                worst.handle,
                                level_of_db(worst.lowest_primary_db),
                                level_of_db(worst.lowest_secondary_db),
                                worst.records_with_failures};
  }
  row.worst_count = kept;
}

// Keeps an input's row while rows last; past them, the input is only counted, and so is every
// later one, to keep the rows in order.
void keep_summary_row(HtmlPage& page, const InputName& name, std::uint64_t order, const DumpCounts* counts,
                      std::string_view error) {
  if (page.summary_rows == kHtmlSummaryRows) {
    ++page.inputs_not_listed;
    return;
  }
  HtmlSummaryRow& row = page.summary[page.summary_rows++];
  const NameEnd end = name_end(name, kLongestSummaryName);
  std::copy(end.kept.file.begin(), end.kept.file.end(), row.name.begin());
  std::copy(end.kept.member.begin(), end.kept.member.end(), row.name.begin() + end.kept.file.size());
  row.file_size = end.kept.file.size();
  row.member_size = end.kept.member.size();
  row.in_bundle = end.kept.in_bundle;
  row.name_cut = end.cut;
  row.counted = counts != nullptr;
  if (counts != nullptr) row.counts = *counts;
  row.error_size = end_of_start(error, kLongestSummaryError);
  std::copy_n(error.begin(), row.error_size, row.error.begin());
  row.error_cut = row.error_size < error.size();
  row.order = order;
  row.anchored = page.input_anchored;
  keep_worst(row, page.worst);
  row.problem = row.problem || row.error_size > 0;
}

// A row's worst entries, each "Agent Log 2 (handle 5): P S, failures in N records", P and S the
// lowest margins as coloured cells of the scale.
void append_worst(OutputBuffer& out, const HtmlSummaryRow& row) {
  out.append("<td class=\"worst\">");
  for (std::size_t i = 0; i < row.worst_count; ++i) {
    const HtmlRowEntry& worst = row.worst[i];
    out.append("<span>");
    out.append(record_definition(worst.record).name);
    out.append(' ');
    out.append_decimal(static_cast<std::int64_t>(worst.entry));
    if (worst.record == RecordKind::kAgentLog) {
      out.append(" (handle ");
      out.append_decimal(static_cast<std::int32_t>(worst.handle));
      out.append(')');
    }
    out.append(": ");
    for (const std::uint8_t level : {worst.primary, worst.secondary}) {
      out.append("<b class=\"m");
      out.append_decimal(static_cast<std::int64_t>(level & 0xFu));
      out.append("\">");
      out.append(kMarginDb[level & 0xFu].view());
      out.append("</b>");
    }
    if (worst.record == RecordKind::kAgentLog) {
      if (worst.records_with_failures == 0) {
        out.append(" no failures");
      } else {
        out.append(" <b class=\"fail\">failures in ");
        out.append_decimal(static_cast<std::int64_t>(worst.records_with_failures));
        out.append(worst.records_with_failures == 1 ? " record</b>" : " records</b>");
      }
    }
    out.append("</span>");
  }
  if (row.entries_seen > row.worst_count) {
    out.append("<span>");
    out.append_decimal(static_cast<std::int64_t>(row.entries_seen - row.worst_count));
    out.append(" more</span>");
  }
  out.append("</td>");
}

// A row kept: "<tr>NAME (a link to its input's section), damage, worst entries, counts (or
// none)</tr>".
void append_summary_row(OutputBuffer& out, const HtmlSummaryRow& row) {
  out.append("<tr><th scope=\"row\">");
  if (row.anchored) {
    out.append("<a href=\"#input-");
    append_input_id(out, row.order);
    out.append("\">");
  }
  if (row.name_cut) out.append(kCutMark);
  const std::string_view file(row.name.data(), row.file_size);
  const std::string_view member(row.name.data() + row.file_size, row.member_size);
  append_html_name(out, InputName{file, member, row.in_bundle});
  out.append(row.anchored ? "</a></th>" : "</th>");
  if (row.error_size == 0) {
    out.append("<td></td>");
  } else {
    out.append("<td class=\"damage\">");
    append_html_text(out, std::string_view(row.error.data(), row.error_size));
    if (row.error_cut) out.append(kCutMark);
    out.append("</td>");
  }
  append_worst(out, row);
  if (row.counted) {
    append_counts(out, row.counts);
  } else {
    out.append("<td colspan=\"5\">no counts</td>");
  }
  out.append("</tr>\n");
}

// Where an input broke off, in the flow of its records: "NAME: error: WHY", as the text summary.
void append_failure(OutputBuffer& out, const std::optional<std::uint64_t>& anchor, const InputName& name,
                    std::string_view error) {
  out.append("<section class=\"failure\"");
  append_anchor(out, anchor);
  out.append(">\n<p class=\"damage\"><span class=\"where\">");
  append_html_name(out, name);
  out.append("</span>: error: ");
  append_html_text(out, error);
  out.append("</p>\n</section>\n");
}

constexpr std::string_view kSummaryHead =
    "<section id=\"summary\">\n<h2>Summary</h2>\n<p>The inputs with failures, weak entries (a margin at most "
    "+6 dB) or damage first; each entry's lowest primary and secondary margin, the worst entries "
    "first.</p>\n<div class=\"wide\"><table class=\"counts\">\n"
    "<thead><tr><th scope=\"col\">Input</th><th scope=\"col\">Damage</th>"
    "<th scope=\"col\">Worst entries (dB)</th><th scope=\"col\">Lines</th><th scope=\"col\">Agent Log</th>"
    "<th scope=\"col\">Agent Margin</th><th scope=\"col\">Too short</th><th scope=\"col\">Too long</th>"
    "</tr></thead>\n";

}  // namespace

void append_html_text(OutputBuffer& out, std::string_view text) {
  // As in text, backslashes are doubled only in a text that has escapes, so that those read back.
  bool escapes = false;
  for (std::size_t i = 0; i < text.size() && !escapes;) {
    const quote_detail::ShownCharacter character =
        quote_detail::next_character({text.data() + i, text.size() - i}, Charset::kUtf8);
    escapes = character.escaped;
    i += character.length;
  }
  std::size_t i = 0;
  while (i < text.size()) {
    // A run that goes out as it is, then one character that does not.
    std::size_t end = i;
    quote_detail::ShownCharacter character{1, false};
    while (end < text.size()) {
      const char c = text[end];
      if (c == '&' || c == '<' || c == '>' || c == '"' || (c == '\\' && escapes)) break;
      if (c >= ' ' && c < '\x7F') {
        ++end;
        continue;
      }
      character = quote_detail::next_character({text.data() + end, text.size() - end}, Charset::kUtf8);
      if (character.escaped) break;
      end += character.length;
    }
    out.append(std::string_view(text.data() + i, end - i));
    if (end == text.size()) break;
    i = end;
    switch (text[i]) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&quot;");
        break;
      case '\\':
        out.append("\\\\");
        break;
      default:
        quote_detail::append_escapes(out, {text.data() + i, character.length});
        i += character.length;
        continue;
    }
    ++i;
  }
}

void append_html_head(OutputBuffer& out) {
  out.append(kHead.view());
}

void append_html_legend(OutputBuffer& out) {
  out.append(kLegend.view());
}

void open_html_page(HtmlPage& /*page*/, OutputBuffer& out) {
  append_html_head(out);
  append_html_legend(out);
}

ExitStatus append_html_line(HtmlPage& page, OutputBuffer& out, const ClearTimeZone& zone,
                            const LineRecord& found, const LineLocator* locator, bool input_worst) {
  // Past the drawn lines, a record that needs a look is still drawn, wherever it stands.
  constexpr RecordFilter kProblems{.weak = true, .failing = true};
  const bool light = page.input_lines >= kHtmlDrawnLines && found.extracted.outcome == Extraction::kFound &&
                     !keeps(kProblems, found);
  ++page.input_lines;
  const std::uint64_t order = locator != nullptr ? locator->input_order : 0;
  if (light && !page.input_folded) {
    out.append("<p class=\"note\" id=\"light-");
    append_input_id(out, order);
    out.append("\">");
    out.append(kLightNote.view());
    if (!page.folded || order < page.first_folded) page.first_folded = order;
    page.folded = true;
    page.input_folded = true;
  }
  std::optional<std::uint64_t> anchor;
  if (locator != nullptr) anchor = next_anchor(page, order);
  open_line_section(out, light, anchor, found, locator);
  ExitStatus status = kExitSuccess;
  if (found.extracted.outcome != Extraction::kFound) {
    // The message in the text's very words, "Nothing found to process" or "Input line is too long".
    std::array<char, 64> message_chars;
    OutputBuffer message(message_chars);
    status = append_text_line_report(message, zone, found);
    out.append(found.extracted.outcome == Extraction::kAbsent ? "<p class=\"message\">"
                                                              : "<p class=\"damage\">");
    out.append(std::string_view(message.view().data(), message.size() - 1));  // without its line feed
    out.append("</p>\n</section>\n");
    return status;
  }
  const std::uint64_t line = locator != nullptr ? locator->line_number : 0;
  std::optional<std::int64_t> time;
  if (locator != nullptr && locator->clock_reference) {
    time = prefix_time(found.prefix, zone, *locator->clock_reference);
  }
  if (input_worst) page.worst.add(found, LineAt{0, line});
  HtmlTrend& trend = page.trends[static_cast<std::size_t>(found.record->kind)];
  DecodedRecord room;
  const DecodedRecord& record = record_fields(found, room);
  if (found.record->kind == RecordKind::kAgentLog) {
    const AgentLog& log = record.log;
    add_to_trend(trend, line, found.prefix, on_lines(trend, margins_of(log)), time);
    if (time) {
      add_to_timeline(page.timeline, log, *time);
    } else {
      ++page.timeline.untimed;
    }
    if (!light) draw_agent_log(out, log, zone);
  } else {
    const AgentMargin& margin = record.margin;
    add_to_trend(trend, line, found.prefix, on_lines(trend, margins_of(margin)), time);
    if (!light) draw_agent_margin(out, margin);
  }
  if (light) {
    // The terminal picture without colour: every number of the text report in a fifth of its
    // bytes (an Agent Margin's report is 130 lines), so that a page of a whole day's dump stays
    // light for the browser. Its pieces are this tool's own words, numbers and ramp characters,
    // with nothing to escape.
    out.append("<details><summary>Report</summary><pre>");
    status = append_heat_report(out, TerminalColours::kNone, zone, found);
    out.append("</pre></details>\n");
  }
  out.append("</section>\n");
  return status;
}

void end_html_input(HtmlPage& page, OutputBuffer& out, const ClearTimeZone& zone, const InputName& name,
                    std::uint64_t order, const DumpCounts& counts, std::string_view error) {
  draw_timeline(out, zone, page.timeline, name);
  for (const RecordDefinition& record : kRecords) {
    HtmlTrend& trend = page.trends[static_cast<std::size_t>(record.kind)];
    if (trend.records > 1) draw_trend(out, zone, trend, name, record);
    trend.count = 0;
    trend.records = 0;
    trend.records_per_point = 1;
    trend.on_clock = true;
    trend.series_count = 0;
    trend.series_cut = false;
    trend.entries_used = 0;
  }
  if (!error.empty()) append_failure(out, next_anchor(page, order), name, error);
  keep_summary_row(page, name, order, &counts, error);
  next_input(page);
}

void fail_html_input(HtmlPage& page, OutputBuffer& out, const InputName& name, std::uint64_t order,
                     std::string_view reason) {
  append_failure(out, next_anchor(page, order), name, reason);
  keep_summary_row(page, name, order, nullptr, reason);
  next_input(page);
}

void merge_html_pages(HtmlPage& page, const HtmlPage& other) {
  if (other.folded && (!page.folded || other.first_folded < page.first_folded))
    page.first_folded = other.first_folded;
  page.folded = page.folded || other.folded;
  // Each page's rows stand in the run's order: merged from the back, the first kHtmlSummaryRows
  // of both take the room of `page`'s, no row moved over one not yet placed.
  std::size_t mine = 0;
  std::size_t theirs = 0;
  while (mine + theirs < kHtmlSummaryRows && (mine < page.summary_rows || theirs < other.summary_rows)) {
    const bool take_mine =
        theirs == other.summary_rows ||
        (mine < page.summary_rows && page.summary[mine].order < other.summary[theirs].order);
    ++(take_mine ? mine : theirs);
  }
  page.inputs_not_listed +=
      other.inputs_not_listed + (page.summary_rows - mine) + (other.summary_rows - theirs);
  page.summary_rows = mine + theirs;
  for (std::size_t at = mine + theirs; at-- > 0;) {
    const bool take_mine =
        theirs == 0 || (mine > 0 && page.summary[mine - 1].order > other.summary[theirs - 1].order);
    page.summary[at] = take_mine ? page.summary[--mine] : other.summary[--theirs];
  }
}

namespace {

constexpr std::string_view kDevicesHead =
    "<h3>Devices</h3>\n<p>By the host each syslog prefix names, across every input; the devices with "
    "failures or weak entries first.</p>\n<div class=\"wide\"><table class=\"counts\">\n"
    "<thead><tr><th scope=\"col\">Device</th><th scope=\"col\">Inputs</th>"
    "<th scope=\"col\">Worst entries (dB)</th><th scope=\"col\">Agent Log</th>"
    "<th scope=\"col\">Agent Margin</th><th scope=\"col\">Too short</th><th scope=\"col\">Too long</th>"
    "</tr></thead>\n<tbody>\n";
static_assert(kRecords.size() == 2, "a count column per record");

// The hosts' rows, those with problems or those without: "host NAME", its inputs, its worst
// entries as an input's row shows them, its counts.
class DeviceRows final : public HostVisitor {
 public:
  DeviceRows(OutputBuffer& out, bool problems) : out_(out), problems_(problems) {}
  void host(const HostRow& host) override {
    HtmlSummaryRow row;
    keep_worst(row, host.entries);
    if (row.problem != problems_) return;
    out_.append("<tr><th scope=\"row\">host ");
    append_html_text(out_, host.name);
    out_.append("</th><td>");
    out_.append_decimal(static_cast<std::int64_t>(host.counts.inputs));
    out_.append("</td>");
    append_worst(out_, row);
    for (const std::uint64_t count :
         {host.counts.records[0], host.counts.records[1], host.counts.too_short, host.counts.too_long}) {
      out_.append("<td>");
      out_.append_decimal(static_cast<std::int64_t>(count));
      out_.append("</td>");
    }
    out_.append("</tr>\n");
  }

 private:
  OutputBuffer& out_;
  bool problems_;
};

}  // namespace

void end_html_records(OutputBuffer& out, bool found_record) {
  if (!found_record) out.append("<p class=\"message\">Nothing found to process</p>\n");
  out.append("</main>\n");
}

void append_html_summary(const HtmlPage& page, OutputBuffer& out, const DumpCounts& totals, bool found_record,
                         HostSummary* hosts) {
  out.append(kSummaryHead);
  if (page.summary_rows > 0) {
    out.append("<tbody>\n");
    // The problems first, each group in the inputs' order.
    for (const bool problems : {true, false}) {
      for (std::size_t i = 0; i < page.summary_rows; ++i) {
        if (page.summary[i].problem == problems) append_summary_row(out, page.summary[i]);
      }
    }
    out.append("</tbody>\n");
  }
  out.append("<tfoot><tr><th scope=\"row\">total</th><td></td><td></td>");
  append_counts(out, totals);
  out.append("</tr></tfoot>\n</table></div>\n");
  if (page.inputs_not_listed > 0) {
    out.append("<p>");
    out.append_decimal(static_cast<std::int64_t>(page.inputs_not_listed));
    out.append(page.inputs_not_listed == 1 ? " more input is" : " more inputs are");
    out.append(" not listed; the totals count them.</p>\n");
  }
  if (hosts != nullptr && !hosts->empty()) {
    out.append(kDevicesHead);
    for (const bool problems : {true, false}) {
      DeviceRows rows(out, problems);
      hosts->visit(rows);
    }
    out.append("</tbody>\n</table></div>\n");
    if (hosts->lines_left_out() > 0) {
      out.append("<p>");
      out.append_decimal(static_cast<std::int64_t>(hosts->lines_left_out()));
      out.append(" lines of hosts past the memory bound are counted with their inputs alone.</p>\n");
    }
  }
  if (page.folded) {
    out.append(kLightSummaryNote.view());
    append_input_id(out, page.first_folded);
    out.append("\">from there on</a>: open a record's report to read it.</p>\n");
  }
  if (!found_record) out.append("<p class=\"message\">Nothing found to process</p>\n");
  out.append("</section>\n");
}

void end_html_page(OutputBuffer& out) {
  out.append("</body>\n</html>\n");
}

void close_html_page(HtmlPage& page, OutputBuffer& out, const DumpCounts* totals, bool found_record,
                     HostSummary* hosts) {
  end_html_records(out, found_record);
  if (totals != nullptr) append_html_summary(page, out, *totals, found_record, hosts);
  end_html_page(out);
}
