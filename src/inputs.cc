#include "inputs.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "byte_source.h"
#include "output.h"
#include "packing.h"
#include "progress.h"
#include "reading_process.h"
#include "tree_walk.h"
#include "workers.h"

namespace {

// The run's output, or standard error: a file descriptor. On the terminal that shows the
// progress line, the line is erased before anything else is written.
class DescriptorSink final : public OutputSink {
 public:
  explicit DescriptorSink(int fd, ProgressLine* erase_first = nullptr) : fd_(fd), erase_first_(erase_first) {}
  bool write(std::string_view text) override {
    if (erase_first_ != nullptr) erase_progress(*erase_first_);
    return write_all(fd_, text);
  }

 private:
  int fd_;
  ProgressLine* erase_first_;
};

// A run over files: the run itself, and what reading its inputs needs.
struct FileRun {
  FileRun(const DumpOptions& options, const ClearTimeZone& zone, OutputSink& output)
      : run(options.format, options.what, zone, output),
        recursive(options.recursive),
        readers(options.readers) {
    run.colours = options.colours;
    run.charset = options.charset;
    if (options.format == ReportFormat::kHtml) run.page = &page.emplace();
  }
  FileRun(const FileRun&) = delete;
  FileRun& operator=(const FileRun&) = delete;

  DumpRun run;
  std::optional<HtmlPage> page;
  bool recursive;
  ReaderServer* readers;
  std::array<char, std::size_t{1} << 16> buffer;
  // The progress line, drawn by the run on the calling thread only (none on a worker's).
  ProgressLine* progress = nullptr;
  std::atomic<std::uint64_t> bytes_decoded{0};
  std::uint64_t files_done = 0;
  std::uint64_t operands_left = 0;

  [[nodiscard]] bool output_failed() const { return run.output.error() != 0; }

  // Draws the progress line, reading `name`, if it is due: called at every piece read.
  void show_progress(std::string_view name) {
    if (progress == nullptr) return;
    const InputName current{name, {}, false};
    update_progress(
        *progress,
        {files_done, files_done + 1 + operands_left, bytes_decoded.load(std::memory_order_relaxed)}, &current,
        monotonic_ns());
  }

