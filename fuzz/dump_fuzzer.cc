// libFuzzer target: decodes arbitrary bytes as a whole dump, in-process, as text or as JSON,
// reports or a summary, and checks the output against the model, which decodes each line
// alone with the one-line decoder, and that every line of the JSON output parses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "dump.h"
#include "dump_model.h"
#include "utf16_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the format (its top bit), reports or a summary (the next), and how the
  // rest arrives: in reads of 1 to 64 bytes.
  const ReportFormat format = (data[0] & 0x80) != 0 ? ReportFormat::kJson : ReportFormat::kText;
  const bool summary = (data[0] & 0x40) != 0 ? true : false;
  const std::size_t piece_size = std::size_t{data[0] & 0x3Fu} + 1;
  const std::string dump(reinterpret_cast<const char*>(data + 1), size - 1);

  StringDumpRun dump_run(format, summary);
  DumpRun& run = dump_run.run;
  DumpInput input("-");
  for (std::size_t at = 0; at < dump.size(); at += piece_size) {
    decode_dump_piece(run, input, std::string_view(dump).substr(at, piece_size));
  }
  finish_dump_input(run, input);
  const ExitStatus status = finish_dump(run);

  // The model reads text: a dump behind a byte-order mark is first what the tool reads it as.
  std::string text;
  {
    Utf16Text convert;
    std::array<char, 64> room;
    std::string_view rest(dump);
    while (!rest.empty()) text += convert.next(rest, room);
    text += convert.finish(room);
  }
  const DumpModelResult expected = dump_model({{"-", text}}, format);
  const std::string expected_output = summary ? summary_model({{"-", text}}, format) : expected.output;
  // The model counts; the worst of each entry is the summary tests' to check.
  const std::string written = summary ? counts_only(dump_run.written()) : dump_run.written();
  if (written != expected_output || status != expected.status) std::abort();
  if (format == ReportFormat::kJson) {
    std::string_view rest = dump_run.written();
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      if (end == std::string_view::npos || !nlohmann::json::accept(rest.substr(0, end))) std::abort();
      rest.remove_prefix(end + 1);
    }
  }
  return 0;
}
