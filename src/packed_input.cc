#include "packed_input.h"

#include <archive.h>
#include <archive_entry.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "decompress.h"
#include "event_pipe.h"
#include "zip_directory.h"

namespace {

// As much as an event holds: ISA-L inflates faster into more room, and each event costs a write.
using Buffer = std::array<char, kLongestEventBytes>;

// How copying a stream ended: at its end (no error), broken off (why), or stopped by the sink.
struct Copied {
  std::string_view error;
  bool stopped = false;
};

// An input's own bytes as they are read, counted.
class CountedSource final : public ByteSource {
 public:
  explicit CountedSource(ByteSource& source) : source_(source) {}
  Pulled pull(std::span<char> into) override {
    const Pulled got = source_.pull(into);
    read_ += got.size;
    return got;
  }
  bool may_wait() override { return source_.may_wait(); }
  std::int64_t seek(std::int64_t offset, int whence) override { return source_.seek(offset, whence); }
  [[nodiscard]] CheckedStretch checked_stretch() const override { return source_.checked_stretch(); }
  [[nodiscard]] std::uint64_t read() const { return read_; }

 private:
  ByteSource& source_;
  std::uint64_t read_ = 0;
};

// What the layers inside other layers give out in all, for one input: each compression inside
// another one (a compressed member, a stream compressed twice) and each member of a bundle
// inside another layer. Each layer may expand a thousandfold, and nested they multiply, so that a
// bomb of layers of a few hundred bytes would take hours. Past 1 GiB and 1032 times the input's
// own bytes read so far (deflate's most), the layer that goes past fails; the later ones, past
// 64 MiB more, so that a small member after a bomb still comes.
struct NestedBudget {
  const CountedSource& input;
  std::uint64_t given = 0;
  bool passed = false;  // a layer went past the budget
  static constexpr std::uint64_t kFloor = std::uint64_t{1} << 30;
  static constexpr std::uint64_t kRatio = 1032;
  static constexpr std::uint64_t kAfter = std::uint64_t{64} << 20;
  /// Takes `bytes` more; false past the budget.
  bool take(std::size_t bytes) {
    given += bytes;
    const std::uint64_t room = kFloor + kRatio * input.read();
    if (!passed && given > room) {
      passed = true;
      given = room;
      return false;
    }
    return given <= room + (passed ? kAfter : 0);
  }
};
constexpr std::string_view kExpandsTooFar =
    "packed data inside packed data expands past 1 GiB and 1032 times the input's size";

// A layer inside another, its bytes counted against the input's budget: past it, an error, and
// every pull after says so again, whether the bytes are handed on, passed over by libarchive or
// drained after a bundle's end.
class NestedLayer final : public ByteSource {
 public:
  NestedLayer(ByteSource& source, NestedBudget& budget) : source_(source), budget_(budget) {}
  Pulled pull(std::span<char> into) override {
    if (past_) return {0, kExpandsTooFar};
    const Pulled got = source_.pull(into);
    if (budget_.take(got.size)) return got;
    past_ = true;
    return {0, kExpandsTooFar};
  }
  bool may_wait() override { return source_.may_wait(); }
  [[nodiscard]] CheckedStretch checked_stretch() const override { return source_.checked_stretch(); }

