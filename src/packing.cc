#include "packing.h"

#include <array>
#include <cstdint>

namespace {

struct Magic {
  Compression compression;
  std::string_view bytes;
};

using namespace std::string_view_literals;

// bzip2: "BZh", the block size digit, then a block's or the end-of-stream's magic number.
constexpr std::array kMagics = {
    Magic{Compression::kGzip, "\x1f\x8b"sv},
    Magic{Compression::kXz,
          "\xfd"
          "7zXZ\0"sv},
    Magic{Compression::kZstd, "\x28\xb5\x2f\xfd"sv},
};

bool starts_bzip2(std::string_view head) {
  if (head.size() < kCompressionHeadSize || !head.starts_with("BZh") || head[3] < '1' || head[3] > '9') {
    return false;
  }
  const std::string_view block = head.substr(4, 6);
  return block == "\x31\x41\x59\x26\x53\x59"sv || block == "\x17\x72\x45\x38\x50\x90"sv;
}

// A tar header's checksum: the octal number in bytes 148 to 155, which equals the sum of the
// block's bytes with those eight counted as spaces (unsigned, or signed by some old tars).
bool tar_checksum_matches(std::string_view block) {
  std::string_view field = block.substr(148, 8);
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  std::uint32_t stated = 0;
  std::size_t digits = 0;
  while (digits < field.size() && field[digits] >= '0' && field[digits] <= '7') {
    stated = stated * 8 + static_cast<std::uint32_t>(field[digits] - '0');
    ++digits;
  }
  if (digits == 0 || (digits < field.size() && field[digits] != ' ' && field[digits] != '\0')) return false;
  std::uint32_t unsigned_sum = 0;
  std::int32_t signed_sum = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const char c = i >= 148 && i < 156 ? ' ' : block[i];
    unsigned_sum += static_cast<unsigned char>(c);
    signed_sum += static_cast<signed char>(c);
  }
  return stated == unsigned_sum || static_cast<std::int32_t>(stated) == signed_sum;
}

}  // namespace

Compression compression_of(std::string_view head) {
  for (const Magic& magic : kMagics) {
    if (head.starts_with(magic.bytes)) return magic.compression;
  }
  return starts_bzip2(head) ? Compression::kBzip2 : Compression::kNone;
}

Bundle bundle_of(std::string_view head) {
  // A zip archive starts with a member's local header, or is an empty one's end record.
  if (head.starts_with("PK\x03\x04"sv) || head.starts_with("PK\x05\x06"sv)) return Bundle::kZip;
  if (head.size() >= kBundleHeadSize && tar_checksum_matches(head.substr(0, kBundleHeadSize))) {
    return Bundle::kTar;
  }
  return Bundle::kNone;
}

bool may_be_packed(std::string_view head) {
  if (head.find('\n') == std::string_view::npos) return true;
  for (const Magic& magic : kMagics) {
    if (magic.bytes.starts_with(head.substr(0, magic.bytes.size()))) return true;
  }
  return std::string_view("BZh").starts_with(head.substr(0, 3)) || "PK"sv.starts_with(head.substr(0, 2));
}

std::string_view compression_name(Compression compression) {
  switch (compression) {
    case Compression::kGzip:
      return "gzip";
    case Compression::kXz:
      return "xz";
    case Compression::kZstd:
      return "zstd";
    case Compression::kBzip2:
      return "bzip2";
    case Compression::kNone:
      break;
  }
  return "plain";
}
