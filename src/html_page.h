#ifndef AGENT_REPORT_HTML_PAGE_H_
#define AGENT_REPORT_HTML_PAGE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "clear_time.h"
#include "entry_worst.h"
#include "host_summary.h"
#include "input_name.h"
#include "line_report.h"
#include "output_buffer.h"
#include "prefix_time.h"
#include "record_finder.h"
#include "records.h"
#include "summary.h"

// One self-contained HTML page for a run, written as the run goes, in memory that does not
// grow with the run: the legend first, a section per record line, each input's trends after
// its records, and the summary written last but shown first (the body is a flex column): an
// overview of each input's worst entries, the inputs with problems first, each linking to its
// input's first section.

/// Record lines of each input drawn in full; each later healthy one (neither weak nor failing)
/// gets a light section, its text report folded.
inline constexpr std::uint64_t kHtmlDrawnLines = 150;
/// Points a trend keeps per record kind and input; past them, neighbours merge pairwise.
inline constexpr std::size_t kHtmlTrendPoints = 240;
/// Summary rows kept; inputs past them are counted, not listed.
inline constexpr std::size_t kHtmlSummaryRows = 256;
/// Entries a summary row shows, its worst; the others are counted.
inline constexpr std::size_t kHtmlRowEntries = 10;

/// The entries of either record.
inline constexpr std::size_t kHtmlEntries = 10;
/// A trend's margin of an entry that the records of its point leave unused.
inline constexpr std::uint8_t kHtmlNoMargin = 0xFF;

/// The lines a trend draws, at most: one per entry, and for an Agent Log one per entry and handle,
/// as a new handle is another link; past them, the page says that some were not drawn.
inline constexpr std::size_t kHtmlSeries = 2 * kHtmlEntries;

/// One line of a trend: an entry (from 0), and for an Agent Log its handle (0 for an Agent Margin).
struct HtmlTrendSeries {
  std::uint8_t entry = 0;
  std::uint32_t handle = 0;
};

/// One point of a trend: a run of consecutive records of one kind, with each line's worst
/// (lowest) and best (highest) primary and secondary margin level over them.
struct HtmlTrendPoint {
  std::uint64_t first_line = 0;
  std::uint64_t last_line = 0;
  std::uint64_t records = 0;
  std::array<std::array<std::uint8_t, 2>, kHtmlSeries> margins{};  ///< lowest levels, or kHtmlNoMargin
  std::array<std::array<std::uint8_t, 2>, kHtmlSeries> highs{};    ///< highest levels, or kHtmlNoMargin
  std::array<char, kPrefixLimit> prefix{};                         ///< the first record's
  std::size_t prefix_size = 0;
  std::int64_t time = 0;  ///< the first record's, from its prefix, while the trend is on the clock
};

/// The records of one kind in the input being read, as at most kHtmlTrendPoints points.
struct HtmlTrend {
  std::array<HtmlTrendPoint, kHtmlTrendPoints> points{};
  std::size_t count = 0;                         ///< points in use, the last possibly not yet full
  std::uint64_t records_per_point = 1;           ///< doubles at each merge
  std::uint64_t records = 0;                     ///< all the input's records of the kind
  std::array<char, kPrefixLimit> last_prefix{};  ///< the latest record's prefix and line
  std::size_t last_prefix_size = 0;
  std::uint64_t last_line = 0;
  /// Every record's prefix held a time, none before the one before it: points stand by time.
  bool on_clock = true;
  std::int64_t last_time = 0;                         ///< the latest record's, while on the clock
  std::array<HtmlTrendSeries, kHtmlSeries> series{};  ///< in the order they were first met
  std::size_t series_count = 0;
  bool series_cut = false;         ///< an entry and handle came past the lines kept, and is not drawn
  std::uint16_t entries_used = 0;  ///< a bit per entry that some record used
};

/// Entries a failure timeline keeps per input; past them, the page says that more failed.
inline constexpr std::size_t kHtmlTimelineEntries = 16;
/// Stretches of failure a timeline keeps per entry; past them, the two nearest join.
inline constexpr std::size_t kHtmlStretches = 32;

/// One Agent Log entry's failures on the clock: the union of its failure windows, in time order,
/// no stretch overlapping or touching the next.
struct HtmlTimelineEntry {
  std::uint8_t entry = 0;  ///< from 1
  std::uint32_t handle = 0;
  std::array<ClockInterval, kHtmlStretches + 1> stretches{};  ///< one more, to join from when full
  std::size_t count = 0;
  bool joined = false;  ///< a gap between stretches was closed to keep within kHtmlStretches
};

/// An input's Agent Log failures on the clock, from the records whose prefix holds a time.
struct HtmlTimeline {
  std::uint64_t records = 0;  ///< Agent Log records with a time
  std::uint64_t untimed = 0;  ///< and without, left out
  std::int64_t from = 0;      ///< the earliest failure window's start or record's time
  std::int64_t to = 0;        ///< the latest record's time
  std::array<HtmlTimelineEntry, kHtmlTimelineEntries> entries{};  ///< in the order first seen failing
  std::size_t count = 0;
  bool entries_cut = false;  ///< more entries failed than kept
};

