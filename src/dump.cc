#include "dump.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "json.h"
#include "output.h"

namespace {

constexpr std::size_t kReadSize = std::size_t{1} << 16;

// The input's name as a JSON string, escaped once for all its lines; empty for a name too long
// to keep, which is then escaped where it is written.
std::string_view kept_json_name(DumpInput& input) {
  if (!input.json_name_kept && input.json_name.empty()) {
    append_json_string(input.json_name, input.name);
    input.json_name_kept = input.json_name.error() == 0;
  }
  return input.json_name_kept ? input.json_name.view() : std::string_view();
}

void append_json_name(OutputBuffer& out, DumpInput& input) {
  const std::string_view kept = kept_json_name(input);
  if (kept.empty()) {
    append_json_string(out, input.name);
  } else {
    out.append(kept);
  }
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
  if (run.output.error() != 0) return;
  const LineRecord found = run.finder.finish();
  // A line that only mentions a record, with no "=" after its name, is chatter, not a record.
  if (found.extracted.outcome == Extraction::kAbsent || found.extracted.outcome == Extraction::kNoEquals) {
    return;
  }
  run.found_record = true;
  count_line(input.counts, found);
  if (run.what == DumpOutput::kSummary) return;

  const std::string_view json_name =
      run.format == ReportFormat::kJson ? kept_json_name(input) : std::string_view();
  const LineLocator locator{input.name, json_name, input.lines.line_number()};
  append_line_report(run.output, run.format, run.zone, found, &locator);
  if (run.output.size() >= kDumpFlushAt) run.output.flush();
}
void add_counts(DumpCounts& total, const DumpCounts& counts) {
  total.lines += counts.lines;
  for (std::size_t i = 0; i < counts.reports.size(); ++i) total.reports[i] += counts.reports[i];
  total.too_short += counts.too_short;
  total.too_long += counts.too_long;
}

// "NAME: L lines, A Agent Log, M Agent Margin, S too short, T too long", or as JSON
// {"file":NAME,"lines":L,"records":{"Agent Log":A,"Agent Margin":M},"too_short":S,"too_long":T};
// the totals have no name: "total: ..." and no "file".
void append_summary(DumpRun& run, const DumpCounts& counts, DumpInput* input) {
  const auto decimal = [&run](std::uint64_t value) {
    run.output.append_decimal(static_cast<std::int64_t>(value));
  };
  if (run.format == ReportFormat::kText) {
    run.output.append(input != nullptr ? input->name : "total");
    run.output.append(": ");
    decimal(counts.lines);
    run.output.append(" lines");
    for (std::size_t i = 0; i < kRecords.size(); ++i) {
      run.output.append(", ");
      decimal(counts.reports[i]);
      run.output.append(" ");
      run.output.append(kRecords[i].name);
    }
    run.output.append(", ");
    decimal(counts.too_short);
    run.output.append(" too short, ");
    decimal(counts.too_long);
    run.output.append(" too long\n");
    return;
  }
  run.output.append("{");
  if (input != nullptr) {
    run.output.append("\"file\":");
    append_json_name(run.output, *input);
    run.output.append(",");
  }
  run.output.append("\"lines\":");
  decimal(counts.lines);
  run.output.append(",\"records\":{");
  for (std::size_t i = 0; i < kRecords.size(); ++i) {
    run.output.append(i == 0 ? "\"" : ",\"");
    run.output.append(kRecords[i].name);
    run.output.append("\":");
    decimal(counts.reports[i]);
  }
  run.output.append("},\"too_short\":");
  decimal(counts.too_short);
  run.output.append(",\"too_long\":");
  decimal(counts.too_long);
  run.output.append("}\n");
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

// Waits until a read of `fd` would return at once.
void wait_for_input(int fd) {
  pollfd waiting{fd, POLLIN, 0};
  while (poll(&waiting, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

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
  run.output.append("{\"file\":");
  append_json_name(run.output, input);
  run.output.append(",\"error\":");
  append_json_string(run.output, std::strerror(error));
  run.output.append("}\n");
}

ExitStatus finish_dump(DumpRun& run) {
  if (run.what == DumpOutput::kSummary) {
    if (run.inputs_finished > 1) append_summary(run, run.totals, nullptr);
  } else if (!run.found_record && run.format == ReportFormat::kText) {
    run.output.append("Nothing found to process\n");
  }
  if (run.input_failed) return kExitInputError;
  if (run.totals.too_short != 0) return kExitTooShort;
  if (run.totals.too_long != 0) return kExitTooLong;
  return kExitSuccess;
}

namespace {

bool write_to_fd(void* fd, std::string_view text) {
  return write_all(*static_cast<const int*>(fd), text);
}

}  // namespace

ExitStatus decode_dump_files(std::span<char* const> names, ReportFormat format, DumpOutput what,
                             const ClearTimeZone& zone, int out_fd) {
  static char standard_input_name[] = "-";
  static char* const kStandardInputOnly[] = {standard_input_name};
  if (names.empty()) names = kStandardInputOnly;

  DumpRun run(format, what, zone, {write_to_fd, &out_fd});
  std::array<char, kReadSize> buffer;
  const auto write_failed = [&run] {
    print_error("write error", run.output.error());
    return kExitWriteError;
  };

  for (const char* name : names) {
    const bool standard_input = std::strcmp(name, "-") == 0;
    // Opening a FIFO waits for its writer: what was decoded before goes out first.
    if (!standard_input && !run.output.empty() && !run.output.flush()) return write_failed();
    const int fd = standard_input ? STDIN_FILENO : open(name, O_RDONLY | O_CLOEXEC);
    DumpInput input(name);
    int read_error = fd < 0 ? errno : 0;
    // Output already decoded goes out before a read that may wait (a pipe, a terminal, a
    // socket), so that a live stream shows its reports as they come; files keep large writes.
    struct stat status {};
    const bool may_wait = fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode));
    while (read_error == 0) {
      if (may_wait && !run.output.empty() && !input_ready(fd) && !run.output.flush()) return write_failed();
      const ssize_t got = read(fd, buffer.data(), buffer.size());
      if (got < 0) {
        // A non-blocking input inherited from the caller: wait for it as a blocking read would.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          if (!run.output.flush()) return write_failed();
          wait_for_input(fd);
        } else if (errno != EINTR) {
          read_error = errno;
        }
        continue;
      }
      if (got == 0) {
        finish_dump_input(run, input);
        break;
      }
      decode_dump_piece(run, input, {buffer.data(), static_cast<std::size_t>(got)});
      if (run.output.error() != 0) return write_failed();
    }
    if (fd >= 0 && !standard_input) close(fd);
    if (read_error != 0) {
      fail_dump_input(run, input, read_error);
      // What came before goes out first, so that the message stands where the input failed.
      if (!run.output.flush()) return write_failed();
      print_name_error(name, read_error);
    }
  }
  const ExitStatus status = finish_dump(run);
  if (!run.output.flush()) return write_failed();
  return status;
}
