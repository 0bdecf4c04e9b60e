#include "workers.h"

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// A worker's stack: a packed input's event buffers and a diagnostic line are the most it holds.
constexpr std::size_t kWorkerStack = std::size_t{4} << 20;

// Names met under a directory are copied into their job's slot; a longer one is lent, the
// caller waiting until its job is written.
constexpr std::size_t kSlotNameRoom = 4096;

// An input's output is kept as frames: which stream, the size, the bytes.
constexpr std::size_t kFrameHeader = 1 + sizeof(std::uint32_t);
// A frame always fits an empty slot.
constexpr std::size_t kLongestFrameBytes = kJobOutputRoom / 2;

struct Locked {
  explicit Locked(pthread_mutex_t& mutex) : mutex_(mutex) { pthread_mutex_lock(&mutex_); }
  ~Locked() { pthread_mutex_unlock(&mutex_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  void unlock() { pthread_mutex_unlock(&mutex_); }
  void lock() { pthread_mutex_lock(&mutex_); }

 private:
  pthread_mutex_t& mutex_;
};

}  // namespace

/// One input in flight: the job, its output not yet written, and its result once done.
struct JobSlot {
  InputJob job;
  std::array<char, kSlotNameRoom> name;
  JobResult result;
  bool done = false;
  char* output = nullptr;  ///< kJobOutputRoom bytes of frames; [begin, end) not yet written
  std::size_t begin = 0;
  std::size_t end = 0;
};

/// What a thread starts with.
struct WorkerStart {
  WorkerPool* pool;
  JobRunner* runner;
  pthread_t thread;
};

namespace {

// The memory of the slots, their output and the threads' starts, in one mapping. After a
// failure, threads may run on until the process ends: it is never unmapped then.
struct PoolMemory {
  std::size_t slot_count;
  std::size_t worker_count;
  [[nodiscard]] std::size_t slots_size() const { return slot_count * sizeof(JobSlot); }
  [[nodiscard]] std::size_t starts_size() const { return worker_count * sizeof(WorkerStart); }
  [[nodiscard]] std::size_t output_at() const {
    const std::size_t page = 4096;
    return (slots_size() + starts_size() + page - 1) / page * page;
  }
  // The output starts on a large page, so that it takes few of them, not a fault every 4 KiB.
  static constexpr std::size_t kLargePage = std::size_t{2} << 20;
  [[nodiscard]] std::size_t size() const { return output_at() + kLargePage + slot_count * kJobOutputRoom; }
};

}  // namespace

// A job's output stream: frames into its slot, waiting while the slot is full.
class WorkerPool::JobStream final : public OutputSink {
 public:
  JobStream(WorkerPool& pool, JobSlot& slot, Stream stream) : pool_(pool), slot_(slot), stream_(stream) {}
  bool write(std::string_view text) override { return pool_.add_output(slot_, stream_, text); }

