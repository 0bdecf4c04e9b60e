#ifndef AGENT_REPORT_PACKING_H_
#define AGENT_REPORT_PACKING_H_

#include <cstddef>
#include <span>
#include <string_view>

#include "byte_source.h"

// How an input's bytes are packed, told by its first bytes alone, never by its name: rotated
// logs keep their lines compressed, support bundles keep their files in an archive.

/// The compressions read, each told by its first bytes.
enum class Compression { kNone, kGzip, kXz, kZstd, kBzip2, kLzip, kLzma };

/// The archives read member by member.
enum class Bundle { kNone, kTar, kZip };

/// How a stream is packed: a compression, else a bundle, else neither (text).
struct Packing {
  Compression compression = Compression::kNone;
  Bundle bundle = Bundle::kNone;
};

/// The most bytes a head is read to: a whole tar header block.
inline constexpr std::size_t kHeadSize = 512;

/// How a stream that starts with `head` is packed: its compression by magic bytes, else a tar
/// header (checksum) or a zip's first record, else text. Never by a file's name.
Packing packing_of(std::string_view head);

/// Whether a 512-byte block is a tar header as libarchive takes one: its checksum holds, its
/// type is a zero byte, a digit or a letter, and its mode starts as a number does (an octal
/// digit, a space, or base 256). A block of text that merely sums right is text.
bool tar_header_holds(std::string_view block);

/// What read_head read: `size` bytes of head, and the error the stream broke off with, if it did.
struct Head {
  std::size_t size = 0;
  std::string_view error;
};

/// Reads the head of `source` into `room`: until the room is full, the stream ends or breaks off,
/// a compression's magic bytes are complete, or — when `source.may_wait()` — as soon as the bytes
/// so far can only be text (they hold a line feed and cannot start any packing), so that a live
/// log's lines are not held back waiting for 512 bytes.
Head read_head(ByteSource& source, std::span<char, kHeadSize> room);

/// The compression's name in messages: "gzip", "xz", "zstd", "bzip2", "lzip", "lzma".
std::string_view compression_name(Compression compression);

#endif  // AGENT_REPORT_PACKING_H_
