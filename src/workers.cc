#include "workers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "output.h"

namespace {

// A worker's stack: a packed input's event buffers and a diagnostic line are the most it holds.
constexpr std::size_t kWorkerStack = std::size_t{4} << 20;

// Names met under a directory are copied into their job's slot, a longer one allocated.
constexpr std::size_t kSlotNameRoom = 4096;

// Output kept in memory is a run of frames: whether it is a diagnostic, the size, the bytes.
constexpr std::size_t kFrameHeader = 1 + sizeof(std::uint32_t);
// A diagnostic kept in a file: the size of the output before it, its own size, its bytes.
constexpr std::size_t kNoteHeader = sizeof(std::uint64_t) + sizeof(std::uint32_t);

struct Locked {
  explicit Locked(pthread_mutex_t& mutex) : mutex_(mutex) { pthread_mutex_lock(&mutex_); }
  ~Locked() {
    if (held_) pthread_mutex_unlock(&mutex_);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  void unlock() {
    pthread_mutex_unlock(&mutex_);
    held_ = false;
  }
  void lock() {
    pthread_mutex_lock(&mutex_);
    held_ = true;
  }

 private:
  pthread_mutex_t& mutex_;
  bool held_ = true;
};

// Writes `header` and `text` at `offset` of `fd`; false, with errno set, unless all of both were.
bool write_frame_at(int fd, std::uint64_t offset, std::span<const char> header, std::string_view text) {
  std::array<iovec, 2> parts{
      {{const_cast<char*>(header.data()), header.size()}, {const_cast<char*>(text.data()), text.size()}}};
  std::size_t left = header.size() + text.size();
  iovec* part = parts.data();
  int count = 2;
  while (left > 0) {
    const ssize_t written = pwritev(fd, part, count, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    auto size = static_cast<std::size_t>(written);
    left -= size;
    offset += size;
    while (count > 0 && size >= part->iov_len) {
      size -= part->iov_len;
      ++part;
      --count;
    }
    if (count > 0) {
      part->iov_base = static_cast<char*>(part->iov_base) + size;
      part->iov_len -= size;
    }
  }
  return true;
}

// Reads all of `into` from `offset` of `fd`; false, with errno set (0 for an end too soon), if not.
bool read_at(int fd, std::uint64_t offset, std::span<char> into) {
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t read = pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) {
      if (read == 0) errno = 0;
      return false;
    }
    got += static_cast<std::size_t>(read);
  }
  return true;
}

}  // namespace

/// One input in flight: the job, its output kept until its turn, and its result once done.
struct JobSlot {
  InputJob job;
  std::array<char, kSlotNameRoom> name;
  char* long_name = nullptr;  ///< a name too long for `name`, in a mapping of its own
  std::size_t long_name_size = 0;
  std::uint64_t sequence = 0;

  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;  ///< guards what follows
  pthread_cond_t turn = PTHREAD_COND_INITIALIZER;    ///< it became the oldest, or the run failed
  bool oldest = false;  ///< its output goes straight out: what it kept is written
  bool done = false;
  JobResult result;
  char* memory = nullptr;  ///< PoolSettings::memory_per_input bytes; [0, kept) frames
  std::size_t kept = 0;
  int file = -1;  ///< the output past the memory; [0, in_file)
  std::uint64_t in_file = 0;
  int notes = -1;  ///< the diagnostics past the memory, each after the file's output before it
  std::uint64_t in_notes = 0;
  bool file_failed = false;  ///< no more goes into the file: the job waits for its turn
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
  std::size_t per_slot;
  [[nodiscard]] std::size_t slots_size() const { return slot_count * sizeof(JobSlot); }
  [[nodiscard]] std::size_t starts_size() const { return worker_count * sizeof(WorkerStart); }
  [[nodiscard]] std::size_t output_at() const {
    const std::size_t page = 4096;
    return (slots_size() + starts_size() + page - 1) / page * page;
  }
  // The output starts on a large page, so that it takes few of them, not a fault every 4 KiB.
  static constexpr std::size_t kLargePage = std::size_t{2} << 20;
  [[nodiscard]] std::size_t size() const { return output_at() + kLargePage + slot_count * per_slot; }
};

}  // namespace

// A job's output stream, or its diagnostics.
class WorkerPool::JobStream final : public OutputSink {
 public:
  JobStream(WorkerPool& pool, JobSlot& slot, bool diagnostic)
      : pool_(pool), slot_(slot), diagnostic_(diagnostic) {}
  bool write(std::string_view text) override { return pool_.add_output(slot_, diagnostic_, text); }

