/*
 * Packs a request into two bytes of packing followed by the raw head, checks and unpacks it again,
 * and prepares the socket message that carries it.
 */
#include "reader_request.h"

#include <algorithm>

std::size_t write_reader_request(ReaderRequestMessage& message, Packing packing, std::string_view head) {
  head = head.substr(0, kHeadSize);
  message[0] = static_cast<char>(packing.compression);
  message[1] = static_cast<char>(packing.bundle);
  std::copy(head.begin(), head.end(), message.begin() + 2);
  return 2 + head.size();
}

std::optional<ReaderRequest> read_reader_request(std::string_view message) {
  // Two bytes alone are valid: the head is then empty.
  if (message.size() < 2 || message.size() > 2 + kHeadSize) return std::nullopt;
  // Unsigned, so that a byte from 0x80 up fails the upper bound below.
  const auto compression = static_cast<unsigned char>(message[0]);
  const auto bundle = static_cast<unsigned char>(message[1]);
  if (compression > static_cast<unsigned char>(Compression::kLzma) ||
      bundle > static_cast<unsigned char>(Bundle::kZip))
    return std::nullopt;
  return ReaderRequest{{static_cast<Compression>(compression), static_cast<Bundle>(bundle)},
                       message.substr(2)};
}

ReaderRequestFrame::ReaderRequestFrame(ReaderRequestMessage& room, std::size_t size)
    : part{room.data(), size} {
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  // recvmsg overwrites this length with what arrived, so each receive needs a new frame.
  message.msg_controllen = control.size();
}
