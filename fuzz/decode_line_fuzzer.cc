// libFuzzer target: decodes arbitrary lines in-process and checks what must always hold.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "heat_report.h"
#include "html_page.h"
#include "line_report.h"
#include "report.h"
#include "text_report.h"

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void require(bool condition) {
  if (!condition) std::abort();
}

class NoOutput final : public OutputSink {
 public:
  bool write(std::string_view /*text*/) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A command-line argument cannot hold a zero byte: the line ends at the first one.
  std::string_view line(reinterpret_cast<const char*>(data), size);
  line = line.substr(0, line.find('\0'));

  static ReportText first;
  static ReportText second;
  static const ClearTimeZone zone("UTC", nullptr);
  first.buffer.clear();
  second.buffer.clear();
  const ExitStatus status = decode_text_line(line, first.buffer, zone);
  const std::string_view out = first.view();

  switch (status) {
    case kExitSuccess:
      require(starts_with(out, "Agent Log:\n") || starts_with(out, "Agent Margin:\n") ||
              out == "Nothing found to process\n");
      break;
    case kExitTooLong:
      require(out == "Input line is too long\n");
      break;
    case kExitTooShort:
      require(out == "Input line is too short\n");
      break;
    default:
      require(false);
  }

  require(first.buffer.error() == 0);
  require(decode_text_line(line, second.buffer, zone) == status);
  require(second.view() == out);

  // The pictures: the line's status, room enough, and no escape without colour. The page is
  // one for the whole run, so that its later records are light and its trends merge.
  RecordFinder finder;
  const LineRecord found = find_record(finder, line);
  for (const TerminalColours colours :
       {TerminalColours::kNone, TerminalColours::k256, TerminalColours::kTrueColour}) {
    second.buffer.clear();
    require(append_heat_report(second.buffer, colours, zone, found) == status);
    require(second.buffer.error() == 0);
    require(colours != TerminalColours::kNone || second.view().find('\x1b') == std::string_view::npos);
  }
  // A page is always written through to its output as it grows (a section of a line full of
  // failures passes 32 KiB): here, to nowhere.
  static HtmlPage page;
  static NoOutput nowhere;
  static std::array<char, kLineReportCapacity> page_chars;
  OutputBuffer page_out(page_chars, &nowhere);
  require(append_html_line(page, page_out, zone, found) == status);
  require(page_out.flush());
  return 0;
}
