#ifndef AGENT_REPORT_TEXT_REPORT_H_
#define AGENT_REPORT_TEXT_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent_log.h"
#include "agent_margin.h"
#include "clear_time.h"
#include "line_report.h"
#include "output_buffer.h"
#include "record_finder.h"

// The text format's writers: a line's report or message, and each record's readable report.

/// Appends a line's locator as text writes it: "FILE:N:" or "FILE:MEMBER:N:", and a line feed.
void append_text_locator(OutputBuffer& out, const LineLocator& locator);

/// Appends what a line holding `found` prints as text, after its "FILE:N:" locator when there
/// is one, and returns the line's status: the report, or the message ("Nothing found to
/// process" when no record name occurs; a name without "=" after it is too short).
ExitStatus append_text_line_report(OutputBuffer& out, const ClearTimeZone& zone, const LineRecord& found,
                                   const LineLocator* locator = nullptr);

/// Decodes one input line: appends the text report or the one-line message, returns the status.
ExitStatus decode_text_line(std::string_view line, OutputBuffer& out, const ClearTimeZone& zone);

/// What a run without an input line prints as text, and its status.
ExitStatus append_text_missing_argument(OutputBuffer& out);

/// Appends an Agent Log's text report, its last clear time shown in `zone`.
void append_agent_log_text(const AgentLog& log, const ClearTimeZone& zone, OutputBuffer& out);

/// Appends an Agent Margin's text report.
void append_agent_margin_text(const AgentMargin& margin, OutputBuffer& out);

/// The longest text `put_clear_time_lines` puts.
inline constexpr std::size_t kLongestClearTimeLines =
    std::string_view("Last Clear Time: ").size() + sizeof(ClearTimeText) + 1;

/// Puts the lines that end an Agent Log's text report: "Last Clear Time: " and the time in
/// `zone` (or "Not Set"), a line feed, and an empty line.
void put_clear_time_lines(TextCursor& text, std::uint32_t last_clear, const ClearTimeZone& zone);

#endif  // AGENT_REPORT_TEXT_REPORT_H_
