#include "html_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "colour_science.h"
#include "dump.h"
#include "dump_model.h"
#include "heat_report.h"
#include "report.h"
#include "string_sink.h"
#include "worked_examples.h"
#include "zones.h"

namespace {

// A number as a record writes it: four bytes in hexadecimal, least significant first.
std::string hex_number(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", value & 0xFFu, value >> 8 & 0xFFu, value >> 16 & 0xFFu,
                value >> 24);
  return text;
}

// An Agent Log entry: handle, four level digits (primary margin and strength, secondary
// margin and strength), failures.
std::string log_entry(std::uint32_t handle, const std::string& levels, std::uint32_t failures) {
  return hex_number(handle) + levels + hex_number(failures);
}
const std::string kUnusedLogEntry = log_entry(0, "0000", 0);
const std::string kUnusedMarginEntry(24, 'F');

std::string agent_log_line(const std::vector<std::string>& entries, std::uint32_t last_clear = 0) {
  std::string line = "Agent Log = ";
  for (std::size_t e = 0; e < 10; ++e) line += e < entries.size() ? entries[e] : kUnusedLogEntry;
  return line + hex_number(last_clear);
}

// An Agent Margin line whose entries are given as their 24 level digits, the rest unused.
std::string agent_margin_line(const std::vector<std::string>& entries) {
  std::string line = "Agent Margin = ";
  for (std::size_t e = 0; e < 10; ++e) line += e < entries.size() ? entries[e] : kUnusedMarginEntry;
  return line;
}

