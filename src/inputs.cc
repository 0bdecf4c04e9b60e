#include "inputs.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "byte_source.h"
#include "output.h"
#include "packing.h"
#include "reading_process.h"
#include "tree_walk.h"

namespace {

// The run's output: a file descriptor.
class DescriptorSink final : public OutputSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  bool write(std::string_view text) override { return write_all(fd_, text); }

 private:
  int fd_;
};

// A run over files: the run itself, and what reading its inputs needs.
struct FileRun {
  FileRun(const DumpOptions& options, const ClearTimeZone& zone, OutputSink& output)
      : run(options.format, options.what, zone, output), recursive(options.recursive) {
    run.colours = options.colours;
    if (options.format == ReportFormat::kHtml) run.page = &page.emplace();
  }
  ~FileRun() {
    if (utf8_names != nullptr) freelocale(utf8_names);
  }
  FileRun(const FileRun&) = delete;
  FileRun& operator=(const FileRun&) = delete;

  DumpRun run;
  std::optional<HtmlPage> page;
  bool recursive;
  std::array<char, std::size_t{1} << 16> buffer;
  // Bundles' member names are read in UTF-8: the locale is loaded once, at the first packed
  // input, not by every reading process.
  locale_t utf8_names = nullptr;
  bool utf8_names_tried = false;

  [[nodiscard]] bool output_failed() const { return run.output.error() != 0; }

  // Output already decoded goes out before a read that may wait (a pipe, a terminal, a socket),
  // so that a live stream shows its reports as they come; files keep large writes. False once
  // the output failed.
  bool flush_before_waiting(bool may_wait) {
    if (may_wait && !run.output.empty()) run.output.flush();
    return !output_failed();
  }
};

// A compressed input or a bundle: its events from the reading process, decoded as they come.
// `may_wait`: the input is a pipe, a terminal or a socket.
void decode_packed(FileRun& files, std::string_view name, ByteSource& raw, Packing packing, bool may_wait) {
  if (!files.utf8_names_tried) {
    files.utf8_names_tried = true;
    files.utf8_names = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  }
  ReadingProcess reader;
  if (const int error = reader.start(raw, packing, files.utf8_names); error != 0) {
    fail_unread_input(files.run, InputName{name, {}, false}, std::strerror(error));
    return;
  }
  PackedInputDecoder decoder(files.run, name);
  do {
    if (!files.flush_before_waiting(may_wait && !reader.ready())) return;
  } while (reader.pass_event(decoder));
}

// Decodes the opened input `fd`: plain text here, anything packed by a reading process.
void decode_opened(FileRun& files, std::string_view name, int fd, bool may_wait) {
  FileSource file(fd, may_wait);
  if (!files.flush_before_waiting(may_wait)) return;
  // The first bytes tell how the input is packed.
  std::array<char, kHeadSize> room;
  const Head head = read_head(file, room);
  const std::string_view head_bytes(room.data(), head.size);
  const Packing packing = packing_of(head_bytes);
  if (packing.compression != Compression::kNone || packing.bundle != Bundle::kNone) {
    HeadThenRest raw(head_bytes, file);
    decode_packed(files, name, raw, packing, may_wait);
    return;
  }

  DumpRun& run = files.run;
  DumpInput input(name);
  decode_dump_piece(run, input, head_bytes);
  std::string_view error = head.error;
  while (error.empty() && !files.output_failed()) {
    if (!files.flush_before_waiting(file.may_wait())) return;
    const Pulled got = file.pull(files.buffer);
    if (got.size == 0) {
      error = got.error;
      break;
    }
    decode_dump_piece(run, input, {files.buffer.data(), got.size});
  }
  if (files.output_failed()) return;
  if (error.empty()) {
    finish_dump_input(run, input);
  } else {
    fail_dump_input(run, input, error);
  }
}

// The files met under a directory operand.
class WalkedFiles final : public TreeVisitor {
 public:
  explicit WalkedFiles(FileRun& files) : files_(files) {}
  bool file(std::string_view path, int fd) override {
    decode_opened(files_, path, fd, false);
    return !files_.output_failed();
  }
  void failed(std::string_view path, int error) override {
    if (!files_.output_failed())
      fail_unread_input(files_.run, InputName{path, {}, false}, std::strerror(error));
  }

 private:
  FileRun& files_;
};

// Decodes the input `name`: a file, standard input, or with -r the files under a directory.
void decode_path(FileRun& files, const char* name) {
  const bool standard_input = std::strcmp(name, "-") == 0;
  // Opening a FIFO waits for its writer: what was decoded before goes out first.
  if (!standard_input && !files.flush_before_waiting(true)) return;
  const int fd = standard_input ? STDIN_FILENO : open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fail_unread_input(files.run, InputName{name, {}, false}, std::strerror(errno));
    return;
  }
  struct stat status {};
  const bool known = fstat(fd, &status) == 0;
  if (known && S_ISDIR(status.st_mode) && standard_input) {
    // Adding -r would not help: a walk needs the directory's name.
    fail_unread_input(files.run, InputName{name, {}, false},
                      "standard input is a directory; give its name, with -r, to read the files under it");
    return;
  }
  if (known && S_ISDIR(status.st_mode)) {
    if (files.recursive) {
      WalkedFiles walked(files);
      walk_tree(fd, name, walked);  // which closes the directory
    } else {
      close(fd);
      fail_unread_input(files.run, InputName{name, {}, false},
                        "Is a directory; add -r to read the files under it");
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

  DescriptorSink output(out_fd);
  FileRun files(options, zone, output);
  const auto write_failed = [&files] {
    print_error("write error", files.run.output.error());
    return kExitWriteError;
  };
  start_dump(files.run);
  for (const char* name : names) {
    decode_path(files, name);
    if (files.output_failed()) return write_failed();
  }
  const ExitStatus status = finish_dump(files.run);
  if (!files.run.output.flush()) return write_failed();
  return status;
}