 private:
  WorkerPool& pool_;
  JobSlot& slot_;
  bool diagnostic_;
};

// A job's wait for a descriptor: for an older input to end.
class WorkerPool::JobDescriptors final : public DescriptorWait {
 public:
  JobDescriptors(WorkerPool& pool, std::uint64_t sequence) : pool_(pool), sequence_(sequence) {}
  bool wait_for_descriptor() override { return pool_.wait_for_older(sequence_); }

 private:
  WorkerPool& pool_;
  std::uint64_t sequence_;
};

bool WorkerPool::write_now(bool diagnostic, std::string_view text, JobSlot* held) {
  if (diagnostic) {
    settings_.diagnostics->write(text);  // as with one job, a diagnostic that cannot be told is no failure
    return true;
  }
  if (settings_.output->write(text)) return true;
  fail(errno, held);
  return false;
}

bool WorkerPool::add_output(JobSlot& slot, bool diagnostic, std::string_view text) {
  // A frame always fits the memory, which holds at least two.
  const std::size_t longest = settings_.memory_per_input / 2 - kFrameHeader;
  Locked locked(slot.lock);
  while (!text.empty()) {
    if (failed_.load(std::memory_order_relaxed)) {
      errno = EPIPE;
      return false;
    }
    if (slot.oldest) {
      locked.unlock();
      return write_now(diagnostic, text, nullptr);
    }
    if (settings_.output_discarded && !diagnostic) return true;
    const std::string_view piece(text.data(), std::min(text.size(), longest));
    std::array<char, kFrameHeader> header{};
    header[0] = diagnostic ? 1 : 0;
    const auto size = static_cast<std::uint32_t>(piece.size());
    std::memcpy(header.data() + 1, &size, sizeof size);
    if (slot.file < 0 && slot.notes < 0 &&
        settings_.memory_per_input - slot.kept >= kFrameHeader + piece.size()) {
      std::memcpy(slot.memory + slot.kept, header.data(), kFrameHeader);
      std::memcpy(slot.memory + slot.kept + kFrameHeader, piece.data(), piece.size());
      slot.kept += kFrameHeader + piece.size();
    } else if (!slot.file_failed && settings_.temporary_directory != nullptr) {
      if (keep_in_files(slot, diagnostic, piece)) {
        // kept
      } else {
        // A full disk or no descriptor left: nothing is lost by waiting for the turn instead.
        slot.file_failed = true;
        continue;
      }
    } else {
      stall(1);
      pthread_cond_wait(&slot.turn, &slot.lock);
      stall(-1);
      continue;
    }
    text.remove_prefix(piece.size());
  }
  return true;
}

// Keeps `piece` in `slot`'s files: output in the one, so that it goes out by the kernel's copy,
// and a diagnostic in the other, after the size of the output before it. False if it could not.
bool WorkerPool::keep_in_files(JobSlot& slot, bool diagnostic, std::string_view piece) {
  int& fd = diagnostic ? slot.notes : slot.file;
  if (fd < 0) fd = make_temporary_file(settings_.temporary_directory);
  if (fd < 0) return false;
  if (!diagnostic) {
    if (!write_frame_at(slot.file, slot.in_file, {}, piece)) return false;
    slot.in_file += piece.size();
    return true;
  }
  std::array<char, kNoteHeader> header{};
  const auto size = static_cast<std::uint32_t>(piece.size());
  std::memcpy(header.data(), &slot.in_file, sizeof slot.in_file);
  std::memcpy(header.data() + sizeof slot.in_file, &size, sizeof size);
  if (!write_frame_at(slot.notes, slot.in_notes, header, piece)) return false;
  slot.in_notes += header.size() + piece.size();
  return true;
}

// Writes whole frames from the start of `frames`, kept by `slot` (locked); `used` is set to the
// bytes they took.
bool WorkerPool::write_frames(JobSlot& slot, std::string_view frames, std::size_t& used) {
  used = 0;
  while (frames.size() - used >= kFrameHeader) {
    std::uint32_t size = 0;
    std::memcpy(&size, frames.data() + used + 1, sizeof size);
    if (frames.size() - used - kFrameHeader < size) break;
    if (!write_now(frames[used] != 0, {frames.data() + used + kFrameHeader, size}, &slot)) return false;
    used += kFrameHeader + size;
  }
  return true;
}