/// One entry's worst in a summary row: its lowest margins as levels, its records with failures.
struct HtmlRowEntry {
  RecordKind record = RecordKind::kAgentLog;
  std::uint8_t entry = 0;    ///< from 1
  std::uint32_t handle = 0;  ///< an Agent Log entry's
  std::uint8_t primary = 0;
  std::uint8_t secondary = 0;
  std::uint64_t records_with_failures = 0;
};

/// An input's row of the summary, kept until the page's end: the end of its name, its counts
/// and the start of its error, each in room of its own, so that no row can crowd out another.
struct HtmlSummaryRow {
  std::array<char, kLongestSummaryName> name{};  ///< the file's part kept, then the member's
  std::size_t file_size = 0;
  std::size_t member_size = 0;
  bool in_bundle = false;
  bool name_cut = false;  ///< the name's start was cut off
  bool counted = false;   ///< the input has counts (else it could not be read, or is a bundle)
  DumpCounts counts{};
  std::array<char, kLongestSummaryError> error{};
  std::size_t error_size = 0;
  bool error_cut = false;   ///< the error's end was cut off
  std::uint64_t order = 0;  ///< the input's place in the run's order, which names its anchor
  bool anchored = false;    ///< the input has a section to link to
  bool problem = false;     ///< a failure, a weak entry or an error: listed before the others
  std::array<HtmlRowEntry, kHtmlRowEntries> worst{};  ///< the worst entries, worst first
  std::size_t worst_count = 0;
  std::size_t entries_seen = 0;  ///< entries in use, those beyond `worst` only counted
};

/// What a page being written remembers between its parts: about 470 KiB, constant-initialisable
/// for a static page, and the worst of the current input's entries in memory of their own.
struct HtmlPage {
  std::uint64_t input_lines = 0;   ///< the current input's record lines given a section so far
  bool input_folded = false;       ///< the current input has a light section
  bool folded = false;             ///< some input has
  std::uint64_t first_folded = 0;  ///< the first such input's place in the run's order
  bool input_anchored = false;     ///< the current input's first section is written
  EntryWorstTable worst;           ///< of the current input
  std::array<HtmlTrend, kRecords.size()> trends{};  ///< per record kind, of the current input
  HtmlTimeline timeline;                            ///< of the current input
  std::size_t summary_rows = 0;                     ///< rows kept in `summary`
  std::uint64_t inputs_not_listed = 0;              ///< inputs past the rows kept
  std::array<HtmlSummaryRow, kHtmlSummaryRows> summary{};
  std::array<char, std::size_t{1} << 16>
      records_buffer{};  ///< for records kept aside, on their way to a file
};

/// The page's start: doctype, head and style, the title and the legend, the records' opening.
void open_html_page(HtmlPage& page, OutputBuffer& out);

/// A line's section, headed by its locator when there is one: the record drawn (or, past the
/// first kHtmlDrawnLines, a healthy record's text report folded), or the line's message;
/// returns the line's status. `input_worst`: a whole record counts in its input's worst
/// entries (not when a host took it).
ExitStatus append_html_line(HtmlPage& page, OutputBuffer& out, const ClearTimeZone& zone,
                            const LineRecord& found, const LineLocator* locator = nullptr,
                            bool input_worst = true);

/// At an input's end: its failures on the clock and its trends, times shown in `zone`, and its
/// row of the summary; `error` says why it broke off. `order`: its place in the run's order.
void end_html_input(HtmlPage& page, OutputBuffer& out, const ClearTimeZone& zone, const InputName& name,
                    std::uint64_t order, const DumpCounts& counts, std::string_view error);

/// An input without counts of its own, for `reason`: one that could not be read, or a bundle
/// damaged as a whole.
void fail_html_input(HtmlPage& page, OutputBuffer& out, const InputName& name, std::uint64_t order,
                     std::string_view reason);

/// Adds to `page` the summary rows of `other`, a page of other inputs of the run (written by
/// another thread), each in its place in the run's order: the rows kept are those of the
/// first kHtmlSummaryRows inputs, whichever page met them.
void merge_html_pages(HtmlPage& page, const HtmlPage& other);

/// The page's end: "Nothing found to process" when no line held a record, and the summary of
/// a dump (`totals`; null for one line, which has none), shown at the top.
/// With `hosts` (--by=host), the summary lists each host's row too.
void close_html_page(HtmlPage& page, OutputBuffer& out, const DumpCounts* totals, bool found_record,
                     HostSummary* hosts = nullptr);

// The same page in its parts, for a writer that keeps the records aside and writes the summary
// before them: head, summary, legend (which opens the records), the records, their end, the end.

/// The doctype, head, style sheet and title.
void append_html_head(OutputBuffer& out);
/// The legend, and the records' opening.
void append_html_legend(OutputBuffer& out);
/// The records' end: "Nothing found to process" when no line held a record.
void end_html_records(OutputBuffer& out, bool found_record);
/// The summary of a dump: a row per input, the problems first, and the `totals`.
void append_html_summary(const HtmlPage& page, OutputBuffer& out, const DumpCounts& totals, bool found_record,
                         HostSummary* hosts = nullptr);
/// The end of the body and of the page.
void end_html_page(OutputBuffer& out);

/// Appends text from outside (a name, a prefix, an error) as the page shows it: as text output
/// shows it for a UTF-8 terminal (append_shown_name), the page being UTF-8; then HTML-escaped
/// (& < > ").
void append_html_text(OutputBuffer& out, std::string_view text);

#endif  // AGENT_REPORT_HTML_PAGE_H_
