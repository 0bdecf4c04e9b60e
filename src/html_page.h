#ifndef AGENT_REPORT_HTML_PAGE_H_
#define AGENT_REPORT_HTML_PAGE_H_

#include <string_view>

#include "clear_time.h"
#include "input_name.h"
#include "line_report.h"
#include "output_buffer.h"
#include "record_finder.h"
#include "summary.h"

// One self-contained HTML page for a run, written as the run goes, in memory that does not
// grow with the run: a section per record line, the trends of each input's records, and the
// summary and legend (written last, shown first).

/// What a page being written remembers between its parts.
struct HtmlPage {
  std::uint64_t lines_shown = 0;  ///< record lines given a section so far
};

/// The page's start: doctype, head and style, the body's opening.
void open_html_page(HtmlPage& page, OutputBuffer& out);

/// A line's section, headed by its locator when there is one: the record drawn, or the line's
/// message; returns the line's status.
ExitStatus append_html_line(HtmlPage& page, OutputBuffer& out, const ClearTimeZone& zone, const LineRecord& found,
                            const LineLocator* locator = nullptr);

/// At an input's end: its trends, and its row of the summary; `error` says why it broke off.
void end_html_input(HtmlPage& page, OutputBuffer& out, const InputName& name, const DumpCounts& counts,
                    std::string_view error);

/// An input without counts of its own, for `reason`: one that could not be read, or a bundle
/// damaged as a whole.
void fail_html_input(HtmlPage& page, OutputBuffer& out, const InputName& name, std::string_view reason);

/// The page's end: the summary of a dump (`totals`; null for one line) and the legend, shown at
/// the top, and "Nothing found to process" when no line held a record.
void close_html_page(HtmlPage& page, OutputBuffer& out, const DumpCounts* totals, bool found_record);

#endif  // AGENT_REPORT_HTML_PAGE_H_
