#include "dump.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "json.h"
#include "output.h"

namespace {

// Output is written in pieces of about this size; a line's report adds at most a ReportText.
constexpr std::size_t kFlushAt = std::size_t{1} << 16;
constexpr std::size_t kReadSize = std::size_t{1} << 16;

// Appends to the run's output; a failure to keep it (memory) stops the run like a write error.
void append_output(DumpRun& run, std::string_view text) {
  if (run.write_errno == 0 && !run.output.append(text)) run.write_errno = ENOMEM;
}

// The input's name as a JSON string, escaped once for all its lines; false if memory ran out.
bool json_name(DumpInput& input) {
  if (!input.json_name.empty()) return true;
  struct {
    GrowingText& text;
    bool fitted = true;
    void append(std::string_view more) { fitted = text.append(more) && fitted; }
  } sink{input.json_name};
  append_json_string(sink, input.name);
  return sink.fitted;
}

void count_line(DumpCounts& counts, const LineRecord& found) {
  switch (found.extracted.outcome) {
    case Extraction::kFound:
      ++counts.reports[static_cast<std::size_t>(found.record->kind)];
      break;
    case Extraction::kTooShort:
      ++counts.too_short;
      break;
    case Extraction::kTooLong:
      ++counts.too_long;
      break;
    case Extraction::kAbsent:
    case Extraction::kNoEquals:
      break;
  }
}

// The finder holds a whole line of the input.
void decode_dump_line(DumpRun& run, DumpInput& input) {
  if (run.write_errno != 0) return;
  const LineRecord found = run.finder.finish();
  // A line that only mentions a record, with no "=" after its name, is chatter, not a record.
  if (found.extracted.outcome == Extraction::kAbsent || found.extracted.outcome == Extraction::kNoEquals)
    return;
  run.found_record = true;
  count_line(input.counts, found);
  if (run.what == DumpOutput::kSummary) return;

  if (run.format == ReportFormat::kJson && !json_name(input)) {
    run.write_errno = ENOMEM;
    return;
  }
  const LineLocator locator{input.name, input.json_name.view(), input.lines.line_number()};
  run.report.size = 0;
  append_line_report(run.report, run.format, found, &locator);
  append_output(run, run.report.view());
  if (run.out_fd >= 0 && run.output.size >= kFlushAt) flush_dump_output(run);
}

void add_counts(DumpCounts& total, const DumpCounts& counts) {
  total.lines += counts.lines;
  for (std::size_t i = 0; i < counts.reports.size(); ++i) total.reports[i] += counts.reports[i];
  total.too_short += counts.too_short;
  total.too_long += counts.too_long;
}

std::string_view decimal(std::array<char, 24>& digits, std::uint64_t value) {
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  return {digits.data(), static_cast<std::size_t>(end - digits.data())};
}

// "NAME: L lines, A Agent Log, M Agent Margin, S too short, T too long", or as JSON
// {"file":NAME,"lines":L,"records":{"Agent Log":A,"Agent Margin":M},"too_short":S,"too_long":T};
// the totals have no name: "total: ..." and no "file".
void append_summary(DumpRun& run, const DumpCounts& counts, DumpInput* input) {
  std::array<char, 24> digits;
  if (run.format == ReportFormat::kText) {
    append_output(run, input != nullptr ? input->name : "total");
    append_output(run, ": ");
    append_output(run, decimal(digits, counts.lines));
    append_output(run, " lines");
    for (std::size_t i = 0; i < kRecords.size(); ++i) {
      append_output(run, ", ");
      append_output(run, decimal(digits, counts.reports[i]));
      append_output(run, " ");
      append_output(run, kRecords[i].name);
    }
    append_output(run, ", ");
    append_output(run, decimal(digits, counts.too_short));
    append_output(run, " too short, ");
    append_output(run, decimal(digits, counts.too_long));
    append_output(run, " too long\n");
    return;
  }
  append_output(run, "{");
  if (input != nullptr) {
    if (!json_name(*input)) run.write_errno = ENOMEM;
    append_output(run, "\"file\":");
    append_output(run, input->json_name.view());
    append_output(run, ",");
  }
  append_output(run, "\"lines\":");
  append_output(run, decimal(digits, counts.lines));
  append_output(run, ",\"records\":{");
  for (std::size_t i = 0; i < kRecords.size(); ++i) {
    append_output(run, i == 0 ? "\"" : ",\"");
    append_output(run, kRecords[i].name);
    append_output(run, "\":");
    append_output(run, decimal(digits, counts.reports[i]));
  }
  append_output(run, "},\"too_short\":");
  append_output(run, decimal(digits, counts.too_short));
  append_output(run, ",\"too_long\":");
  append_output(run, decimal(digits, counts.too_long));
  append_output(run, "}\n");
}

// Whether a read of `fd` would return at once: data, the end, or an error is waiting.
bool input_ready(int fd) {
  pollfd waiting{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&waiting, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;  // an error here is left for the read to report
}

}  // namespace

bool flush_dump_output(DumpRun& run) {
  if (run.out_fd < 0) return run.write_errno == 0;
  if (run.write_errno == 0 && !write_all(run.out_fd, run.output.view())) run.write_errno = errno;
  run.output.clear();
  return run.write_errno == 0;
}

void decode_dump_piece(DumpRun& run, DumpInput& input, std::string_view piece) {
  input.lines.add(piece, run.finder, [&run, &input] { decode_dump_line(run, input); });
}

void finish_dump_input(DumpRun& run, DumpInput& input) {
  input.lines.finish(run.finder, [&run, &input] { decode_dump_line(run, input); });
  input.counts.lines = input.lines.line_number();
  ++run.inputs_finished;
  add_counts(run.totals, input.counts);
  if (run.what == DumpOutput::kSummary) append_summary(run, input.counts, &input);
}

void fail_dump_input(DumpRun& run, DumpInput& input, int error) {
  run.finder.clear();
  run.input_failed = true;
  ++run.inputs_finished;
  if (run.what != DumpOutput::kSummary || run.format != ReportFormat::kJson) return;
  if (!json_name(input)) run.write_errno = ENOMEM;
  append_output(run, "{\"file\":");
  append_output(run, input.json_name.view());
  append_output(run, ",\"error\":");
  struct {
    DumpRun& run;
    void append(std::string_view more) { append_output(run, more); }
  } sink{run};
  append_json_string(sink, std::strerror(error));
  append_output(run, "}\n");
}

ExitStatus finish_dump(DumpRun& run) {
  if (run.what == DumpOutput::kSummary) {
    if (run.inputs_finished > 1) append_summary(run, run.totals, nullptr);
  } else if (!run.found_record && run.format == ReportFormat::kText) {
    append_output(run, "Nothing found to process\n");
  }
  if (run.input_failed) return kExitInputError;
  if (run.totals.too_short != 0) return kExitTooShort;
  if (run.totals.too_long != 0) return kExitTooLong;
  return kExitSuccess;
}

ExitStatus decode_dump_files(std::span<char* const> names, ReportFormat format, DumpOutput what, int out_fd) {
  static char standard_input_name[] = "-";
  static char* const kStandardInputOnly[] = {standard_input_name};
  if (names.empty()) names = kStandardInputOnly;

  DumpRun run;
  run.format = format;
  run.what = what;
  run.out_fd = out_fd;
  std::array<char, kReadSize> buffer;
  const auto write_failed = [&run] {
    print_error("write error", run.write_errno);
    return kExitWriteError;
  };

  for (const char* name : names) {
    const bool standard_input = std::strcmp(name, "-") == 0;
    const int fd = standard_input ? STDIN_FILENO : open(name, O_RDONLY | O_CLOEXEC);
    DumpInput input;
    input.name = name;
    int read_error = fd < 0 ? errno : 0;
    // Output already decoded goes out before a read that may wait (a pipe, a terminal, a
    // socket), so that a live stream shows its reports as they come; files keep large writes.
    struct stat status {};
    const bool may_wait = fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode));
    while (read_error == 0) {
      if (may_wait && !run.output.empty() && !input_ready(fd) && !flush_dump_output(run))
        return write_failed();
      const ssize_t got = read(fd, buffer.data(), buffer.size());
      if (got < 0) {
        if (errno != EINTR) read_error = errno;
        continue;
      }
      if (got == 0) {
        finish_dump_input(run, input);
        break;
      }
      decode_dump_piece(run, input, {buffer.data(), static_cast<std::size_t>(got)});
      if (run.write_errno != 0) return write_failed();
    }
    if (fd >= 0 && !standard_input) close(fd);
    if (read_error != 0) {
      fail_dump_input(run, input, read_error);
      // What came before goes out first, so that the message stands where the input failed.
      if (!flush_dump_output(run)) return write_failed();
      print_name_error(name, read_error);
    }
  }
  const ExitStatus status = finish_dump(run);
  if (!flush_dump_output(run)) return write_failed();
  return status;
}