// Text between the first `from` and the next `to` after it, both included; empty if absent.
std::string between(const std::string& text, const std::string& from, const std::string& to,
                    std::size_t start = 0) {
  const std::size_t begin = text.find(from, start);
  if (begin == std::string::npos) return {};
  const std::size_t end = text.find(to, begin + from.size());
  return end == std::string::npos ? std::string() : text.substr(begin, end + to.size() - begin);
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A margin cell as the page documents it: class mL, text the decibels 3L - 6 with their sign.
std::string margin_cell(int level) {
  const int db = 3 * level - 6;
  return "<td class=\"m" + std::to_string(level) + "\">" + (db < 0 ? "" : "+") + std::to_string(db) + "</td>";
}

// A one-line page, as `agent-report --html LINE` writes it.
std::string line_page(const std::string& line, ExitStatus* status = nullptr) {
  static HtmlPage page;  // too large for the stack of a test
  page = HtmlPage{};
  StringSink sink;
  std::array<char, kLineReportCapacity> chars;
  OutputBuffer out(chars, &sink);
  open_html_page(page, out);
  RecordFinder finder;
  const ExitStatus line_status = append_html_line(page, out, utc_zone(), find_record(finder, line));
  if (status != nullptr) *status = line_status;
  close_html_page(page, out, nullptr, true);
  out.flush();
  return sink.written;
}

// A dump's page, in-process: each input named and read whole, and unread inputs among them.
// `reference`: the run's start, which a syslog time takes its year from, as a dump's run sets
// it; none leaves every record off the clock.
struct PageRun {
  std::unique_ptr<HtmlPage> page = std::make_unique<HtmlPage>();
  StringDumpRun dump;

  explicit PageRun(const ClearTimeZone& zone = utc_zone(),
                   std::optional<std::int64_t> reference = std::nullopt)
      : dump{ReportFormat::kHtml, false, zone, page.get()} {
    dump.run.tell_failures = false;
    dump.run.clock_reference = reference;
    start_dump(dump.run);
  }
  // Each input a file of its own, placed in the run's order as the tool places files.
  void read(const std::string& name, const std::string& bytes) {
    dump.run.next_input = files++ << 32;
    DumpInput input(name);
    decode_dump_piece(dump.run, input, bytes);
    finish_dump_input(dump.run, input);
  }
  void fail(const std::string& name, const std::string& reason) {
    dump.run.next_input = files++ << 32;
    fail_unread_input(dump.run, InputName{name, {}, false}, reason);
  }
  std::uint64_t files = 0;
  std::string finish() {
    finish_dump(dump.run);
    return dump.written();
  }
};

std::string lines_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Every level in a heatmap, slot by slot from 00-02 on the left: primary levels at even
// positions of an entry, secondary at odd ones; unused entries as text.
TEST(HtmlPage, HeatmapCellsInSlotOrderWithTheirLevelsClass) {
  const std::string levels = "0123456789ABCDEF01234567";
  const std::string page =
      line_page(agent_margin_line({levels, kUnusedMarginEntry, "FFFFFFFFFFFFFFFFFFFFFFFE"}));
  for (const auto& [caption, parity] : {std::pair{"Primary Margin", 0}, std::pair{"Secondary Margin", 1}}) {
    const std::string table = between(page, caption, "</table>");
    std::string row = "<tr><th scope=\"row\">1</th>";
    for (int slot = 0; slot < 12; ++slot)
      row += margin_cell(std::stoi(levels.substr(2 * slot + parity, 1), nullptr, 16));
    EXPECT_NE(table.find(row + "</tr>"), std::string::npos) << caption << "\n" << table;
    EXPECT_NE(
        table.find("<tr><th scope=\"row\">2</th><td colspan=\"12\" class=\"unused\">Unused (deduced from "
                   "all being +39dB)</td></tr>"),
        std::string::npos);
    // One level below 15 makes an entry used.
    EXPECT_NE(table.find("<tr><th scope=\"row\">3</th>" + margin_cell(15)), std::string::npos);
    EXPECT_EQ(count(table, "<tr>"), 11u);  // the head's and the ten entries'
  }
  EXPECT_EQ(count(page, "class=\"unused\""), 2 * 8u);
}

// A colour as a style sheet writes it, "#rrggbb" or "#rgb".
Rgb css_rgb(const std::string& hex) {
  const auto channel = [&hex](std::size_t at, std::size_t digits) {
    const int value = std::stoi(hex.substr(at, digits), nullptr, 16);
    return digits == 1 ? value * 17 : value;
  };
  if (hex.size() == 4) return {channel(1, 1), channel(2, 1), channel(3, 1)};
  return {channel(1, 2), channel(3, 2), channel(5, 2)};
}

// What the style sheet gives `rule` (".m3{background:#...;color:#...}") for `property`.
Rgb rule_colour(const std::string& page, const std::string& rule, const std::string& property) {
  const std::string declarations = between(page, "\n" + rule + "{", "}");
  const std::size_t at = declarations.find(property + ":#");
  EXPECT_NE(at, std::string::npos) << rule << " " << property;
  if (at == std::string::npos) return {};
  const std::size_t start = at + property.size() + 1;
  return css_rgb(declarations.substr(start, declarations.find_first_of(";}", start) - start));
}

// The scale's colours are --heat's in 24-bit colour; they grow lighter with the margin, each
// level its own, the low end (to +0 dB) a strong colour clear on black and on white; every
// number reads on its cell. The legend shows every level's cell, and a failure's colour, as
// clear on either ground and like none of the levels'.
TEST(HtmlPage, ColourScaleGrowsLighterWithReadableText) {
  const std::string page = line_page("");
  const std::string legend = between(page, "<section id=\"legend\">", "</section>");
  RecordFinder finder;
  ReportText picture;
  append_heat_report(picture.buffer, TerminalColours::kTrueColour, utc_zone(),
                     find_record(finder, agent_margin_line({})));
  const std::string heat(picture.view());
  const std::vector<Painted> heat_legend = colour_escapes(heat.substr(heat.find("scale dB")));
  ASSERT_GE(heat_legend.size(), 16u);
  const Rgb failure = rule_colour(page, ".f", "fill");
  for (int level = 0; level < 16; ++level) {
    const std::string rule = ".m" + std::to_string(level);
    const Rgb background = rule_colour(page, rule, "background");
    const Rgb text = rule_colour(page, rule, "color");
    EXPECT_EQ(background, heat_legend[static_cast<std::size_t>(level)].background) << rule;
    EXPECT_EQ(text, heat_legend[static_cast<std::size_t>(level)].text) << rule;
    EXPECT_GE(contrast(text, background), 4.5) << rule;
    EXPECT_FALSE(failure == background) << rule;
    if (level > 0) {
      EXPECT_GT(lightness(background),
                lightness(rule_colour(page, ".m" + std::to_string(level - 1), "background")))
          << rule;
    }
    if (3 * level - 6 <= 0) {
      EXPECT_GE(lightness(background), 40.0) << rule;
      EXPECT_GE(chroma(background), 50.0) << rule;
      EXPECT_GE(contrast(background, kBlack), 3.0) << rule;
      EXPECT_GE(contrast(background, kWhite), 3.0) << rule;
    }
    EXPECT_NE(legend.find(margin_cell(level)), std::string::npos) << level;
  }
  EXPECT_GE(contrast(failure, kBlack), 3.0);
  EXPECT_GE(contrast(failure, kWhite), 3.0);
  EXPECT_NE(legend.find("alarming"), std::string::npos);
  EXPECT_NE(legend.find("class=\"f\""), std::string::npos);  // the failure marker
}

// Failure windows: bit 0, the newest, is the rightmost cell of the strip, bit 31 the leftmost;
// each names its minutes; the entry's numbers stand beside the strip.
TEST(HtmlPage, FailureStripRunsOldestToNewest) {
  const std::string page = line_page(
      agent_log_line({log_entry(7, "C9B7", 0x80000001u), log_entry(0xFFFFFFFFu, "0F10", 0)}, 86400));
  const std::string first = between(page, "<tr><th scope=\"row\">1</th>", "</tr>");
  EXPECT_EQ(first.substr(0, first.find("<svg")), "<tr><th scope=\"row\">1</th><td>7</td>" + margin_cell(12) +
                                                     "<td>-30</td>" + margin_cell(11) + "<td>-42</td><td>");
  EXPECT_NE(first.find("<title>Failures: 0-45 minutes ago; 1395-1440 minutes ago</title>"),
            std::string::npos);
  EXPECT_NE(
      first.find("<rect class=\"f\" x=\"310\" width=\"9\" height=\"16\"><title>0-45 minutes ago</title>"),
      std::string::npos);
  EXPECT_NE(
      first.find("<rect class=\"f\" x=\"0\" width=\"9\" height=\"16\"><title>1395-1440 minutes ago</title>"),
      std::string::npos);
  EXPECT_EQ(count(first, "class=\"f\""), 2u);
  const std::string second = between(page, "<tr><th scope=\"row\">2</th>", "</tr>");
  EXPECT_EQ(second.substr(0, second.find("<svg")), "<tr><th scope=\"row\">2</th><td>-1</td>" +
                                                       margin_cell(0) + "<td>+6</td>" + margin_cell(1) +
                                                       "<td>-84</td><td>");
  EXPECT_NE(second.find("<title>No failures</title>"), std::string::npos);
  EXPECT_EQ(count(second, "class=\"f\""), 0u);
  EXPECT_NE(page.find("<tr><th scope=\"row\">3</th><td colspan=\"6\" class=\"unused\">Unused</td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("<p class=\"clear\">Last Clear Time: Wed Jan 02 00:00:00 2002</p>"), std::string::npos);
  EXPECT_NE(line_page(agent_log_line({})).find("<p class=\"clear\">Last Clear Time: Not Set</p>"),
            std::string::npos);
}

// A line's message, in the text's words, and its status; a one-line page has no summary.
TEST(HtmlPage, MessagesAndStatuses) {
  const struct {
    std::string line;
    std::string shown;
    ExitStatus status;
  } cases[] = {
      {"no record here", "<p class=\"message\">Nothing found to process</p>", kExitSuccess},
      {"x Agent Log = " + std::string(209, '0'), "<p class=\"damage\">Input line is too long</p>",
       kExitTooLong},
      {"Agent Margin = FF", "<p class=\"damage\">Input line is too short</p>", kExitTooShort},
      {"Agent Log", "<p class=\"damage\">Input line is too short</p>", kExitTooShort},
      {kAgentMarginLine, "<caption>Primary Margin (dB) by two-hour slot</caption>", kExitSuccess},
  };
  for (const auto& c : cases) {
    ExitStatus status = kExitUsage;
    const std::string page = line_page(c.line, &status);
    EXPECT_NE(page.find(c.shown), std::string::npos) << c.line;
    EXPECT_EQ(status, c.status) << c.line;
    EXPECT_EQ(page.find("id=\"summary\""), std::string::npos);
    EXPECT_NE(page.find("id=\"legend\""), std::string::npos);
    EXPECT_EQ(page.substr(page.size() - 16), "</body>\n</html>\n");
  }
  EXPECT_NE(line_page("x Agent Log = 00").find("<h2>Agent Log</h2>\n<p class=\"prefix\">x </p>"),
            std::string::npos);

  PageRun run;
  run.read("chatter.log", "nothing\nreading Agent Log...\n");
  const std::string page = run.finish();
  EXPECT_NE(page.find("<p class=\"message\">Nothing found to process</p>\n</main>"), std::string::npos);
  EXPECT_NE(
      page.find("<th scope=\"row\">chatter.log</th><td></td><td class=\"worst\"></td><td>2</td><td>0</td>"),
      std::string::npos);
}

// Valid UTF-8 of characters a page may hold as text: no control, noncharacter or surrogate, no
// overlong form, and no markup: never < > ", and & only to open an entity.
bool is_page_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    const std::size_t length = lead < 0x80                    ? 1
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || i + length > text.size()) return false;
    std::uint32_t code = length == 1 ? lead : lead & (0xFFu >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
      code = code << 6 | (byte(i + k) & 0x3Fu);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0xFDD0 && code <= 0xFDEF) ||
        (code & 0xFFFE) == 0xFFFE) {
      return false;
    }
    if (code == '<' || code == '>' || code == '"') return false;
    if (code == '&') {
      bool entity = false;
      for (const char* name : {"&amp;", "&lt;", "&gt;", "&quot;"})
        entity = entity || text.substr(i).starts_with(name);
      if (!entity) return false;
    }
    i += length;
  }
  return true;
}