 private:
  ByteSource& source_;
  NestedBudget& budget_;
  bool past_ = false;
};

// Hands on a stream's bytes as data events, each stretch a check covers announced where it
// begins, and a check that did not pass said before the damage.
Copied copy_stream(ByteSource& stream, PackedSink& sink, Buffer& buffer) {
  std::uint64_t given = 0;
  std::uint64_t announced = 0;
  while (true) {
    const Pulled got = stream.pull(buffer);
    const CheckedStretch stretch = stream.checked_stretch();
    if (got.size == 0) {
      if (!got.error.empty() && stretch.failed) {
        // A stretch that failed before its first byte covers none of the lines before it.
        if (stretch.count != announced && !sink.take(PackedEvent::kCheckBegins, {})) return {{}, true};
        if (!sink.take(PackedEvent::kUnchecked, {})) return {{}, true};
      }
      return {got.error};
    }
    std::string_view data(buffer.data(), got.size);
    // A stretch that has begun within these bytes is announced where it begins; one that begins
    // after them, when its bytes come.
    if (stretch.count != announced && stretch.start < given + data.size()) {
      announced = stretch.count;
      const std::size_t before = stretch.start > given ? static_cast<std::size_t>(stretch.start - given) : 0;
      if (before != 0 && !sink.take(PackedEvent::kData, data.substr(0, before))) return {{}, true};
      if (!sink.take(PackedEvent::kCheckBegins, {})) return {{}, true};
      data.remove_prefix(before);
    }
    given += got.size;
    if (!sink.take(PackedEvent::kData, data)) return {{}, true};
  }
}

// Room for the reason a member broke off, kept past the decompressor that gave it.
using Reason = std::array<char, 256>;

void read_text(ByteSource& stream, PackedSink& sink, Buffer& buffer) {
  if (!sink.take(PackedEvent::kText, {})) return;
  const Copied copied = copy_stream(stream, sink, buffer);
  if (!copied.stopped) sink.take(PackedEvent::kEnd, copied.error);
}

// The bytes libarchive reads: the bundle, a block at a time. A break in them is kept and shown
// to libarchive as the end, so that every member it read whole is handed on whole, and the
// damage is then named as the bundle's.
struct BundleFeed {
  // Its buffers are left unwritten: a bundle is read with them, not with zeros.
  explicit BundleFeed(ByteSource& source) : stream(source) {}
  ByteSource& stream;
  std::string_view broken;
  bool ended = false;  // the stream was read to its end
  Buffer block;
  std::uint64_t given = 0;  // bytes given out in all
  // For a zip read in order, the last bytes given out, where its end record must stand.
  bool keeps_tail = false;
  std::array<char, kZipEndSearch> tail;
  std::size_t tail_size = 0;
  // And the last kRecentBytes given out, by their place in the stream (given % their size), where
  // the local header of the member libarchive has just read stands, for the exact bytes of a
  // name it cannot give: a header and its name are at most 64 KiB past where libarchive began
  // to look for it, and what it read past them is at most a block.
  static constexpr std::size_t kRecentBytes = std::size_t{1} << 20;
  std::array<char, kRecentBytes> recent;
};

// Keeps `bytes`, the next given out, among the feed's recent bytes.
void keep_recent(BundleFeed& feed, std::string_view bytes) {
  if (bytes.size() > feed.recent.size()) bytes.remove_prefix(bytes.size() - feed.recent.size());
  const std::uint64_t end = feed.given;
  std::size_t at = static_cast<std::size_t>((end - bytes.size()) % feed.recent.size());
  const std::size_t first = std::min(bytes.size(), feed.recent.size() - at);
  std::memcpy(feed.recent.data() + at, bytes.data(), first);
  std::memcpy(feed.recent.data(), bytes.data() + first, bytes.size() - first);
}

// The name as the local header stored it of the zip member whose header libarchive read from
// `position` on (where it began to look for it), while the header is among the recent bytes.
std::optional<std::string> local_header_name(const BundleFeed& feed, std::int64_t position) {
  const std::uint64_t kept = std::min<std::uint64_t>(feed.given, feed.recent.size());
  if (position < 0 || static_cast<std::uint64_t>(position) > feed.given) return std::nullopt;
  // libarchive passes over any bytes before the header, up to its signature: where they began
  // before the bytes kept, the header is still the first signature among them.
  const std::uint64_t from = std::max(static_cast<std::uint64_t>(position), feed.given - kept);
  std::string recent(static_cast<std::size_t>(feed.given - from), '\0');
  const std::size_t at = static_cast<std::size_t>(from % feed.recent.size());
  const std::size_t first = std::min(recent.size(), feed.recent.size() - at);
  std::memcpy(recent.data(), feed.recent.data() + at, first);
  std::memcpy(recent.data() + first, feed.recent.data(), recent.size() - first);
  const std::size_t header = recent.find(std::string_view("PK\3\4", 4));
  constexpr std::size_t kLocalHeader = 30;
  if (header == std::string::npos || recent.size() - header < kLocalHeader) return std::nullopt;
  const auto byte = [&recent, header](std::size_t offset) {
    return static_cast<unsigned char>(recent[header + offset]);
  };
  const std::size_t name_size = byte(26) | std::size_t{byte(27)} << 8;
  if (recent.size() - header - kLocalHeader < name_size) return std::nullopt;
  return recent.substr(header + kLocalHeader, name_size);
}

la_ssize_t feed_bundle(archive* /*bundle*/, void* context, const void** block) {
  BundleFeed& feed = *static_cast<BundleFeed*>(context);
  const Pulled got = feed.stream.pull(feed.block);
  if (!got.error.empty()) feed.broken = got.error;
  feed.ended = got.size == 0 && got.error.empty();
  feed.given += got.size;
  *block = feed.block.data();
  if (feed.keeps_tail) {
    keep_recent(feed, {feed.block.data(), got.size});
    const std::size_t added = std::min(got.size, feed.tail.size());
    const std::size_t kept = std::min(feed.tail_size, feed.tail.size() - added);
    std::memmove(feed.tail.data(), feed.tail.data() + feed.tail_size - kept, kept);
    std::memcpy(feed.tail.data() + kept, feed.block.data() + got.size - added, added);
    feed.tail_size = kept + added;
  }
  return static_cast<la_ssize_t>(got.size);
}

la_int64_t seek_bundle(archive* /*bundle*/, void* context, la_int64_t offset, int whence) {
  BundleFeed& feed = *static_cast<BundleFeed*>(context);
  const std::int64_t at = feed.stream.seek(offset, whence);
  feed.ended = false;
  return at >= 0 ? at : ARCHIVE_FATAL;
}

// Why libarchive stopped: the bundle's own stream broke, memory ran out, or its own words.
std::string_view why(archive* bundle, const BundleFeed& feed) {
  if (!feed.broken.empty()) return feed.broken;
  if (archive_errno(bundle) == ENOMEM) return "not enough memory to read the archive";
  const char* said = archive_error_string(bundle);
  std::string_view words = said != nullptr ? said : "";
  while (!words.empty() && (words.back() == '\n' || words.back() == ' ')) words.remove_suffix(1);
  return !words.empty() ? words : "damaged archive";
}

// A member's data as libarchive gives it, block by block. A hole in a sparse member stands for
// zero bytes; as the first zero byte ends a line's text and zeros end no line, one zero byte
// has the same effect on the lines as the whole hole, which is never expanded.
class MemberSource final : public ByteSource {
 public:
  /// `checked`: the member's data is covered by a check (a zip's CRC).
  MemberSource(archive* bundle, archive_entry* entry, const BundleFeed& feed, bool checked)
      : bundle_(bundle), entry_(entry), feed_(feed), checked_(checked) {}

