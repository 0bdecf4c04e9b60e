#ifndef AGENT_REPORT_PACKED_INPUT_H_
#define AGENT_REPORT_PACKED_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "byte_source.h"

/// What reading a packed input hands on, in order.
enum class PackedEvent : std::uint8_t {
  kText,       ///< the input is text (after decompression): data events follow
  kMember,     ///< a bundle's regular member begins, data events follow; the bytes are its path
  kData,       ///< the next bytes of the text or of the member
  kMemberEnd,  ///< the member has been read to its end
  kError,      ///< the member, or else the input, broke off; the bytes say why
};

/// Where reading a packed input puts what it finds.
struct PackedSink {
  /// Room for the next event's bytes; empty when reading should stop.
  std::span<char> (*room)(void* context);
  /// Hands on an event whose bytes are the first `size` of the room given last.
  void (*send)(void* context, PackedEvent event, std::size_t size);
  void* context;
};

/// Reads an input, decompressing it if its first bytes say it is compressed. A tar or zip
/// bundle is read member by member, each regular member decompressed in turn if it is
/// compressed; anything else is text. Damage ends the input with an error event, except damage
/// within a member's own compression, after which the next member follows. Member names are
/// only handed on: nothing is ever written to disk.
void read_packed_input(ByteSource raw, const PackedSink& sink);

#endif  // AGENT_REPORT_PACKED_INPUT_H_