// What `slot` kept, in memory and then in its files, written; its memory reads the diagnostics back.
bool WorkerPool::write_kept(JobSlot& slot) {
  std::size_t used = 0;
  if (!write_frames(slot, {slot.memory, slot.kept}, used)) return false;
  slot.kept = 0;
  std::uint64_t written = 0;  // of the file's output
  const auto copy_until = [&](std::uint64_t end) {
    if (end <= written) return true;
    if (!settings_.output->copy(slot.file, written, end - written)) {
      fail(errno, &slot);
      return false;
    }
    written = end;
    return true;
  };
  for (std::uint64_t at = 0; at < slot.in_notes;) {
    std::array<char, kNoteHeader> header{};
    std::uint64_t before = 0;
    std::uint32_t size = 0;
    if (!read_at(slot.notes, at, header) ||
        (std::memcpy(&before, header.data(), sizeof before),
         std::memcpy(&size, header.data() + sizeof before, sizeof size), size > settings_.memory_per_input) ||
        !read_at(slot.notes, at + header.size(), {slot.memory, size})) {
      fail(errno != 0 ? errno : EIO, &slot);  // what was kept there cannot be read back whole
      return false;
    }
    if (!copy_until(before)) return false;
    write_now(true, {slot.memory, size}, &slot);
    at += header.size() + size;
  }
  if (slot.file >= 0 && !copy_until(slot.in_file)) return false;
  for (int* fd : {&slot.file, &slot.notes}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  slot.in_file = slot.in_notes = 0;
  return true;
}

// A worker begins, or ends, a wait on an older input alone.
void WorkerPool::stall(int change) {
  Locked locked(lock_);
  stalled_ = change > 0 ? stalled_ + 1 : stalled_ - 1;
  pthread_cond_broadcast(&for_written_);
}

void WorkerPool::fail(int error, JobSlot* held) {
  {
    Locked locked(lock_);
    if (!failed_.load(std::memory_order_relaxed)) output_error_ = error;
    failed_.store(true, std::memory_order_relaxed);
    pthread_cond_broadcast(&for_written_);
  }
  // Every worker waiting for its turn looks again; the slot the caller holds is locked already.
  for (JobSlot& slot : slots_) {
    if (&slot == held) {
      pthread_cond_broadcast(&slot.turn);
      continue;
    }
    Locked locked(slot.lock);
    pthread_cond_broadcast(&slot.turn);
  }
}

// `done` is the oldest input, all written: its turn passes to the next, whose kept output is
// written here, and on while the next is done too.
void WorkerPool::pass_turn(JobSlot& done) {
  JobSlot* slot = &done;
  for (;;) {
    Locked locked(lock_);
    const JobResult& result = slot->result;
    add_counts(total_.totals, result.totals);
    total_.inputs_finished += result.inputs_finished;
    total_.found_record = total_.found_record || result.found_record;
    total_.input_failed = total_.input_failed || result.input_failed;
    slot->done = false;
    slot->oldest = false;
    slot->file_failed = false;
    ++written_;
    pthread_cond_broadcast(&for_written_);
    if (written_ == submitted_ || failed_.load(std::memory_order_relaxed)) return;
    slot = &slot_of(written_);
    locked.unlock();

    Locked next(slot->lock);
    if (!write_kept(*slot)) return;
    slot->oldest = true;
    pthread_cond_broadcast(&slot->turn);
    if (!slot->done) return;
  }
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
    ++pool.running_;
    locked.unlock();
    pool.run_taken(slot, *start.runner);
    locked.lock();
  }
  return nullptr;
}

void WorkerPool::run_taken(JobSlot& slot, JobRunner& runner) {
  JobResult result;
  if (!failed_.load(std::memory_order_relaxed)) {
    JobStream output(*this, slot, false);
    JobStream diagnostics(*this, slot, true);
    JobDescriptors descriptors(*this, slot.sequence);
    result = runner.run(slot.job, output, diagnostics, descriptors);
  } else if (slot.job.fd >= 0) {
    close(slot.job.fd);
  }
  bool oldest = false;
  {
    Locked slot_locked(slot.lock);
    slot.result = result;
    slot.done = true;
    oldest = slot.oldest;
  }
  {
    Locked locked(lock_);
    --running_;
    ++ended_;
    pthread_cond_broadcast(&for_written_);
  }
  if (oldest) pass_turn(slot);
}

