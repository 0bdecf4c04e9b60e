#ifndef AGENT_REPORT_PACKING_H_
#define AGENT_REPORT_PACKING_H_

#include <cstddef>
#include <string_view>

// How an input's bytes are packed, told by its first bytes alone, never by its name: rotated
// logs keep their lines compressed, support bundles keep their files in an archive.

/// The compressions read, each recognised by its magic bytes.
enum class Compression { kNone, kGzip, kXz, kZstd, kBzip2 };

/// The archives read member by member.
enum class Bundle { kNone, kTar, kZip };

/// Enough of a stream's first bytes to tell its compression.
inline constexpr std::size_t kCompressionHeadSize = 10;

/// Enough of a stream's first bytes to tell a bundle: a whole tar header block.
inline constexpr std::size_t kBundleHeadSize = 512;

/// The compression whose magic bytes start `head` (at most kCompressionHeadSize bytes needed).
Compression compression_of(std::string_view head);

/// The bundle that `head` starts (a tar header block needs all of kBundleHeadSize bytes).
Bundle bundle_of(std::string_view head);

/// Whether an input that starts with `head`, shorter than kBundleHeadSize, may still turn out
/// compressed or a bundle once more of it arrives. Text that has shown a line feed is taken for
/// text, so that a slow writer's lines are decoded as they come.
bool may_be_packed(std::string_view head);

/// The compression's name in messages: "gzip", "xz", "zstd", "bzip2".
std::string_view compression_name(Compression compression);

#endif  // AGENT_REPORT_PACKING_H_
