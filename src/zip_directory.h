#ifndef AGENT_REPORT_ZIP_DIRECTORY_H_
#define AGENT_REPORT_ZIP_DIRECTORY_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "byte_source.h"

// A zip's end record and central directory read on their own, beside libarchive: how many
// members the directory lists, and the exact bytes of each member's name (libarchive leaves a
// name flagged UTF-8 that is not unset).

/// A zip's end record: 22 bytes and a comment of up to 64 KiB, the last thing in the zip.
inline constexpr std::size_t kZipEndRecord = 22;
inline constexpr std::size_t kZipEndSearch = kZipEndRecord + 0xFFFF;

/// Where the end record of a zip whose last bytes are `tail` starts: the last "PK\5\6" whose
/// comment fits in what follows it. Nothing when there is none.
std::optional<std::size_t> find_zip_end_record(std::string_view tail);

/// What a zip file's end record says of its central directory.
struct ZipEnd {
  std::uint64_t members = 0;         ///< the members the directory lists
  std::uint64_t directory_at = 0;    ///< where the directory starts in the file
  std::uint64_t directory_size = 0;  ///< its bytes
  std::int64_t shift = 0;            ///< added to the offsets it records: bytes before the zip
};

/// Reads the end record of the zip file `stream` holds, into `scratch` (kZipEndSearch bytes at
/// least); nothing where there is none, or where zip64's record holds what it says. The
/// stream's position is left anywhere.
std::optional<ZipEnd> read_zip_end(ByteSource& stream, std::span<char> scratch);

/// A member as the central directory lists it.
struct ZipListedMember {
  std::uint64_t local_header_at = 0;  ///< in the file
  std::uint64_t size = 0;             ///< uncompressed
  std::string name;                   ///< its exact bytes
};

/// The longest central directory read: past it, the names are left to libarchive alone.
inline constexpr std::uint64_t kLongestZipDirectory = std::uint64_t{16} << 20;

/// The members the central directory of `end` lists, in the order of their local headers (the
/// order libarchive reads a zip file in); nothing where it cannot be read whole, or is longer
/// than kLongestZipDirectory. The stream's position is left anywhere.
std::optional<std::vector<ZipListedMember>> read_zip_directory(ByteSource& stream, const ZipEnd& end);

/// Whether the central directory of the zip file `stream` holds points where its members'
/// local headers are: the first and the last member it lists start with a local header's
/// signature. True where it cannot tell (no end record, zip64, a directory it cannot read),
/// which libarchive judges. `scratch` as for read_zip_end; the stream's position is left anywhere.
bool zip_directory_points_to_members(ByteSource& stream, std::span<char> scratch);

#endif  // AGENT_REPORT_ZIP_DIRECTORY_H_
