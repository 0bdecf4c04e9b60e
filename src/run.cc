#include "run.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "dump.h"
#include "inputs.h"
#include "output.h"
#include "progress.h"
#include "tree_walk.h"
#include "workers.h"

namespace {

// The terminal that shows the progress line, shared by the line and whatever else is written
// there: each write erases the line first, and no write or drawing meets another.
struct Terminal {
  ProgressLine line;
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
};

// The run's output, or standard error: a file descriptor, on the progress line's terminal or not.
class DescriptorSink final : public OutputSink {
 public:
  DescriptorSink(int fd, Terminal* terminal) : fd_(fd), terminal_(terminal) {}
  bool write(std::string_view text) override {
    if (terminal_ == nullptr) return write_all(fd_, text);
    pthread_mutex_lock(&terminal_->lock);
    erase_progress(terminal_->line);
    const bool written = write_all(fd_, text);
    const int error = errno;
    pthread_mutex_unlock(&terminal_->lock);
    errno = error;
    return written;
  }
  bool copy(int fd, std::uint64_t offset, std::uint64_t size) override {
    if (terminal_ == nullptr) return copy_all(fd, offset, size, fd_);
    pthread_mutex_lock(&terminal_->lock);
    erase_progress(terminal_->line);
    const bool written = copy_all(fd, offset, size, fd_);
    const int error = errno;
    pthread_mutex_unlock(&terminal_->lock);
    errno = error;
    return written;
  }

 private:
  int fd_;
  Terminal* terminal_;
};

// Draws the progress line, if it is due.
void draw_progress(Terminal& terminal, const ProgressCounts& counts, std::string_view name) {
  const InputName current{name, {}, false};
  pthread_mutex_lock(&terminal.lock);
  update_progress(terminal.line, counts, name.empty() ? nullptr : &current, monotonic_ns());
  pthread_mutex_unlock(&terminal.lock);
}

// The progress of a run of one job: the inputs read, of those named and found so far.
class SerialProgress final : public ReadingWatcher {
 public:
  SerialProgress(Terminal& terminal, const InputReading& reading, const std::atomic<std::uint64_t>& bytes)
      : terminal_(terminal), reading_(reading), bytes_(bytes) {}
  void reading(std::string_view name) override {
    if (monotonic_ns() < terminal_.line.due_ns) return;
    draw_progress(terminal_,
                  {reading_.files_done, reading_.files_done + 1 + operands_left,
                   bytes_.load(std::memory_order_relaxed), all_known},
                  name);
  }
  std::uint64_t operands_left = 0;
  bool all_known = true;  ///< no walk goes on, nor may one follow

 private:
  Terminal& terminal_;
  const InputReading& reading_;
  const std::atomic<std::uint64_t>& bytes_;
};

// The progress of a run of several jobs, told by the pool.
class ParallelProgress final : public WorkerPool::Watcher {
 public:
  ParallelProgress(Terminal& terminal, const std::atomic<std::uint64_t>& bytes)
      : terminal_(terminal), bytes_(bytes) {}
  void progress(const WorkerPool::Progress& progress) override {
    if (monotonic_ns() < terminal_.line.due_ns) return;
    draw_progress(terminal_,
                  {progress.written, progress.submitted + operands_left,
                   bytes_.load(std::memory_order_relaxed), all_known},
                  progress.oldest_name);
  }
  std::uint64_t operands_left = 0;
  bool all_known = true;  ///< no walk goes on, nor may one follow

