#include "packed_input.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "decompress.h"
#include "packing.h"

namespace {

// The first bytes of a stream, read ahead to tell how it is packed, then given out again.
struct Head {
  ByteSource rest;
  std::array<char, kBundleHeadSize> chars;
  std::size_t size = 0;
  std::size_t given = 0;
  std::string_view error;  // the stream broke off within its head

  [[nodiscard]] std::string_view view() const { return {chars.data(), size}; }
};

// Reads up to `wanted` bytes of the head: fewer only when the stream ends or breaks first.
void read_head(Head& head, ByteSource stream, std::size_t wanted) {
  head.rest = stream;
  while (head.size < wanted) {
    const Pulled got = stream(std::span(head.chars).subspan(head.size, wanted - head.size));
    if (!got.error.empty()) head.error = got.error;
    if (got.size == 0) break;
    head.size += got.size;
  }
}

Pulled pull_after_head(void* context, std::span<char> into) {
  Head& head = *static_cast<Head*>(context);
  if (head.given < head.size) {
    const std::size_t size = std::min(into.size(), head.size - head.given);
    std::memcpy(into.data(), head.chars.data() + head.given, size);
    head.given += size;
    return {size, {}};
  }
  if (!head.error.empty()) return {0, head.error};
  return head.rest(into);
}

// The stream from its first byte, head included.
ByteSource whole_stream(Head& head) {
  return {pull_after_head, &head};
}

std::span<char> room(const PackedSink& sink) {
  return sink.room(sink.context);
}

// Hands on `text` as an event's bytes, cut to the room; false once reading should stop.
bool send_text(const PackedSink& sink, PackedEvent event, std::string_view text) {
  const std::span<char> into = room(sink);
  if (into.empty()) return false;
  const std::size_t size = std::min(text.size(), into.size());
  if (size != 0) std::memcpy(into.data(), text.data(), size);
  sink.send(sink.context, event, size);
  return true;
}

enum class Copied { kToEnd, kBroken, kStopped };

// Hands on a stream's bytes as data events, and the error it breaks off with.
Copied copy_stream(ByteSource stream, const PackedSink& sink) {
  while (true) {
    const std::span<char> into = room(sink);
    if (into.empty()) return Copied::kStopped;
    const Pulled got = stream(into);
    if (got.size != 0) {
      sink.send(sink.context, PackedEvent::kData, got.size);
      continue;
    }
    if (got.error.empty()) return Copied::kToEnd;
    return send_text(sink, PackedEvent::kError, got.error) ? Copied::kBroken : Copied::kStopped;
  }
}

// A stream's bytes, decompressed first if its head says it is compressed.
Copied copy_decompressed(ByteSource stream, const PackedSink& sink) {
  Head head;
  read_head(head, stream, kCompressionHeadSize);
  const Compression compression = compression_of(head.view());
  if (compression == Compression::kNone) return copy_stream(whole_stream(head), sink);
  Decompressor decompressor(whole_stream(head), compression);
  return copy_stream(decompressor.source(), sink);
}

// The bytes libarchive reads: the (decompressed) bundle, a block at a time.
struct BundleFeed {
  ByteSource stream;
  std::array<char, std::size_t{1} << 16> block;
  std::array<char, 256> broken_chars{};  // why the stream broke off, if it did
  std::size_t broken_size = 0;