// What comes from outside shows as text shows it, HTML-escaped; what a page cannot hold (bytes
// outside UTF-8, noncharacters) is escaped as text escapes controls.
TEST(HtmlPage, TextFromOutsideIsEscaped) {
  const struct {
    std::string raw;
    std::string shown;
  } cases[] = {
      {"plain/name.log", "plain/name.log"},
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c'"},
      {"caf\xC3\xA9 \xE6\x97\xA5", "caf\xC3\xA9 \xE6\x97\xA5"},
      {"back\\slash", "back\\slash"},
      {"line\nfeed\\", "line\\nfeed\\\\"},
      {"\x01\x7F<", "\\001\\177&lt;"},
      {"\x1B\\", "\\033\\\\"},              // an escape first is enough to double a backslash
      {"\xC2\x85", "\\302\\205"},           // a C1 control
      {"\xFF\xFE\\", "\\377\\376\\\\"},     // not UTF-8
      {"\xE0\x80\x80", "\\340\\200\\200"},  // overlong
      {"\xED\xA0\x80", "\\355\\240\\200"},  // a surrogate
      {"\xEF\xB7\x90", "\\357\\267\\220"},  // U+FDD0
      {"\xEF\xB7\xAF\xEF\xB7\xB0", "\\357\\267\\257\xEF\xB7\xB0"},  // U+FDEF, the last, and U+FDF0
      {"\xF0\x9F\xBF\xBF", "\\360\\237\\277\\277"},                 // U+1FFFF
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},                             // U+FFFD is a character
      {"cut \xE6\x97", "cut \\346\\227"},
  };
  for (const auto& c : cases) {
    ReportText text;
    append_html_text(text.buffer, c.raw);
    EXPECT_EQ(text.view(), c.shown) << c.raw;
  }

  // Whatever the bytes, what the page gets is text it may hold.
  const char kBytes[] = "a\\<&\">\n\x01\x7F\x80\x9F\xA0\xBF\xC0\xC2\xDF\xE0\xED\xEF\xF0\xF4\xF5\xFF\xB7\xBE";
  const std::string_view bytes(kBytes, sizeof kBytes);  // the zero byte too
  std::mt19937 random(1);
  for (int round = 0; round < 20000; ++round) {
    std::string raw;
    for (std::size_t n = random() % 10; n > 0; --n) raw += bytes[random() % bytes.size()];
    ReportText text;
    append_html_text(text.buffer, raw);
    ASSERT_TRUE(is_page_text(text.view())) << testing::PrintToString(raw) << " " << text.view();
  }

  // In a locator, a member's name, a prefix and a summary row.
  PageRun run;
  DumpInput input("a<b>.tar", "var/\x1B[31m.log");
  decode_dump_piece(run.dump.run, input, "<\xFF>" + kAgentMarginLine + "\n");
  finish_dump_input(run.dump.run, input);
  const std::string page = run.finish();
  EXPECT_NE(
      page.find("<h2><span class=\"where\">a&lt;b&gt;.tar:var/\\033[31m.log:1</span> Agent Margin</h2>\n"
                "<p class=\"prefix\">&lt;\\377&gt;</p>"),
      std::string::npos);
  EXPECT_NE(page.find("<tr><th scope=\"row\"><a href=\"#input-1\">a&lt;b&gt;.tar:var/\\033[31m.log</a></th>"),
            std::string::npos);
  EXPECT_EQ(page.find('\x1B'), std::string::npos);
  EXPECT_EQ(page.find('\xFF'), std::string::npos);
}

// The first kHtmlDrawnLines record lines are drawn; each later healthy one is a light section
// with its text report folded, and the page says so at the top.
// The terminal picture of a line, without colour, as a light section folds it.
std::string plain_picture(std::string_view line) {
  RecordFinder finder;
  ReportText picture;
  append_heat_report(picture.buffer, TerminalColours::kNone, utc_zone(), find_record(finder, line));
  return std::string(picture.view());
}

// An Agent Log neither weak nor failing: margins +9 and +12 dB, no failure.
const std::string kHealthyLogLine = agent_log_line({log_entry(1, "5060", 0)});

TEST(HtmlPage, RecordsPastTheCapAreText) {
  PageRun run;
  std::string dump;
  for (std::uint64_t i = 0; i <= kHtmlDrawnLines; ++i)
    dump += "t" + std::to_string(i) + " " + kHealthyLogLine + "\n";
  run.read("dump.log", dump);
  const std::string page = run.finish();
  const std::string last_drawn = between(
      page, "<span class=\"where\">dump.log:" + std::to_string(kHtmlDrawnLines) + "</span>", "</section>");
  EXPECT_NE(last_drawn.find("<table class=\"log\">"), std::string::npos);
  const std::string light = between(page, "<section class=\"line light\">", "</section>");
  EXPECT_EQ(light, "<section class=\"line light\">\n<h2><span class=\"where\">dump.log:" +
                       std::to_string(kHtmlDrawnLines + 1) + "</span> Agent Log</h2>\n<p class=\"prefix\">t" +
                       std::to_string(kHtmlDrawnLines) + " </p>\n<details><summary>Report</summary><pre>" +
                       plain_picture(kHealthyLogLine) + "</pre></details>\n</section>");
  EXPECT_EQ(count(page, "<section class=\"line light\">"), 1u);
  EXPECT_EQ(count(page, "<table class=\"log\">"), kHtmlDrawnLines);
  EXPECT_LT(page.find("<p class=\"note\" id=\"light-1\">Records of an input after its first 150 are shown as "
                      "text"),
            page.find("<section class=\"line light\">"));
  EXPECT_NE(between(page, "<section id=\"summary\">", "</section>").find("<a href=\"#light-1\">"),
            std::string::npos);
}

// Past the cap, a weak or failing record is drawn in full wherever it stands; only healthy ones
// fold. Weak is a used entry's margin at most +6 dB (level 4), in any slot for an Agent Margin.
TEST(HtmlPage, WeakAndFailingRecordsPastTheCapAreDrawn) {
  const std::string& healthy = kHealthyLogLine;
  std::string margin_entry(24, 'A');
  margin_entry[23] = '4';  // the last slot's secondary margin +6 dB
  const struct {
    std::string line;
    bool drawn;
  } cases[] = {
      {agent_log_line({log_entry(1, "4060", 0)}), true},
      {agent_log_line({log_entry(1, "5040", 0)}), true},
      {agent_log_line({log_entry(1, "5060", 1u << 31)}), true},
      {agent_log_line({log_entry(0, "0000", 1)}), false},  // an unused entry says nothing
      {healthy, false},
      {agent_margin_line({margin_entry}), true},
      {agent_margin_line({std::string(24, '5')}), false},
  };
  std::string dump;
  for (int i = 0; i < 400; ++i) dump += healthy + "\n";
  for (const auto& c : cases) dump += c.line + "\n";
  PageRun run;
  run.read("dump.log", dump);
  // Each input has its own lines drawn in full, the first of a later one too.
  std::string again;
  for (std::uint64_t i = 0; i <= kHtmlDrawnLines; ++i) again += healthy + "\n";
  run.read("again.log", again);
  const std::string page = run.finish();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string where = "<span class=\"where\">dump.log:" + std::to_string(401 + i) + "</span>";
    const std::size_t at = page.find(where);
    ASSERT_NE(at, std::string::npos) << i;
    const std::size_t start = page.rfind("<section", at);
    const std::string section = page.substr(start, page.find("</section>", at) - start);
    EXPECT_EQ(section.find("<details>") == std::string::npos, cases[i].drawn) << i << section;
    EXPECT_EQ(section.starts_with("<section class=\"line light\">"), !cases[i].drawn) << i;
  }
  EXPECT_EQ(count(page, "<table class=\"log\">"), 2 * kHtmlDrawnLines + 3);
  EXPECT_EQ(count(page, "id=\"light-1\""), 1u);
  EXPECT_LT(page.find("id=\"light-1\""), page.find("<section class=\"line light\">"));
  EXPECT_EQ(count(page, "id=\"light-2\""), 1u);
  EXPECT_LT(page.find("id=\"light-2\""), page.find("again.log:" + std::to_string(kHtmlDrawnLines + 1)));
  EXPECT_GT(page.find("id=\"light-2\""), page.find("again.log:" + std::to_string(kHtmlDrawnLines)));
  EXPECT_EQ(count(page, "<section class=\"line light\">"), 400 - kHtmlDrawnLines + 3 + 1);
}

