#include "packing.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

using namespace std::string_view_literals;

// Each packing is told by fields at fixed places in its first bytes. A head may end within a
// field: then the bytes that have arrived must begin a value the field can take, so that one rule
// says both whether a whole head is of a packing and whether a short one may still turn out so.

// The bytes of `head` in [at, at + size) that have arrived.
std::string_view field(std::string_view head, std::size_t at, std::size_t size) {
  return head.substr(std::min(at, head.size()), size);
}

bool begins(std::string_view arrived, std::string_view value) {
  return value.starts_with(arrived);
}

// Whether byte `at` of `head`, if it has arrived, lies in [low, high].
bool byte_within(std::string_view head, std::size_t at, unsigned low, unsigned high) {
  if (at >= head.size()) return true;
  const auto byte = static_cast<unsigned char>(head[at]);
  return low <= byte && byte <= high;
}

bool gzip_fits(std::string_view head) {
  return begins(field(head, 0, 2), "\x1f\x8b"sv);
}

bool xz_fits(std::string_view head) {
  return begins(field(head, 0, 6),
                "\xfd"
                "7zXZ\0"sv);
}

constexpr std::string_view kZstdMagic = "\x28\xb5\x2f\xfd";

// How a zstd head reads: a frame's magic, after any skippable frames (magic 0x184D2A50 to
// 0x184D2A5F and a size) such as pzstd writes first; undecided when the head ends before a
// frame's magic is whole; or neither.
enum class ZstdHead { kFrame, kUndecided, kOther };

// lz4 shares the skippable frames, not the frame magic: a frame after them tells. When the head
// ends before one is seen it is taken for zstd's, with nothing seen to say otherwise.
ZstdHead zstd_head(std::string_view head) {
  std::size_t at = 0;
  while (at < head.size()) {
    const std::string_view magic = field(head, at, 4);
    if (begins(magic, kZstdMagic)) return magic.size() == 4 ? ZstdHead::kFrame : ZstdHead::kUndecided;
    if (!byte_within(head, at, 0x50, 0x5f) || !begins(field(head, at + 1, 3), "\x2a\x4d\x18"sv)) {
      return ZstdHead::kOther;
    }
    if (head.size() < at + 8) break;
    std::uint32_t size = 0;
    for (std::size_t i = 8; i-- > 4;) size = size << 8 | static_cast<unsigned char>(head[at + i]);
    at += 8 + std::size_t{size};
  }
  return ZstdHead::kUndecided;
}

bool zstd_fits(std::string_view head) {
  return zstd_head(head) != ZstdHead::kOther;
}

// "BZh", the block size digit, then a block's or the end of stream's magic number.
bool bzip2_fits(std::string_view head) {
  const std::string_view magic = field(head, 4, 6);
  return begins(field(head, 0, 3), "BZh"sv) && byte_within(head, 3, '1', '9') &&
         (begins(magic, "\x31\x41\x59\x26\x53\x59"sv) || begins(magic, "\x17\x72\x45\x38\x50\x90"sv));
}

// "LZIP" and a version: 0 (before lzip 1.4) and 1 are read, any other is named unsupported. A
// version is a control byte, and not one that text puts after a word (a tab, a line's end, an
// escape): a log whose first word is LZIP stays text.
bool lzip_fits(std::string_view head) {
  return begins(field(head, 0, 4), "LZIP"sv) && byte_within(head, 4, 0, 0x1f) &&
         (head.size() < 5 || "\t\n\v\f\r\x1b"sv.find(head[4]) == std::string_view::npos);
}

std::array<char, 4> little_endian(std::uint32_t value) {
  return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
          static_cast<char>(value >> 24)};
}

// 2^n or 2^n + 2^(n-1) from 4 KiB, the least an encoder writes, or UINT32_MAX. A smaller size
// would let a letter followed by zero bytes (a log file with a hole) pass for a header.
bool lzma_dictionary_fits(std::string_view arrived) {
  if (begins(arrived, "\xff\xff\xff\xff"sv)) return true;
  for (std::uint32_t power = 4096; power != 0; power <<= 1) {
    for (const std::uint32_t size : {power, power + power / 2}) {
      const std::array<char, 4> bytes = little_endian(size);
      if (begins(arrived, {bytes.data(), bytes.size()})) return true;
    }
  }
  return false;
}

// Unknown (all 0xFF), or below 2^38: the top three bytes zero, the one below them under 0x40.
bool lzma_size_fits(std::string_view arrived) {
  return begins(arrived, "\xff\xff\xff\xff\xff\xff\xff\xff"sv) ||
         (byte_within(arrived, 4, 0, 0x3f) && begins(field(arrived, 5, 3), "\0\0\0"sv));
}

