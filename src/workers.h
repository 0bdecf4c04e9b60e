#ifndef AGENT_REPORT_WORKERS_H_
#define AGENT_REPORT_WORKERS_H_

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "descriptors.h"
#include "output_buffer.h"
#include "summary.h"

// Inputs decoded on worker threads, their output written in the order the inputs were handed
// in, diagnostics included: byte for byte what decoding them one after the other writes. The
// worker of the oldest input in flight writes its output itself, as it comes; a worker ahead
// keeps its input's output in memory up to a bound and past it in an unlinked temporary file,
// so that it never waits for the inputs before it. When it becomes the oldest, what it kept is
// written first, by the worker whose input ended before.

/// An input of the run, as the calling thread meets it.
struct InputJob {
  enum class Kind {
    kOperand,     ///< a name as given: a file, "-", or a directory
    kWalkedFile,  ///< a regular file met under a directory, open on `fd` (the job owns it)
    kUnreadable,  ///< a directory or file under one that could not be opened, for `error`
  };
  Kind kind = Kind::kOperand;
  std::string_view name;  ///< for kOperand, an argument: a NUL follows it
  int fd = -1;
  int error = 0;
  /// Read as a stream (standard input, a FIFO, a device): the file it is, so that one stream
  /// under two names is not read by two jobs at once.
  bool stream = false;
  dev_t device = 0;
  ino_t inode = 0;
  /// Its place among the run's inputs, set as it is handed in (see WorkerPool::next_order).
  std::uint64_t order = 0;
};

/// What decoding an input adds to the run's summary and status.
struct JobResult {
  DumpCounts totals;
  std::uint64_t inputs_finished = 0;
  bool found_record = false;
  bool input_failed = false;
};

/// Decodes inputs; a worker's own, used by its thread only.
class JobRunner {
 public:
  /// Decodes `job`: its output to `output`, each diagnostic line whole to `diagnostics`,
  /// waiting on `descriptors` when it runs out of them. Stops early once either output fails.
  virtual JobResult run(const InputJob& job, OutputSink& output, OutputSink& diagnostics,
                        DescriptorWait& descriptors) = 0;

 protected:
  JobRunner() = default;
  JobRunner(const JobRunner&) = default;
  JobRunner& operator=(const JobRunner&) = default;
  ~JobRunner() = default;
};

/// Makes a worker's runner when the worker starts, so that workers never needed cost nothing.
class RunnerFactory {
 public:
  /// The runner of worker `index` (0, 1, ... in turn), kept until the pool is done.
  virtual JobRunner& make(std::size_t index) = 0;

 protected:
  RunnerFactory() = default;
  RunnerFactory(const RunnerFactory&) = default;
  RunnerFactory& operator=(const RunnerFactory&) = default;
  ~RunnerFactory() = default;
};

/// Where a pool writes, and what it may keep.
struct PoolSettings {
  /// The run's output and diagnostics: written by one worker at a time, never the caller.
  OutputSink* output = nullptr;
  OutputSink* diagnostics = nullptr;
  /// Inputs in flight at once: begun and not all written (at least the workers).
  std::size_t inputs_in_flight = 2;
  /// Output an input ahead of its turn keeps in memory; past it, in a temporary file.
  std::size_t memory_per_input = std::size_t{4} << 20;
  /// Where such files are made; none: an input that outgrows its memory waits for its turn.
  const char* temporary_directory = nullptr;
  /// The output goes where nothing is kept (/dev/null): an input ahead of its turn keeps its
  /// diagnostics alone, for their place among the others.
  bool output_discarded = false;
};

struct JobSlot;
struct WorkerStart;

/// Worker threads and the inputs handed to them, their output written in order.
class WorkerPool final : public DescriptorWait {
 public:
  /// At most `workers` workers, each with a runner from `runners`.
  WorkerPool(std::size_t workers, RunnerFactory& runners, const PoolSettings& settings)
      : workers_(workers), runners_(runners), settings_(settings) {}
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  /// After a failure the workers are left to the process's end, with the pool: keep it in
  /// memory that outlives the call that failed.
  ~WorkerPool() = default;

  /// Makes the pool ready; its workers start as inputs come. False if it could not (nothing
  /// then to undo).
  bool start();

  /// Hands `job` on, waiting while as many inputs as may be are in flight. A name that is not
  /// the caller's for the whole run (`name_lasts` false) is copied. False once the output failed.
  bool submit(const InputJob& job, bool name_lasts);

