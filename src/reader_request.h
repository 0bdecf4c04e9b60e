#ifndef AGENT_REPORT_READER_REQUEST_H_
#define AGENT_REPORT_READER_REQUEST_H_

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "packing.h"

// What the tool asks of agent-report-reader for each packed input, in one message on their
// socket, the input's descriptor and the pipe's write end coming with it: how the input is
// packed, and the head the tool already read to tell it (the input stands after it).

/// A request, read back.
struct ReaderRequest {
  Packing packing;
  std::string_view head;  ///< within the message
};

/// Room for a request's message: two bytes of packing and the head.
using ReaderRequestMessage = std::array<char, 2 + kHeadSize>;

/// Writes the request for an input packed as `packing` whose `head` has been read; its size.
std::size_t write_reader_request(ReaderRequestMessage& message, Packing packing, std::string_view head);

/// Reads a request's `message` back; nothing if it is not what write_reader_request writes.
std::optional<ReaderRequest> read_reader_request(std::string_view message);

/// A request as it goes through the socket: `size` bytes of `room`, and room for the two
/// descriptors that come with it, for sendmsg and recvmsg alike. It points into itself.
struct ReaderRequestFrame {
  ReaderRequestFrame(ReaderRequestMessage& room, std::size_t size);
  ReaderRequestFrame(const ReaderRequestFrame&) = delete;
  ReaderRequestFrame& operator=(const ReaderRequestFrame&) = delete;

  iovec part;
  alignas(cmsghdr) std::array<char, CMSG_SPACE(2 * sizeof(int))> control{};
  msghdr message{};
};

#endif  // AGENT_REPORT_READER_REQUEST_H_