// The chart of one entry in a trend: its two lines' path data.
// The chart of an entry, and for an Agent Log of its handle 1 (or `handle`).
std::string chart_paths(const std::string& page, const std::string& record, int entry,
                        const std::string& input = "in.log", int handle = 1) {
  const std::string trend =
      between(page, "<h2>Trends of <span class=\"where\">" + input + "</span> " + record, "</section>");
  const std::string line = record == "Agent Log" ? ", handle " + std::to_string(handle) : "";
  return between(trend, "<figcaption>Entry " + std::to_string(entry) + line + ":", "</svg>");
}

// An Agent Log entry whose handle changes (another link) is drawn as a line of its own, each
// handle apart; past kHtmlSeries lines the page says the rest are not drawn, and an entry met
// only past them is not called unused.
TEST(HtmlPage, TrendsDrawEachHandleOfAnEntryApart) {
  PageRun run;
  run.read("in.log",
           lines_of({agent_log_line({log_entry(1, "F0F0", 0)}), agent_log_line({log_entry(7, "0000", 0)}),
                     agent_log_line({log_entry(1, "E0E0", 0)}), agent_log_line({log_entry(7, "1010", 0)})}));
  const std::string page = run.finish();
  // y = 10 + (15 - level) * 8; the four records at x 40, 183.3, 326.6 and 470.
  const std::string one = chart_paths(page, "Agent Log", 1, "in.log", 1);
  EXPECT_NE(one.find("<path class=\"sp\" d=\"M40.0 10M326.6 18\"/>"), std::string::npos) << one;
  EXPECT_NE(page.find("<figcaption>Entry 1, handle 1: primary from +39 to +36 dB"), std::string::npos);
  const std::string seven = chart_paths(page, "Agent Log", 1, "in.log", 7);
  EXPECT_NE(seven.find("<path class=\"sp\" d=\"M183.3 130M470.0 122\"/>"), std::string::npos) << seven;
  EXPECT_NE(page.find("Unused in every record: entries 2, 3, 4, 5, 6, 7, 8, 9, 10."), std::string::npos);
  EXPECT_EQ(page.find("More entries and handles"), std::string::npos);

  std::vector<std::string> lines;
  for (std::uint32_t handle = 1; handle <= kHtmlSeries + 1; ++handle) {
    lines.push_back(agent_log_line({log_entry(handle, "8080", 0)}));
  }
  lines.push_back(agent_log_line({log_entry(1, "8080", 0), log_entry(3, "8080", 0)}));
  PageRun many;
  many.read("in.log", lines_of(lines));
  const std::string crowded = many.finish();
  EXPECT_NE(chart_paths(crowded, "Agent Log", 1, "in.log", kHtmlSeries), "");
  EXPECT_EQ(chart_paths(crowded, "Agent Log", 1, "in.log", kHtmlSeries + 1), "");
  EXPECT_NE(
      crowded.find("<p class=\"note\">More entries and handles were in use than the 20 drawn: those met "
                   "later are not.</p>"),
      std::string::npos);
  EXPECT_NE(crowded.find("Unused in every record: entries 3, 4, 5, 6, 7, 8, 9, 10."), std::string::npos);
}

// Trends follow the records in line order, one point per record while they fit: an Agent
// Margin's lowest level of the day, an Agent Log's margins; an entry unused in a record leaves
// a gap, one unused in all has no chart; a kind with a single record has no trend.
TEST(HtmlPage, TrendsInLineOrder) {
  // y = 10 + (15 - level) * 8; x from 40 to 470.
  PageRun run;
  run.read("in.log", lines_of({
                         agent_margin_line({"999999999999999999999999", "AAAAAAAAAAAAAAAAAAAAAAAA"}),
                         "a " + agent_margin_line({"3AAAAAAAAAAAAAAAAAAAAAA4", kUnusedMarginEntry}),
                         "b " + agent_margin_line({"6" + std::string(22, '9') + "C", std::string(24, 'A')}),
                         agent_log_line({log_entry(1, "5060", 0)}),
                     }));
  const std::string page = run.finish();
  const std::string first = chart_paths(page, "Agent Margin", 1);
  EXPECT_NE(first.find("<path class=\"sp\" d=\"M40.0 58L255.0 106L470.0 82\"/>"), std::string::npos) << first;
  EXPECT_NE(first.find("<path class=\"ss\" d=\"M40.0 58L255.0 98L470.0 58\"/>"), std::string::npos) << first;
  EXPECT_NE(first.find("line 2: primary +3 dB, secondary +6 dB\na </title>"), std::string::npos) << first;
  EXPECT_NE(first.find("primary from +21 to +12 dB, secondary from +21 to +21 dB"), std::string::npos);
  const std::string second = chart_paths(page, "Agent Margin", 2);
  EXPECT_NE(second.find("<path class=\"sp\" d=\"M40.0 50M470.0 50\"/>"), std::string::npos) << second;
  EXPECT_EQ(count(second, "<g>"), 2u);
  EXPECT_EQ(chart_paths(page, "Agent Margin", 3), "");
  EXPECT_NE(page.find("Unused in every record: entries 3, 4, 5, 6, 7, 8, 9, 10."), std::string::npos);
  EXPECT_NE(page.find("<p class=\"axis\"><span>line 1</span><span>line 3</span></p>"), std::string::npos);
  EXPECT_EQ(page.find("Trends of <span class=\"where\">in.log</span> Agent Log"), std::string::npos);

  // The axis is labelled short, by line and the time of day of the prefix; the point's title
  // holds the whole prefix.
  PageRun logs;
  logs.read("in.log",
            lines_of({"Jan  2 09:59:58 host agent[12]: " + agent_log_line({log_entry(1, "5060", 0)}),
                      "2027-01-02T10:00:01Z 1:2 " + agent_log_line({log_entry(1, "A0C0", 0)})}));
  const std::string log_page = logs.finish();
  const std::string log_chart = chart_paths(log_page, "Agent Log", 1);
  EXPECT_NE(log_chart.find("<path class=\"sp\" d=\"M40.0 90L470.0 50\"/>"), std::string::npos);
  EXPECT_NE(log_chart.find("\nJan  2 09:59:58 host agent[12]: </title>"), std::string::npos);
  EXPECT_NE(log_page.find("<p class=\"axis\"><span>line 1, 09:59</span><span>line 2, 10:00</span></p>"),
            std::string::npos);
}