  Pulled pull(std::span<char> into) override {
    while (block_.empty() && !hole_ && !ended_) next_block();
    if (hole_) {
      hole_ = false;
      into[0] = '\0';
      return {1, {}};
    }
    if (block_.empty()) return {0, error_};
    const std::size_t size = std::min(into.size(), block_.size());
    std::memcpy(into.data(), block_.data(), size);
    block_.remove_prefix(size);
    return {size, {}};
  }

  /// The damage that ended the member also ended the bundle.
  [[nodiscard]] bool broke_bundle() const { return broke_bundle_; }

  /// A zip member's CRC covers the whole member; libarchive warns when it fails.
  [[nodiscard]] CheckedStretch checked_stretch() const override {
    if (!checked_) return {};
    return {1, 0, check_failed_};
  }

 private:
  void next_block() {
    const void* bytes = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(bundle_, &bytes, &size, &offset);
    if (status == ARCHIVE_EOF) {
      ended_ = true;
      hole_ = archive_entry_size_is_set(entry_) != 0 && archive_entry_size(entry_) > end_;
      return;
    }
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      ended_ = true;
      broke_bundle_ = status == ARCHIVE_FATAL;
      error_ = why(bundle_, feed_);
      return;
    }
    // A warning comes with a member's last block when its check fails (a zip's CRC): the
    // block is handed on, then the member fails.
    if (status == ARCHIVE_WARN) {
      ended_ = true;
      check_failed_ = true;
      error_ = why(bundle_, feed_);
    }
    hole_ = offset > end_;
    end_ = offset + static_cast<la_int64_t>(size);
    block_ = {static_cast<const char*>(bytes), size};
  }

  archive* bundle_;
  archive_entry* entry_;
  const BundleFeed& feed_;
  std::string_view block_;  // given out next
  la_int64_t end_ = 0;      // of the data given out so far, holes included
  bool hole_ = false;       // a hole comes before the block
  bool ended_ = false;
  bool broke_bundle_ = false;
  bool checked_;
  bool check_failed_ = false;
  std::string_view error_;
};