 private:
  Terminal& terminal_;
  const std::atomic<std::uint64_t>& bytes_;
};

// A worker's output, and its diagnostics: the job's streams, changed for each job.
class JobSinks final : public OutputSink {
 public:
  bool write(std::string_view text) override { return to->write(text); }
  OutputSink* to = nullptr;
};

// What a worker decodes with: a run and a printer of its own, and a zone of its own, since a
// zone keeps what it has worked out.
class WorkerRun final : public JobRunner {
 public:
  /// `page`: for a page, this worker's own memory for it.
  WorkerRun(const DumpOptions& options, std::atomic<std::uint64_t>& bytes_decoded, HostBudget* host_budget,
            HtmlPage* page)
      : by_host_(options.by_host),
        hosts_(host_budget),
        page_(page),
        zone_(options.printer.zone->tz(), options.printer.zone->tzdir()),
        run_(printer_of(options.printer), output_),
        reading_(run_, options.recursive, options.readers) {
    run_.charset = options.printer.charset;
    run_.filter = options.filter;
    if (run_.printer.needs().clock) run_.clock_reference = options.clock_reference;
    run_.diagnostics = &diagnostics_;
    run_.bytes_decoded = &bytes_decoded;
  }
  WorkerRun(const WorkerRun&) = delete;
  WorkerRun& operator=(const WorkerRun&) = delete;

  JobResult run(const InputJob& job, OutputSink& output, OutputSink& diagnostics,
                DescriptorWait& descriptors) override {
    output_.to = &output;
    diagnostics_.to = &diagnostics;
    reading_.descriptors = &descriptors;
    // Inputs of a job take places after every earlier job's, before every later one's.
    run_.next_input = job.order << 32;
    switch (job.kind) {
      case InputJob::Kind::kOperand:
        read_operand(reading_, job.name.data());  // an argument: it ends in a NUL
        break;
      case InputJob::Kind::kWalkedFile:
        read_opened(reading_, job.name, job.fd, false);
        close(job.fd);
        break;
      case InputJob::Kind::kUnreadable:
        fail_unread_input(run_, InputName{job.name, {}, false}, std::strerror(job.error));
        break;
    }
    run_.output.flush();
    const JobResult result{run_.totals, run_.inputs_finished, run_.found_record, run_.input_failed};
    run_.totals = {};
    run_.inputs_finished = 0;
    run_.found_record = false;
    run_.input_failed = false;
    return result;
  }

  /// Takes what this worker's printer gathered into `printer`'s, and what its summary counted
  /// by host into `hosts`.
  void merge_into(Printer& printer, HostSummary& hosts) {
    printer.merge(run_.printer);
    hosts.merge(hosts_);
  }

 private:
  Printer& printer_of(PrinterChoice choice) {
    choice.zone = &zone_;
    if (by_host_ && (choice.summary || choice.format == ReportFormat::kHtml)) choice.hosts = &hosts_;
    choice.page = page_;
    return make_printer(choice, printer_room_);
  }

