#ifndef AGENT_REPORT_READING_SANDBOX_H_
#define AGENT_REPORT_READING_SANDBOX_H_

// A reader runs the decompressors and libarchive on untrusted bytes. It is forked, one per input,
// from agent-report-reader (a fresh program the tool starts once per run), and holds /dev/null as
// descriptors 0 to 2, its input as kReaderInput and its pipe to the tool as kReaderPipe, and
// nothing else; before it reads a byte it fences itself in.

#include <linux/filter.h>

#include <array>

/// The descriptor a reader reads its input from.
inline constexpr int kReaderInput = 3;
/// The descriptor a reader writes its events to.
inline constexpr int kReaderPipe = 4;

/// The system-call filter of a reader, built once by the process that forks readers: only
/// reading and seeking kReaderInput, writing kReaderPipe, waiting on the input, memory and
/// ending; any other call fails with EPERM (abort then ends the process by a fault of its own,
/// as no signal may be sent).
struct ReadingFence {
  std::array<sock_filter, 512> program{};
  unsigned short length = 0;  ///< 0: it could not be built
};

/// Builds `fence`; false if it could not be.
bool build_reading_fence(ReadingFence& fence);

/// The user and group a reader started as root becomes: nobody's.
inline constexpr unsigned kReaderUser = 65534;

/// For a process run as root: gives up the file system where it can (its root becomes an empty
/// directory, removed as it is entered, and its working directory that root) and root itself
/// (nobody's ids, no groups, and with them no capabilities; the root of a user namespace without
/// them mapped, its capabilities alone). Nothing for another user, who holds neither. False if
/// root's capabilities could not be given up.
bool leave_privileges();

/// Fences the calling process in for reading with `fence`: root given up (leave_privileges),
/// its address space bounded, no core dump, then the filter. False if it could not be (the
/// process must then not read).
bool enter_reading_sandbox(const ReadingFence& fence);

/// Whether enter_reading_sandbox() fences in full: under the sanitizers, which reserve terabytes
/// of address space and make system calls of their own, it only gives up root.
bool reading_sandbox_enforced();

#endif  // AGENT_REPORT_READING_SANDBOX_H_