// Past kHtmlTrendPoints records, neighbours merge pairwise into points that keep the lower
// margin, as often as needed: the points stay bounded, and the chart says what each stands for.
TEST(HtmlPage, TrendPointsMergeWhenFull) {
  const struct {
    std::size_t records;
    std::size_t points;
    std::string note;
  } cases[] = {
      {kHtmlTrendPoints, kHtmlTrendPoints, ""},
      {kHtmlTrendPoints + 1, kHtmlTrendPoints / 2 + 1, "Each point stands for 2 records in a row"},
      {1000, 125, "Each point stands for 8 records in a row"},
  };
  for (const auto& c : cases) {
    std::string dump;
    // Entries 1 and 10: primary level 9 and secondary 2 in odd records, 3 and 5 in even ones.
    for (std::size_t i = 1; i <= c.records; ++i) {
      std::string entry;
      for (int slot = 0; slot < 12; ++slot) entry += i % 2 == 1 ? "92" : "35";
      std::vector<std::string> entries(10, kUnusedMarginEntry);
      entries.front() = entries.back() = entry;
      if (i % 2 == 1) entries[1] = std::string(24, '7');  // entry 2 unused in even records
      dump += agent_margin_line(entries) + "\n";
    }
    PageRun run;
    run.read("in.log", dump);
    const std::string page = run.finish();
    EXPECT_NE(page.find("<span>line " + std::to_string(c.records) + "</span>"), std::string::npos);
    EXPECT_EQ(page.find("Each point stands for") == std::string::npos, c.note.empty());
    EXPECT_NE(page.find(c.note), std::string::npos) << c.records;
    const std::string per_point =
        c.note.empty() ? "" : c.note.substr(std::string("Each point stands for ").size());
    const std::string merged = per_point.substr(0, per_point.find(' '));
    for (const int entry : {1, 10}) {
      const std::string chart = chart_paths(page, "Agent Margin", entry);
      EXPECT_EQ(count(chart, "<g>"), c.points) << c.records;
      if (c.note.empty()) {
        EXPECT_NE(chart.find("<title>line 1: primary +21 dB, secondary +0 dB"), std::string::npos);
        continue;
      }
      // Every merged point holds an odd and an even record: its range spans both, as its title
      // says and its bars show (y 106 to 58 for the primary, 114 to 90 for the secondary).
      const std::size_t full = c.records / std::stoul(merged);
      EXPECT_EQ(count(chart, " records): primary +3 to +21 dB, secondary +0 to +9 dB</title>"), full)
          << c.records << " " << entry;
      EXPECT_NE(chart.find("<title>lines 1-" + merged + " (" + merged +
                           " records): primary +3 to +21 dB, secondary +0 to +9 dB</title>"
                           "<path class=\"rp\" d=\"M40.0 106V58\"/><path class=\"rs\" d=\"M40.0 114V90\"/>"),
                std::string::npos)
          << c.records << " " << entry;
      EXPECT_EQ(count(chart, "<path class=\"rp\""), full);
      EXPECT_EQ(count(chart, "<path class=\"rs\""), full);
      // Where an entry is unused in some of a point's records, its range is that of the others.
      EXPECT_EQ(count(chart_paths(page, "Agent Margin", 2),
                      "records): primary +15 to +15 dB, secondary +15 to +15 dB"),
                full);
    }
  }
}

// Each input's trends are its own: the next input starts with no record, one record per point;
// one record has no trend.
TEST(HtmlPage, TrendsStartAnewWithEachInput) {
  std::string first;
  for (std::size_t i = 0; i <= kHtmlTrendPoints; ++i)
    first += agent_margin_line({std::string(24, '4')}) + "\n";
  std::vector<std::string> entries(9, std::string(24, 'A'));
  PageRun run;
  run.read("in.log", first);
  run.read("next.log", lines_of({agent_margin_line(entries), agent_margin_line(entries)}));
  run.read("one.log", agent_margin_line(entries));
  const std::string page = run.finish();
  EXPECT_EQ(page.find("<span class=\"where\">one.log</span> Agent Margin</h2>"), std::string::npos);
  const std::string next = between(page, "<h2>Trends of <span class=\"where\">next.log</span>", "</section>");
  EXPECT_NE(next.find("over the input's 2 Agent Margin records"), std::string::npos);
  EXPECT_EQ(next.find("Each point stands for"), std::string::npos);
  EXPECT_NE(next.find("<p>Unused in every record: entry 10.</p>"), std::string::npos);
  for (int entry = 1; entry <= 9; ++entry) {
    EXPECT_NE(chart_paths(page, "Agent Margin", entry, "next.log")
                  .find("<path class=\"sp\" d=\"M40.0 50L470.0 50\"/>"),
              std::string::npos)
        << entry;
  }
}

// The run's start as the CLI tests fix it (SOURCE_DATE_EPOCH): 2026-12-20T00:00:00Z.
constexpr std::int64_t kRunStart = 1797724800;

// The text strictly between the first `from` and the next `to`; empty if absent.
std::string inside(const std::string& text, const std::string& from, const std::string& to) {
  const std::string found = between(text, from, to);
  return found.empty() ? found : found.substr(from.size(), found.size() - from.size() - to.size());
}

// The ends of the first axis in `text`, "START | END".
std::string axis_of(const std::string& text) {
  return std::regex_replace(inside(text, "<p class=\"axis\"><span>", "</span></p>"),
                            std::regex("</span><span>"), " | ");
}

// An input's failures on the clock, compact: "LABEL: STRETCH; STRETCH" per row from the stretches'
// own titles, each note, and the axis's ends; empty when the page draws none.
std::string timeline_of(const std::string& page) {
  const std::string section = between(page, "<section class=\"timeline\">", "</section>");
  if (section.empty()) return {};
  std::string shown;
  const std::regex note("<p class=\"note\">([^<]*)</p>");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), note); it != std::sregex_iterator();
       ++it)
    shown += "note: " + (*it)[1].str() + "\n";
  const std::regex row("<span>([^<]*)</span><svg class=\"bar\"[^>]*><title>[^<]*</title>(.*?)</svg>");
  const std::regex stretch("<rect class=\"f\"[^>]*><title>([^<]*)</title></rect>");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), row); it != std::sregex_iterator();
       ++it) {
    shown += (*it)[1].str() + ":";
    const std::string rects = (*it)[2];
    const char* separator = " ";
    for (auto r = std::sregex_iterator(rects.begin(), rects.end(), stretch); r != std::sregex_iterator();
         ++r) {
      shown += separator + (*r)[1].str();
      separator = "; ";
    }
    shown += "\n";
  }
  return shown + "axis: " + axis_of(section) + "\n";
}

// Entry 1's chart in an input's Agent Log trend, compact: its primary line's path and its axis's
// ends.
std::string log_trend_of(const std::string& page) {
  const std::string trend =
      between(page, "<h2>Trends of <span class=\"where\">in.log</span> Agent Log", "</section>");
  const std::string chart = between(trend, "<figcaption>Entry 1, handle 1:", "</figure>");
  return inside(chart, "<path class=\"sp\" d=\"", "\"") + " / " + axis_of(chart);
}