// Member names come out of libarchive in the current character set, and a UTF-8 name (zip's
// flag, tar's pax path) not at all in the C locale's: names are read in UTF-8, whatever the
// caller's locale, for this thread and this while only.
class Utf8Names {
 public:
  Utf8Names() {
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (utf8_ != nullptr) before_ = uselocale(utf8_);
  }
  ~Utf8Names() {
    if (utf8_ == nullptr) return;
    uselocale(before_);
    freelocale(utf8_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t utf8_ = nullptr;
  locale_t before_ = nullptr;
};

// The name libarchive gives a member; nothing where it has none (a name flagged UTF-8 that is
// not, which it cannot convert).
std::optional<std::string_view> member_path(archive_entry* entry) {
  const char* path = archive_entry_pathname(entry);
  if (path == nullptr) path = archive_entry_pathname_utf8(entry);
  if (path == nullptr) return std::nullopt;
  return path;
}

// The names of a zip file's members as its central directory holds them, read the first time
// libarchive has no name for one; the stream's position is put back after.
class DirectoryNames {
 public:
  /// The exact name of member `index` (from 0, in libarchive's order) whose uncompressed size
  /// is `size`; nothing where the directory cannot be read or does not agree.
  std::optional<std::string_view> name(ByteSource& stream, Buffer& buffer, std::size_t index,
                                       la_int64_t size) {
    if (!tried_) {
      tried_ = true;
      const std::int64_t position = stream.seek(0, SEEK_CUR);
      if (const std::optional<ZipEnd> end = read_zip_end(stream, buffer)) {
        if (std::optional<std::vector<ZipListedMember>> members = read_zip_directory(stream, *end)) {
          members_ = std::move(*members);
        }
      }
      // libarchive reads on from where it stood.
      if (position < 0 || stream.seek(position, SEEK_SET) != position) broken_ = true;
    }
    if (index >= members_.size() || static_cast<std::uint64_t>(size) != members_[index].size)
      return std::nullopt;
    return members_[index].name;
  }
  /// The stream could not be put back where it stood.
  [[nodiscard]] bool broken() const { return broken_; }

 private:
  bool tried_ = false;
  bool broken_ = false;
  std::vector<ZipListedMember> members_;
};

// Whether libarchive may have decoded a surrogate pair in a name: it then holds a character past
// U+FFFF, four bytes from 0xF0.
bool may_be_decoded_cesu8(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
}

// `name` with each surrogate pair written as UTF-8 writes its character, as libarchive reads it.
std::string cesu8_decoded(std::string_view name) {
  std::string decoded;
  const auto byte = [name](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(name[at]));
  };
  const auto surrogate = [&](std::size_t at, std::uint32_t low, std::uint32_t high) {
    return at + 3 <= name.size() && byte(at) == 0xED && byte(at + 1) >= low && byte(at + 1) <= high &&
           (byte(at + 2) & 0xC0) == 0x80;
  };
  for (std::size_t at = 0; at < name.size();) {
    if (surrogate(at, 0xA0, 0xAF) && surrogate(at + 3, 0xB0, 0xBF)) {
      const std::uint32_t high = 0xD000 | (byte(at + 1) & 0x3F) << 6 | (byte(at + 2) & 0x3F);
      const std::uint32_t low = 0xD000 | (byte(at + 4) & 0x3F) << 6 | (byte(at + 5) & 0x3F);
      const std::uint32_t code = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
      decoded += static_cast<char>(0xF0 | code >> 18);
      decoded += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      decoded += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      decoded += static_cast<char>(0x80 | (code & 0x3F));
      at += 6;
    } else {
      decoded += name[at++];
    }
  }
  return decoded;
}

// What stands for a name that neither libarchive nor the directory gives: the member's place.
struct StandInName {
  std::array<char, 48> text{};
  std::size_t size = 0;
  [[nodiscard]] std::string_view view() const { return {text.data(), size}; }
};
StandInName stand_in_name(std::size_t index) {
  StandInName name;
  const int written =
      std::snprintf(name.text.data(), name.text.size(), "(member %zu: name not UTF-8)", index + 1);
  name.size = static_cast<std::size_t>(std::max(written, 0));
  return name;
}

// Regular members only. A hard link is passed over however libarchive types it (an old tar's
// mode, or a pax link with a body, makes it regular): its data is its target's, read where that
// stands.
bool is_regular_member(archive_entry* entry) {
  return archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr &&
         archive_entry_hardlink_utf8(entry) == nullptr && archive_entry_hardlink_w(entry) == nullptr;
}

// A compressed stream or a bundle inside another is opened as what it is, layer after layer, up
// to this many: a stream packed deeper (a bomb of layers) is given up there.
constexpr int kMostLayers = 8;
constexpr std::string_view kTooDeep = "packed more than 8 layers deep";

void read_bundle(ByteSource& stream, Bundle kind, bool compressed, PackedSink& sink, Buffer& buffer,
                 int layers, NestedBudget& budget);

// A bundle's events as members of the bundle that holds it: each member's path after the
// holding member's and a colon, the inner bundle's damage that of its last member (or, between
// members, of one named as the inner bundle).
class InnerBundleSink final : public PackedSink {
 public:
  InnerBundleSink(PackedSink& outer, std::string_view holder) : outer_(outer), holder_(holder) {}
  bool take(PackedEvent event, std::string_view bytes) override {
    switch (event) {
      case PackedEvent::kMember:
        open_ = true;
        given_ = true;
        path_.assign(holder_).append(1, ':').append(bytes);
        return pass(PackedEvent::kMember, path_);
      case PackedEvent::kMemberEnd:
        open_ = false;
        return pass(PackedEvent::kMemberEnd, bytes);
      case PackedEvent::kEnd:
        // The inner bundle's damage cuts its open member; an inner bundle without a member, or
        // broken between members, is a member of its own.
        if (!open_ && given_ && bytes.empty()) return true;
        if (!open_ && !pass(PackedEvent::kMember, holder_)) return false;
        open_ = false;
        return pass(PackedEvent::kMemberEnd, bytes);
      case PackedEvent::kUnchecked:
        // The inner bundle's own stream: its damage is told as that of the member it cuts, or
        // of one named as the inner bundle, which a check of the outer's does not cover.
        if (!open_) return true;
        break;
      case PackedEvent::kText:
      case PackedEvent::kData:
      case PackedEvent::kCheckBegins:
        break;
    }
    return pass(event, bytes);
  }
  /// The outer sink said stop.
  [[nodiscard]] bool stopped() const { return stopped_; }

