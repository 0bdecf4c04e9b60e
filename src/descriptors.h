#ifndef AGENT_REPORT_DESCRIPTORS_H_
#define AGENT_REPORT_DESCRIPTORS_H_

#include <cerrno>

// Running out of file descriptors, in a run that reads several inputs at once, is a wait: the
// inputs before will end and give theirs back.

/// Waits for a descriptor to be freed.
class DescriptorWait {
 public:
  /// Waits until an input read before this one has ended; false when none is in flight, so
  /// that no descriptor will be given back by waiting.
  virtual bool wait_for_descriptor() = 0;

 protected:
  DescriptorWait() = default;
  DescriptorWait(const DescriptorWait&) = default;
  DescriptorWait& operator=(const DescriptorWait&) = default;
  ~DescriptorWait() = default;
};

/// Whether a call that failed with `error` ran out of descriptors, of the process or the system.
constexpr bool out_of_descriptors(int error) {
  return error == EMFILE || error == ENFILE;
}

/// Calls `open` (which returns a descriptor, or -1 with errno set) until it succeeds, or fails
/// for another reason than running out of descriptors, or `wait` (when not null) says that no
/// descriptor will come.
template <typename Open>
int open_waiting(DescriptorWait* wait, Open open) {
  for (;;) {
    const int fd = open();
    if (fd >= 0 || !out_of_descriptors(errno) || wait == nullptr) return fd;
    const int error = errno;
    if (!wait->wait_for_descriptor()) {
      errno = error;
      return -1;
    }
  }
}

#endif  // AGENT_REPORT_DESCRIPTORS_H_
