#ifndef AGENT_REPORT_WORKERS_H_
#define AGENT_REPORT_WORKERS_H_

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "output_buffer.h"
#include "progress.h"
#include "summary.h"

// Inputs decoded on worker threads, their output written on the calling thread in the order
// the inputs were handed in, diagnostics included: byte for byte what decoding them one after
// the other writes. A worker that runs ahead keeps at most kJobOutputRoom of an input's output
// before it waits for the inputs before it to be written.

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
  /// Decodes `job`: its output to `output`, each diagnostic line whole to `diagnostics`. Stops
  /// early once either fails.
  virtual JobResult run(const InputJob& job, OutputSink& output, OutputSink& diagnostics) = 0;

 protected:
  JobRunner() = default;
  JobRunner(const JobRunner&) = default;
  JobRunner& operator=(const JobRunner&) = default;
  ~JobRunner() = default;
};

/// Output an input holds before its worker waits: a few reports' worth many times over.
inline constexpr std::size_t kJobOutputRoom = std::size_t{4} << 20;

struct JobSlot;
struct WorkerStart;

/// Worker threads and the inputs handed to them, their output written in order.
class WorkerPool {
 public:
  /// `runners`: one per worker. `output` and `diagnostics` are the run's, written on the
  /// calling thread only.
  WorkerPool(std::span<JobRunner* const> runners, OutputBuffer& output, OutputSink& diagnostics)
      : runners_(runners), output_(output), diagnostics_(diagnostics) {}
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  /// After a failure the workers are left to the process's end, with the pool: keep it in
  /// memory that outlives the call that failed.
  ~WorkerPool() = default;

  /// Starts the workers; false if not even one could start (nothing then to undo).
  bool start();

  /// Hands `job` on, writing earlier inputs' output while every slot is taken. A name that is
  /// not the caller's for the whole run (`name_lasts` false) is copied, or the call waits until
  /// the job is written. False once the output failed.
  bool submit(const InputJob& job, bool name_lasts);

  /// Writes what is left, in order; the sum of every job's result. False if the output failed.
  bool finish(JobResult& total);

  /// Input bytes decoded so far by every worker, for a progress line.
  std::atomic<std::uint64_t> bytes_decoded{0};
  /// The progress line drawn on the calling thread while it writes or waits; none when null.
  ProgressLine* progress = nullptr;
  /// Inputs not handed in yet, for the progress line's count of those known.
  std::uint64_t inputs_to_come = 0;

 private:
  enum class Stream : unsigned char { kOutput, kDiagnostics };
  class JobStream;
  static void* run_worker(void* start);
  bool add_output(JobSlot& slot, Stream stream, std::string_view text);
  [[nodiscard]] JobSlot& slot_of(std::uint64_t sequence) const;
  bool write_oldest();
  bool write_frames(std::string_view frames);
  void show_progress(const JobSlot& reading) const;
  bool give_back();

  std::span<JobRunner* const> runners_;
  OutputBuffer& output_;
  OutputSink& diagnostics_;
  JobResult total_;

  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t for_workers_ = PTHREAD_COND_INITIALIZER;  ///< a job queued, room made, or closing
  pthread_cond_t for_writer_ = PTHREAD_COND_INITIALIZER;   ///< output added, or a job done
  void* memory_ = nullptr;  ///< the slots, their output, and the threads' starts
  std::size_t memory_size_ = 0;
  std::span<JobSlot> slots_;
  WorkerStart* starts_ = nullptr;
  std::size_t started_ = 0;
  std::uint64_t submitted_ = 0;  ///< jobs handed in
  std::uint64_t taken_ = 0;      ///< jobs a worker has begun
  std::uint64_t written_ = 0;    ///< jobs whose output is all written
  bool closing_ = false;
  bool failed_ = false;
};

#endif  // AGENT_REPORT_WORKERS_H_