 private:
  bool pass(PackedEvent event, std::string_view bytes) {
    stopped_ = stopped_ || !outer_.take(event, bytes);
    return !stopped_;
  }
  PackedSink& outer_;
  std::string_view holder_;
  std::string path_;
  bool open_ = false;
  bool given_ = false;
  bool stopped_ = false;
};

// How a member was handed on: its own events, or (`ended`) every event of the bundle it holds.
struct MemberCopied {
  std::string_view error;
  bool stopped = false;
  bool ended = false;
};

// A bundle's member named `path`: text, after any compression its head shows, or a bundle of
// its own (compressed or not), whose members are handed on as members of this bundle. `layers`:
// those around it, the bundle holding it included.
MemberCopied copy_member(ByteSource& stream, std::string_view path, PackedSink& sink, Buffer& buffer,
                         Reason& reason, int layers, NestedBudget& budget) {
  std::array<char, kHeadSize> room;
  const std::string_view head(room.data(), read_head(stream, room).size);
  HeadThenRest whole(head, stream);
  const Packing packing = packing_of(head);
  const bool packed = packing.compression != Compression::kNone || packing.bundle != Bundle::kNone;
  if (packed && layers >= kMostLayers) {
    if (!sink.take(PackedEvent::kMember, path)) return {{}, true};
    return {kTooDeep};
  }
  if (packing.compression != Compression::kNone) {
    Decompressor decompressed(whole, packing.compression);
    NestedLayer counted(decompressed, budget);
    MemberCopied copied = copy_member(counted, path, sink, buffer, reason, layers + 1, budget);
    // The decompressor's words end with it.
    if (!copied.error.empty() && copied.error.data() != reason.data()) {
      const std::size_t size = std::min(copied.error.size(), reason.size());
      std::copy_n(copied.error.begin(), size, reason.begin());
      copied.error = {reason.data(), size};
    }
    return copied;
  }
  if (packing.bundle != Bundle::kNone) {
    InnerBundleSink inner(sink, path);
    read_bundle(whole, packing.bundle, true, inner, buffer, layers + 1, budget);
    return {{}, inner.stopped(), true};
  }
  if (!sink.take(PackedEvent::kMember, path)) return {{}, true};
  const Copied copied = copy_stream(whole, sink, buffer);
  return {copied.error, copied.stopped};
}

// Which of libarchive's readers reads a bundle.
enum class Reader { kTar, kZipFromDirectory, kZipInOrder };

// How one reading of a bundle ended.
struct BundleRead {
  std::string_view broken;           // why the bundle broke off; empty when it was read to its end
  bool stopped = false;              // the sink said stop
  bool directory_lost = false;       // a zip's central directory could not be opened or read on
  bool damaged_member = false;       // read from the directory, a member libarchive cannot read past
  std::size_t entries = 0;           // the headers read, each member handed on or passed over
  bool header_failed = false;        // a tar's header libarchive could not read
  std::int64_t last_header_at = -1;  // of a tar, the last header read, from where the reading began
};

constexpr std::string_view kEndsBeforeDirectory = "zip archive ends before its central directory";
constexpr std::string_view kEndsInDirectory = "zip archive ends inside its central directory";
constexpr std::string_view kCannotReadPast = "cannot read past a damaged member";
// Each reopening reads the central directory again: past this many damaged members, the rest
// of a zip is given up rather than read in time that grows with the square of its members.
constexpr int kMostReopenings = 16;
constexpr std::string_view kDirectoryLost =
    "missing or damaged central directory; members read from their local headers";

// Reads the members of a bundle, the first `skipped` headers passed over (read before, by
// another reader). The reason a bundle broke off is kept in `reason`, past the archive.
BundleRead read_members(ByteSource& stream, Reader reader, std::size_t skipped, PackedSink& sink,
                        Buffer& buffer, Reason& reason, int layers, NestedBudget& budget) {
  BundleRead read;
  const std::unique_ptr<archive, int (*)(archive*)> owner(archive_read_new(), archive_read_free);
  archive* bundle = owner.get();
  if (bundle == nullptr) {
    read.broken = "not enough memory to read the archive";
    return read;
  }
  // Its block and tail are kept off the stack: a bundle inside bundles has one per level.
  const std::unique_ptr<BundleFeed> fed(new (std::nothrow) BundleFeed(stream));
  if (fed == nullptr) {
    read.broken = "not enough memory to read the archive";
    return read;
  }
  BundleFeed& feed = *fed;
  DirectoryNames directory_names;
  feed.keeps_tail = reader == Reader::kZipInOrder;
  if (reader == Reader::kTar) {
    archive_read_support_format_tar(bundle);
  } else if (reader == Reader::kZipFromDirectory) {
    // A zip in a file is read from its central directory, which gives every member's size: a
    // member written with its size after its data is then no harder than another.
    archive_read_support_format_zip_seekable(bundle);
    archive_read_set_seek_callback(bundle, seek_bundle);
  } else {
    // Member by member as they come, from their local headers.
    archive_read_support_format_zip_streamable(bundle);
  }
  // libarchive failed on the bundle itself: a zip's central directory, when it reads that; the
  // end of the bytes, when they ran out.
  const auto failed = [&] {
    read.broken = why(bundle, feed);
    read.directory_lost =
        reader == Reader::kZipFromDirectory && feed.broken.empty() && archive_errno(bundle) != ENOMEM;
    if (reader == Reader::kZipInOrder && feed.ended) read.broken = kEndsBeforeDirectory;
  };
  // libarchive takes errno for its own when a name does not convert (a zip's name flagged UTF-8
  // that is not): it ends the process if errno says ENOMEM, which may be left from any failed
  // allocation before, a decompressor's or a refused dictionary's. So errno is cleared first.
  errno = 0;
  if (archive_read_open(bundle, &feed, nullptr, feed_bundle, nullptr) != ARCHIVE_OK) failed();
  while (read.broken.empty()) {
    archive_entry* entry = nullptr;
    errno = 0;
    const int status = archive_read_next_header(bundle, &entry);
    // A zip read in order ends where its central directory begins: the bytes ending first cut it.
    if (status == ARCHIVE_EOF) {
      if (reader == Reader::kZipInOrder && feed.ended) read.broken = kEndsBeforeDirectory;
      // Read in order, a zip ends where its central directory begins, which libarchive leaves
      // unread: the rest is read here, to its end record.
      if (reader == Reader::kZipInOrder && !feed.ended) {
        while (!feed.ended && feed.broken.empty()) {
          const void* block = nullptr;
          feed_bundle(bundle, &feed, &block);
        }
        if (feed.broken.empty() && !find_zip_end_record({feed.tail.data(), feed.tail_size})) {
          read.broken = kEndsInDirectory;
        }
      }
      break;
    }
    // A warning still gives the member; a damaged header (which libarchive would skip, looking
    // for the next: a retry) ends the bundle.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      failed();
      // libarchive says no more once it has failed; where the last header stood, it said before.
      read.header_failed = reader == Reader::kTar;
      break;
    }
    if (reader == Reader::kTar) read.last_header_at = archive_read_header_position(bundle);
    if (read.entries++ < skipped || !is_regular_member(entry)) continue;
    const std::size_t index = read.entries - 1;
    std::optional<std::string_view> path = member_path(entry);
    if (reader == Reader::kZipFromDirectory && (!path || may_be_decoded_cesu8(*path))) {
      const std::optional<std::string_view> listed =
          directory_names.name(stream, buffer, index, archive_entry_size(entry));
      if (directory_names.broken()) {
        read.broken = "cannot read the zip archive's central directory";
        break;
      }
      // libarchive decodes a surrogate pair (CESU-8) into the character it stands for: the
      // name is shown as it is stored, so that it cannot pass for the one stored decoded.
      if (!path || (listed && *listed != *path && cesu8_decoded(*listed) == *path)) path = listed;
    }
    // Read in order, the name is read from the local header libarchive has just read.
    std::optional<std::string> stored;
    if (reader == Reader::kZipInOrder && (!path || may_be_decoded_cesu8(*path))) {
      stored = local_header_name(feed, archive_read_header_position(bundle));
      if (stored && (!path || (*stored != *path && cesu8_decoded(*stored) == *path))) path = *stored;
      // Without its header, a name that may be one decoded is not shown for the one stored.
      if (!stored && path) path.reset();
    }
    const StandInName stand_in = stand_in_name(index);
    MemberSource member(bundle, entry, feed, reader != Reader::kTar);
    Reason member_reason;
    // A bundle inside another layer: what its members give counts against the input's budget.
    NestedLayer counted(member, budget);
    ByteSource& source = layers >= 2 ? static_cast<ByteSource&>(counted) : member;
    const MemberCopied copied =
        copy_member(source, path ? *path : stand_in.view(), sink, buffer, member_reason, layers, budget);
    if (copied.stopped) return {{}, true};
    // The bundle's own stream broke: the member was cut short by that, not damaged itself.
    if (!feed.broken.empty()) {
      read.broken = feed.broken;
      break;
    }
    if (!copied.ended && !sink.take(PackedEvent::kMemberEnd, copied.error)) return {{}, true};
    // libarchive cannot find the next member past this one. Unless the bundle ended there (cut
    // short), members after it are lost, and the bundle says so.
    if (member.broke_bundle()) {
      // From the central directory, a reader opened anew finds the members after it.
      if (reader == Reader::kZipFromDirectory) {
        read.damaged_member = true;
      } else if (!feed.ended) {
        read.broken = kCannotReadPast;
      }
      break;
    }
  }
  if (read.broken.empty()) read.broken = feed.broken;
  const std::size_t size = std::min(read.broken.size(), reason.size());
  std::copy_n(read.broken.begin(), size, reason.begin());
  read.broken = {reason.data(), size};
  return read;
}

