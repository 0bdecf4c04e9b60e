/*
 * Writes an input's name for text output and as JSON members; callers supply the object's braces.
 */
#include "line_report.h"

#include "json.h"
#include "quote.h"

void append_shown_input_name(OutputBuffer& out, const InputName& name, Charset charset) {
  append_input_name(out, name, [charset](OutputBuffer& to, std::string_view part) {
    append_shown_name(to, part, charset);
  });
}

void append_shown_name_end(OutputBuffer& out, const InputName& name, Charset charset, std::size_t most) {
  const NameEnd end = name_end(name, most);
  if (end.cut) out.append(kCutMark);
  append_shown_input_name(out, end.kept, charset);
}

void append_json_input_name(OutputBuffer& out, const InputName& name, std::string_view json_file) {
  out.append("\"file\":");
  // Even an empty name is kept as two quotes, so empty here means nothing was kept.
  if (json_file.empty()) {
    append_json_exact_string(out, "file", name.file);
  } else {
    // Already quoted and escaped, so it is copied raw.
    out.append(json_file);
  }
  if (!name.in_bundle) return;
  out.append(",\"member\":");
  append_json_exact_string(out, "member", name.member);
}

void append_json_input_device(OutputBuffer& out, const InputName& name) {
  out.append(",\"device\":\"");
  // Both parts share one pair of quotes: file a.tar with member b/c gives "a.tar:b/c".
  append_json_string_inside(out, name.file);
  if (name.in_bundle) {
    out.append(":");
    append_json_string_inside(out, name.member);
  }
  out.append("\"");
}
