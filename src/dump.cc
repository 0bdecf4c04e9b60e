#include "dump.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "json.h"
#include "output.h"
#include "packing.h"
#include "reading_process.h"
#include "tree_walk.h"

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

// "file":NAME, and ,"member":PATH for a bundle's member.
void append_json_file(OutputBuffer& out, DumpInput& input) {
  out.append("\"file\":");
  append_json_name(out, input);
  if (!input.member.empty()) {
    out.append(",\"member\":");
    append_json_string(out, input.member);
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
  const LineLocator locator{input.name, json_name, input.lines.line_number(), input.member};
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
    if (input != nullptr && !input->member.empty()) {
      run.output.append(":");
      run.output.append(input->member);
    }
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
    append_json_file(run.output, *input);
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

void fail_dump_input(DumpRun& run, DumpInput& input, std::string_view reason) {
  run.finder.clear();
  run.input_failed = true;
  ++run.inputs_finished;
  if (run.what != DumpOutput::kSummary || run.format != ReportFormat::kJson) return;
  run.output.append("{");
  append_json_file(run.output, input);
  run.output.append(",\"error\":");
  append_json_string(run.output, reason);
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

// A run over files: the run itself, and what reading its inputs needs.
struct FileRun {
  DumpRun run;
  bool recursive;
  std::array<char, kReadSize> buffer;
};

// The output failed: nothing more is decoded.
bool output_failed(const DumpRun& run) {
  return run.output.error() != 0;
}

// An input that could not be read: named on standard error after the output before it, so that
// the message stands where the input failed.
void fail_input(DumpRun& run, DumpInput& input, std::string_view reason) {
  fail_dump_input(run, input, reason);
  if (run.tell_failures && run.output.flush()) print_input_error(input.name, input.member, reason);
}

void fail_input(DumpRun& run, std::string_view name, std::string_view reason) {
  DumpInput input(name);
  fail_input(run, input, reason);
}

}  // namespace

bool decode_packed_input(DumpRun& run, std::string_view name, ByteSource raw, bool may_wait) {
  ReadingProcess reader;
  if (const int error = reader.start(raw); error != 0) {
    fail_input(run, name, std::strerror(error));
    return !output_failed(run);
  }
  // The member begun last; its path stays here while its events come and go.
  std::array<char, ReadingProcess::kEventSize> member_chars;
  std::optional<DumpInput> input;
  while (!output_failed(run)) {
    // Output already decoded goes out before the decoder waits on a reader that may wait.
    if (may_wait && !run.output.empty() && !reader.ready() && !run.output.flush()) break;
    const ReadingProcess::Event event = reader.next();
    if (event.ended) {
      if (input) finish_dump_input(run, *input);
      break;
    }
    switch (event.kind) {
      case PackedEvent::kText:
        input.emplace(name);
        break;
      case PackedEvent::kMember:
        std::copy(event.bytes.begin(), event.bytes.end(), member_chars.begin());
        input.emplace(name, std::string_view(member_chars.data(), event.bytes.size()));
        break;
      case PackedEvent::kData:
        if (input) decode_dump_piece(run, *input, event.bytes);
        break;
      case PackedEvent::kMemberEnd:
        if (input) finish_dump_input(run, *input);
        input.reset();
        break;
      case PackedEvent::kError:
        if (!input) input.emplace(name);
        fail_input(run, *input, event.bytes);
        input.reset();
        break;
    }
  }
  return !output_failed(run);
}

namespace {

// Whether reading the head of an input may stop short of a bundle's head: the input may wait,
// is not ready, and what came so far can only be text.
bool head_complete(int fd, bool may_wait, std::string_view head) {
  if (head.size() >= kBundleHeadSize) return true;
  if (head.size() >= kCompressionHeadSize && compression_of(head) != Compression::kNone) return true;
  return may_wait && !input_ready(fd) && !may_be_packed(head);
}

// What a read of an input gave: bytes (0 at its end), or a read error, or none because the
// output failed first.
struct InputRead {
  std::size_t size = 0;
  int error = 0;
  bool output_failed = false;
};

// Reads the next bytes of `fd`. Output already decoded goes out before a read that may wait (a
// pipe, a terminal, a socket), so that a live stream shows its reports as they come; files keep
// large writes.
InputRead read_input(DumpRun& run, int fd, bool may_wait, std::span<char> into) {
  while (true) {
    if (may_wait && !run.output.empty() && !input_ready(fd) && !run.output.flush()) return {0, 0, true};
    const ssize_t got = read(fd, into.data(), into.size());
    if (got >= 0) return {static_cast<std::size_t>(got)};
    // A non-blocking input inherited from the caller: wait for it as a blocking read would.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!run.output.flush()) return {0, 0, true};
      wait_for_input(fd);
    } else if (errno != EINTR) {
      return {0, errno};
    }
  }
}

// Decodes the opened input `fd`: plain text here, anything packed by a reading process.
void decode_opened(FileRun& files, std::string_view name, int fd, bool may_wait) {
  DumpRun& run = files.run;
  std::span<char> buffer(files.buffer);
  // The first bytes tell how the input is packed.
  std::size_t head = 0;
  InputRead last;
  bool ended = false;
  while (!ended && last.error == 0 && !head_complete(fd, may_wait, {buffer.data(), head})) {
    last = read_input(run, fd, may_wait, buffer.subspan(head));
    if (last.output_failed) return;
    head += last.size;
    ended = last.error == 0 && last.size == 0;
  }
  const std::string_view head_bytes(buffer.data(), head);
  if (last.error == 0 &&
      (compression_of(head_bytes) != Compression::kNone || bundle_of(head_bytes) != Bundle::kNone)) {
    FileSource file{fd, head_bytes};
    decode_packed_input(run, name, file_source(file), may_wait);
    return;
  }

  DumpInput input(name);
  decode_dump_piece(run, input, head_bytes);
  while (last.error == 0 && !ended && !output_failed(run)) {
    last = read_input(run, fd, may_wait, buffer);
    if (last.output_failed) return;
    ended = last.error == 0 && last.size == 0;
    if (last.size != 0) decode_dump_piece(run, input, {buffer.data(), last.size});
  }
  if (output_failed(run)) return;
  if (last.error != 0) {
    fail_input(run, input, std::strerror(last.error));
  } else {
    finish_dump_input(run, input);
  }
}

// The files met under a directory operand, which the walk opens.
class WalkedFiles final : public TreeVisitor {
 public:
  explicit WalkedFiles(FileRun& files) : files_(files) {}
  bool file(std::string_view path, int fd) override {
    decode_opened(files_, path, fd, false);
    return !output_failed(files_.run);
  }
  void failed(std::string_view path, int error) override {
    if (!output_failed(files_.run)) fail_input(files_.run, path, std::strerror(error));
  }

 private:
  FileRun& files_;
};

// Decodes the input `name`: a file, standard input, or with -r the files under a directory.
void decode_path(FileRun& files, const char* name) {
  const bool standard_input = std::strcmp(name, "-") == 0;
  // Opening a FIFO waits for its writer: what was decoded before goes out first.
  if (!standard_input && !files.run.output.empty() && !files.run.output.flush()) return;
  const int fd = standard_input ? STDIN_FILENO : open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fail_input(files.run, name, std::strerror(errno));
    return;
  }
  struct stat status {};
  const bool known = fstat(fd, &status) == 0;
  if (known && S_ISDIR(status.st_mode)) {
    if (files.recursive && !standard_input) {
      WalkedFiles walked(files);
      walk_tree(fd, name, walked);  // which closes the directory
    } else {
      if (!standard_input) close(fd);
      fail_input(files.run, name, "Is a directory; add -r to read the files under it");
    }
    return;
  }
  decode_opened(files, name, fd, !known || !S_ISREG(status.st_mode));
  if (!standard_input) close(fd);
}

}  // namespace

ExitStatus decode_dump_files(std::span<char* const> names, const DumpOptions& options,
                             const ClearTimeZone& zone, int out_fd) {
  static char standard_input_name[] = "-";
  static char* const kStandardInputOnly[] = {standard_input_name};
  if (names.empty()) names = kStandardInputOnly;

  FileRun files{{options.format, options.what, zone, {write_to_fd, &out_fd}}, options.recursive, {}};
  const auto write_failed = [&files] {
    print_error("write error", files.run.output.error());
    return kExitWriteError;
  };
  for (const char* name : names) {
    decode_path(files, name);
    if (output_failed(files.run)) return write_failed();
  }
  const ExitStatus status = finish_dump(files.run);
  if (!files.run.output.flush()) return write_failed();
  return status;
}
