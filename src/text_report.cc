/*
 * Writes one line's outcome as readable text and returns its exit status. append_text_line_report
 * is the centre: an outcome that has a message ends there, and otherwise the record is decoded and
 * its kind picks the writer. Either way the locator goes first.
 */
#include "text_report.h"

#include "decoded_record.h"

namespace {

// Enough for any int64_t in decimal: 19 digits and a sign.
constexpr std::size_t kLongestLineNumber = 20;

// One writer per record, in the order of kRecords.
using RecordWriter = void (*)(const DecodedRecord& record, const ClearTimeZone& zone, OutputBuffer& out);
constexpr RecordWriter kWriters[] = {
    [](const DecodedRecord& record, const ClearTimeZone& zone, OutputBuffer& out) {
      append_agent_log_text(record.log, zone, out);
    },
    [](const DecodedRecord& record, const ClearTimeZone& /*zone*/, OutputBuffer& out) {
      append_agent_margin_text(record.margin, out);
    },
};
// A record's kind indexes kWriters unchecked, so a record added without its writer must not
// compile.
static_assert(std::size(kWriters) == kRecords.size());

ExitStatus append_message(OutputBuffer& out, const LineMessage& message, const LineLocator* locator) {
  if (locator != nullptr) append_text_locator(out, *locator);
  out.append(message.text);
  out.append('\n');
  return message.status;
}

}  // namespace

void append_text_locator(OutputBuffer& out, const LineLocator& locator) {
  // The name as kept, written in place with the rest; one not kept, or longer, on its own first.
  std::string_view name = locator.shown_name;
  if (name.empty() || name.size() > kLongestNameInPlace) {
    append_shown_input_name(out, locator.name, locator.charset);
    name = {};
  }
  // The 3 covers the colon before the number and the colon and line feed after it.
  TextCursor text{out.reserve(kLongestNameInPlace + kLongestLineNumber + 3)};
  if (!name.empty()) text.put(name);
  text.put(':');
  text.put_decimal(static_cast<std::int64_t>(locator.line_number));
  text.put(":\n");
  out.commit(text.at);
}

ExitStatus append_text_line_report(OutputBuffer& out, const ClearTimeZone& zone, const LineRecord& found,
                                   const LineLocator* locator) {
  if (const std::optional<LineMessage> message = line_message(found.extracted.outcome)) {
    return append_message(out, *message, locator);
  }
  // The reference below may point into this room, so it has to live until the writer returns.
  DecodedRecord room;
  const DecodedRecord& record = record_fields(found, room);
  if (locator != nullptr) append_text_locator(out, *locator);
  kWriters[static_cast<std::size_t>(record.kind)](record, zone, out);
  return kExitSuccess;
}

ExitStatus decode_text_line(std::string_view line, OutputBuffer& out, const ClearTimeZone& zone) {
  RecordFinder finder;
  return append_text_line_report(out, zone, find_record(finder, line));
}

ExitStatus append_text_missing_argument(OutputBuffer& out) {
  return append_message(out, kMissingArgument, nullptr);
}
