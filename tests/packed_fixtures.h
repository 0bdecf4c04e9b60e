#ifndef AGENT_REPORT_TESTS_PACKED_FIXTURES_H_
#define AGENT_REPORT_TESTS_PACKED_FIXTURES_H_

// Compressed streams and bundles made in-process with the libraries' own writers, so that the
// tests need no tool of a given version on the machine.

#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "packing.h"

inline std::string gzip_of(std::string_view text) {
  z_stream stream{};
  // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of its
  // own.
  deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // The bound must follow deflateInit2, as it depends on the stream's settings. The single
  // Z_FINISH call below needs room for the whole output.
  std::string out(deflateBound(&stream, text.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline std::string xz_of(std::string_view text) {
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  // Both an input and an output: the encoder starts writing at this offset and advances it, so it
  // must begin at 0.
  std::size_t size = 0;
  lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                          text.size(), reinterpret_cast<uint8_t*>(out.data()), &size, out.size());
  out.resize(size);
  return out;
}

// With a checksum, as the zstd tool writes by default.
inline std::string zstd_of(std::string_view text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  // The compression runs before resize takes effect, so it sees the full buffer, which is then
  // trimmed to the returned length.
  out.resize(ZSTD_compress2(context, out.data(), out.size(), text.data(), text.size()));
  ZSTD_freeCCtx(context);
  return out;
}

inline std::string bzip2_of(std::string_view text) {
  // bzip2's documented worst case is 1% growth plus 600 bytes: 1000 bytes of text get 1610.
  std::string out(text.size() + text.size() / 100 + 600, '\0');
  // Holds the capacity going in and the compressed length coming out.
  auto size = static_cast<unsigned>(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                           static_cast<unsigned>(text.size()), 1, 0, 0);
  out.resize(size);
  return out;
}

// The legacy .lzma format: a 13-byte header, then LZMA data that ends with its end marker.
inline std::string lzma_of(std::string_view text) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 0);
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&stream, &options) != LZMA_OK) return {};
  std::string out(text.size() + text.size() / 2 + 1024, '\0');
  stream.next_in = reinterpret_cast<const uint8_t*>(text.data());
  stream.avail_in = text.size();
  stream.next_out = reinterpret_cast<uint8_t*>(out.data());
  stream.avail_out = out.size();
  // LZMA_STREAM_END comes only once the end marker is out; if the buffer fills first, the result
  // is an empty string rather than a cut stream.
  const bool whole = lzma_code(&stream, LZMA_FINISH) == LZMA_STREAM_END;
  out.resize(whole ? stream.total_out : 0);
  lzma_end(&stream);
  return out;
}

// An lzip member, which liblzma does not write: "LZIP", version 1, the dictionary size as a power
// of two, the same LZMA data as .lzma's, then the text's CRC32, its size and the member's size.
inline std::string lzip_of(std::string_view text) {
  const auto little_endian = [](std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
  };
  // substr drops the .lzma header, which lzip replaces with these 6 bytes. They have no field for
  // the literal and position settings: lzip fixes them at lc=3, lp=0, pb=2, which the preset also
  // uses. Changing the preset in lzma_of() means changing 0x12 too. An empty result from lzma_of()
  // makes substr throw.
  std::string member = "LZIP\x01\x12" + lzma_of(text).substr(13);  // 0x12: 2^18, preset 0's
  member += little_endian(lzma_crc32(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0), 4);
  member += little_endian(text.size(), 8);
  // The member size counts its own 8 bytes: with 30 bytes of LZMA data, member is 6 + 30 + 12 = 48
  // here and 56 is stored.
  return member + little_endian(member.size() + 8, 8);
}

// An lzip member of version 0, as lzip wrote before 1.4: the trailer has no member size.
inline std::string lzip_version_0_of(std::string_view text) {
  const std::string member = lzip_of(text);
  return std::string("LZIP\0", 5) + member.substr(5, member.size() - 5 - 8);
}

