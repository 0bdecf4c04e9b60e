#ifndef AGENT_REPORT_OUTPUT_H_
#define AGENT_REPORT_OUTPUT_H_

#include <string_view>

#include "input_name.h"
#include "output_buffer.h"

/// Writes all of `text` to a file descriptor, through short writes and interruptions;
/// false (with errno set) if any of it could not be written.
bool write_all(int fd, std::string_view text);

/// Writes `size` bytes of the file open on `from` from `offset` on to `to`, in the kernel where
/// it can; false (with errno set) if any of it could not be read or written.
bool copy_all(int from, std::uint64_t offset, std::uint64_t size, int to);

/// An unlinked temporary file in `directory`, open to read and write; -1, with errno set, when
/// none can be made.
int make_temporary_file(const char* directory);

// Diagnostics on standard error: each one line, written whole; names in them quoted as
// coreutils quotes them, for a terminal of the `charset` given (see quote.h), so that no name
// can split a line, reach the terminal's controls or pass for another. A name is given whole,
// or past 8192 bytes as "..." and its end; a reason past 1000 bytes as its start and "...".

/// Puts "agent-report: SUBJECT: REASON" on standard error, the reason being strerror(errnum).
void print_error(std::string_view subject, int errnum);

/// Puts "agent-report: MESSAGE" on standard error; the message is the tool's own text.
void print_error(std::string_view message);

/// Puts "agent-report: NAME: REASON", or "agent-report: NAME:MEMBER: REASON" for a member of a
/// bundle, on standard error, the name (with the member) quoted where it needs it, and control
/// characters in the reason escaped.
void print_input_error(const InputName& name, std::string_view reason, Charset charset);

/// Writes what print_input_error puts on standard error, line feed included, to `sink`, in one write.
void write_input_error(OutputSink& sink, const InputName& name, std::string_view reason, Charset charset);

/// Puts "agent-report: unknown option 'OPTION'; see 'agent-report --help'" on standard error.
void print_unknown_option(std::string_view option, Charset charset);

#endif  // AGENT_REPORT_OUTPUT_H_