// Failures on the clock: each record's failure windows placed before its prefix's time, their
// union per entry and handle (windows that overlap or touch make one stretch), shown in the
// run's zone; and the trends placed by the same times where every record has one, in order.
TEST(HtmlPage, FailuresAndTrendsOnTheClock) {
  const ClearTimeZone berlin("Europe/Berlin", nullptr);
  // Entry 1 (handle 1) draws the trend: primary +9 dB (y 90), then +24 dB (y 50).
  const std::string low = log_entry(1, "5060", 0);
  const std::string high = log_entry(1, "A0C0", 0);
  const auto log = [](const std::string& first, std::uint32_t handle, std::uint32_t failures) {
    return agent_log_line({first, kUnusedLogEntry, log_entry(handle, "5060", failures)});
  };
  const struct {
    std::string what;
    const ClearTimeZone& zone;
    std::vector<std::string> lines;
    std::string timeline;
    std::string trend;
  } cases[] = {
      {"one failure seen by records 45 minutes apart, and windows that touch: one stretch each; handles "
       "apart",
       utc_zone(),
       {"2027-01-02T19:40:00Z " + agent_log_line({low, kUnusedLogEntry, log_entry(7, "5060", 1),
                                                  kUnusedLogEntry, log_entry(9, "5060", 0b101)}),
        "2027-01-02T19:50:00Z " + log(low, 8, 0b11),
        "2027-01-02T20:25:00Z " + agent_log_line({high, kUnusedLogEntry, log_entry(7, "5060", 1),
                                                  kUnusedLogEntry, log_entry(9, "5060", 0b10)})},
       "Entry 3, handle 7: Jan 02 18:55 to 20:25\n"
       "Entry 3, handle 8: Jan 02 18:20 to 19:50\n"
       "Entry 5, handle 9: Jan 02 17:25 to 18:10; Jan 02 18:55 to 19:40\n"
       "axis: 17:25 | 20:25\n",
       // 10 of 45 minutes: x 40 + 430 * 10 / 45.
       "M40.0 90L135.5 90L470.0 50 / 19:40 | 20:25"},
      {"a later window that joins two stretches between others: the later ones stay",
       utc_zone(),
       {"2027-01-02T20:00:00Z " + log(low, 7, 0b1010101), "2027-01-02T20:45:00Z " + log(high, 7, 0b10000)},
       "Entry 3, handle 7: Jan 02 14:45 to 15:30; Jan 02 16:15 to 18:30; Jan 02 19:15 to 20:00\n"
       "axis: 14:45 | 20:45\n",
       "M40.0 90L470.0 50 / 20:00 | 20:45"},
      {"syslog without a year, across New Year: the reference picks each year",
       utc_zone(),
       {"Dec 31 23:30:00 host agentd[1]: " + log(low, 7, 1),
        "Jan  1 00:15:00 host agentd[1]: " + log(high, 7, 0b10)},
       "Entry 3, handle 7: Dec 31 22:45 to 23:30\naxis: Dec 31 22:45 | Jan 01 00:15\n",
       "M40.0 90L470.0 50 / Dec 31 23:30 | Jan 01 00:15"},
      {"RFC 3339 with zones, shown in the run's",
       utc_zone(),
       {"2027-01-02T20:25:00+05:30 " + log(low, 7, 1), "2027-01-02T14:40:00.25-0100 " + log(high, 7, 0)},
       "Entry 3, handle 7: Jan 02 14:10 to 14:55\naxis: 14:10 | 15:40\n",
       "M40.0 90L470.0 50 / 14:55 | 15:40"},
      {"daylight saving begins: UTC and local wall-clock prefixes, shown in local time",
       berlin,
       {"2026-03-29T01:30:00Z " + log(low, 7, 1), "Mar 29 04:15:00 host: " + log(high, 7, 0b11)},
       "Entry 3, handle 7: Mar 29 01:45 to 04:15\naxis: 01:45 | 04:15\n",
       "M40.0 90L470.0 50 / 03:30 | 04:15"},
      {"no time in the prefixes: no timeline, trends by line",
       utc_zone(),
       {"host agentd[1]: " + log(low, 7, 1), "host agentd[1]: " + log(high, 7, 1)},
       "",
       "M40.0 90L470.0 50 / line 1 | line 2"},
      {"one prefix without a time: left out of the timeline, the trend by line",
       utc_zone(),
       {"2027-01-02T19:40:00Z " + log(low, 7, 1), "later: " + log(low, 7, 1),
        "2027-01-02T20:25:00Z " + log(high, 7, 1)},
       "note: 1 Agent Log record without a time in its prefix is left out.\n"
       "Entry 3, handle 7: Jan 02 18:55 to 20:25\naxis: 18:55 | 20:25\n",
       "M40.0 90L255.0 90L470.0 50 / line 1, 19:40 | line 3, 20:25"},
      {"a clock that goes back: the union as ever, the trend by line",
       utc_zone(),
       {"2027-01-02T19:40:00Z " + log(low, 7, 1), "2027-01-02T19:30:00Z " + log(low, 7, 1),
        "2027-01-02T20:25:00Z " + log(high, 7, 1)},
       "Entry 3, handle 7: Jan 02 18:45 to 20:25\naxis: 18:45 | 20:25\n",
       "M40.0 90L255.0 90L470.0 50 / line 1, 19:40 | line 3, 20:25"},
      {"times without a failure: no timeline, the trend on the clock",
       utc_zone(),
       {"2027-01-02T19:40:00Z " + log(low, 7, 0), "2027-01-03T19:40:00Z " + log(high, 7, 0)},
       "",
       "M40.0 90L470.0 50 / Jan 02 19:40 | Jan 03 19:40"},
  };
  for (const auto& c : cases) {
    PageRun run(c.zone, kRunStart);
    run.read("in.log", lines_of(c.lines));
    const std::string page = run.finish();
    EXPECT_EQ(timeline_of(page), c.timeline) << c.what;
    EXPECT_EQ(log_trend_of(page), c.trend) << c.what;
  }

  // The rows as drawn: across the input's span, 17:25 to 20:25, each stretch in the failure
  // colour with its extent in its title; the bar's title lists them all.
  PageRun run(utc_zone(), kRunStart);
  run.read("in.log", lines_of({"2027-01-02T19:40:00Z " + log(low, 9, 0b101),
                               "2027-01-02T20:25:00Z " + log(low, 9, 0)}));
  const std::string page = run.finish();
  EXPECT_NE(page.find("<h2>Failures on the clock of <span class=\"where\">in.log</span> Agent Log</h2>\n"
                      "<p>Each entry's failure windows over the input's 2 Agent Log records with a time in "
                      "the prefix, Jan 02 17:25 to 20:25"),
            std::string::npos)
      << page;
  EXPECT_NE(
      page.find("<div class=\"clock\">\n<span>Entry 3, handle 9</span><svg class=\"bar\" viewBox=\"0 0 "
                "1000 16\" preserveAspectRatio=\"none\" role=\"img\"><title>Entry 3, handle 9: failures "
                "Jan 02 17:25 to 18:10; Jan 02 18:55 to 19:40</title><rect class=\"f\" x=\"0.0\" "
                "width=\"250.0\" height=\"16\"><title>Jan 02 "
                "17:25 to 18:10</title></rect><rect class=\"f\" x=\"500.0\" width=\"250.0\" "
                "height=\"16\"><title>Jan 02 18:55 to 19:40</title></rect></svg>\n<p class=\"axis\">"
                "<span>17:25</span><span>20:25</span></p>\n</div>\n</section>\n<section class=\"trend\">"),
      std::string::npos)
      << page;
  // Each input's clock is its own: an input earlier than the one before is on the clock too,
  // with none of the other's failures, rows or records without a time.
  std::vector<std::string> late = {"untimed " + log(low, 5, 1)};
  for (std::uint32_t handle = 1; handle <= kHtmlTimelineEntries + 1; ++handle)
    late.push_back("2027-01-03T19:40:00Z " + log(low, handle, 1));
  late.push_back("2027-01-03T20:25:00Z " + log(low, 5, 1));
  PageRun two(utc_zone(), kRunStart);
  two.read("late.log", lines_of(late));
  two.read("in.log",
           lines_of({"2027-01-02T19:40:00Z " + log(low, 7, 1), "2027-01-02T20:25:00Z " + log(high, 7, 0)}));
  const std::string both = two.finish();
  EXPECT_EQ(timeline_of(both.substr(both.find("in.log:1"))),
            "Entry 3, handle 7: Jan 02 18:55 to 19:40\naxis: 18:55 | 20:25\n");
  EXPECT_EQ(log_trend_of(both), "M40.0 90L470.0 50 / 19:40 | 20:25");

  // Without the run's start (one line, or text), nothing is on the clock.
  PageRun off;
  off.read("in.log",
           lines_of({"2027-01-02T19:40:00Z " + log(low, 9, 1), "2027-01-02T20:25:00Z " + log(low, 9, 1)}));
  EXPECT_EQ(timeline_of(off.finish()), "");
}