// A log whose first 512 bytes sum to zero counted as signed, as some old tars count a header's
// checksum, with spaces where the checksum would stand (bytes 148 to 155): Cyrillic letters
// count below zero, ASCII letters at the end of the block bring the sum to zero. Then `record`.
inline std::string log_summing_to_zero(std::string_view record) {
  // "ошибка диска ": a disk error, in Russian.
  const std::string words =
      "\xd0\xbe\xd1\x88\xd0\xb8\xd0\xb1\xd0\xba\xd0\xb0 \xd0\xb4\xd0\xb8\xd1\x81\xd0\xba\xd0\xb0 ";
  const auto line = [&words](std::size_t size) {
    std::string text;
    while (text.size() + words.size() < size) text += words;
    text.resize(size - 1, '.');
    return text + "\n";
  };
  const auto signed_sum = [](std::string_view bytes) {
    int sum = 0;
    for (const char c : bytes) sum += static_cast<signed char>(c);
    return sum;
  };
  // An indented line at 148: its eight spaces stand where the checksum would.
  const std::string start = line(148) + "        ";
  for (std::size_t middle = 2; middle < 512 - start.size() - 2; ++middle) {
    const std::string before = start + line(middle);
    const std::size_t letters = 512 - before.size() - 1;
    const int wanted = -signed_sum(before) - '\n';
    if (wanted < 'a' * static_cast<int>(letters) || wanted > 'z' * static_cast<int>(letters)) continue;
    std::string tail;
    for (std::size_t i = 0; i < letters; ++i) {
      const int left = wanted - signed_sum(tail);
      tail +=
          static_cast<char>(std::clamp(left - 'a' * static_cast<int>(letters - i - 1), int{'a'}, int{'z'}));
    }
    return before + tail + "\n" + std::string(record) + "\n";
  }
  return {};
}

// An lz4 frame after a skippable frame (magic 0x184D2A50 to 0x184D2A5F), which lz4 shares with
// zstd: the lz4 frame's magic, a descriptor, then an uncompressed block of `text`.
inline std::string lz4_after_skippable_frame(std::string_view text) {
  const auto little_endian = [](std::uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
  };
  return "\x5a\x2a\x4d\x18" + little_endian(4) + "meta" + "\x04\x22\x4d\x18\x60\x40\x82" +
         little_endian(static_cast<std::uint32_t>(text.size()) | 0x80000000u) + std::string(text) +
         little_endian(0);
}

inline std::string compressed(Compression compression, std::string_view text) {
  switch (compression) {
    case Compression::kGzip:
      return gzip_of(text);
    case Compression::kXz:
      return xz_of(text);
    case Compression::kZstd:
      return zstd_of(text);
    case Compression::kBzip2:
      return bzip2_of(text);
    case Compression::kLzip:
      return lzip_of(text);
    case Compression::kLzma:
      return lzma_of(text);
    case Compression::kNone:
      break;
  }
  return std::string(text);
}

// `first`, compressed and flushed so that these bytes alone give all of it; then the stream's
// rest, with `second`: as a live log's writer compresses it.
using Flushed = std::pair<std::string, std::string>;

inline Flushed gzip_flushed(std::string_view first, std::string_view second) {
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  const auto deflated = [&stream](std::string_view in, int flush) {
    std::string out(in.size() + 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, flush);
    // Counts this call's bytes only; total_out would add the first part's to the second's.
    out.resize(out.size() - stream.avail_out);
    return out;
  };
  // Braces guarantee left-to-right evaluation, so first is flushed before second ends the stream.
  // Z_SYNC_FLUSH pads to a byte boundary and keeps the stream open.
  Flushed parts{deflated(first, Z_SYNC_FLUSH), deflated(second, Z_FINISH)};
  deflateEnd(&stream);
  return parts;
}

inline Flushed xz_flushed(std::string_view first, std::string_view second) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_easy_encoder(&stream, 1, LZMA_CHECK_CRC64) != LZMA_OK) return {};
  const auto encoded = [&stream](std::string_view in, lzma_action action) {
    std::string out(in.size() + 1024, '\0');
    stream.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    stream.avail_in = in.size();
    stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream.avail_out = out.size();
    // LZMA_OK means the action is still under way and must be repeated unchanged; a completed
    // flush or finish returns LZMA_STREAM_END.
    while (lzma_code(&stream, action) == LZMA_OK) {
    }
    out.resize(out.size() - stream.avail_out);
    return out;
  };
  Flushed parts{encoded(first, LZMA_SYNC_FLUSH), encoded(second, LZMA_FINISH)};
  lzma_end(&stream);
  return parts;
}