JobSlot& WorkerPool::slot_of(std::uint64_t sequence) const {
  return slots_[static_cast<std::size_t>(sequence % slots_.size())];
}

bool WorkerPool::start() {
  const PoolMemory memory{std::max(settings_.inputs_in_flight, workers_), workers_,
                          settings_.memory_per_input};
  void* mapped = mmap(nullptr, memory.size(), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return false;
  memory_ = mapped;
  const auto base = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t output_start = (base + memory.output_at() + PoolMemory::kLargePage - 1) /
                                      PoolMemory::kLargePage * PoolMemory::kLargePage;
  char* output = static_cast<char*>(mapped) + (output_start - base);
  madvise(output, memory.slot_count * memory.per_slot, MADV_HUGEPAGE);
  memory_size_ = memory.size();
  auto* bytes = static_cast<char*>(mapped);
  auto* slots = reinterpret_cast<JobSlot*>(bytes);
  for (std::size_t i = 0; i < memory.slot_count; ++i) {
    new (&slots[i]) JobSlot;  // its name's room untouched until used
    slots[i].memory = output + i * memory.per_slot;
  }
  slots_ = {slots, memory.slot_count};
  starts_ = reinterpret_cast<WorkerStart*>(bytes + memory.slots_size());

  // The workers start as inputs come that find every worker busy.
  return true;
}

namespace {

// Unmaps the slot's long name, if it has one.
void give_back_long_name(JobSlot& slot) {
  if (slot.long_name != nullptr) munmap(slot.long_name, slot.long_name_size);
  slot.long_name = nullptr;
  slot.long_name_size = 0;
}

}  // namespace

// With the pool locked: starts the next worker; false if it could not start.
bool WorkerPool::start_worker() {
  if (started_ == workers_) return false;
  // A worker that could not start keeps its runner for the next try, or for the caller.
  if (runners_made_ == started_) {
    new (&starts_[started_]) WorkerStart{this, &runners_.make(started_), {}};
    ++runners_made_;
  }
  WorkerStart& start = starts_[started_];
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kWorkerStack);
  const bool created = pthread_create(&start.thread, &attributes, run_worker, &start) == 0;
  pthread_attr_destroy(&attributes);
  if (created) ++started_;
  return created;
}

bool WorkerPool::give_back() {
  munmap(memory_, memory_size_);
  memory_ = nullptr;
  slots_ = {};
  return false;
}

// With the pool locked: waits for an input to be written, or a failure; the watcher is told
// at least four times a second.
void WorkerPool::wait_as_caller() {
  caller_waits_ = true;
  ++caller_waited_;
  pthread_cond_broadcast(&for_written_);  // for the oldest input, if it waits for a descriptor
  const auto busy_again = [this] { caller_waits_ = false; };
  if (watcher == nullptr) {
    pthread_cond_wait(&for_written_, &lock_);
    busy_again();
    return;
  }
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_nsec += 250'000'000;
  if (deadline.tv_nsec >= 1'000'000'000) {
    deadline.tv_nsec -= 1'000'000'000;
    ++deadline.tv_sec;
  }
  pthread_cond_timedwait(&for_written_, &lock_, &deadline);
  busy_again();
  // An input being handed in is known, though not in yet.
  const Progress progress{written_, submitted_ + (handing_in_ ? 1 : 0),
                          written_ < submitted_ ? slot_of(written_).job.name : std::string_view{}};
  // The name stays while its input is in flight, and only this thread hands inputs in.
  pthread_mutex_unlock(&lock_);
  watcher->progress(progress);
  pthread_mutex_lock(&lock_);
}

bool WorkerPool::wait_for_older(std::uint64_t sequence) {
  Locked locked(lock_);
  if (failed_.load(std::memory_order_relaxed)) return false;
  if (written_ < sequence) {
    // An older input will end: it waits for no younger one.
    const std::uint64_t before = written_;
    ++stalled_;
    pthread_cond_broadcast(&for_written_);
    while (written_ == before && !failed_.load(std::memory_order_relaxed))
      pthread_cond_wait(&for_written_, &lock_);
    --stalled_;
    return !failed_.load(std::memory_order_relaxed);
  }
  // The oldest input waits for another to end, or for the caller to hand in the next (a walk
  // gives back a directory's descriptor as it leaves it), as long as either may come: not while
  // every other input waits, for a descriptor or for its turn, and the caller waits too.
  const std::uint64_t ended = ended_;
  const std::uint64_t submitted = submitted_;
  const std::uint64_t caller_waited = caller_waited_;
  const auto moved = [&] {
    return ended_ != ended || submitted_ != submitted || caller_waited_ != caller_waited;
  };
  while (!moved() && (running_ > 1 + stalled_ || !caller_waits_) &&
         !failed_.load(std::memory_order_relaxed)) {
    pthread_cond_wait(&for_written_, &lock_);
  }
  return moved() && !failed_.load(std::memory_order_relaxed);
}