// A tar member as its headers, read on their own, say.
struct TarMember {
  std::string name;       // as its own header holds it, short
  bool regular = false;   // a file's data, not a link's or a directory's
  bool extended = false;  // extended headers (pax, or GNU's long names) come before it
  std::int64_t next = 0;  // where the next member's headers start
};

// The number a tar header's field holds: octal digits after any spaces, or base 256.
std::optional<std::uint64_t> tar_number(std::string_view field) {
  std::uint64_t value = 0;
  if (!field.empty() && (static_cast<unsigned char>(field[0]) & 0x80) != 0) {
    for (std::size_t i = 1; i < field.size(); ++i) {
      if (value >> 55 != 0) return std::nullopt;
      value = value << 8 | static_cast<unsigned char>(field[i]);
    }
    return value;
  }
  std::size_t at = 0;
  while (at < field.size() && field[at] == ' ') ++at;
  for (; at < field.size() && field[at] >= '0' && field[at] <= '7'; ++at) {
    value = value * 8 + static_cast<std::uint64_t>(field[at] - '0');
  }
  return value;
}

// Reads the headers of the member at `at`: its extended headers, then its own; nothing unless
// they are tar headers.
std::optional<TarMember> tar_member_at(ByteSource& stream, std::int64_t at, Buffer& buffer) {
  constexpr std::size_t kBlock = 512;
  constexpr int kMostExtendedHeaders = 8;
  const std::string_view block(buffer.data(), kBlock);
  for (int header = 0; header <= kMostExtendedHeaders; ++header) {
    if (stream.seek(at, SEEK_SET) != at) return std::nullopt;
    for (std::size_t got = 0; got < kBlock;) {
      const Pulled pulled = stream.pull(std::span(buffer).subspan(got, kBlock - got));
      if (pulled.size == 0) return std::nullopt;
      got += pulled.size;
    }
    if (!tar_header_holds(block)) return std::nullopt;
    const std::optional<std::uint64_t> size = tar_number(block.substr(124, 12));
    if (!size || *size > (std::uint64_t{1} << 62)) return std::nullopt;
    const auto next = at + static_cast<std::int64_t>(kBlock + (*size + kBlock - 1) / kBlock * kBlock);
    const char type = block[156];
    if (type == 'x' || type == 'g' || type == 'L' || type == 'K') {
      at = next;
      continue;
    }
    TarMember member;
    member.extended = header > 0;
    member.name = std::string(block.substr(0, 100).substr(0, block.substr(0, 100).find('\0')));
    if (block.substr(257, 5) == "ustar" && block[345] != '\0') {
      const std::string_view prefix = block.substr(345, 155);
      member.name = std::string(prefix.substr(0, prefix.find('\0'))) + "/" + member.name;
    }
    member.regular = type == '0' || type == '\0' || type == '7';
    member.next = next;
    return member;
  }
  return std::nullopt;
}