// The legacy .lzma header has no magic bytes: it is told, as xz tells it, by values an encoder
// writes: a properties byte that lc, lp and pb can make, a dictionary size and a data size.
// Text has no zero bytes and no 0xFF bytes, which the sizes cannot do without.
bool lzma_fits(std::string_view head) {
  return byte_within(head, 0, 0, 224) && lzma_dictionary_fits(field(head, 1, 4)) &&
         lzma_size_fits(field(head, 5, 8));
}

// A member's local header, or an empty archive's end record.
bool zip_fits(std::string_view head) {
  return begins(field(head, 0, 4), "PK\x03\x04"sv) || begins(field(head, 0, 4), "PK\x05\x06"sv);
}

struct Signature {
  Packing packing;
  std::size_t size;                     // the bytes that tell it
  bool (*fits)(std::string_view head);  // whether the bytes of `head` that have arrived fit
};

constexpr Signature kSignatures[] = {
    {{Compression::kGzip}, 2, gzip_fits},
    {{Compression::kXz}, 6, xz_fits},
    {{Compression::kZstd}, 4, zstd_fits},
    {{Compression::kBzip2}, 10, bzip2_fits},
    {{Compression::kLzip}, 5, lzip_fits},
    {{Compression::kLzma}, 13, lzma_fits},
    {{Compression::kNone, Bundle::kZip}, 4, zip_fits},
};

// A tar header's checksum: the octal number in bytes 148 to 155, which equals the sum of the
// block's bytes with those eight counted as spaces (unsigned, or signed by some old tars).
bool tar_checksum_holds(std::string_view block) {
  std::string_view stated_field(block.data() + 148, 8);
  while (!stated_field.empty() && stated_field.front() == ' ') stated_field.remove_prefix(1);
  std::uint32_t stated = 0;
  std::size_t digits = 0;
  while (digits < stated_field.size() && stated_field[digits] >= '0' && stated_field[digits] <= '7') {
    stated = stated * 8 + static_cast<std::uint32_t>(stated_field[digits] - '0');
    ++digits;
  }
  // A checksum without a digit is none: a block of text can sum to 0 counted as signed.
  if (digits == 0) return false;
  if (digits < stated_field.size() && stated_field[digits] != ' ' && stated_field[digits] != '\0')
    return false;
  std::uint32_t unsigned_sum = 0;
  std::int32_t signed_sum = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const char c = i >= 148 && i < 156 ? ' ' : block[i];
    unsigned_sum += static_cast<unsigned char>(c);
    signed_sum += static_cast<signed char>(c);
  }
  return stated == unsigned_sum || static_cast<std::int32_t>(stated) == signed_sum;
}

// A head that holds a line feed and that no packing can begin with. A tar header is not waited
// for: its first block would hold a line feed only within a file's name.
bool only_text(std::string_view head) {
  return head.find('\n') != std::string_view::npos &&
         std::none_of(std::begin(kSignatures), std::end(kSignatures),
                      [head](const Signature& signature) { return signature.fits(head); });
}

}  // namespace

bool tar_header_holds(std::string_view block) {
  if (block.size() != 512) return false;
  const auto type = static_cast<unsigned char>(block[156]);
  const auto mode = static_cast<unsigned char>(block[100]);
  const bool type_fits = type == 0 || (type >= '0' && type <= '9') || (type >= 'A' && type <= 'Z') ||
                         (type >= 'a' && type <= 'z');
  const bool mode_fits = mode == 0 || mode == 0xFF || mode == ' ' || (mode >= '0' && mode <= '7');
  return type_fits && mode_fits && tar_checksum_holds(block);
}

Packing packing_of(std::string_view head) {
  for (const Signature& signature : kSignatures) {
    if (head.size() >= signature.size && signature.fits(head)) return signature.packing;
  }
  if (head.size() >= kHeadSize && tar_header_holds(head.substr(0, kHeadSize))) {
    return {Compression::kNone, Bundle::kTar};
  }
  return {};
}

Head read_head(ByteSource& source, std::span<char, kHeadSize> room) {
  Head head;
  while (head.size < room.size()) {
    const Pulled got = source.pull(room.subspan(head.size));
    if (got.size == 0) {
      head.error = got.error;
      break;
    }
    head.size += got.size;
    const std::string_view so_far(room.data(), head.size);
    const Compression compression = packing_of(so_far).compression;
    // Skippable frames may yet be followed by lz4's frame, not zstd's: read on to see.
    if (compression != Compression::kNone &&
        (compression != Compression::kZstd || zstd_head(so_far) == ZstdHead::kFrame)) {
      break;
    }
    if (only_text(so_far) && source.may_wait()) break;
  }
  return head;
}

std::string_view compression_name(Compression compression) {
  constexpr std::string_view kNames[] = {"plain", "gzip", "xz", "zstd", "bzip2", "lzip", "lzma"};
  return kNames[static_cast<std::size_t>(compression)];
}
