#ifndef AGENT_REPORT_READING_SANDBOX_H_
#define AGENT_REPORT_READING_SANDBOX_H_

// A reader runs the decompressors and libarchive on untrusted bytes. It is started as a fresh
// process holding /dev/null as descriptors 0 to 2, its input as kReaderInput and its pipe to
// the tool as kReaderPipe, and nothing else; before it reads a byte it fences itself in.

/// The descriptor a reader reads its input from.
inline constexpr int kReaderInput = 3;
/// The descriptor a reader writes its events to.
inline constexpr int kReaderPipe = 4;

/// Fences the calling process in for reading: its address space bounded, and from then on
/// only reading and seeking kReaderInput, writing kReaderPipe, waiting on the input,
/// memory, a signal to itself and ending; any other system call fails with EPERM. False if the
/// fence could not be built (the process must then not read).
bool enter_reading_sandbox();

/// Whether enter_reading_sandbox() fences at all: not under the sanitizers, which reserve
/// terabytes of address space and make system calls of their own.
bool reading_sandbox_enforced();

#endif  // AGENT_REPORT_READING_SANDBOX_H_