 private:
  WorkerPool& pool_;
  JobSlot& slot_;
  Stream stream_;
};

bool WorkerPool::add_output(JobSlot& slot, Stream stream, std::string_view text) {
  while (!text.empty()) {
    const std::size_t size = std::min(text.size(), kLongestFrameBytes);
    Locked locked(lock_);
    for (;;) {
      if (failed_) {
        errno = EPIPE;
        return false;
      }
      if (slot.begin == slot.end) slot.begin = slot.end = 0;
      if (kJobOutputRoom - slot.end >= kFrameHeader + size) break;
      pthread_cond_wait(&for_workers_, &lock_);
    }
    char* frame = slot.output + slot.end;
    frame[0] = static_cast<char>(stream);
    const auto frame_size = static_cast<std::uint32_t>(size);
    std::memcpy(frame + 1, &frame_size, sizeof frame_size);
    std::memcpy(frame + kFrameHeader, text.data(), size);
    slot.end += kFrameHeader + size;
    // Only the oldest input's output is being written: the others' would wake the writer for nothing.
    if (&slot == &slot_of(written_)) pthread_cond_signal(&for_writer_);
    text.remove_prefix(size);
  }
  return true;
}

void* WorkerPool::run_worker(void* start_pointer) {
  const WorkerStart& start = *static_cast<WorkerStart*>(start_pointer);
  WorkerPool& pool = *start.pool;
  Locked locked(pool.lock_);
  for (;;) {
    while (pool.taken_ == pool.submitted_ && !pool.closing_)
      pthread_cond_wait(&pool.for_workers_, &pool.lock_);
    if (pool.taken_ == pool.submitted_) break;
    JobSlot& slot = pool.slot_of(pool.taken_++);
    const bool skip = pool.failed_;
    locked.unlock();
    JobResult result;
    if (!skip) {
      JobStream output(pool, slot, Stream::kOutput);
      JobStream diagnostics(pool, slot, Stream::kDiagnostics);
      result = start.runner->run(slot.job, output, diagnostics);
    } else if (slot.job.fd >= 0) {
      close(slot.job.fd);
    }
    locked.lock();
    slot.result = result;
    slot.done = true;
    // After a failure the writer may wait for a later job: one that holds a lent name.
    if (pool.failed_ || &slot == &pool.slot_of(pool.written_)) pthread_cond_signal(&pool.for_writer_);
  }
  return nullptr;
}

JobSlot& WorkerPool::slot_of(std::uint64_t sequence) const {
  return slots_[static_cast<std::size_t>(sequence % slots_.size())];
}

bool WorkerPool::start() {
  // Twice the workers: one may finish an input while the one before is still being written.
  const PoolMemory memory{2 * runners_.size(), runners_.size()};
  void* mapped = mmap(nullptr, memory.size(), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return false;
  memory_ = mapped;
  const auto base = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t output_start = (base + memory.output_at() + PoolMemory::kLargePage - 1) /
                                      PoolMemory::kLargePage * PoolMemory::kLargePage;
  char* output = static_cast<char*>(mapped) + (output_start - base);
  madvise(output, memory.slot_count * kJobOutputRoom, MADV_HUGEPAGE);
  memory_size_ = memory.size();
  auto* bytes = static_cast<char*>(mapped);
  auto* slots = reinterpret_cast<JobSlot*>(bytes);
  for (std::size_t i = 0; i < memory.slot_count; ++i) {
    new (&slots[i]) JobSlot{};
    slots[i].output = output + i * kJobOutputRoom;
  }
  slots_ = {slots, memory.slot_count};
  starts_ = reinterpret_cast<WorkerStart*>(bytes + memory.slots_size());

  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return give_back();
  pthread_attr_setstacksize(&attributes, kWorkerStack);
  for (JobRunner* runner : runners_) {
    WorkerStart& start = *new (&starts_[started_]) WorkerStart{this, runner, {}};
    if (pthread_create(&start.thread, &attributes, run_worker, &start) != 0) break;
    ++started_;
  }
  pthread_attr_destroy(&attributes);
  return started_ > 0 || give_back();
}

bool WorkerPool::give_back() {
  munmap(memory_, memory_size_);
  memory_ = nullptr;
  slots_ = {};
  return false;
}

bool WorkerPool::write_frames(std::string_view frames) {
  while (!frames.empty()) {
    std::uint32_t size = 0;
    std::memcpy(&size, frames.data() + 1, sizeof size);
    const std::string_view bytes(frames.data() + kFrameHeader, size);
    if (static_cast<Stream>(frames[0]) == Stream::kOutput) {
      output_.write_through(bytes);  // a frame is a flush's worth: it goes out as it is
    } else if (output_.flush()) {
      diagnostics_.write(bytes);  // as with one job, a diagnostic that cannot be told is no failure
    }
    if (output_.error() != 0) return false;
    frames.remove_prefix(kFrameHeader + size);
  }
  return true;
}

bool WorkerPool::write_oldest() {
  JobSlot& slot = slot_of(written_);
  Locked locked(lock_);
  for (;;) {
    if (slot.begin < slot.end) {
      const std::size_t from = slot.begin;
      const std::size_t to = slot.end;
      locked.unlock();
      const bool written = write_frames({slot.output + from, to - from});
      show_progress(slot);
      locked.lock();
      slot.begin = to;
      pthread_cond_broadcast(&for_workers_);
      if (!written) {
        failed_ = true;
        return false;
      }
    } else if (slot.done) {
      break;
    } else if (!output_.empty()) {
      // What is decoded goes out before the wait: a live input shows its reports as they come.
      locked.unlock();
      const bool flushed = output_.flush();
      locked.lock();
      if (!flushed) {
        failed_ = true;
        pthread_cond_broadcast(&for_workers_);
        return false;
      }
    } else if (progress == nullptr) {
      pthread_cond_wait(&for_writer_, &lock_);
    } else {
      // Woken at least four times a second, to keep the progress line going.
      timespec deadline{};
      clock_gettime(CLOCK_REALTIME, &deadline);
      deadline.tv_nsec += 250'000'000;
      if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_nsec -= 1'000'000'000;
        ++deadline.tv_sec;
      }
      pthread_cond_timedwait(&for_writer_, &lock_, &deadline);
      locked.unlock();
      show_progress(slot);
      locked.lock();
    }
  }
  add_counts(total_.totals, slot.result.totals);
  total_.inputs_finished += slot.result.inputs_finished;
  total_.found_record = total_.found_record || slot.result.found_record;
  total_.input_failed = total_.input_failed || slot.result.input_failed;
  slot.done = false;
  slot.begin = slot.end = 0;
  ++written_;
  return true;
}

// Only this thread changes the counts it reads, and the job's name stays while it is written.
void WorkerPool::show_progress(const JobSlot& reading) const {
  if (progress == nullptr) return;
  const InputName name{reading.job.name, {}, false};
  update_progress(*progress,
                  {written_, submitted_ + inputs_to_come, bytes_decoded.load(std::memory_order_relaxed)},
                  &name, monotonic_ns());
}

bool WorkerPool::submit(const InputJob& job, bool name_lasts) {
  const auto refuse = [&job] {
    if (job.fd >= 0) close(job.fd);
    return false;
  };
  // A stream named twice (standard input and /dev/stdin, one FIFO): a second reader waits
  // until the first is written, as one job reads them.
  if (job.stream) {
    std::uint64_t after = written_;
    for (std::uint64_t sequence = written_; sequence < submitted_; ++sequence) {
      const InputJob& other = slot_of(sequence).job;
      if (other.stream && other.device == job.device && other.inode == job.inode) after = sequence + 1;
    }
    while (written_ < after) {
      if (!write_oldest()) return refuse();
    }
  }
  while (submitted_ - written_ == slots_.size()) {
    if (!write_oldest()) return refuse();
  }
  const std::uint64_t sequence = submitted_;
  JobSlot& slot = slot_of(sequence);
  slot.job = job;
  const bool lent = !name_lasts && job.name.size() > slot.name.size();
  if (!name_lasts && !lent) {
    std::copy(job.name.begin(), job.name.end(), slot.name.begin());
    slot.job.name = {slot.name.data(), job.name.size()};
  }
  {
    Locked locked(lock_);
    ++submitted_;
    pthread_cond_signal(&for_workers_);
  }
  while (lent && written_ <= sequence) {
    if (!write_oldest()) {
      // The worker may still read the lent name, which is freed once this returns.
      Locked locked(lock_);
      while (!slot.done) pthread_cond_wait(&for_writer_, &lock_);
      return false;
    }
  }
  return true;
}

bool WorkerPool::finish(JobResult& total) {
  while (written_ < submitted_) {
    if (!write_oldest()) return false;
  }
  {
    Locked locked(lock_);
    closing_ = true;
    pthread_cond_broadcast(&for_workers_);
  }
  for (std::size_t i = 0; i < started_; ++i) pthread_join(starts_[i].thread, nullptr);
  started_ = 0;
  give_back();
  total = total_;
  return true;
}