// `compressed`: the bundle is a decompressed stream, whose end is read to its last byte after
// the archive's end, so that trailing junk or a missing trailer fails it as it fails text.
// Reads a bundle's members; `compressed`: the stream is not the file itself (it is decompressed,
// or a member of another bundle), and cannot seek. `layers`: those around it, itself included.
void read_bundle(ByteSource& stream, Bundle kind, bool compressed, PackedSink& sink, Buffer& buffer,
                 int layers, NestedBudget& budget) {
  const Utf8Names names;
  Reason reason;
  BundleRead read;
  if (kind == Bundle::kTar) {
    read = read_members(stream, Reader::kTar, 0, sink, buffer, reason, layers, budget);
    // Extended headers libarchive cannot read (a pax path past its bound of 1 MiB) cost only
    // their member in a tar file: its own header says where the next starts, and a reader opened
    // there reads on.
    std::int64_t start = 0;
    for (int resumed = 0; !compressed && !read.stopped && read.header_failed; ++resumed) {
      if (resumed == kMostReopenings) break;
      // The failed member starts after the last one read, or where the reading began.
      std::int64_t failed_at = start;
      if (read.last_header_at >= 0) {
        const std::optional<TarMember> last = tar_member_at(stream, start + read.last_header_at, buffer);
        if (!last) break;
        failed_at = last->next;
      }
      const std::optional<TarMember> member = tar_member_at(stream, failed_at, buffer);
      if (!member || !member->extended) break;
      if (member->regular && (!sink.take(PackedEvent::kMember, member->name) ||
                              !sink.take(PackedEvent::kMemberEnd, read.broken))) {
        return;
      }
      if (stream.seek(member->next, SEEK_SET) != member->next) break;
      start = member->next;
      read = read_members(stream, Reader::kTar, 0, sink, buffer, reason, layers, budget);
    }
  } else if (!compressed && stream.seek(0, SEEK_CUR) >= 0) {
    // A directory that points elsewhere than its members (its recorded start overwritten) gives
    // members that are not the zip's first, or none: the zip is read from its local headers.
    const bool trusted = zip_directory_points_to_members(stream, buffer);
    if (stream.seek(0, SEEK_SET) != 0) {
      read.broken = "cannot read the zip archive again from its start";
    } else if (trusted) {
      read = read_members(stream, Reader::kZipFromDirectory, 0, sink, buffer, reason, layers, budget);
    } else {
      read.directory_lost = true;
    }
    // A damaged member costs only itself: the directory says where each member starts, and a
    // reader opened anew passes over the members read, the damaged one with them.
    for (int reopened = 0; read.damaged_member; ++reopened) {
      if (reopened == kMostReopenings || stream.seek(0, SEEK_SET) != 0) {
        read.broken = kCannotReadPast;
        break;
      }
      read =
          read_members(stream, Reader::kZipFromDirectory, read.entries, sink, buffer, reason, layers, budget);
    }
    // A directory overwritten in place may read as one that lists fewer members than its end
    // record counts, or none at all: it is then as good as lost.
    if (read.broken.empty() && !read.stopped && !read.directory_lost) {
      const std::optional<ZipEnd> end = read_zip_end(stream, buffer);
      if (end && read.entries < end->members) read.directory_lost = true;
    }
    // Without its central directory a zip is still read as a pipe reads it, from the local
    // headers, past the members already handed on; the damage is then the bundle's.
    if (read.directory_lost && stream.seek(0, SEEK_SET) == 0) {
      read = read_members(stream, Reader::kZipInOrder, read.entries, sink, buffer, reason, layers, budget);
      // Read in order, a zip that ends at once, whole, began with its end record: it is empty,
      // which the reader from the central directory refuses.
      // Its end, missing or cut, is the directory's damage too.
      if ((read.broken.empty() || read.broken == kEndsInDirectory) && read.entries != 0)
        read.broken = kDirectoryLost;
    }
  } else {
    read = read_members(stream, Reader::kZipInOrder, 0, sink, buffer, reason, layers, budget);
  }
  if (read.stopped) return;
  while (compressed && read.broken.empty()) {
    const Pulled rest = stream.pull(buffer);
    if (rest.size == 0) {
      read.broken = rest.error;
      break;
    }
  }
  // Damage found in the data of the stream around the bundle: what its members gave came from it.
  if (!read.broken.empty() && stream.checked_stretch().failed && !sink.take(PackedEvent::kUnchecked, {}))
    return;
  sink.take(PackedEvent::kEnd, read.broken);
}

