/*
 * Renders counts as summary rows, either a line of text or one JSON object per line. An input's
 * row, the total row and a failure's row each pick their format first and then share the same
 * helpers, so the wording and keys of the counts agree between inputs and total. Everything is
 * appended to the caller's buffer in reading order, and the helpers rely on what was written
 * before them for correct separators.
 */
#include "summary.h"

#include "json.h"
#include "quote.h"

namespace {

// The cast to a signed value keeps the number only up to 2^63 - 1.
void append_count(OutputBuffer& out, std::uint64_t value) {
  out.append_decimal(static_cast<std::int64_t>(value));
}

// Writes no newline, so the caller can still add an error. With one record type named X, 12 lines
// and a filter, the text is "12 lines, 3 X (1 kept), 0 too short, 0 too long".
void append_text_counts(OutputBuffer& out, const DumpCounts& counts, bool filtered) {
  append_count(out, counts.lines);
  out.append(counts.lines == 1 ? " line" : " lines");
  for (std::size_t i = 0; i < kRecords.size(); ++i) {
    out.append(", ");
    append_count(out, counts.reports[i]);
    out.append(" ");
    out.append(kRecords[i].name);
    if (filtered) {
      out.append(" (");
      append_count(out, counts.kept[i]);
      out.append(" kept)");
    }
  }
  out.append(", ");
  append_count(out, counts.too_short);
  out.append(" too short, ");
  append_count(out, counts.too_long);
  out.append(" too long");
}

void append_json_counts(OutputBuffer& out, const DumpCounts& counts, bool filtered) {
  out.append("\"lines\":");
  append_count(out, counts.lines);
  append_json_record_counts(out, "records", counts.reports);
  if (filtered) append_json_record_counts(out, "kept", counts.kept);
  out.append(",\"too_short\":");
  append_count(out, counts.too_short);
  out.append(",\"too_long\":");
  append_count(out, counts.too_long);
}

// The name, shortened past kLongestSummaryName bytes, as a text summary row starts.
void append_row_name(OutputBuffer& out, Charset charset, const InputName& name) {
  append_shown_name_end(out, name, charset, kLongestSummaryName);
}

// The cut mark appears only when the shown part ends before the error does, so an error that fits
// stays unmarked.
void append_row_error(OutputBuffer& out, Charset charset, std::string_view error) {
  const std::size_t end = end_of_start(error, kLongestSummaryError);
  append_shown_name(out, std::string_view(error.data(), end), charset);
  if (end < error.size()) out.append(kCutMark);
}

}  // namespace

// Begins with a comma, so a member must already stand in the open object. The key goes out
// unescaped and must need no JSON escaping.
void append_json_record_counts(OutputBuffer& out, std::string_view key,
                               const std::array<std::uint64_t, kRecords.size()>& counts) {
  out.append(",\"");
  out.append(key);
  out.append("\":{");
  for (std::size_t i = 0; i < kRecords.size(); ++i) {
    out.append(i == 0 ? "\"" : ",\"");
    out.append(kRecords[i].name);
    out.append("\":");
    append_count(out, counts[i]);
  }
  out.append("}");
}

void append_input_summary(OutputBuffer& out, SummaryFormat format, Charset charset, const InputName& name,
                          std::string_view json_file, const DumpCounts& counts, std::string_view error,
                          EntryWorstTable* entries, bool filtered) {
  if (format == SummaryFormat::kText) {
    append_row_name(out, charset, name);
    out.append(": ");
    append_text_counts(out, counts, filtered);
    if (!error.empty()) {
      out.append("; error: ");
      append_row_error(out, charset, error);
    }
    out.append("\n");
    // In text the entries follow the finished row; in JSON they must come before the closing brace
    // to belong to this input's object.
    if (entries != nullptr) append_entry_worst(out, format, *entries);
    return;
  }
  out.append("{");
  append_json_input_name(out, name, json_file);
  append_json_input_device(out, name);
  out.append(",");
  append_json_counts(out, counts, filtered);
  if (entries != nullptr) append_entry_worst(out, format, *entries);
  if (!error.empty()) {
    out.append(",\"error\":");
    append_json_string(out, error);
  }
  out.append("}\n");
}

void append_total_summary(OutputBuffer& out, SummaryFormat format, const DumpCounts& totals, bool filtered) {
  if (format == SummaryFormat::kText) {
    out.append("total: ");
    append_text_counts(out, totals, filtered);
    out.append("\n");
    return;
  }
  out.append("{");
  append_json_counts(out, totals, filtered);
  out.append("}\n");
}

void append_failure_summary(OutputBuffer& out, SummaryFormat format, Charset charset, const InputName& name,
                            std::string_view error) {
  if (format == SummaryFormat::kText) {
    append_row_name(out, charset, name);
    out.append(": error: ");
    append_row_error(out, charset, error);
    out.append("\n");
    return;
  }
  out.append("{");
  // A failure's object carries the name and error but no counts, so a reader cannot take it for an
  // input with zero lines.
  append_json_input_name(out, name, {});
  out.append(",\"error\":");
  append_json_string(out, error);
  out.append("}\n");
}