  bool by_host_;
  HostSummary hosts_;
  HtmlPage* page_;
  ClearTimeZone zone_;
  PrinterRoom printer_room_;
  JobSinks output_;
  JobSinks diagnostics_;
  DumpRun run_;
  InputReading reading_;
};

// A small file of plain text costs less to read than to hand to a worker: while no input is
// in flight, the caller reads it itself, as the oldest input.
constexpr std::uint64_t kReadHereBytes = std::uint64_t{64} << 10;

// Reads the regular file of `size` bytes open on `fd` here if it is small plain text and
// nothing is in flight; whether it did.
bool read_here(WorkerPool& pool, InputReading* here, std::string_view name, int fd, std::uint64_t size) {
  if (here == nullptr || size > kReadHereBytes || !pool.idle()) return false;
  here->run.next_input = pool.next_order << 32;
  if (!read_if_plain(*here, name, fd)) return false;
  ++pool.next_order;
  ++here->files_done;
  here->run.output.flush();
  return true;
}

// Hands on the files under a directory, walked here so that each is a job of its own.
class SubmittedFiles final : public TreeVisitor {
 public:
  SubmittedFiles(WorkerPool& pool, std::uint64_t descriptors_free, InputReading* here)
      : pool_(pool), free_(descriptors_free), here_(here) {}
  bool file(std::string_view path, int fd, std::uint64_t size) override {
    if (read_here(pool_, here_, path, fd, size)) return !here_->output_failed();
    // The walk closes its descriptor once this returns; the job keeps a copy.
    const int copy = open_waiting(&pool_, [fd] { return fcntl(fd, F_DUPFD_CLOEXEC, 0); });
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
  DescriptorWait* descriptors() override { return &pool_; }
  // The walk's directories are the inputs' loss: fewer are in flight while it is deep.
  void holding(std::size_t directories) override {
    const std::uint64_t left = free_ > directories ? free_ - directories : 0;
    pool_.limit_in_flight(static_cast<std::size_t>(left / kDescriptorsPerInput));
  }
  [[nodiscard]] bool submitted() const { return submitted_; }

 private:
  WorkerPool& pool_;
  std::uint64_t free_;
  InputReading* here_;
  bool submitted_ = true;
};

// Hands on the operand `name`: with -r a directory's files one by one, anything else as it
// is, for its worker to open as one job would. False once the output failed.
bool submit_operand(WorkerPool& pool, const char* name, bool recursive, std::uint64_t descriptors_free,
                    InputReading* here) {
  struct stat status {};
  const bool standard_input = std::strcmp(name, "-") == 0;
  const bool known = standard_input ? fstat(STDIN_FILENO, &status) == 0 : stat(name, &status) == 0;
  if (recursive && !standard_input && known && S_ISDIR(status.st_mode)) {
    const int fd = open_waiting(&pool, [name] { return open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd >= 0) {
      SubmittedFiles files(pool, descriptors_free, here);
      walk_tree(fd, name, files);  // which closes the directory
      pool.limit_in_flight(static_cast<std::size_t>(descriptors_free / kDescriptorsPerInput));
      return files.submitted();
    }
  }
  if (known && S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) <= kReadHereBytes &&
      here != nullptr && pool.idle()) {
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      if (read_here(pool, here, name, fd, static_cast<std::uint64_t>(status.st_size))) {
        close(fd);
        return !here->output_failed();
      }
      // A packed file, or the pool busy: a worker takes it as it is open, read from its start.
      return pool.submit({InputJob::Kind::kWalkedFile, name, fd, 0}, true);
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
// the process ends, so it is given back only once they are done. A run is made as its worker
// starts.
class ParallelMemory final : public RunnerFactory {
 public:
  ParallelMemory(std::size_t workers, const DumpOptions& options, HostBudget* host_budget)
      : worker_count_(workers),
        options_(options),
        host_budget_(host_budget),
        pages_(options.printer.format == ReportFormat::kHtml) {}
  ParallelMemory(const ParallelMemory&) = delete;
  ParallelMemory& operator=(const ParallelMemory&) = delete;
  ~ParallelMemory() {
    if (mapped_ == nullptr) return;
    for (std::size_t i = 0; i < made_; ++i) {
      runs()[i].~WorkerRun();
      if (pages_) pages()[i].~HtmlPage();
    }
    munmap(mapped_, size());
  }

  // The pool, in memory that lasts; null if it could not be mapped.
  WorkerPool* map(const PoolSettings& settings) {
    void* mapped =
        mmap(nullptr, size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    mapped_ = static_cast<char*>(mapped);
    pool_ = new (mapped_) WorkerPool(worker_count_, *this, settings);
    return pool_;
  }
  // Leaves the memory to the process's end: a worker may still be using it.
  void keep() { mapped_ = nullptr; }

  // Takes what every worker gathered into `printer` and `hosts`, once they are done, in the
  // order they started (any order adds up the same).
  void merge_into(Printer& printer, HostSummary& hosts) {
    for (std::size_t i = 0; i < made_; ++i) runs()[i].merge_into(printer, hosts);
  }

  JobRunner& make(std::size_t index) override {
    made_ = index + 1;
    HtmlPage* page = pages_ ? new (&this->pages()[index]) HtmlPage() : nullptr;
    return *new (&runs()[index]) WorkerRun(options_, pool_->bytes_decoded, host_budget_, page);
  }

 private:
  static std::size_t aligned(std::size_t at, std::size_t alignment) {
    return (at + alignment - 1) / alignment * alignment;
  }
  [[nodiscard]] std::size_t runs_at() const { return aligned(sizeof(WorkerPool), alignof(WorkerRun)); }
  [[nodiscard]] std::size_t pages_at() const {
    return aligned(runs_at() + worker_count_ * sizeof(WorkerRun), alignof(HtmlPage));
  }
  [[nodiscard]] std::size_t size() const {
    return pages_at() + (pages_ ? worker_count_ * sizeof(HtmlPage) : 0);
  }
  WorkerRun* runs() { return reinterpret_cast<WorkerRun*>(mapped_ + runs_at()); }
  // A page's sections are written by each worker in memory of its own.
  HtmlPage* pages() { return reinterpret_cast<HtmlPage*>(mapped_ + pages_at()); }

  std::size_t worker_count_;
  const DumpOptions& options_;
  HostBudget* host_budget_;
  bool pages_;
  char* mapped_ = nullptr;
  WorkerPool* pool_ = nullptr;
  std::size_t made_ = 0;
};

// The output all inputs in flight keep in memory together, at most, and an input alone: the
// rest goes to files. A run stays within 64 MiB with it; what an input keeps in memory spares
// it a file.
constexpr std::size_t kKeptInMemory = std::size_t{48} << 20;

// Whether `fd` is /dev/null, where output is dropped: output decoded ahead of its turn need
// not be kept for it.
bool discards(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3);
}

// The run of `names` on `shape.jobs` workers: whether the output was all written; nothing if
// the workers could not be started, before any output.
std::optional<bool> decode_in_parallel(DumpRun& run, std::span<char* const> names, const DumpOptions& options,
                                       JobShape shape, OutputSink& output, OutputSink& errors,
                                       Terminal* terminal, HostSummary& hosts, bool discarded,
                                       int& write_error) {
  PoolSettings settings;
  settings.output = &run.printer.inputs_output(output);
  settings.diagnostics = &errors;
  settings.inputs_in_flight = shape.in_flight;
  settings.memory_per_input =
      std::clamp(kKeptInMemory / shape.in_flight, std::size_t{256} << 10, std::size_t{24} << 20);
  settings.temporary_directory = options.temporary_directory;
  settings.output_discarded = discarded;
  ParallelMemory memory(shape.jobs, options, hosts.budget());
  WorkerPool* started = memory.map(settings);
  if (started == nullptr || !started->start()) return std::nullopt;
  WorkerPool& pool = *started;
  std::optional<ParallelProgress> progress;
  if (terminal != nullptr) {
    pool.watcher = &progress.emplace(*terminal, pool.bytes_decoded);
    progress->all_known = !options.recursive;
  }
  InputReading here(run, options.recursive, options.readers);
  bool written = true;
  for (std::size_t i = 0; i < names.size() && written; ++i) {
    if (progress) progress->operands_left = names.size() - i - 1;
    written = submit_operand(pool, names[i], options.recursive, shape.descriptors_free, &here);
  }
  if (progress) progress->all_known = true;
  JobResult total;
  if (!written || !pool.finish(total)) {
    write_error = pool.output_error();
    memory.keep();
    return false;
  }
  memory.merge_into(run.printer, hosts);
  add_counts(run.totals, total.totals);
  run.inputs_finished += total.inputs_finished;
  run.found_record = run.found_record || total.found_record;
  run.input_failed = run.input_failed || total.input_failed;
  return true;
}

// The descriptors open now, as /proc lists them (its own listing's aside); 3 if it cannot say.
std::uint64_t descriptors_in_use() {
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return 3;
  std::uint64_t count = 0;
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(directory);
  return count > 0 ? count - 1 : 3;
}

// The threads of every process on the system, from /proc/loadavg's "running/total"; none if it
// cannot say.
std::optional<std::uint64_t> system_threads() {
  const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[128];
  const ssize_t size = read(fd, text, sizeof text - 1);
  close(fd);
  if (size <= 0) return std::nullopt;
  text[size] = '\0';
  const char* slash = std::strchr(text, '/');
  if (slash == nullptr) return std::nullopt;
  return std::strtoull(slash + 1, nullptr, 10);
}

// The threads of every process of the user, as /proc lists them.
std::uint64_t user_threads() {
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return 0;
  std::uint64_t used = 0;
  const uid_t user = getuid();
  while (const dirent* entry = readdir(processes)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    char path[300];
    if (std::snprintf(path, sizeof path, "/proc/%s/status", entry->d_name) >= static_cast<int>(sizeof path))
      continue;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char status[4096];
    const ssize_t size = read(fd, status, sizeof status - 1);
    close(fd);
    if (size <= 0) continue;
    status[size] = '\0';
    const char* uid = std::strstr(status, "\nUid:");
    const char* threads = std::strstr(status, "\nThreads:");
    if (uid == nullptr || threads == nullptr || std::strtoul(uid + 5, nullptr, 10) != user) continue;
    used += std::strtoul(threads + 9, nullptr, 10);
  }
  closedir(processes);
  return used;
}

// The jobs the process limit leaves room for, when the tool was given one: it counts every
// thread of every process of the user, and each job may take a thread and a reader, and the
// run one reader server. Without a limit (or as root, whom it does not bind), `asked`. The
// user's threads are counted only where the whole system's could reach the limit: the usual
// limit, in the tens of thousands, costs one read.
unsigned jobs_within_process_limit(unsigned asked) {
  rlimit tasks{};
  if (getrlimit(RLIMIT_NPROC, &tasks) != 0 || tasks.rlim_cur == RLIM_INFINITY || getuid() == 0) return asked;
  const std::uint64_t room = 2 * std::uint64_t{asked} + 1;
  const std::optional<std::uint64_t> everyone = system_threads();
  if (everyone && tasks.rlim_cur > *everyone + room) return asked;
  const std::uint64_t used = user_threads();
  const std::uint64_t free = tasks.rlim_cur > used ? tasks.rlim_cur - used : 0;
  return static_cast<unsigned>(std::min<std::uint64_t>(asked, free > 1 ? (free - 1) / 2 : 0));
}

// Says on standard error, once, that the limit `option` of `ulimit` (at `value`) leaves room for
// `jobs` of the jobs `asked`: the run is slower for it, its output the same.
void tell_fewer_jobs(OutputSink& errors, char option, std::uint64_t value, unsigned jobs, unsigned asked) {
  std::array<char, 160> chars;
  OutputBuffer line(chars);
  line.append(option == 'u' ? "agent-report: the process limit (ulimit -u "
                            : "agent-report: the open-files limit (ulimit -n ");
  line.append_decimal(static_cast<std::int64_t>(value));
  line.append(") leaves room for ");
  line.append_decimal(static_cast<std::int64_t>(jobs));
  line.append(jobs == 1 ? " job, not " : " jobs, not ");
  line.append_decimal(static_cast<std::int64_t>(asked));
  line.append('\n');
  errors.write(line.view());
}

}  // namespace

JobShape shape_jobs(unsigned jobs_asked, std::uint64_t limit, std::uint64_t in_use) {
  // The reader's server holds its socket, the caller a descriptor it hands on, and each worker,
  // while it starts a reader, the pipe's other end. As many inputs in flight as workers: a worker
  // whose input ends writes what the next one kept before it begins another, and the memory
  // two inputs would share goes to one.
  constexpr std::uint64_t kSpare = 2;
  const std::uint64_t free = limit > in_use + kSpare ? limit - in_use - kSpare : 0;
  if (free < 2 * (kDescriptorsPerInput + 1)) return {};
  const std::uint64_t jobs =
      std::min<std::uint64_t>({jobs_asked, kMostJobs, free / (kDescriptorsPerInput + 1)});
  if (jobs < 2) return {};
  return {static_cast<unsigned>(jobs), static_cast<std::size_t>(jobs), free - jobs};
}

ExitStatus decode_dump_files(std::span<char* const> names, const DumpOptions& options, int out_fd) {
  static char standard_input_name[] = "-";
  static char* const kStandardInputOnly[] = {standard_input_name};
  if (names.empty()) names = kStandardInputOnly;

  Terminal terminal{start_progress(STDERR_FILENO, options.progress, options.terminal_columns,
                                   options.printer.charset, monotonic_ns())};
  Terminal* shown = options.progress ? &terminal : nullptr;
  // A pipe's room grown to 1 MiB (the most an unprivileged process may ask, by default): a
  // writer and its reader then take turns a sixteenth as often. On anything else, nothing.
  fcntl(out_fd, F_SETPIPE_SZ, 1 << 20);
  DescriptorSink output(out_fd, options.output_on_terminal ? shown : nullptr);
  DescriptorSink errors(STDERR_FILENO, shown);
  HostSummary hosts;
  PrinterChoice choice = options.printer;
  if (options.by_host && (choice.summary || choice.format == ReportFormat::kHtml)) choice.hosts = &hosts;
  PrinterRoom printer_room;
  Printer& printer = make_printer(choice, printer_room);
  std::atomic<std::uint64_t> bytes_decoded{0};
  DumpRun run(printer, output);
  run.charset = options.printer.charset;
  run.filter = options.filter;
  if (printer.needs().clock) run.clock_reference = options.clock_reference;
  run.diagnostics = &errors;
  run.bytes_decoded = &bytes_decoded;
  int write_error = 0;
  const auto write_failed = [&] {
    erase_progress(terminal.line);
    print_error("write error", write_error != 0 ? write_error : run.output.error());
    return kExitWriteError;
  };
  start_dump(run);
  std::optional<bool> written;
  if (options.jobs > 1 && (options.recursive || names.size() > 1)) {
    rlimit files{};
    const std::uint64_t limit = getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
    const unsigned asked =
        std::min(options.jobs, options.printer.format == ReportFormat::kHtml ? kMostPageJobs : kMostJobs);
    const unsigned within_processes = jobs_within_process_limit(asked);
    const JobShape shape = shape_jobs(within_processes, limit, descriptors_in_use());
    // Each limit that leaves fewer jobs is said, with the jobs it leaves.
    rlimit tasks{};
    if (within_processes < asked && getrlimit(RLIMIT_NPROC, &tasks) == 0) {
      tell_fewer_jobs(errors, 'u', tasks.rlim_cur, std::max(within_processes, 1U), asked);
    }
    if (shape.jobs < std::max(within_processes, 1U))
      tell_fewer_jobs(errors, 'n', limit, shape.jobs, within_processes);
    if (shape.jobs > 1 && run.output.flush()) {
      written = decode_in_parallel(run, names, options, shape, output, errors, shown, hosts, discards(out_fd),
                                   write_error);
    }
  }
  if (!written) {
    InputReading reading(run, options.recursive, options.readers);
    reading.places_files = true;
    std::optional<SerialProgress> progress;
    if (shown != nullptr) reading.watcher = &progress.emplace(terminal, reading, bytes_decoded);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (progress) {
        progress->operands_left = names.size() - i - 1;
        // With -r, a directory yet to be walked, or this one, may hold any number of files.
        struct stat status {};
        progress->all_known =
            !options.recursive || (progress->operands_left == 0 && std::strcmp(names[i], "-") != 0 &&
                                   stat(names[i], &status) == 0 && !S_ISDIR(status.st_mode));
      }
      const std::uint64_t files_before = reading.files_done;
      read_operand(reading, names[i]);
      if (reading.files_done == files_before) ++reading.files_done;  // an operand that was no tree
      if (reading.output_failed()) return write_failed();
    }
  } else if (!*written) {
    return write_failed();
  }
  const ExitStatus status = finish_dump(run);
  if (!run.output.flush()) return write_failed();
  erase_progress(terminal.line);
  return status;
}