// A stream whose head is `head`, with `layers` around it: after each compression its head
// shows, a bundle's members, or text.
void read_layers(ByteSource& stream, std::string_view head, bool compressed, PackedSink& sink, Buffer& buffer,
                 int layers, NestedBudget& budget) {
  const Packing packing = packing_of(head);
  const bool packed = packing.compression != Compression::kNone || packing.bundle != Bundle::kNone;
  if (packed && layers >= kMostLayers) {
    if (sink.take(PackedEvent::kText, {})) sink.take(PackedEvent::kEnd, kTooDeep);
    return;
  }
  if (packing.compression != Compression::kNone) {
    Decompressor decompressed(stream, packing.compression);
    NestedLayer counted(decompressed, budget);
    std::array<char, kHeadSize> room;
    const std::string_view inner_head(room.data(), read_head(counted, room).size);
    HeadThenRest whole(inner_head, counted);
    read_layers(whole, inner_head, true, sink, buffer, layers + 1, budget);
  } else if (packing.bundle != Bundle::kNone) {
    read_bundle(stream, packing.bundle, compressed, sink, buffer, layers + 1, budget);
  } else {
    read_text(stream, sink, buffer);
  }
}

}  // namespace

void read_packed_input(ByteSource& raw, Packing packing, PackedSink& sink) {
  Buffer buffer;
  CountedSource input(raw);
  NestedBudget budget{input};
  if (packing.compression == Compression::kNone) {
    if (packing.bundle == Bundle::kNone) {
      read_text(input, sink, buffer);
    } else {
      read_bundle(input, packing.bundle, false, sink, buffer, 1, budget);
    }
    return;
  }
  Decompressor decompressed(input, packing.compression);
  std::array<char, kHeadSize> room;
  const std::string_view head(room.data(), read_head(decompressed, room).size);
  HeadThenRest whole(head, decompressed);
  read_layers(whole, head, true, sink, buffer, 1, budget);
}

void read_any_input(ByteSource& raw, PackedSink& sink) {
  std::array<char, kHeadSize> room;
  const std::string_view head(room.data(), read_head(raw, room).size);
  HeadThenRest whole(head, raw);
  read_packed_input(whole, packing_of(head), sink);
}