bool WorkerPool::idle() {
  Locked locked(lock_);
  return written_ == submitted_;
}

bool WorkerPool::wait_for_descriptor() {
  Locked locked(lock_);
  if (written_ == submitted_ || failed_.load(std::memory_order_relaxed)) return false;
  const std::uint64_t before = written_;
  while (written_ == before && !failed_.load(std::memory_order_relaxed)) wait_as_caller();
  return !failed_.load(std::memory_order_relaxed);
}

bool WorkerPool::submit(const InputJob& job, bool name_lasts) {
  Locked locked(lock_);
  handing_in_ = true;
  const auto handed_in = [this] { handing_in_ = false; };
  // A stream named twice (standard input and /dev/stdin, one FIFO): a second reader waits
  // until the first is written, as one job reads them.
  if (job.stream) {
    std::uint64_t after = written_;
    for (std::uint64_t sequence = written_; sequence < submitted_; ++sequence) {
      const InputJob& other = slot_of(sequence).job;
      if (other.stream && other.device == job.device && other.inode == job.inode) after = sequence + 1;
    }
    while (written_ < after && !failed_.load(std::memory_order_relaxed)) wait_as_caller();
  }
  const std::size_t most = std::min(slots_.size(), in_flight_limit_);
  while (submitted_ - written_ >= most && !failed_.load(std::memory_order_relaxed)) wait_as_caller();
  handed_in();
  if (failed_.load(std::memory_order_relaxed)) {
    if (job.fd >= 0) close(job.fd);
    return false;
  }
  const std::uint64_t sequence = submitted_;
  // No worker holds the slot: its last job is written, and this one is not handed in yet.
  JobSlot& slot = slot_of(sequence);
  slot.job = job;
  slot.job.order = next_order++;
  slot.sequence = sequence;
  slot.oldest = written_ == sequence;
  give_back_long_name(slot);
  if (!name_lasts) {
    char* room = slot.name.data();
    if (job.name.size() > slot.name.size()) {
      // A path deeper than most. Mapped, as the slots are: nothing here is the heap's, whatever the run
      // leaves behind.
      void* mapped =
          mmap(nullptr, job.name.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped == MAP_FAILED) std::abort();  // only a walk that fails for want of memory would be worse
      room = slot.long_name = static_cast<char*>(mapped);
      slot.long_name_size = job.name.size();
    }
    std::copy(job.name.begin(), job.name.end(), room);
    slot.job.name = {room, job.name.size()};
  }
  ++submitted_;
  // A worker is started for an input that would find every one busy, up to the most allowed;
  // one that cannot start leaves the input to those that did. Where not even the first could
  // (a process limit), the caller decodes the input itself, as the oldest: nothing is in flight.
  if (idle_workers_ < submitted_ - taken_ && !start_worker() && started_ == 0) {
    JobSlot& taken = slot_of(taken_++);
    ++running_;
    locked.unlock();
    run_taken(taken, *starts_[0].runner);  // made by the start that failed
    locked.lock();
  }
  pthread_cond_signal(&for_workers_);
  pthread_cond_broadcast(&for_written_);  // an input waiting for a descriptor may find one now
  const Progress progress{written_, submitted_, slot_of(written_).job.name};
  locked.unlock();
  if (watcher != nullptr) watcher->progress(progress);
  return true;
}

bool WorkerPool::finish(JobResult& total) {
  {
    Locked locked(lock_);
    while (written_ < submitted_ && !failed_.load(std::memory_order_relaxed)) wait_as_caller();
    if (failed_.load(std::memory_order_relaxed)) return false;
    closing_ = true;
    pthread_cond_broadcast(&for_workers_);
  }
  for (std::size_t i = 0; i < started_; ++i) pthread_join(starts_[i].thread, nullptr);
  started_ = 0;
  for (JobSlot& slot : slots_) give_back_long_name(slot);
  give_back();
  total = total_;
  return true;
}
