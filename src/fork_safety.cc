#include "fork_safety.h"

#include <pthread.h>

namespace {

// Process-wide, as the locks it keeps apart are: calls share it, a fork takes it alone.
pthread_rwlock_t calls_or_fork = PTHREAD_RWLOCK_INITIALIZER;

}  // namespace

LockingLibraryCall::LockingLibraryCall() {
  pthread_rwlock_rdlock(&calls_or_fork);
}

LockingLibraryCall::~LockingLibraryCall() {
  pthread_rwlock_unlock(&calls_or_fork);
}

ForkSection::ForkSection() {
  pthread_rwlock_wrlock(&calls_or_fork);
}

ForkSection::~ForkSection() {
  pthread_rwlock_unlock(&calls_or_fork);
}
