#ifndef AGENT_REPORT_PACKED_INPUT_H_
#define AGENT_REPORT_PACKED_INPUT_H_

#include <cstdint>
#include <string_view>

#include "byte_source.h"
#include "packing.h"

/// What reading a packed input hands on. A text input gives kText, its data, then kEnd; a
/// bundle gives, for each regular member, kMember, its data and kMemberEnd, then kEnd. A kEnd
/// that comes while a member is open cut that member short: the bundle itself is damaged.
enum class PackedEvent : std::uint8_t {
  kText,       ///< the input is text (after decompression): data follows
  kMember,     ///< a bundle's regular member begins: the bytes are its path as the archive spells it
  kData,       ///< the next bytes of the text or of the member
  kMemberEnd,  ///< the member ended: no bytes when it was read to its end, else why it broke off
  kEnd,        ///< the input ended: no bytes when it was read to its end, else why it broke off
  /// The text's or member's bytes after this are covered by a check of their own (a compressed
  /// stream's, one per stream), up to the next kCheckBegins: no bytes.
  kCheckBegins,
  /// The check of the bytes since the last kCheckBegins (or the start of a zip member, which
  /// its CRC covers) did not pass; the damage the end then gives cost it: no bytes.
  kUnchecked,
};

/// Where reading a packed input hands on what it finds.
class PackedSink {
 public:
  /// Takes the next event; false when reading should stop.
  virtual bool take(PackedEvent event, std::string_view bytes) = 0;

 protected:
  PackedSink() = default;
  PackedSink(const PackedSink&) = default;
  PackedSink& operator=(const PackedSink&) = default;
  ~PackedSink() = default;
};

/// Reads an input whose head says it is packed as `packing` (`raw` gives the head again first).
/// A compressed input is decompressed; a tar or zip bundle, compressed or not, is read member by
/// member, each regular member decompressed in turn if its own head says so; anything else is
/// text. Every byte decoded before damage is handed on before the damage is. Damage within a
/// member's own compression ends that member, and the next follows; any other ends the input.
/// Member names are only handed on: nothing is ever written to disk.
void read_packed_input(ByteSource& raw, Packing packing, PackedSink& sink);

/// Reads the head of `raw`, then the input as read_packed_input does: for a caller that has
/// not judged the head itself.
void read_any_input(ByteSource& raw, PackedSink& sink);

#endif  // AGENT_REPORT_PACKED_INPUT_H_