  /// Waits until every input is written; the sum of every job's result. False if the output
  /// failed: the errno is output_error().
  bool finish(JobResult& total);

  /// For the calling thread: waits until an input in flight ends; false when none is.
  bool wait_for_descriptor() override;

  /// Whether every input handed in is written: the caller may then write output itself.
  [[nodiscard]] bool idle();

  /// For the calling thread: inputs in flight from now on, at most (at least one): fewer while
  /// the caller itself holds descriptors that the inputs would need.
  void limit_in_flight(std::size_t most) { in_flight_limit_ = most < 1 ? 1 : most; }

  [[nodiscard]] int output_error() const { return output_error_; }

  /// How far the run has come, for a progress line.
  struct Progress {
    std::uint64_t written = 0;     ///< inputs all written
    std::uint64_t submitted = 0;   ///< inputs handed in
    std::string_view oldest_name;  ///< the oldest input in flight's name; empty when none
  };
  /// Told on the calling thread at each input handed in, and while it waits, at least four
  /// times a second; none when null.
  class Watcher {
   public:
    virtual void progress(const Progress& progress) = 0;

   protected:
    ~Watcher() = default;
  };
  Watcher* watcher = nullptr;

  /// For the calling thread: the place in the run's order of the next input, handed in or
  /// read by the caller itself (which then takes it).
  std::uint64_t next_order = 0;

  /// Input bytes decoded so far by every worker, for a progress line.
  std::atomic<std::uint64_t> bytes_decoded{0};

 private:
  class JobStream;
  class JobDescriptors;
  friend class JobStream;
  friend class JobDescriptors;
  static void* run_worker(void* start);
  /// Runs the job of `slot`, taken already, on `runner`, then gives the next its turn; the
  /// pool unlocked before and after.
  void run_taken(JobSlot& slot, JobRunner& runner);
  [[nodiscard]] JobSlot& slot_of(std::uint64_t sequence) const;
  bool add_output(JobSlot& slot, bool diagnostic, std::string_view text);
  bool write_now(bool diagnostic, std::string_view text, JobSlot* held);
  bool write_kept(JobSlot& slot);
  bool keep_in_files(JobSlot& slot, bool diagnostic, std::string_view piece);
  bool write_frames(JobSlot& slot, std::string_view frames, std::size_t& used);
  void pass_turn(JobSlot& done);
  void fail(int error, JobSlot* held);
  void stall(int change);
  void wait_as_caller();
  bool wait_for_older(std::uint64_t sequence);
  bool start_worker();
  bool give_back();

  std::size_t workers_;
  RunnerFactory& runners_;
  PoolSettings settings_;
  JobResult total_;

  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t for_workers_ = PTHREAD_COND_INITIALIZER;  ///< a job queued, or closing
  pthread_cond_t for_written_ = PTHREAD_COND_INITIALIZER;  ///< an input written, or a failure
  void* memory_ = nullptr;  ///< the slots, their memory, and the threads' starts
  std::size_t memory_size_ = 0;
  std::span<JobSlot> slots_;
  WorkerStart* starts_ = nullptr;
  std::size_t started_ = 0;
  std::size_t runners_made_ = 0;  ///< runners made: one more than started_ after a failed start
  std::size_t idle_workers_ = 0;  ///< started and waiting for an input
  std::uint64_t submitted_ = 0;   ///< jobs handed in
  std::uint64_t taken_ = 0;       ///< jobs a worker has begun
  std::uint64_t written_ = 0;     ///< jobs whose output is all written
  std::uint64_t ended_ = 0;       ///< jobs a worker has done with
  std::size_t running_ = 0;       ///< jobs begun and not done with
  std::size_t stalled_ = 0;       ///< jobs waiting on an older one alone: for a descriptor, or their turn
  std::size_t in_flight_limit_ = static_cast<std::size_t>(-1);
  bool closing_ = false;
  bool handing_in_ = false;          ///< the caller waits to hand an input in
  bool caller_waits_ = false;        ///< the calling thread waits for the workers
  std::uint64_t caller_waited_ = 0;  ///< the times it began to: it may have given back descriptors before
  std::atomic<bool> failed_{false};
  int output_error_ = 0;
};

#endif  // AGENT_REPORT_WORKERS_H_