  // What broke the bundle: the stream's own words, which libarchive may have put in its own.
  [[nodiscard]] std::string_view why(archive* bundle, std::string_view otherwise) const {
    if (broken_size != 0) return {broken_chars.data(), broken_size};
    const char* said = archive_error_string(bundle);
    return said != nullptr ? said : otherwise;
  }
};

la_ssize_t feed_bundle(archive* bundle, void* context, const void** block) {
  BundleFeed& feed = *static_cast<BundleFeed*>(context);
  const Pulled got = feed.stream(feed.block);
  if (!got.error.empty()) {
    feed.broken_size = std::min(got.error.size(), feed.broken_chars.size() - 1);
    std::memcpy(feed.broken_chars.data(), got.error.data(), feed.broken_size);
    archive_set_error(bundle, EIO, "%s", feed.broken_chars.data());
    return -1;
  }
  *block = feed.block.data();
  return static_cast<la_ssize_t>(got.size);
}

// A member's bytes as libarchive gives them; `bundle_broken` tells damage to the bundle itself.
struct MemberData {
  archive* bundle;
  const BundleFeed& feed;
  bool bundle_broken = false;
};

Pulled pull_member(void* context, std::span<char> into) {
  MemberData& member = *static_cast<MemberData*>(context);
  const la_ssize_t got = archive_read_data(member.bundle, into.data(), into.size());
  if (got >= 0) return {static_cast<std::size_t>(got), {}};
  member.bundle_broken = got == ARCHIVE_FATAL;
  return {0, member.feed.why(member.bundle, "damaged member")};
}

// The member's path as the archive spells it.
std::string_view member_path(archive_entry* entry) {
  const char* path = archive_entry_pathname(entry);
  if (path == nullptr) path = archive_entry_pathname_utf8(entry);
  return path != nullptr ? path : "";
}

// libarchive decompresses a zip member's lzma and xz data with no bound on the dictionary its
// header asks for: such members are refused. The others (stored, deflate, bzip2) take at most a
// few MiB. libarchive names the member's method in the format's name: "ZIP 6.3 (lzma)".
std::string_view unbounded_zip_method(archive* bundle) {
  const char* format = archive_format_name(bundle);
  if (format == nullptr || std::strncmp(format, "ZIP", 3) != 0) return {};
  const std::string_view name(format);
  if (name.ends_with("(lzma)")) return "zip member compressed with lzma: not supported";
  if (name.ends_with("(xz)")) return "zip member compressed with xz: not supported";
  return {};
}

void read_bundle(ByteSource stream, Bundle kind, const PackedSink& sink) {
  archive* bundle = archive_read_new();
  if (bundle == nullptr) {
    send_text(sink, PackedEvent::kError, "not enough memory to read the archive");
    return;
  }
  if (kind == Bundle::kTar) {
    archive_read_support_format_tar(bundle);
  } else {
    // Member by member as they come, so that standard input and compressed zips read alike.
    archive_read_support_format_zip_streamable(bundle);
  }
  BundleFeed feed{stream, {}};
  if (archive_read_open(bundle, &feed, nullptr, feed_bundle, nullptr) != ARCHIVE_OK) {
    send_text(sink, PackedEvent::kError, feed.why(bundle, "unreadable archive"));
    archive_read_free(bundle);
    return;
  }
  while (true) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(bundle, &entry);
    if (status == ARCHIVE_EOF) break;
    // A warning (a name in another character set, say) still gives the member; a damaged
    // header (which libarchive would skip, looking for the next) ends the bundle.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      send_text(sink, PackedEvent::kError, feed.why(bundle, "damaged archive"));
      break;
    }
    // Regular files only. A hard link's member has no type and no data: they are its target's,
    // read where that stands.
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    if (!send_text(sink, PackedEvent::kMember, member_path(entry))) break;
    if (const std::string_view method = unbounded_zip_method(bundle); !method.empty()) {
      // Its data cannot even be passed over without decompressing it: the bundle ends here.
      send_text(sink, PackedEvent::kError, method);
      break;
    }
    MemberData member{bundle, feed};
    const Copied copied = copy_decompressed({pull_member, &member}, sink);
    if (copied == Copied::kStopped) break;
    if (copied == Copied::kBroken) {
      if (member.bundle_broken) break;
      continue;
    }
    if (!send_text(sink, PackedEvent::kMemberEnd, {})) break;
  }
  archive_read_free(bundle);
}

// A (decompressed) stream: a bundle's members, or text.
void read_stream(ByteSource stream, const PackedSink& sink) {
  Head head;
  read_head(head, stream, kBundleHeadSize);
  const Bundle kind = bundle_of(head.view());
  if (kind != Bundle::kNone) {
    read_bundle(whole_stream(head), kind, sink);
    return;
  }
  if (send_text(sink, PackedEvent::kText, {})) copy_stream(whole_stream(head), sink);
}

}  // namespace

void read_packed_input(ByteSource raw, const PackedSink& sink) {
  Head head;
  read_head(head, raw, kCompressionHeadSize);
  const Compression compression = compression_of(head.view());
  if (compression == Compression::kNone) {
    read_stream(whole_stream(head), sink);
    return;
  }
  Decompressor decompressor(whole_stream(head), compression);
  read_stream(decompressor.source(), sink);
}
