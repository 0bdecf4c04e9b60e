/*
 * Runs read_packed_input on a second thread and passes its events to the consumer through a ring
 * of slots. room() hands the reader a free slot, which it fills without the lock; send() then
 * counts it as filled, and next() gives back the previous slot before taking another. One mutex
 * guards the counts and the stop flag, and one condition variable signals their changes.
 */
#include "reading_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>

namespace {

// Holds a mutex for a scope.
struct Locked {
  explicit Locked(pthread_mutex_t& held) : mutex(held) { pthread_mutex_lock(&mutex); }
  ~Locked() { pthread_mutex_unlock(&mutex); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  pthread_mutex_t& mutex;
};

}  // namespace

ReadingThread::~ReadingThread() {
  stop();
  // Closed after stop() has joined the thread, which may use it until then.
  if (stop_fd_ >= 0) close(stop_fd_);
}

int ReadingThread::start(ByteSource raw, FileSource* file) {
  raw_ = raw;
  if (file != nullptr && file->may_wait) {
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    if (stop_fd_ < 0) return errno;
    file->stop_fd = stop_fd_;
  }
  const int error = pthread_create(&thread_, nullptr, run, this);
  started_ = error == 0;
  return error;
}

void* ReadingThread::run(void* self) {
  auto& reader = *static_cast<ReadingThread*>(self);
  read_packed_input(reader.raw_, {room, send, self});
  // room() waits for a free slot, so the end mark overwrites no unread event; when stopping it
  // returns empty and no mark is sent.
  if (!room(self).empty()) reader.publish(PackedEvent::kData, 0, true);
  return nullptr;
}

// The slot after the last filled, once the decoder has given it back.
std::span<char> ReadingThread::room(void* self) {
  auto& reader = *static_cast<ReadingThread*>(self);
  const Locked locked(reader.lock_);
  // With filled_ 9 and given_back_ 1, all eight slots are in use; one more given back frees slot 9
  // % 8 = 1.
  while (!reader.stopping_ && reader.filled_ - reader.given_back_ == kSlots) {
    pthread_cond_wait(&reader.changed_, &reader.lock_);
  }
  if (reader.stopping_) return {};
  return reader.slots_[reader.filled_ % kSlots].bytes;
}

void ReadingThread::send(void* self, PackedEvent kind, std::size_t size) {
  static_cast<ReadingThread*>(self)->publish(kind, size, false);
}

void ReadingThread::publish(PackedEvent kind, std::size_t size, bool ended) {
  const Locked locked(lock_);
  Slot& slot = slots_[filled_ % kSlots];
  slot.kind = kind;
  slot.size = size;
  slot.ended = ended;
  ++filled_;
  pthread_cond_broadcast(&changed_);
}

bool ReadingThread::ready() {
  const Locked locked(lock_);
  return filled_ > taken_;
}

ReadingThread::Event ReadingThread::next() {
  const Locked locked(lock_);
  if (taken_ > given_back_) {
    ++given_back_;
    pthread_cond_broadcast(&changed_);
  }
  while (filled_ == taken_) pthread_cond_wait(&changed_, &lock_);
  const Slot& slot = slots_[taken_ % kSlots];
  ++taken_;
  return {slot.ended, slot.kind, {slot.bytes.data(), slot.size}};
}

void ReadingThread::stop() {
  if (!started_) return;
  {
    const Locked locked(lock_);
    stopping_ = true;
    pthread_cond_broadcast(&changed_);
  }
  // The broadcast wakes a wait in room(); a read waiting on its input needs the eventfd, before
  // the join.
  if (stop_fd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(stop_fd_, &one, sizeof one);
  }
  pthread_join(thread_, nullptr);
  started_ = false;
}