// An entry keeps at most kHtmlStretches stretches: past them, the two with the shortest gap
// join, and the page says so; rows are kept for kHtmlTimelineEntries entries. A short stretch
// over a long span still shows, within the bar.
TEST(HtmlPage, FailuresOnTheClockAreBounded) {
  // Entry 1 failing in its newest window only, in records 3 hours apart from 2027-01-01 00:00Z,
  // but the eleventh and later ones an hour earlier: its gap after the tenth is the shortest.
  const auto every_three_hours = [](std::size_t records, bool short_gap) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < records; ++i) {
      const std::size_t hours = 3 * i - (short_gap && i >= 10 ? 1 : 0);
      char prefix[64];
      std::snprintf(prefix, sizeof prefix, "2027-01-%02zuT%02zu:00:00Z ", 1 + hours / 24, hours % 24);
      lines.push_back(prefix + agent_log_line({log_entry(1, "5060", 1)}));
    }
    return lines_of(lines);
  };
  const struct {
    std::string dump;
    std::size_t stretches;
    std::vector<std::string> shown;
    bool note;
  } cases[] = {
      {every_three_hours(kHtmlStretches, false),
       kHtmlStretches,
       {"Jan 02 02:15 to 03:00", "Jan 02 05:15 to 06:00"},
       false},
      {every_three_hours(kHtmlStretches + 1, true),
       kHtmlStretches,
       {"Jan 02 02:15 to 05:00", "Jan 01 23:15 to Jan 02 00:00", "Jan 02 07:15 to 08:00"},
       true},
      // Gaps all alike: each join takes the pair that makes the shortest stretch, so the joins
      // spread (the first two, then the next two) rather than grow the first stretch.
      {every_three_hours(kHtmlStretches + 2, false),
       kHtmlStretches,
       {"Dec 31 23:15 to Jan 01 03:00", "Jan 01 05:15 to 09:00", "Jan 01 11:15 to 12:00"},
       true},
  };
  for (const auto& c : cases) {
    PageRun run(utc_zone(), kRunStart);
    run.read("in.log", c.dump);
    const std::string section = between(run.finish(), "<section class=\"timeline\">", "</section>");
    EXPECT_EQ(count(section, "<rect class=\"f\""), c.stretches) << section;
    for (const std::string& title : c.shown)
      EXPECT_NE(section.find("<title>" + title + "</title></rect>"), std::string::npos) << title << section;
    EXPECT_EQ(section.find("<p class=\"note\">Short gaps may be shown joined: an entry keeps at most 32 "
                           "stretches, the nearest two joining to make room.</p>") != std::string::npos,
              c.note);
  }

  // Entries past the rows: one failing entry per record, each its own handle.
  std::string dump;
  for (std::uint32_t handle = 1; handle <= kHtmlTimelineEntries + 1; ++handle)
    dump += "2027-01-02T19:40:00Z " + agent_log_line({log_entry(handle, "5060", 1)}) + "\n";
  PageRun many(utc_zone(), kRunStart);
  many.read("in.log", dump);
  const std::string rows = between(many.finish(), "<section class=\"timeline\">", "</section>");
  EXPECT_EQ(count(rows, "<svg class=\"bar\""), kHtmlTimelineEntries);
  EXPECT_NE(rows.find("<span>Entry 1, handle 16</span>"), std::string::npos);
  EXPECT_EQ(rows.find("<span>Entry 1, handle 17</span>"), std::string::npos);
  EXPECT_NE(
      rows.find("<p class=\"note\">More entries failed than the 16 first seen failing, shown here.</p>"),
      std::string::npos);

  // 45 minutes at each end of 30 days: 2 of the bar's 1000 units, the last ending at its end.
  PageRun month(utc_zone(), kRunStart);
  month.read("in.log", lines_of({"2027-01-01T00:45:00Z " + agent_log_line({log_entry(1, "5060", 1)}),
                                 "2027-01-31T00:00:00Z " + agent_log_line({log_entry(1, "5060", 1)})}));
  const std::string long_span = month.finish();
  EXPECT_NE(long_span.find(
                "<rect class=\"f\" x=\"0.0\" width=\"2.0\" height=\"16\"><title>Jan 01 00:00 to "
                "00:45</title></rect><rect class=\"f\" x=\"998.0\" width=\"2.0\" height=\"16\"><title>Jan "
                "30 23:15 to Jan 31 00:00</title></rect>"),
            std::string::npos)
      << long_span;
  EXPECT_NE(long_span.find("<p class=\"axis\"><span>Jan 01 00:00</span><span>Jan 31 00:00</span></p>"),
            std::string::npos);
}

// A failure in a single record, its margins healthy, makes the input a problem all the same.
TEST(HtmlPage, OneRecordWithAFailureIsAProblem) {
  PageRun run;
  run.read("healthy.log", lines_of({kHealthyLogLine}));
  run.read("once.log", agent_log_line({log_entry(7, "A0C0", 1)}) + "\n");
  const std::string page = run.finish();
  const std::string summary = between(page, "<tbody>", "</tbody>", page.find("<section id=\"summary\">"));
  EXPECT_LT(summary.find(">once.log</"), summary.find(">healthy.log</")) << summary;
}

// Pages of inputs read on several threads merge into the page of one: whichever page read an
// input, the rows kept are the first inputs' in the run's order, problems first, the rest
// counted, and the light sections' note found from the first input that has one.
TEST(HtmlPage, PagesOfAnySplitOfTheInputsMergeIntoThePageOfOne) {
  std::string healthy_dump;
  for (std::uint64_t i = 0; i <= kHtmlDrawnLines; ++i) healthy_dump += kHealthyLogLine + "\n";
  const auto read = [&](PageRun& run, std::uint64_t file) {
    run.files = file;
    const std::string name = "in" + std::to_string(file);
    if (file % 7 == 3) {
      run.fail(name, "No such file or directory");
    } else {
      run.read(name, file == 100 || file == 291 ? healthy_dump
                     : file % 5 == 0            ? agent_log_line({log_entry(7, "A0C0", 1)}) + "\n"
                                                : kHealthyLogLine + "\n");
    }
  };
  const auto rows_of = [](const std::string& page) {
    const std::size_t summary = page.find("<section id=\"summary\">");
    return between(page, "<tbody>", "</tbody>", summary) +
           between(page, "</table></div>\n", "</section>", summary);
  };
  constexpr std::uint64_t kFiles = kHtmlSummaryRows + 60;
  PageRun one;
  for (std::uint64_t file = 0; file < kFiles; ++file) read(one, file);
  const std::string expected = rows_of(one.finish());
  ASSERT_NE(expected.find("<p>60 more inputs are not listed"), std::string::npos) << expected;
  ASSERT_NE(expected.find("<a href=\"#light-101\">"), std::string::npos) << expected;
  std::mt19937 random(7);
  for (const std::size_t workers : {2u, 3u, 5u}) {
    std::vector<std::unique_ptr<PageRun>> runs;
    for (std::size_t w = 0; w < workers; ++w) runs.push_back(std::make_unique<PageRun>());
    // Runs of consecutive inputs to a worker, as a pool hands them out; with two, the halves.
    for (std::uint64_t file = 0; file < kFiles;) {
      PageRun& run = workers == 2 ? *runs[file < kFiles / 2 ? 0 : 1] : *runs[random() % workers];
      for (const std::uint64_t last = std::min(kFiles, file + 1 + random() % 40); file < last; ++file)
        read(run, file);
    }
    for (std::size_t w = 1; w < workers; ++w) merge_html_pages(*runs[0]->page, *runs[w]->page);
    EXPECT_EQ(rows_of(runs[0]->finish()), expected) << workers;
  }
}