inline Flushed zstd_flushed(std::string_view first, std::string_view second) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  const auto encoded = [context](std::string_view in, ZSTD_EndDirective directive) {
    std::string out(in.size() + 1024, '\0');
    ZSTD_inBuffer from{in.data(), in.size(), 0};
    ZSTD_outBuffer to{out.data(), out.size(), 0};
    // The return value is what the encoder still holds back, so 0 means the flush or frame end is
    // fully written.
    while (ZSTD_compressStream2(context, &to, &from, directive) != 0) {
    }
    out.resize(to.pos);
    return out;
  };
  Flushed parts{encoded(first, ZSTD_e_flush), encoded(second, ZSTD_e_end)};
  ZSTD_freeCCtx(context);
  return parts;
}

// Leaves out kLzip and kLzma, which compressed() also handles, so loops over this array do not try
// them.
inline constexpr Compression kCompressions[] = {Compression::kGzip, Compression::kXz, Compression::kZstd,
                                                Compression::kBzip2};

struct BundleEntry {
  enum Kind { kFile, kDirectory, kSymlink, kHardlink };
  std::string path;
  std::string bytes;  ///< a file's content; a link's target
  // The default lets {path, bytes} alone describe a regular file.
  Kind kind = kFile;
};

// Opens `writer` to append what it writes to `out`.
inline void write_into(archive* writer, std::string& out) {
  // The writer keeps the address of out, so the string must stay in place until the writer is
  // closed.
  archive_write_open(
      writer, &out, nullptr,
      [](archive*, void* context, const void* bytes, size_t size) -> la_ssize_t {
        static_cast<std::string*>(context)->append(static_cast<const char*>(bytes), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
}

// A tar (POSIX pax) or zip bundle of `entries`, in their order; a zip's members encrypted with
// AES when a passphrase is given.
inline std::string bundle_with(Bundle kind, const std::vector<BundleEntry>& entries,
                               const char* passphrase = nullptr) {
  std::string out;
  archive* writer = archive_write_new();
  if (kind == Bundle::kTar) {
    // Restricted pax adds extended headers only where needed, so a simple member is a 512-byte
    // header, then its data; tests that cut or damage a tar by offset rely on this.
    archive_write_set_format_pax_restricted(writer);
    // Turns off padding to a full 10240-byte record: a tar of one 2-byte file takes 512 + 512 +
    // 1024 = 2048 bytes.
    archive_write_set_bytes_in_last_block(writer, 1);
  } else {
    archive_write_set_format_zip(writer);
    if (passphrase != nullptr) {
      // The option is addressed to the zip format, which must therefore be set already.
      archive_write_set_options(writer, "zip:encryption=aes256");
      archive_write_set_passphrase(writer, passphrase);
    }
  }
  write_into(writer, out);
  for (const BundleEntry& entry : entries) {
    archive_entry* header = archive_entry_new();
    archive_entry_set_pathname(header, entry.path.c_str());
    archive_entry_set_perm(header, 0644);
    archive_entry_set_mtime(header, 1700000000, 0);
    switch (entry.kind) {
      case BundleEntry::kFile:
        archive_entry_set_filetype(header, AE_IFREG);
        // The size goes into the header, so it must be known before archive_write_header.
        archive_entry_set_size(header, static_cast<la_int64_t>(entry.bytes.size()));
        break;
      case BundleEntry::kDirectory:
        archive_entry_set_filetype(header, AE_IFDIR);
        archive_entry_set_perm(header, 0755);
        break;
      case BundleEntry::kSymlink:
        archive_entry_set_filetype(header, AE_IFLNK);
        archive_entry_set_symlink(header, entry.bytes.c_str());
        break;
      case BundleEntry::kHardlink:
        // A hard link has no file type of its own; the link target set next is what marks it.
        archive_entry_set_filetype(header, AE_IFREG);
        archive_entry_set_hardlink(header, entry.bytes.c_str());
        break;
    }
    archive_write_header(writer, header);
    if (entry.kind == BundleEntry::kFile) archive_write_data(writer, entry.bytes.data(), entry.bytes.size());
    archive_entry_free(header);
  }
  // Closing writes the tar's end blocks or the zip's central directory into out, so it must come
  // before the return.
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

#endif  // AGENT_REPORT_TESTS_PACKED_FIXTURES_H_
