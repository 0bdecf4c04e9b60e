#ifndef AGENT_REPORT_OUTPUT_H_
#define AGENT_REPORT_OUTPUT_H_

#include <string_view>

/// Writes all of `text` to a file descriptor, through short writes and interruptions;
/// false (with errno set) if any of it could not be written.
bool write_all(int fd, std::string_view text);

/// Puts "agent-report: SUBJECT: REASON" on standard error, the reason being strerror(errnum).
void print_error(std::string_view subject, int errnum);

/// Puts "agent-report: MESSAGE" on standard error.
void print_error(std::string_view message);

#endif  // AGENT_REPORT_OUTPUT_H_