// Summary rows are kept up to a bound; inputs past it are counted, and the totals hold them
// all. An unread input has a row without counts and says why, where it failed too.
TEST(HtmlPage, SummaryRowsAreBounded) {
  PageRun run;
  run.fail("missing.log", "No such file or directory");
  for (std::size_t i = 1; i < kHtmlSummaryRows + 3; ++i)
    run.read("in" + std::to_string(i), kAgentLogLine + "\n");
  const std::string page = run.finish();
  const std::string summary = between(page, "<section id=\"summary\">", "</section>");
  EXPECT_EQ(count(summary, "<tr><th scope=\"row\">"), kHtmlSummaryRows + 1);  // and the totals
  EXPECT_NE(summary.find("<tr><th scope=\"row\"><a href=\"#input-1\">missing.log</a></th>"
                         "<td class=\"damage\">No such file or directory</td><td class=\"worst\"></td>"
                         "<td colspan=\"5\">no counts</td></tr>"),
            std::string::npos);
  EXPECT_NE(summary.find("<a href=\"#input-" + std::to_string(kHtmlSummaryRows) + "\">in" +
                         std::to_string(kHtmlSummaryRows - 1) + "</a></th>"),
            std::string::npos);
  EXPECT_EQ(summary.find(">in" + std::to_string(kHtmlSummaryRows) + "</a></th>"), std::string::npos);
  EXPECT_NE(summary.find("<p>3 more inputs are not listed; the totals count them.</p>"), std::string::npos);
  const std::string total = std::to_string(kHtmlSummaryRows + 2);
  EXPECT_NE(summary.find("<th scope=\"row\">total</th><td></td><td></td><td>" + total + "</td><td>" + total +
                         "</td><td>0</td>"),
            std::string::npos);
  EXPECT_LT(page.find("<span class=\"where\">missing.log</span>: error: No such file or directory"),
            page.find("in1:1"));
}

// Every link within the page, href="#x", has an element with id x; returns those without.
std::vector<std::string> dangling_links(const std::string& page) {
  std::set<std::string> ids;
  const std::regex id(" id=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), id); it != std::sregex_iterator(); ++it)
    ids.insert((*it)[1]);
  std::vector<std::string> dangling;
  const std::regex link(" href=\"#([^\"]*)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator(); ++it)
    if (ids.count((*it)[1]) == 0) dangling.push_back((*it)[1]);
  return dangling;
}

// The summary is an overview: per input its worst entries, lowest margin first, coloured as the
// scale, with their records with failures; the inputs with a failure, a weak entry or damage
// first, each group in the inputs' order; each name links to its input's first section, an
// input without one is not a link.
TEST(HtmlPage, SummaryIsAnOverviewWithLinks) {
  PageRun run;
  run.read("healthy.log", lines_of({kHealthyLogLine, kHealthyLogLine}));
  run.read("weak.log", agent_margin_line({std::string(24, '4')}) + "\n");
  run.read("fails.log",
           lines_of({agent_log_line({log_entry(1, "5060", 0), kUnusedLogEntry, log_entry(7, "A0C0", 1)}),
                     agent_log_line({log_entry(1, "6060", 0), kUnusedLogEntry, log_entry(7, "B0D0", 4)})}));
  run.read("empty.log", "nothing\n");
  run.fail("missing.log", "No such file or directory");
  // Twenty entries, ten per handle: the ten worst are shown.
  std::vector<std::string> low, high;
  for (std::uint32_t e = 0; e < 10; ++e) {
    low.push_back(log_entry(100 + e, "7070", 0));
    high.push_back(log_entry(200 + e, "8080", 0));
  }
  run.read("many.log", lines_of({agent_log_line(high), agent_log_line(low)}));
  const std::string page = run.finish();
  const std::string summary = between(page, "<tbody>", "</tbody>", page.find("<section id=\"summary\">"));
  const std::vector<std::string> order = {"weak.log",    "fails.log", "missing.log",
                                          "healthy.log", "empty.log", "many.log"};
  std::size_t at = 0;
  for (const std::string& name : order) {
    const std::size_t found = summary.find(">" + name + "</");
    EXPECT_NE(found, std::string::npos) << name;
    EXPECT_GE(found, at) << name;
    at = found;
  }
  EXPECT_NE(summary.find("<tr><th scope=\"row\"><a href=\"#input-3\">fails.log</a></th><td></td>"
                         "<td class=\"worst\"><span>Agent Log 3 (handle 7): <b class=\"m10\">+24</b>"
                         "<b class=\"m12\">+30</b> <b class=\"fail\">failures in 2 records</b></span>"
                         "<span>Agent Log 1 (handle 1): <b class=\"m5\">+9</b><b class=\"m6\">+12</b> no "
                         "failures</span></td><td>2</td><td>2</td>"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("<a href=\"#input-2\">weak.log</a></th><td></td><td class=\"worst\"><span>"
                         "Agent Margin 1: <b class=\"m4\">+6</b><b class=\"m4\">+6</b></span></td>"),
            std::string::npos);
  EXPECT_NE(summary.find("<th scope=\"row\">empty.log</th>"), std::string::npos);
  const std::string many = between(summary, ">many.log<", "</tr>");
  EXPECT_EQ(count(many, "<span>"), 11u);
  EXPECT_EQ(count(many, "<b class=\"m7\">+15</b><b class=\"m7\">+15</b>"), 10u);
  EXPECT_NE(many.find("<span>10 more</span>"), std::string::npos);
  // Entries alike in margins and failures keep the entries' order.
  std::string listed;
  for (int e = 1; e <= 10; ++e)
    listed += "<span>Agent Log " + std::to_string(e) + " (handle " + std::to_string(99 + e) +
              "): <b class=\"m7\">+15</b><b class=\"m7\">+15</b> no failures</span>";
  EXPECT_NE(many.find(listed), std::string::npos) << many;
  for (const std::string id : {"input-1", "input-2", "input-3", "input-5", "input-6"})
    EXPECT_EQ(count(page, "id=\"" + id + "\""), 1u) << id;
  EXPECT_EQ(page.find("id=\"input-4\""), std::string::npos);
  EXPECT_LT(page.find("id=\"input-6\""), page.find("many.log:1</span>"));
  EXPECT_EQ(count(page, "href=\"#input-"), 5u);
  EXPECT_EQ(dangling_links(page), std::vector<std::string>{});
}

}  // namespace
