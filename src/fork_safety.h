#ifndef AGENT_REPORT_FORK_SAFETY_H_
#define AGENT_REPORT_FORK_SAFETY_H_

// A reading process is forked without exec, from a process whose other threads may be decoding:
// the child has only the forking thread, and a lock of the C library that another thread held
// at the fork stays held in the child for ever (its next use of it fails or hangs). The C
// library makes its allocator safe across a fork (the sanitizers' allocator is not, so the
// tree walk's allocations, the only ones beside forks, count as locking calls too); the other
// locks a decoding thread may take, it takes inside a LockingLibraryCall, and no fork happens
// while one is under way.

/// Around a call into the C library that takes a lock of its own (the time zone's, the
/// locale's, an allocation's) on a thread that may run beside a fork.
class LockingLibraryCall {
 public:
  LockingLibraryCall();
  ~LockingLibraryCall();
  LockingLibraryCall(const LockingLibraryCall&) = delete;
  LockingLibraryCall& operator=(const LockingLibraryCall&) = delete;
};

/// Around a fork without exec, and what must not be inherited by another thread's child (the
/// write end of a new child's pipe, until it is closed): waits for the calls under way.
class ForkSection {
 public:
  ForkSection();
  ~ForkSection();
  ForkSection(const ForkSection&) = delete;
  ForkSection& operator=(const ForkSection&) = delete;
};

#endif  // AGENT_REPORT_FORK_SAFETY_H_
