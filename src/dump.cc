#include "dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "json.h"
#include "output.h"

namespace {

// Output is written in pieces of about this size; a line's report adds at most a ReportText.
constexpr std::size_t kFlushAt = std::size_t{1} << 16;
constexpr std::size_t kReadSize = std::size_t{1} << 16;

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

// `text` is a whole line without its line feed (`ended` says whether it had one).
void decode_dump_line(DumpRun& run, DumpInput& input, std::string_view text, bool ended) {
  ++input.line_number;
  if (run.write_errno != 0) return;
  // Files saved on other systems end their lines with a carriage return before the line feed.
  if (ended && !text.empty() && text.back() == '\r') text.remove_suffix(1);
  // A zero byte ends the line, as it would end a command-line argument.
  if (const void* zero = std::memchr(text.data(), '\0', text.size())) {
    text =
        std::string_view(text.data(), static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()));
  }

  run.report.size = 0;
  const std::optional<ExitStatus> status = decode_record(text, run.report, run.format);
  if (!status) return;
  run.found_record = true;
  run.too_long = run.too_long || *status == kExitTooLong;
  run.too_short = run.too_short || *status == kExitTooShort;

  std::array<char, 24> digits;
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), input.line_number).ptr;
  const std::string_view number(digits.data(), static_cast<std::size_t>(end - digits.data()));
  bool appended = false;
  if (run.format == ReportFormat::kJson) {
    // The line's own object with the locator put first: {"file":NAME,"line":N, then the rest.
    appended = json_name(input) && run.output.append("{\"file\":") &&
               run.output.append(input.json_name.view()) && run.output.append(",\"line\":") &&
               run.output.append(number) && run.output.append(",") &&
               run.output.append({run.report.chars + 1, run.report.size - 1});
  } else {
    appended = run.output.append(input.name) && run.output.append(":") && run.output.append(number) &&
               run.output.append(":\n") && run.output.append(run.report.view());
  }
  if (!appended) {
    run.write_errno = ENOMEM;
  } else if (run.out_fd >= 0 && run.output.size >= kFlushAt) {
    flush_dump_output(run);
  }
}

}  // namespace

bool flush_dump_output(DumpRun& run) {
  if (run.out_fd < 0) return true;
  if (run.write_errno == 0 && !write_all(run.out_fd, run.output.view())) run.write_errno = errno;
  run.output.clear();
  return run.write_errno == 0;
}

void decode_dump_piece(DumpRun& run, DumpInput& input, std::string_view piece) {
  if (input.out_of_memory) return;
  while (const void* found = std::memchr(piece.data(), '\n', piece.size())) {
    const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - piece.data());
    const std::string_view line(piece.data(), length);
    if (input.unfinished.empty()) {
      decode_dump_line(run, input, line, true);
    } else {
      if (!input.unfinished.append(line)) {
        input.out_of_memory = true;
        return;
      }
      decode_dump_line(run, input, input.unfinished.view(), true);
      input.unfinished.clear();
    }
    piece.remove_prefix(length + 1);
  }
  if (!input.unfinished.append(piece)) input.out_of_memory = true;
}

void finish_dump_input(DumpRun& run, DumpInput& input) {
  if (!input.unfinished.empty() && !input.out_of_memory) {
    decode_dump_line(run, input, input.unfinished.view(), false);
  }
  input.unfinished.release();  // one long line need not hold its memory for the next input
}

ExitStatus finish_dump(DumpRun& run) {
  if (!run.found_record && run.format == ReportFormat::kText &&
      !run.output.append("Nothing found to process\n")) {
    run.write_errno = ENOMEM;
  }
  if (run.input_failed) return kExitInputError;
  if (run.too_short) return kExitTooShort;
  if (run.too_long) return kExitTooLong;
  return kExitSuccess;
}

ExitStatus decode_dump_files(std::span<char* const> names, ReportFormat format, int out_fd) {
  static char standard_input_name[] = "-";
  static char* const kStandardInputOnly[] = {standard_input_name};
  if (names.empty()) names = kStandardInputOnly;

  DumpRun run;
  run.format = format;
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
    while (read_error == 0) {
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
      if (input.out_of_memory) read_error = ENOMEM;
    }
    if (fd >= 0 && !standard_input) close(fd);
    if (read_error != 0) {
      // What came before goes out first, so that the message stands where the input failed.
      if (!flush_dump_output(run)) return write_failed();
      print_error(name, read_error);
      run.input_failed = true;
    }
  }
  const ExitStatus status = finish_dump(run);
  if (!flush_dump_output(run)) return write_failed();
  return status;
}