  // Output already decoded goes out before a read that may wait (a pipe, a terminal, a socket),
  // so that a live stream shows its reports as they come; files keep large writes. False once
  // the output failed.
  bool flush_before_waiting(bool may_wait) {
    if (may_wait && !run.output.empty()) run.output.flush();
    return !output_failed();
  }
};

// A compressed input or a bundle, `fd` standing after its `head`: its events from a reader,
// decoded as they come. `may_wait`: the input is a pipe, a terminal or a socket.
void decode_packed(FileRun& files, std::string_view name, int fd, std::string_view head, Packing packing,
                   bool may_wait) {
  ReadingProcess reader;
  const int error = files.readers != nullptr ? reader.start(*files.readers, fd, head, packing) : ENOENT;
  if (error != 0) {
    const char* why = std::strerror(error);
    if (error == ENOENT)
      why = "cannot read compressed input or bundles: agent-report-reader is not installed";
    // The socket to it broke: it ended, and no later packed input can be read either.
    if (error == EPIPE || error == ECONNRESET) why = "agent-report-reader has ended";
    fail_unread_input(files.run, InputName{name, {}, false}, why);
    return;
  }
  PackedInputDecoder decoder(files.run, name);
  do {
    if (!files.flush_before_waiting(may_wait && !reader.ready())) return;
    files.show_progress(name);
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
    decode_packed(files, name, fd, head_bytes, packing, may_wait);
    return;
  }

  DumpRun& run = files.run;
  DumpInput input(name);
  decode_dump_piece(run, input, head_bytes);
  files.show_progress(name);  // the head may have taken long to come
  std::string_view error = head.error;
  while (error.empty() && !files.output_failed()) {
    if (!files.flush_before_waiting(file.may_wait())) return;
    const Pulled got = file.pull(files.buffer);
    if (got.size == 0) {
      error = got.error;
      break;
    }
    decode_dump_piece(run, input, {files.buffer.data(), got.size});
    files.show_progress(name);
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
    ++files_.files_done;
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
  WorkerRun(const DumpOptions& options, const ClearTimeZone& zone, std::atomic<std::uint64_t>& bytes_decoded)
      : zone_(zone.tz(), zone.tzdir()), files_(options, zone_, output_) {
    files_.run.diagnostics = &diagnostics_;
    files_.run.bytes_decoded = &bytes_decoded;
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
  const bool standard_input = std::strcmp(name, "-") == 0;
  const bool known = standard_input ? fstat(STDIN_FILENO, &status) == 0 : stat(name, &status) == 0;
  if (recursive && !standard_input && known && S_ISDIR(status.st_mode)) {
    const int fd = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      SubmittedFiles files(pool);
      walk_tree(fd, name, files);  // which closes the directory
      return files.submitted();
    }
  }
  InputJob job{InputJob::Kind::kOperand, name, -1, 0};
  if (standard_input || (known && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))) {
    job.stream = true;
    job.device = known ? status.st_dev : 0;
    job.inode = known ? status.st_ino : 0;
  }
  return pool.submit(job, true);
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
  // Then the runners' addresses, one a worker.
  using RunnerAddress = JobRunner*;
  [[nodiscard]] std::size_t runners_at() const {
    return aligned(runs_at() + worker_count * sizeof(WorkerRun), alignof(RunnerAddress));
  }
  [[nodiscard]] std::size_t size() const {
    return runners_at() +
           worker_count * sizeof(RunnerAddress);  // NOLINT(bugprone-sizeof-expression): an array of them
  }
};

// The run of `files` on `options.jobs` workers, this thread writing their output and drawing the
// progress line: whether the output was all written; nothing if the workers could not be started,
// before any output.
std::optional<bool> decode_in_parallel(FileRun& files, std::span<char* const> names,
                                       const DumpOptions& options, const ClearTimeZone& zone,
                                       OutputSink& errors) {
  const ParallelMemory layout(options.jobs);
  void* mapped = mmap(nullptr, layout.size(), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return std::nullopt;
  auto* bytes = static_cast<char*>(mapped);
  auto& pool = *new (bytes) WorkerPool(
      {reinterpret_cast<JobRunner**>(bytes + layout.runners_at()), layout.worker_count}, files.run.output,
      errors);
  auto* runs = reinterpret_cast<WorkerRun*>(bytes + layout.runs_at());
  auto* runners = reinterpret_cast<JobRunner**>(bytes + layout.runners_at());
  for (std::size_t i = 0; i < layout.worker_count; ++i) {
    runners[i] = new (&runs[i]) WorkerRun(options, zone, pool.bytes_decoded);
  }
  const auto give_back = [&] {
    for (std::size_t i = 0; i < layout.worker_count; ++i) runs[i].~WorkerRun();
    munmap(mapped, layout.size());
  };
  if (!pool.start()) {
    give_back();
    return std::nullopt;
  }
  pool.progress = files.progress;
  bool written = true;
  for (std::size_t i = 0; i < names.size() && written; ++i) {
    pool.inputs_to_come = names.size() - i - 1;
    written = submit_operand(pool, names[i], options.recursive);
  }
  JobResult total;
  if (!written || !pool.finish(total)) return false;
  give_back();
  DumpRun& run = files.run;
  add_counts(run.totals, total.totals);
  run.inputs_finished += total.inputs_finished;
  run.found_record = run.found_record || total.found_record;
  run.input_failed = run.input_failed || total.input_failed;
  return true;
}

}  // namespace

ExitStatus decode_dump_files(std::span<char* const> names, const DumpOptions& options,
                             const ClearTimeZone& zone, int out_fd) {
  static char standard_input_name[] = "-";
  static char* const kStandardInputOnly[] = {standard_input_name};
  if (names.empty()) names = kStandardInputOnly;

  ProgressLine progress = start_progress(STDERR_FILENO, options.progress, options.terminal_columns,
                                         options.charset, monotonic_ns());
  DescriptorSink output(out_fd, options.output_on_terminal ? &progress : nullptr);
  DescriptorSink errors(STDERR_FILENO, &progress);
  FileRun files(options, zone, output);
  files.run.diagnostics = &errors;
  files.run.bytes_decoded = &files.bytes_decoded;
  if (options.progress) files.progress = &progress;
  const auto write_failed = [&files, &progress] {
    erase_progress(progress);
    print_error("write error", files.run.output.error());
    return kExitWriteError;
  };
  start_dump(files.run);
  // A page counts its records across inputs: it is made by one job.
  std::optional<bool> written;
  if (options.jobs > 1 && options.format != ReportFormat::kHtml && (options.recursive || names.size() > 1)) {
    written = decode_in_parallel(files, names, options, zone, errors);
  }
  if (!written) {
    files.operands_left = names.size();
    for (const char* name : names) {
      --files.operands_left;
      const std::uint64_t files_before = files.files_done;
      decode_path(files, name);
      if (files.files_done == files_before) ++files.files_done;  // an operand that was no tree
      if (files.output_failed()) return write_failed();
    }
  } else if (!*written) {
    return write_failed();
  }
  const ExitStatus status = finish_dump(files.run);
  if (!files.run.output.flush()) return write_failed();
  erase_progress(progress);
  return status;
}
