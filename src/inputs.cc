#include "inputs.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "byte_source.h"
#include "fork_safety.h"
#include "output.h"
#include "packing.h"
#include "reading_process.h"
#include "tree_walk.h"
#include "workers.h"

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
    if (utf8_names != nullptr && owns_utf8_names) freelocale(utf8_names);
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
  bool owns_utf8_names = true;  // a worker's run borrows the run's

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
    const LockingLibraryCall call;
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

// A worker's output, and its diagnostics: the job's streams, changed for each job.
class JobSinks final : public OutputSink {
 public:
  bool write(std::string_view text) override { return to->write(text); }
  OutputSink* to = nullptr;
};

// What a worker decodes with: a run of its own, and a zone of its own, since a zone keeps
// what it has worked out.
class WorkerRun final : public JobRunner {
 public:
  WorkerRun(const DumpOptions& options, const ClearTimeZone& zone, locale_t utf8_names)
      : zone_(zone.tz(), zone.tzdir()), files_(options, zone_, output_) {
    files_.run.diagnostics = &diagnostics_;
    files_.utf8_names = utf8_names;
    files_.utf8_names_tried = true;
    files_.owns_utf8_names = false;
  }

  JobResult run(const InputJob& job, OutputSink& output, OutputSink& diagnostics) override {
    output_.to = &output;
    diagnostics_.to = &diagnostics;
    DumpRun& run = files_.run;
    switch (job.kind) {
      case InputJob::Kind::kOperand:
        decode_path(files_, job.name.data());  // an argument: it ends in a NUL
        break;
      case InputJob::Kind::kWalkedFile:
        decode_opened(files_, job.name, job.fd, false);
        close(job.fd);
        break;
      case InputJob::Kind::kUnreadable:
        fail_unread_input(run, InputName{job.name, {}, false}, std::strerror(job.error));
        break;
    }
    run.output.flush();
    const JobResult result{run.totals, run.inputs_finished, run.found_record, run.input_failed};
    run.totals = {};
    run.inputs_finished = 0;
    run.found_record = false;
    run.input_failed = false;
    return result;
  }

 private:
  ClearTimeZone zone_;
  JobSinks output_;
  JobSinks diagnostics_;
  FileRun files_;
};
// Hands on the files under a directory, walked here so that each is a job of its own.
class SubmittedFiles final : public TreeVisitor {
 public:
  explicit SubmittedFiles(WorkerPool& pool) : pool_(pool) {}
  bool file(std::string_view path, int fd) override {
    // The walk closes its descriptor once this returns; the job keeps a copy.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
      failed(path, errno);
      return submitted_;
    }
    submitted_ = pool_.submit({InputJob::Kind::kWalkedFile, path, copy, 0}, false);
    return submitted_;
  }
  void failed(std::string_view path, int error) override {
    submitted_ = submitted_ && pool_.submit({InputJob::Kind::kUnreadable, path, -1, error}, false);
  }
  [[nodiscard]] bool submitted() const { return submitted_; }

 private:
  WorkerPool& pool_;
  bool submitted_ = true;
};

// Hands on the operand `name`: with -r a directory's files one by one, anything else as it
// is, for its worker to open as one job would. False once the output failed.
bool submit_operand(WorkerPool& pool, const char* name, bool recursive) {
  struct stat status {};
  if (recursive && std::strcmp(name, "-") != 0 && stat(name, &status) == 0 && S_ISDIR(status.st_mode)) {
    const int fd = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      SubmittedFiles files(pool);
      walk_tree(fd, name, files);  // which closes the directory
      return files.submitted();
    }
  }
  return pool.submit({InputJob::Kind::kOperand, name, -1, 0}, true);
}

// The pool and the workers' runs, in one mapping: after a failure the workers may run on until
// the process ends, so it is given back only once they are done.
struct ParallelMemory {
  explicit ParallelMemory(std::size_t workers) : worker_count(workers) {}
  std::size_t worker_count;
  static std::size_t aligned(std::size_t at, std::size_t alignment) {
    return (at + alignment - 1) / alignment * alignment;
  }
  [[nodiscard]] std::size_t runs_at() const { return aligned(sizeof(WorkerPool), alignof(WorkerRun)); }
  [[nodiscard]] std::size_t runners_at() const {
    return aligned(runs_at() + worker_count * sizeof(WorkerRun), alignof(JobRunner*));
  }
  [[nodiscard]] std::size_t size() const { return runners_at() + worker_count * sizeof(JobRunner*); }
};

// The run on `options.jobs` workers; nothing if they could not be started, before any output.
std::optional<ExitStatus> decode_in_parallel(std::span<char* const> names, const DumpOptions& options,
                                             const ClearTimeZone& zone, int out_fd) {
  const ParallelMemory layout(options.jobs);
  void* mapped = mmap(nullptr, layout.size(), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return std::nullopt;
  auto* bytes = static_cast<char*>(mapped);
  auto* runs = reinterpret_cast<WorkerRun*>(bytes + layout.runs_at());
  auto* runners = reinterpret_cast<JobRunner**>(bytes + layout.runners_at());
  // This thread's own run writes the output and decides the status; it loads the locale of
  // member names once, for every worker.
  DescriptorSink output(out_fd);
  DescriptorSink errors(STDERR_FILENO);
  FileRun files(options, zone, output);
  files.utf8_names_tried = true;
  files.utf8_names = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  for (std::size_t i = 0; i < layout.worker_count; ++i) {
    runners[i] = new (&runs[i]) WorkerRun(options, zone, files.utf8_names);
  }
  const auto give_back = [&] {
    for (std::size_t i = 0; i < layout.worker_count; ++i) runs[i].~WorkerRun();
    munmap(mapped, layout.size());
  };

  auto& pool = *new (bytes) WorkerPool({runners, layout.worker_count}, files.run.output, errors);
  if (!pool.start()) {
    give_back();
    return std::nullopt;
  }
  start_dump(files.run);
  bool written = true;
  for (const char* name : names) {
    written = submit_operand(pool, name, options.recursive);
    if (!written) break;
  }
  JobResult total;
  if (!written || !pool.finish(total)) {
    files.owns_utf8_names = false;  // workers may still use it
    print_error("write error", files.run.output.error());
    return kExitWriteError;
  }
  give_back();
  DumpRun& run = files.run;
  add_counts(run.totals, total.totals);
  run.inputs_finished += total.inputs_finished;
  run.found_record = run.found_record || total.found_record;
  run.input_failed = run.input_failed || total.input_failed;
  const ExitStatus status = finish_dump(run);
  if (!run.output.flush()) {
    print_error("write error", run.output.error());
    return kExitWriteError;
  }
  return status;
}

}  // namespace

ExitStatus decode_dump_files(std::span<char* const> names, const DumpOptions& options,
                             const ClearTimeZone& zone, int out_fd) {
  static char standard_input_name[] = "-";
  static char* const kStandardInputOnly[] = {standard_input_name};
  if (names.empty()) names = kStandardInputOnly;
  // A page counts its records across inputs: it is made by one job.
  if (options.jobs > 1 && options.format != ReportFormat::kHtml && (options.recursive || names.size() > 1)) {
    if (const std::optional<ExitStatus> status = decode_in_parallel(names, options, zone, out_fd))
      return *status;
  }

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
