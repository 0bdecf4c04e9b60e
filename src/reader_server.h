#ifndef AGENT_REPORT_READER_SERVER_H_
#define AGENT_REPORT_READER_SERVER_H_

#include "reader_request.h"
#include "reading_sandbox.h"

// agent-report-reader is started once per run, as a fresh program that holds nothing but
// /dev/null as descriptors 0 to 2 and its socket to the tool as descriptor 3. For each request
// on the socket it forks a reader: single-threaded, it can fork safely, and a fork of a small
// clean process costs a fraction of starting a program. The reader holds /dev/null, its input
// as kReaderInput and its pipe as kReaderPipe, nothing else, dies with the server (which ends
// when the tool closes the socket, or ends), fences itself in, and reads.

/// The descriptor the server takes requests on.
inline constexpr int kServerSocket = 3;

/// What a reader does with its request once it holds only its input and its pipe: fences
/// itself in with `fence` and reads. It returns the reader's exit status.
using ReadRequested = int (*)(const ReaderRequest& request, const ReadingFence& fence);

/// Serves requests on kServerSocket until the socket ends, each read by `read` in a reader
/// of its own, fenced with the filter built here once; the server's exit status.
int serve_readers(ReadRequested read);

#endif  // AGENT_REPORT_READER_SERVER_H_
